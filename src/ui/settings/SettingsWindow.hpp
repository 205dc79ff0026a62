#pragma once
// The settings window: "Halvane Settings", content fixed at 720 × 560 and not resizable. A sidebar lists the
// four tabs (General, Presets, Sensors, About); the pane shows the selected tab under its header (icon
// tile, title, subtitle).
//
//  - Selecting a tab destroys the previous tab and builds the new one afresh from the services, so its
//    controls read their stored values again; selecting the selected tab changes nothing. The window opens
//    on General.
//  - Each time the window is shown, the tab on screen runs its appear refresh (SettingsTab::appearRefresh);
//    an edit of the preferences file made outside the program (settings::kPreferencesChangedOutside) runs
//    it too while the window is shown.
//  - Closing hides the window; it is kept, with its selected tab, for the next showing.
//  - Keyboard: the selected sidebar row is in the Tab chain; Up and Down there select the previous and
//    next tab.
//
// Threads: the Qt main thread.

#include <QPointer>
#include <QWidget>

#include <memory>

#include "runtime/Subscription.hpp"
#include "ui/models/SettingsTabs.hpp"
#include "ui/settings/SettingsServices.hpp"
#include "ui/settings/SettingsTab.hpp"

class QVBoxLayout;

namespace halvane::ui {

class SettingsSidebar;
class SettingsTabHeader;

class SettingsWindow : public QWidget {
public:
    static constexpr int kWidth = 720;
    static constexpr int kHeight = 560;
    static constexpr int kSidebarWidth = 200;

    explicit SettingsWindow(SettingsServices services, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    SettingsTabID selection() const { return selection_; }
    void select(SettingsTabID tab);
    // The tab on screen (never null once built).
    SettingsTab* currentTab() const { return tab_; }
    // The sidebar row of `tab` (what a user clicks).
    QWidget* sidebarRow(SettingsTabID tab) const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build(SettingsTabID tab);
    std::unique_ptr<SettingsTab> makeTab(SettingsTabID tab);

    SettingsServices services_;
    SettingsTabID selection_ = SettingsTabID::general;
    SettingsSidebar* sidebar_ = nullptr;
    SettingsTabHeader* header_ = nullptr;
    QVBoxLayout* pane_ = nullptr;
    QPointer<SettingsTab> tab_;
    bool darkPalette_ = false;
    rt::Subscription outsideEdits_;
};

}  // namespace halvane::ui
