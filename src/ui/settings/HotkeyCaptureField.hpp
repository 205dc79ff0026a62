#pragma once
// HotkeyCaptureField: records one global shortcut (rules: ui/models/HotkeyCaptureModel). It shows the
// shortcut on a bordered button (at least 140 wide); a click starts recording, and the next key press with
// Ctrl, Alt or Super becomes the shortcut. Escape cancels, Backspace clears, a clear button beside it
// (shown with a shortcut, while not recording) removes it. A refused key (no Ctrl, Alt or Super; a key
// without a code; a combination another shortcut of ours holds) keeps recording and sets note(). The
// field stores and registers nothing: its owner is told through onChange, after the field's own value
// changed.
//
// Keys: Qt's key of the press names the key (so that the registrar finds it on the user's layout); the
// keypad's keys by their own codes whatever Num Lock says; a key Qt names by a non-Latin letter (a
// Cyrillic layout) by its place on the keyboard (the native scan code), as the desktop's shortcuts do;
// other keys without a stored code (an accented Latin letter, Print, F21 and up) are refused by name.
//
// While recording, an application-wide event filter swallows every KeyPress and ShortcutOverride (so the
// window's own shortcuts do not fire); it is removed when recording ends, when the field is hidden and
// when it is destroyed.
//
// HotkeyShortcutRow: the settings row of one action's shortcut ("Toggle Manual"): the field in a PrefRow,
// and under it a warning note, shown
// - while recording, with the field's note (why the last key was refused);
// - otherwise, for the stored shortcut: when it has no Ctrl, Alt or Super (it is not registered); when
//   another shortcut of ours has the same combination and holds it ("Gaze summon has the same
//   shortcut..."); when the desktop refused it, "This shortcut is in use by another program." (the
//   shortcut stays stored and shown).
// The field refuses a combination another of our stored shortcuts has, naming that shortcut. onChange
// stores the shortcut (SettingsStore::setHotkey) and binds it with the hot-key manager; a row made by
// storingWith() calls its owner's function instead (which stores it, and has it bound).

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "settings/HotkeyAction.hpp"
#include "settings/KeyCombo.hpp"
#include "ui/models/HotkeyCaptureModel.hpp"
#include "ui/settings/SettingsServices.hpp"

class QPushButton;
class QKeyEvent;

namespace halvane::platform {
class HotkeyRegistrar;
}

namespace halvane::ui {

class PrefInlineNote;

class HotkeyCaptureField : public QWidget {
public:
    using OnChange = std::function<void(const std::optional<settings::KeyCombo>&)>;

    HotkeyCaptureField(std::optional<settings::KeyCombo> combo, const platform::HotkeyRegistrar& keyNames,
                       OnChange onChange, QWidget* parent = nullptr);
    ~HotkeyCaptureField() override;

    void setCombo(std::optional<settings::KeyCombo> combo);
    const std::optional<settings::KeyCombo>& combo() const { return model_.combo(); }
    bool isRecording() const { return model_.recording(); }
    QString label() const;
    // Why the last key was refused while recording; empty otherwise.
    QString note() const { return QString::fromStdString(model_.note()); }
    QPushButton* button() const { return button_; }
    QPushButton* clearButton() const { return clear_; }
    // Our other shortcut that holds a combination (refused while recording).
    void setHeldBy(std::function<std::optional<settings::HotkeyAction>(const settings::KeyCombo&)> heldBy);
    // Called after every change of what the field shows.
    void setOnRefresh(std::function<void()> onRefresh) { onRefresh_ = std::move(onRefresh); }

    // The model's view of a Qt key press (exposed for the filter and tests).
    static HotkeyCaptureModel::Key keyOf(const QKeyEvent& event, const platform::HotkeyRegistrar& keyNames);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    class Filter;
    void clicked();
    void cleared();
    bool keyPressed(const QKeyEvent& event);
    void setFilter(bool on);
    void refresh();

    HotkeyCaptureModel model_;
    const platform::HotkeyRegistrar& keyNames_;
    OnChange onChange_;
    std::function<void()> onRefresh_;
    QPushButton* button_ = nullptr;
    QPushButton* clear_ = nullptr;
    std::unique_ptr<Filter> filter_;
    bool filterInstalled_ = false;
};

class HotkeyShortcutRow : public QWidget {
public:
    using OnChange = HotkeyCaptureField::OnChange;

    // `title`: the row's label; `handler`: what a press does (must hold nothing of a tab strongly). The row
    // stores a recorded shortcut and binds it with the hot-key manager.
    HotkeyShortcutRow(const SettingsServices& services, settings::HotkeyAction action, const QString& title,
                      std::function<void()> handler, QWidget* parent = nullptr);
    // A row whose owner stores (and has bound) the recorded shortcut itself, in `onChange`.
    static HotkeyShortcutRow* storingWith(const SettingsServices& services, settings::HotkeyAction action,
                                          const QString& title, OnChange onChange, QWidget* parent = nullptr);
    // The warning follows the manager's state now (after an appear refresh, for instance).
    void refreshWarning();
    HotkeyCaptureField* field() const { return field_; }
    bool warningShown() const;
    QString warningText() const;

private:
    HotkeyShortcutRow(const SettingsServices& services, settings::HotkeyAction action, const QString& title,
                      OnChange onChange, QWidget* parent);

    settings::SettingsStore& settings_;
    attention::HotkeyManager& hotkeys_;
    settings::HotkeyAction action_;
    HotkeyCaptureField* field_ = nullptr;
    PrefInlineNote* warning_ = nullptr;
};

// The "Toggle Manual" row: a press switches to Manual and back through the display view model (held weakly).
HotkeyShortcutRow* makeToggleManualShortcutRow(const SettingsServices& services, QWidget* parent = nullptr);

}  // namespace halvane::ui
