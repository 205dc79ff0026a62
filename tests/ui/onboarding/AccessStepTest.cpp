// The "Desktop access" page on the simulated desk: one card per probe with its title and detail as its
// accessible name, "Check again" probing anew, "Copy command" putting the exact command on the clipboard
// (and nothing else), and the keyboard order.

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include "runtime/Scheduler.hpp"
#include "ui/onboarding/support/StepDesk.hpp"
#include "ui/onboarding/OnboardingAccessStep.hpp"

namespace halvane::ui::testing {
namespace {

class AccessStepTest : public StepDesk {
protected:
    std::vector<StatusCard*> cards() const { return visible<StatusCard>(); }
    std::vector<QPushButton*> buttons(const QString& text) const {
        std::vector<QPushButton*> out;
        for (QPushButton* b : visible<QPushButton>()) {
            if (b->text() == text) out.push_back(b);
        }
        return out;
    }
};

TEST_F(AccessStepTest, EveryProbeHasACardNamedByItsTitleAndDetail) {
    startApp();
    show(makeOnboardingAccessStep(services()));
    settle();
    EXPECT_EQ(sim_.desktopAccess->probeCount(), 2);  // DDC/CI and the backlight, once each
    const auto all = cards();
    ASSERT_EQ(all.size(), 4u);
    for (StatusCard* card : all) {
        EXPECT_EQ(card->state(), StatusCardState::granted) << card->title().toStdString();
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(card);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Name), card->title());
        EXPECT_EQ(a->text(QAccessible::Description), card->detail());
    }
    EXPECT_EQ(all[0]->title(), QStringLiteral("External monitors: DDC/CI ready"));
    EXPECT_TRUE(all[0]->detail().contains(QStringLiteral("card0-DP-1, card0-DP-2")));
    EXPECT_TRUE(buttons(QStringLiteral("Copy command")).empty());
    EXPECT_EQ(buttons(QStringLiteral("Check again")).size(), 1u);
}

TEST_F(AccessStepTest, CheckAgainProbesAnewAndCopyCommandCopiesExactlyTheCommand) {
    startApp();
    show(makeOnboardingAccessStep(services()));
    settle();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    // The user's account loses the second monitor's bus; the card shows it only once asked again.
    sim_.desk->lookup->setAccessDenied(platform::sim::SimDesk::kRight, true);
    sim_.overlays->setRefuse(true);
    EXPECT_EQ(cards()[0]->state(), StatusCardState::granted);
    QTest::mouseClick(buttons(QStringLiteral("Check again")).at(0), Qt::LeftButton);
    settle();
    EXPECT_EQ(sim_.desktopAccess->probeCount(), 4);
    ASSERT_EQ(cards().size(), 4u);
    EXPECT_EQ(cards()[0]->state(), StatusCardState::pending);
    EXPECT_EQ(cards()[0]->title(), QStringLiteral("External monitors: no permission"));
    EXPECT_EQ(cards()[2]->state(), StatusCardState::pending);  // no compositor: no command to offer

    const auto copy = buttons(QStringLiteral("Copy command"));
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy[0]->accessibleName(), QStringLiteral("Copy command: sudo usermod -aG i2c \"$USER\""));
    QTest::mouseClick(copy[0], Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("sudo usermod -aG i2c \"$USER\""));
    // Copying probes nothing and changes nothing on the desk.
    EXPECT_EQ(sim_.desktopAccess->probeCount(), 4);

    // The module goes: its own command.
    sim_.desktopAccess->setModuleLoaded(false);
    QTest::keyClick(buttons(QStringLiteral("Check again")).at(0), Qt::Key_Space);
    settle();
    EXPECT_EQ(cards()[0]->title(), QStringLiteral("External monitors: i2c-dev not loaded"));
    QTest::keyClick(buttons(QStringLiteral("Copy command")).at(0), Qt::Key_Space);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("sudo modprobe i2c-dev"));

    // Fixed: granted again, and the button goes.
    sim_.desktopAccess->setModuleLoaded(true);
    sim_.desk->lookup->setAccessDenied(platform::sim::SimDesk::kRight, false);
    QTest::mouseClick(buttons(QStringLiteral("Check again")).at(0), Qt::LeftButton);
    settle();
    EXPECT_EQ(cards()[0]->state(), StatusCardState::granted);
    EXPECT_TRUE(buttons(QStringLiteral("Copy command")).empty());
}

TEST_F(AccessStepTest, AProbeThatCannotTellSaysUnknownNeverGranted) {
    startApp();
    sim_.desktopAccess->setBacklight(platform::AccessState::unknown, platform::AccessReason::noLogind);
    show(makeOnboardingAccessStep(services()));
    settle();
    EXPECT_EQ(cards()[1]->state(), StatusCardState::unknown);
    EXPECT_EQ(cards()[1]->title(), QStringLiteral("Built-in display: Unknown"));
    EXPECT_TRUE(cards()[1]->detail().contains(QStringLiteral("logind")));
}

// The page never waits for the desktop: a backlight probe that takes 0.4 s (a logind that answers late)
// runs on the worker while the interface goes on, and its card says "checking" until the answer comes.
TEST_F(AccessStepTest, ACardSaysCheckingUntilItsAnswerComesAndThePageNeverWaits) {
    using namespace std::chrono_literals;
    startApp();
    sim_.desktopAccess->setBacklightDelay(400ms);
    const rt::TimePoint before = runtime_.now();
    show(makeOnboardingAccessStep(services()));
    EXPECT_EQ(runtime_.now(), before) << "showing the page waited for a probe";
    ASSERT_EQ(cards().size(), 4u);
    EXPECT_EQ(cards()[0]->state(), StatusCardState::checking);
    EXPECT_EQ(cards()[1]->state(), StatusCardState::checking);
    EXPECT_EQ(cards()[1]->title(), QStringLiteral("Built-in display: checking\u2026"));
    EXPECT_EQ(cards()[1]->accessibleName(), cards()[1]->title());
    EXPECT_EQ(cards()[2]->state(), StatusCardState::granted);  // asked on the spot

    // While logind thinks, the interface's own timers run and the DDC/CI card fills in.
    bool ticked = false;
    rt::Timer timer = rt::Scheduler::oneShot(runtime_.mainStrand(), 100ms, [&] { ticked = true; });
    runtime_.advance(200ms);
    QApplication::processEvents();
    EXPECT_TRUE(ticked);
    EXPECT_EQ(cards()[0]->title(), QStringLiteral("External monitors: DDC/CI ready"));
    EXPECT_EQ(cards()[1]->state(), StatusCardState::checking);

    runtime_.advance(250ms);
    QApplication::processEvents();
    EXPECT_EQ(cards()[1]->state(), StatusCardState::granted);
    EXPECT_EQ(cards()[1]->title(), QStringLiteral("Built-in display: backlight ready"));
}

// A card fixed elsewhere turns on its own while the page shows, without "Check again"; once the page goes,
// nothing is asked any more.
TEST_F(AccessStepTest, ACardTurnsOnItsOwnAndProbingEndsWithThePage) {
    using namespace std::chrono_literals;
    startApp();
    sim_.desk->lookup->setAccessDenied(platform::sim::SimDesk::kRight, true);
    show(makeOnboardingAccessStep(services()));
    settle();
    ASSERT_EQ(cards()[0]->state(), StatusCardState::pending);
    ASSERT_EQ(buttons(QStringLiteral("Copy command")).size(), 1u);

    sim_.desk->lookup->setAccessDenied(platform::sim::SimDesk::kRight, false);  // the user joined the group
    runtime_.advance(1100ms);
    QApplication::processEvents();
    EXPECT_EQ(cards()[0]->state(), StatusCardState::granted);
    EXPECT_TRUE(buttons(QStringLiteral("Copy command")).empty());

    page_->stepDisappearing();
    const int probes = sim_.desktopAccess->probeCount();
    runtime_.advance(5s);
    QApplication::processEvents();
    EXPECT_EQ(sim_.desktopAccess->probeCount(), probes);
}

// Minimised or hidden, the page asks nothing; shown again it asks at once and then every second.
TEST_F(AccessStepTest, ProbingRestsWhileTheWindowIsMinimisedOrHidden) {
    using namespace std::chrono_literals;
    startApp();
    show(makeOnboardingAccessStep(services()));
    settle();
    for (const char* how : {"minimised", "hidden"}) {
        SCOPED_TRACE(how);
        if (std::string(how) == "minimised") page_->setWindowState(Qt::WindowMinimized);
        else page_->hide();
        QApplication::processEvents();
        const int resting = sim_.desktopAccess->probeCount();
        runtime_.advance(5s);
        QApplication::processEvents();
        EXPECT_EQ(sim_.desktopAccess->probeCount(), resting);

        if (std::string(how) == "minimised") page_->setWindowState(Qt::WindowNoState);
        else page_->show();
        QApplication::processEvents();
        settle();
        const int shown = sim_.desktopAccess->probeCount();
        EXPECT_GT(shown, resting) << "shown again: asked at once";
        runtime_.advance(1100ms);
        settle();
        EXPECT_GT(sim_.desktopAccess->probeCount(), shown) << "then every second";
    }
}

TEST_F(AccessStepTest, TabGoesThroughTheCopyButtonsThenCheckAgain) {
    startApp();
    sim_.desk->lookup->setAccessDenied(platform::sim::SimDesk::kLeft, true);
    show(makeOnboardingAccessStep(services()));
    settle();
    const auto copy = buttons(QStringLiteral("Copy command"));
    const auto again = buttons(QStringLiteral("Check again"));
    ASSERT_EQ(copy.size(), 1u);
    ASSERT_EQ(again.size(), 1u);
    const auto order = tabFrom(copy[0], 3);
    EXPECT_EQ(order[0], copy[0]);
    EXPECT_EQ(order[1], again[0]);
    EXPECT_EQ(order[2], copy[0]);  // the page alone: round again
    for (QPushButton* b : visible<QPushButton>()) EXPECT_FALSE(b->accessibleName().isEmpty());
}

}  // namespace
}  // namespace halvane::ui::testing

namespace halvane::ui::testing {
namespace {

// For a person to look at (the README shows copies from docs/): granted cards, a pending one with its
// command, and one pending without a command.
TEST_F(AccessStepTest, Render) {
    sim_.desk->lookup->setAccessDenied(platform::sim::SimDesk::kRight, true);
    sim_.overlays->setRefuse(true);
    startApp();
    render(1, QStringLiteral("onboarding-access"));
}

// The page while a slow logind has not answered yet: the backlight card checking.
TEST_F(AccessStepTest, RenderChecking) {
    startApp();
    sim_.desktopAccess->setBacklightDelay(std::chrono::seconds(30));
    render(1, QStringLiteral("onboarding-access-checking"));
}

}  // namespace
}  // namespace halvane::ui::testing
