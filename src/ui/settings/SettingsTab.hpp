#pragma once
// SettingsTab: what the settings window's shell asks of a tab. All four tabs implement it (General, Presets,
// Sensors, About; SettingsWindow::makeTab builds each).
//
//  - Built afresh (from the window's SettingsServices) each time its tab is selected, and destroyed when
//    another tab is selected or the window goes: a tab seeds its copies of the preferences in its
//    constructor and never writes anything when it is built or destroyed.
//  - appearRefresh(): the tab comes on screen (the window shown again while the tab is selected, its first
//    showing) or the preferences file was changed outside the program while it is on screen. The tab reads
//    again the copies it keeps of preferences that can change while it is built (each tab's header, or
//    its model's, says which) and runs the change handler of each copy whose value changed (each handler
//    writes first, then tells the owner). Rows are updated in place, never rebuilt.
//  - Deferred work (a hot-key handler, a posted task, a nested dialog loop) must not reach a destroyed
//    tab: hold the tab with QPointer (or a weak pointer to its state) and check it.
//  - content(): the tab's PrefGroup (the pane's one scroll area), for the window and for tests.

#include <QWidget>

namespace halvane::ui {

class PrefGroup;

class SettingsTab : public QWidget {
public:
    explicit SettingsTab(QWidget* parent = nullptr) : QWidget(parent) {}
    ~SettingsTab() override = default;

    virtual void appearRefresh() = 0;
    virtual PrefGroup* content() const = 0;
};

}  // namespace halvane::ui
