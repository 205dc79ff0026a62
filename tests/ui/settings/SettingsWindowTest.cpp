// The settings window's shell, driven as a user drives it on the offscreen platform: the popover's Settings
// control opens it, the sidebar switches tabs by mouse and keyboard (each switch builds the tab afresh),
// closing hides it, and showing it again (or an outside edit of the preferences file) refreshes the tab.

#include <QAbstractButton>
#include <QPointer>

#include "support/SettingsFixture.hpp"
#include "ui/SettingsWindowHost.hpp"
#include "ui/popover/Popover.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui::testing {
namespace {

using namespace std::chrono_literals;

class SettingsWindowTest : public SettingsFixture {};


TEST_F(SettingsWindowTest, ThePopoversSettingsControlOpensTheWindowOnGeneral) {
    std::list<std::function<void()>> jobs;
    SettingsWindowHost host([&](std::chrono::milliseconds, std::function<void()> job) { jobs.push_back(job); },
                            QString(), [this]() -> std::unique_ptr<QWidget> {
                                return std::make_unique<SettingsWindow>(services());
                            });
    auto popover = makePopover(PopoverServices{.runtime = runtime_,
                                               .displayManager = vm().shared_from_this(),
                                               .coordinator = app_->coordinator(),
                                               .cursorTracker = app_->cursorTracker(),
                                               .displayServer = *sim_.desk->server,
                                               .notifications = notifications_},
                               PopoverActions{.openSettings = [&] { host.open(); }, .quit = [] {}});
    popover->toggle(QRect(800, 0, 24, 24));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover.get()));
    auto* settingsButton = named<QAbstractButton>(popover.get(), QStringLiteral("Settings"));
    ASSERT_NE(settingsButton, nullptr);
    QTest::mouseClick(settingsButton, Qt::LeftButton);
    settle();  // the action runs after the click's handler
    ASSERT_TRUE(host.isShown());
    auto* window = dynamic_cast<SettingsWindow*>(host.window());
    ASSERT_NE(window, nullptr) << "the real settings window, not the stand-in";
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Halvane Settings"));
    EXPECT_EQ(window->size(), QSize(720, 560));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";
    EXPECT_EQ(window->selection(), SettingsTabID::general);
    popover.reset();
}

TEST_F(SettingsWindowTest, TheSidebarSwitchesTabsByMouseAndKeyboardBuildingEachAfresh) {
    SettingsWindow& window = open();
    QPointer<SettingsTab> general = window.currentTab();
    ASSERT_TRUE(general);
    // A click right of the title, on the empty part of the row.
    QWidget* presetsRow = window.sidebarRow(SettingsTabID::presets);
    QTest::mouseClick(presetsRow, Qt::LeftButton, {}, QPoint(presetsRow->width() - 8, presetsRow->height() / 2));
    EXPECT_EQ(window.selection(), SettingsTabID::presets);
    EXPECT_FALSE(general) << "the previous tab and its state are gone";
    QPointer<SettingsTab> presets = window.currentTab();
    // Selecting the selected tab changes nothing.
    QTest::mouseClick(presetsRow, Qt::LeftButton);
    EXPECT_EQ(window.currentTab(), presets.data());

    // Keyboard: the selected row has focus; Up selects General, Down Presets again (a new tab each time).
    presetsRow->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(window.selection(), SettingsTabID::general);
    EXPECT_FALSE(presets);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(window.selection(), SettingsTabID::general) << "stops at the first tab";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(window.selection(), SettingsTabID::presets);
    EXPECT_EQ(QApplication::focusWidget(), window.sidebarRow(SettingsTabID::presets));
}

TEST_F(SettingsWindowTest, ClosingHidesTheWindowAndKeepsItsTab) {
    SettingsWindow& window = open();
    window.select(SettingsTabID::presets);
    QPointer<SettingsTab> tab = window.currentTab();
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(tab) << "hidden, not destroyed";
    open();
    EXPECT_EQ(window.currentTab(), tab.data());
    EXPECT_EQ(window.selection(), SettingsTabID::presets);
}

}  // namespace
}  // namespace halvane::ui::testing
