#pragma once
// The preset card: the preset in force as a coloured tile, its title and summary (two lines always
// reserved, so the card keeps its height from preset to preset), and a round menu button. The menu lists
// the presets the user keeps in it plus the active one, in declaration order, the active one checked;
// when some presets are left out, a divider and "More modes…", which opens the settings window.
//
// Picking an entry (also the active one) calls `select` with it; "More modes…" calls `moreModes`. Both
// run after the menu has closed, never inside its own event handling.
//
// PresetIcon is the tile of one preset: a rounded square with the preset's two-colour gradient from the
// top-leading to the bottom-trailing corner, a faint white edge, the preset's symbol in white, and a soft
// shadow in its first colour.
//
// Main thread only.

#include <QAbstractButton>
#include <QWidget>

#include <functional>

#include "settings/DimmingPreset.hpp"

class QMenu;

namespace halvane::ui {

class TextLine;

class PresetIcon : public QWidget {
public:
    explicit PresetIcon(settings::DimmingPreset preset, QWidget* parent = nullptr);
    void setPreset(settings::DimmingPreset preset);
    settings::DimmingPreset preset() const { return preset_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    settings::DimmingPreset preset_;
};

class PresetCard : public QWidget {
public:
    struct Actions {
        std::function<void(settings::DimmingPreset)> select;
        std::function<void()> moreModes;
    };
    explicit PresetCard(Actions actions, QWidget* parent = nullptr);

    void setPreset(settings::DimmingPreset active, const settings::DimmingPresetSet& visible);

    QAbstractButton* menuButton() const { return button_; }
    // The preset menu as it stands (rebuilt when the preset or the visible set changes).
    QMenu* menu() const { return menu_; }
    QString title() const;
    QString summary() const;
    // The menu's entries as shown ("Manual", ..., "More modes…"; a divider is "-").
    QStringList menuTexts() const;

private:
    void rebuildMenu();
    void later(std::function<void()> job);

    Actions actions_;
    settings::DimmingPreset active_ = settings::DimmingPreset::manual;
    settings::DimmingPresetSet visible_;
    bool built_ = false;
    PresetIcon* icon_ = nullptr;
    TextLine* title_ = nullptr;
    QWidget* summaryText_ = nullptr;  // two lines at most
    QAbstractButton* button_ = nullptr;
    QMenu* menu_ = nullptr;
};

}  // namespace halvane::ui
