#pragma once
// HotkeyCaptureField: records one global shortcut (rules: ui/models/HotkeyCaptureModel). It shows the
// shortcut on a bordered button (at least 140 wide); a click starts recording, and the next key press with
// Ctrl, Alt, Shift or Super becomes the shortcut. Escape cancels, Backspace clears, a clear button beside
// it (shown with a shortcut, while not recording) removes it. The field stores and registers nothing: its
// owner is told through onChange, after the field's own value changed.
//
// While recording, an application-wide event filter swallows every KeyPress and ShortcutOverride (so the
// window's own shortcuts do not fire); it is removed when recording ends, when the field is hidden and
// when it is destroyed.
//
// HotkeyShortcutRow: the settings row of one action's shortcut ("Toggle Manual"): the field in a PrefRow;
// onChange stores the shortcut (SettingsStore::setHotkey) and binds it with the hot-key manager; under the
// row a warning "This shortcut is in use by another program." while the manager reports the action's
// registration failed (the shortcut stays stored and shown).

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
    QPushButton* button() const { return button_; }
    QPushButton* clearButton() const { return clear_; }

    // The model's view of a Qt key press (exposed for the filter and tests).
    static HotkeyCaptureModel::Key keyOf(const QKeyEvent& event);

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
    QPushButton* button_ = nullptr;
    QPushButton* clear_ = nullptr;
    std::unique_ptr<Filter> filter_;
    bool filterInstalled_ = false;
};

class HotkeyShortcutRow : public QWidget {
public:
    // `title`: the row's label; `handler`: what a press does (must hold nothing of a tab strongly).
    HotkeyShortcutRow(const SettingsServices& services, settings::HotkeyAction action, const QString& title,
                      std::function<void()> handler, QWidget* parent = nullptr);
    // The warning follows the manager's state now (after an appear refresh, for instance).
    void refreshWarning();
    HotkeyCaptureField* field() const { return field_; }
    bool warningShown() const;

private:
    settings::SettingsStore& settings_;
    attention::HotkeyManager& hotkeys_;
    settings::HotkeyAction action_;
    std::function<void()> handler_;
    HotkeyCaptureField* field_ = nullptr;
    PrefInlineNote* warning_ = nullptr;
};

// The "Toggle Manual" row: a press switches to Manual and back through the display view model (held weakly).
HotkeyShortcutRow* makeToggleManualShortcutRow(const SettingsServices& services, QWidget* parent = nullptr);

}  // namespace halvane::ui
