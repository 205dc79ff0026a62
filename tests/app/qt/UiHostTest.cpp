// The program's windows on the offscreen platform, on virtual time: the tray icon's menu and click, the
// popover's controls, the instance channel's requests, the settings window and its activation, the icon's
// spin. Assertions look at what the user sees (shown windows, titles) and at what the program is asked to
// do (the quit), not at widget internals.

#include "app/qt/UiHost.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include "app/qt/support/MinimalPopover.hpp"
#include "runtime/VirtualRuntime.hpp"

namespace halvane::app {
namespace {

using namespace std::chrono_literals;

class UiHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        UiHost::Config config;
        // Counting calls stands in for quitting, so tests can check that an action asked for the
        // quit without ending the process.
        config.quit = [this] { ++quits_; };
        config.preferencesFile = QStringLiteral("/home/someone/.config/halvane/preferences.json");
        // The spin test drives the tray icon's animation through this value.
        config.bluetoothAudio = &bluetooth_;
        // The factory records a pointer to each popover it makes. popover_ stays null until the
        // host first asks for one, and tests rely on that to see when the popover is built.
        host_ = std::make_unique<UiHost>(
            runtime_,
            [this](ui::PopoverActions actions) {
                auto popover = std::make_unique<MinimalPopover>(std::move(actions));
                popover_ = popover.get();
                return popover;
            },
            std::move(config));
        // Runs whatever the host queued while being made, so each test starts from the settled
        // state, with the tray icon already decided.
        runtime_.runUntilIdle();
    }
    void TearDown() override {
        // The host is destroyed while the runtime it was made with still runs, and only then is
        // the runtime shut down.
        host_.reset();
        runtime_.shutdown();
    }

    // Matches the exact text, including the ellipsis character of "Settings…". Returns nullptr
    // when no entry matches.
    QAction* menuAction(const QString& text) {
        for (QAction* action : host_->tray().menu()->actions()) {
            if (action->text() == text) return action;
        }
        return nullptr;
    }
    QPushButton* popoverButton(const QString& text) {
        for (auto* button : popover_->window()->findChildren<QPushButton*>()) {
            if (button->text() == text) return button;
        }
        return nullptr;
    }

    rt::VirtualRuntime runtime_;
    // Publishing on every assignment lets the spin test set false a second time and check that
    // even a delivered unchanged value starts no spin.
    rt::Published<bool> bluetooth_{false, rt::PublishMode::everyAssignment};
    std::unique_ptr<UiHost> host_;
    // Not owned: the host owns the popover this points at.
    MinimalPopover* popover_ = nullptr;
    int quits_ = 0;
};

TEST_F(UiHostTest, WithoutASessionBusTheIconIsMadeAtOnce) {
    EXPECT_TRUE(host_->tray().isCreated());
    // The config gives no session bus, so the tray gate opens straight away for that reason.
    EXPECT_EQ(host_->trayGate().openedBy(), ui::TrayHostEvent::noSessionBus);
    EXPECT_EQ(host_->tray().icon()->toolTip(), QStringLiteral("Halvane"));
    EXPECT_FALSE(host_->tray().icon()->icon().isNull()) << "the sun is drawn";
}

TEST_F(UiHostTest, TheContextMenuOffersOpenSettingsAndQuit) {
    QStringList texts;
    for (QAction* action : host_->tray().menu()->actions()) {
        // Separators have empty text and are left out, so only the three entries and their order
        // are compared.
        if (!action->isSeparator()) texts << action->text();
    }
    EXPECT_EQ(texts, (QStringList{"Open Halvane", "Settings…", "Quit"}));
    EXPECT_EQ(host_->tray().icon()->contextMenu(), host_->tray().menu());

    menuAction("Open Halvane")->trigger();
    EXPECT_TRUE(popover_->isShown());
    menuAction("Open Halvane")->trigger();
    EXPECT_TRUE(popover_->isShown()) << "opening an open popover keeps it open";

    menuAction("Settings…")->trigger();
    EXPECT_FALSE(popover_->isShown()) << "the popover closes before the settings window opens";
    ASSERT_TRUE(host_->settings().isShown());
    EXPECT_EQ(host_->settings().window()->windowTitle(), QStringLiteral("Halvane Settings"));

    EXPECT_EQ(quits_, 0);
    menuAction("Quit")->trigger();
    EXPECT_EQ(quits_, 1) << "the tray's Quit is the program's orderly quit";
}

TEST_F(UiHostTest, ALeftClickTogglesThePopoverAndOtherClicksDoNot) {
    QSystemTrayIcon* icon = host_->tray().icon();
    // Context and middle clicks must neither build nor show the popover; only Trigger, the left
    // click, toggles it.
    Q_EMIT icon->activated(QSystemTrayIcon::Context);
    Q_EMIT icon->activated(QSystemTrayIcon::MiddleClick);
    EXPECT_EQ(popover_, nullptr) << "the popover is built when it first opens";
    Q_EMIT icon->activated(QSystemTrayIcon::Trigger);
    ASSERT_NE(popover_, nullptr);
    EXPECT_TRUE(popover_->isShown());
    Q_EMIT icon->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(popover_->isShown());
}

TEST_F(UiHostTest, ThePopoverIsBuiltOnceWhenItFirstOpens) {
    EXPECT_EQ(popover_, nullptr) << "nothing of the popover is made at start";
    host_->openSettings();
    // Opening settings hides the popover only if one exists, so it must not build one first.
    EXPECT_EQ(popover_, nullptr) << "opening the settings window builds no popover to hide";
    host_->handle(InstanceRequest::showPopover);
    MinimalPopover* first = popover_;
    ASSERT_NE(first, nullptr);
    host_->popover().hide();
    host_->handle(InstanceRequest::showPopover);
    EXPECT_EQ(popover_, first) << "the same popover opens again";
}

TEST_F(UiHostTest, ThePopoversControlsOpenSettingsAndQuit) {
    host_->handle(InstanceRequest::showPopover);
    ASSERT_TRUE(popover_->isShown());
    QWidget* window = popover_->window();
    // Tool keeps the window off the task bar; frameless and stays-on-top make it sit over other
    // windows like a panel popup.
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    QTest::mouseClick(popoverButton("Quit"), Qt::LeftButton);
    EXPECT_EQ(quits_, 1);
    QTest::mouseClick(popoverButton("Settings"), Qt::LeftButton);
    EXPECT_TRUE(host_->settings().isShown());
    EXPECT_FALSE(popover_->isShown());
}

TEST_F(UiHostTest, ThePopoversKeysQuitOpenSettingsAndClose) {
    host_->handle(InstanceRequest::showPopover);
    QWidget* window = popover_->window();
    // Shortcuts reach the active window only (the popover activates itself when shown).
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The key click goes to the window widget, and its Ctrl+Q shortcut calls the same quit action
    // as the button.
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits_, 1) << "Ctrl+Q quits in order";
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(popover_->isShown()) << "Escape closes the popover";
    host_->handle(InstanceRequest::showPopover);
    // Showing the popover again means it must be active again before the next shortcut can reach
    // it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(host_->settings().isShown()) << "Ctrl+, opens the settings window";
}

TEST_F(UiHostTest, AskedTwiceForThePopoverItStaysShown) {
    host_->handle(InstanceRequest::showPopover);
    host_->handle(InstanceRequest::showPopover);
    EXPECT_TRUE(popover_->isShown()) << "a second start shows it; it never toggles it away";
}

TEST_F(UiHostTest, TheSettingsWindowIsMadeOnceAndHiddenOnClose) {
    EXPECT_EQ(host_->settings().window(), nullptr) << "made on first use";
    host_->handle(InstanceRequest::showSettings);
    QWidget* first = host_->settings().window();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    // While the settings window is open the program is regular and watches for the window's close.
    EXPECT_EQ(host_->settings().activation().policy(), ui::ActivationPolicy::regular);
    EXPECT_TRUE(host_->settings().activation().hasCloseObserver());

    runtime_.advance(300ms);  // both raise steps
    EXPECT_TRUE(first->isVisible());

    first->close();
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(host_->settings().activation().hasCloseObserver()) << "the close observer saw it close";
    // The switch back to accessory happens in queued work, so it is only visible after the runtime
    // runs.
    runtime_.runUntilIdle();
    EXPECT_EQ(host_->settings().activation().policy(), ui::ActivationPolicy::accessory);

    host_->handle(InstanceRequest::showSettings);
    // Closing only hid the window, so the second request shows the same widget instead of building
    // another.
    EXPECT_EQ(host_->settings().window(), first) << "the same window comes back";
    EXPECT_TRUE(first->isVisible());
}

TEST_F(UiHostTest, ClosingAnotherWindowLeavesTheProgramRegular) {
    host_->openSettings();
    host_->handle(InstanceRequest::showPopover);
    // Closing the popover must not count as the settings window's close, so the close observer
    // stays in place.
    popover_->window()->close();
    runtime_.runUntilIdle();
    EXPECT_TRUE(host_->settings().activation().hasCloseObserver());
    EXPECT_EQ(host_->settings().activation().policy(), ui::ActivationPolicy::regular);
}

TEST_F(UiHostTest, TheSettingsWindowSaysWhereSettingsAreEditedInPlainText) {
    host_->openSettings();
    bool found = false;
    for (auto* label : host_->settings().window()->findChildren<QLabel*>()) {
        if (label->text().contains(QStringLiteral("/home/someone/.config/halvane/preferences.json"))) {
            found = true;
            // Plain text keeps the path from being read as rich text; the label also carries an
            // accessible name for screen readers.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_FALSE(label->accessibleName().isEmpty());
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(UiHostTest, TheIconSpinsAtThirtyFramesASecondOnlyWhileItMoves) {
    // The first published value sets the state without animating.
    EXPECT_FALSE(host_->tray().isAnimating()) << "the first value never spins it";
    bluetooth_.set(false);
    runtime_.runUntilIdle();
    EXPECT_FALSE(host_->tray().isAnimating());
    bluetooth_.set(true);
    runtime_.runUntilIdle();
    ASSERT_TRUE(host_->tray().isAnimating());
    const int before = host_->tray().drawnFrames();
    runtime_.advance(1s);
    const int inOneSecond = host_->tray().drawnFrames() - before;
    // One virtual second holds 29 or 30 frames at thirty a second, depending on where the timer's
    // ticks fall against the advance.
    EXPECT_LE(inOneSecond, 30);
    EXPECT_GE(inOneSecond, 29);
    runtime_.advance(10s);
    EXPECT_FALSE(host_->tray().isAnimating()) << "a still icon keeps no timer";
    // After ten seconds the spin has ended on one full turn and its timer is gone, so advancing
    // further draws nothing more.
    EXPECT_DOUBLE_EQ(host_->tray().spin().rotation(), 360.0);
    const int settled = host_->tray().drawnFrames();
    runtime_.advance(10s);
    EXPECT_EQ(host_->tray().drawnFrames(), settled);
}

}  // namespace
}  // namespace halvane::app
