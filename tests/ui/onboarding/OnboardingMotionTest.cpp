// The head-tracking step over the simulated desk and its head tracker: the switch turned on with Space,
// two displays calibrated in the step windows, the row's states, the keyboard order and the names.

#include <QPushButton>

#include "attention/HeadMotionTracker.hpp"
#include "support/OnboardingFixture.hpp"
#include "ui/settings/CalibrationStepWindow.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui::testing {
namespace {

// Adds helpers over the onboarding fixture: a walk to the head-tracking step with two displays,
// the tracker switch, the open calibration window, a steady head pose and a row found by title.
class OnboardingMotionTest : public OnboardingFixture {
protected:
    void SetUp() override {
        OnboardingFixture::SetUp();
        // Setup marked done, so start() opens no window and openMotion presents a fresh one.
        defaults_->set(settings::keys::hasCompletedOnboarding, true);
    }
    // Two displays listed; a fresh window walked to the head-tracking step.
    void openMotion() {
        auto listed = vm().displays.get();
        ASSERT_GE(listed.size(), 2u);
        // Two displays, so a calibration runs exactly two step windows.
        listed.resize(2);
        vm().displays.set(listed);
        controller_->present();
        settle();
        focusWindow();
        // Four Returns pass welcome, accessibility, displays and immersion.
        for (int i = 0; i < 4; ++i) key(Qt::Key_Return);
        ASSERT_EQ(view()->step(), OnboardingStep::motion);
    }
    PrefSwitch* trackerSwitch() { return named<PrefSwitch>(window(), QStringLiteral("Use the head tracker")); }
    // Null when no calibration window is open, which is how the tests see a run end.
    CalibrationStepWidget* stepWindow() { return calibration_->windows().current(); }
    // The head tracker sends a steady pose.
    void headAt(double yaw) {
        // Queued poses are dropped so only the held pose is seen; it is held for 30 s of simulated
        // time, well beyond the 300 ms advance.
        sim_->headMotion->clearScript();
        sim_->headMotion->hold(platform::HeadMotionAttitude{yaw, 0.05, 0.0}, std::chrono::seconds(30));
        // Advancing the runtime clock lets the tracker take samples; processing events lets the
        // capture button enable.
        runtime_->advance(std::chrono::milliseconds(300));
        QCoreApplication::processEvents();
    }
    QWidget* row(const QString& title) { return named(view()->page(), title); }
};

TEST_F(OnboardingMotionTest, SpaceTurnsHeadTrackingOnAndTwoDisplaysAreCalibrated) {
    start();
    openMotion();
    PrefSwitch* toggle = trackerSwitch();
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isEnabled()) << "the tracker's port is open";
    EXPECT_FALSE(toggle->isOn());
    // The status row appears only once the switch is on.
    EXPECT_EQ(row(QStringLiteral("Calibration needed")), nullptr) << "no row while the switch is off";
    coordinator_.calls.clear();
    toggle->setFocus();
    // Space turns the switch on: gaze is stored, tracking starts, "forceAllActive" goes to the
    // coordinator first, and calibration starts with the switch disabled.
    key(Qt::Key_Space);
    EXPECT_TRUE(settings_.gazeEnabled());
    EXPECT_TRUE(app_->headMotionTracker().isWatchdogRunning()) << "tracking started";
    EXPECT_GE(sim_->headMotion->startCount(), 1);
    ASSERT_FALSE(coordinator_.calls.empty());
    EXPECT_EQ(coordinator_.calls.front(), "forceAllActive");
    EXPECT_FALSE(toggle->isEnabled()) << "disabled while calibrating";
    EXPECT_NE(row(QStringLiteral("Calibrating — follow the window on each display")), nullptr);

    const auto listed = vm().displays.get();
    // One pass per display: the first captured with a click, the second with Ctrl+Return, at yaw
    // 0.4 and -0.4 so each stored value can be matched to its display.
    for (int i = 0; i < 2; ++i) {
        CalibrationStepWidget* step = stepWindow();
        ASSERT_NE(step, nullptr) << i;
        EXPECT_TRUE(step->windowTitle().startsWith(QStringLiteral("Calibrate "))) << i;
        headAt(i == 0 ? 0.4 : -0.4);
        ASSERT_TRUE(step->captureButton()->isEnabled()) << i;
        if (i == 0) {
            QTest::mouseClick(step->captureButton(), Qt::LeftButton);
        } else {
            QTest::keyClick(step, Qt::Key_Return, Qt::ControlModifier);
        }
        settle();
    }
    // No window after the second capture: the run ended after both displays.
    EXPECT_EQ(stepWindow(), nullptr);
    const auto stored = settings_.headPoseCalibrations();
    ASSERT_EQ(stored.size(), 2u);
    // Calibrations are stored by display id in list order.
    EXPECT_NEAR(stored.at(listed[0].id).yaw, 0.4, 1e-9);
    EXPECT_NEAR(stored.at(listed[1].id).yaw, -0.4, 1e-9);
    QWidget* calibrated = row(QStringLiteral("Calibrated"));
    ASSERT_NE(calibrated, nullptr);
    EXPECT_EQ(calibrated->accessibleDescription(),
              QStringLiteral("2 of 2 displays. Head tracking won't switch displays until every one is calibrated."));
    EXPECT_NE(named<StepButton>(window(), QStringLiteral("Recalibrate")), nullptr);
    EXPECT_TRUE(toggle->isEnabled());
    // Gaze stays on after calibrating, so tracking keeps running.
    EXPECT_TRUE(app_->headMotionTracker().isWatchdogRunning()) << "gaze is on: tracking goes on";
}

TEST_F(OnboardingMotionTest, TurningItOffWhileCalibratingCancelsAndStopsTracking) {
    start();
    openMotion();
    PrefSwitch* toggle = trackerSwitch();
    toggle->setFocus();
    key(Qt::Key_Space);
    ASSERT_NE(stepWindow(), nullptr);
    // The calibration cancelled from its window, then the switch turned off.
    QTest::keyClick(stepWindow(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(stepWindow(), nullptr);
    EXPECT_NE(row(QStringLiteral("Calibration needed")), nullptr);
    // The step window held the focus; the onboarding window takes it back before Space reaches the
    // switch.
    focusWindow();
    toggle->setFocus();
    key(Qt::Key_Space);
    // Turning the switch off clears gaze, stops tracking and stores no calibration.
    EXPECT_FALSE(settings_.gazeEnabled());
    EXPECT_FALSE(app_->headMotionTracker().isWatchdogRunning()) << "attention dimming is off: tracking stops";
    EXPECT_TRUE(settings_.headPoseCalibrations().empty());
}

TEST_F(OnboardingMotionTest, LeavingTheStepClosesTheCalibrationAndStoresNothing) {
    start();
    openMotion();
    trackerSwitch()->setFocus();
    key(Qt::Key_Space);
    ASSERT_NE(stepWindow(), nullptr);
    // One pose captured for the first display; the second window then shows.
    headAt(0.3);
    QTest::mouseClick(stepWindow()->captureButton(), Qt::LeftButton);
    settle();
    ASSERT_NE(stepWindow(), nullptr) << "second display";
    // Back leaves the step mid-run: the window closes and the first capture is not stored.
    QTest::mouseClick(view()->backButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(stepWindow(), nullptr);
    EXPECT_TRUE(settings_.headPoseCalibrations().empty());
}

TEST_F(OnboardingMotionTest, AStoredSwitchOnShownAgainStartsNoSecondCalibration) {
    // Gaze stored on, so the page shows the switch on with the row and its button.
    defaults_->set(settings::keys::gazeEnabled, true);
    start();
    // The settings window's calibration runs.
    ASSERT_EQ(calibration_->service().start(CalibrationRequester::sensorsTab, [](const CalibrationMap&) {}, [] {}),
              CalibrationService::StartResult::started);
    CalibrationStepWidget* sensors = stepWindow();
    ASSERT_NE(sensors, nullptr);
    openMotion();
    EXPECT_TRUE(trackerSwitch()->isOn());
    // The same window is still current: showing the page did not replace it.
    EXPECT_EQ(stepWindow(), sensors) << "showing the page starts nothing";
    // The row's button: the running calibration comes forward; none starts.
    StepButton* calibrate = named<StepButton>(window(), QStringLiteral("Calibrate"));
    ASSERT_NE(calibrate, nullptr);
    // Clicking Calibrate while the sensors tab's run is going leaves that run and its window as
    // they are.
    QTest::mouseClick(calibrate, Qt::LeftButton);
    settle();
    EXPECT_EQ(stepWindow(), sensors);
    EXPECT_EQ(calibration_->service().runningFor(), CalibrationRequester::sensorsTab);
    // Counts visible top-level windows titled "Calibrate " to prove only one step window exists.
    int stepWindows = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle().startsWith(QStringLiteral("Calibrate "))) ++stepWindows;
    }
    EXPECT_EQ(stepWindows, 1);
    // Cancelled so the sensors tab's run does not outlive the test.
    calibration_->service().cancel(CalibrationRequester::sensorsTab);
}

TEST_F(OnboardingMotionTest, WithoutTheTrackersPortTheSwitchIsDisabledAndTheNoteShows) {
    start();
    // With the port unavailable, startTracking publishes it as closed before the page is built, so
    // the page reads that state.
    sim_->headMotion->setAvailable(false);
    app_->headMotionTracker().startTracking();  // publishes the port as closed
    openMotion();
    EXPECT_FALSE(trackerSwitch()->isEnabled());
    bool note = false;
    // The note is found by the start of its text among the page's texts.
    for (auto* text : all<KitText>(view()->page())) {
        if (text->text().startsWith(QStringLiteral("No head tracker port: UDP 4242 could not be opened."))) note = true;
    }
    EXPECT_TRUE(note);
}

TEST_F(OnboardingMotionTest, TabOrderAndNames) {
    start();
    openMotion();
    trackerSwitch()->setFocus();
    EXPECT_EQ(tabChain(), (std::vector<QString>{QStringLiteral("Use the head tracker"), QStringLiteral("Skip setup"),
                                                QStringLiteral("Back"), QStringLiteral("Done")}));
    // Gaze on and one of two displays calibrated; the page reads these only when built, hence the
    // Back and Continue below.
    defaults_->set(settings::keys::gazeEnabled, true);
    settings_.setHeadPoseCalibrations({{vm().displays.get()[0].id, settings::HeadPoseCalibration{0.1, 0, 0}}});
    // A new visit reads the stored switch: the row and its button join the chain.
    QTest::mouseClick(view()->backButton(), Qt::LeftButton);
    settle();
    QTest::mouseClick(view()->primaryButton(), Qt::LeftButton);
    settle();
    trackerSwitch()->setFocus();
    EXPECT_EQ(tabChain(), (std::vector<QString>{QStringLiteral("Use the head tracker"), QStringLiteral("Recalibrate"),
                                                QStringLiteral("Skip setup"), QStringLiteral("Back"),
                                                QStringLiteral("Done")}));
    EXPECT_NE(row(QStringLiteral("Calibration needed")), nullptr) << "one of two listed displays";
}

}  // namespace
}  // namespace halvane::ui::testing
