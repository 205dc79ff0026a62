// Renders of the first-run window for a person to look at (<build>/tests/renders/onboarding/; the README
// shows copies from docs/), in dark and light.

#include <QDir>
#include <QImage>

#include "support/OnboardingFixture.hpp"
#include "support/qt/QtTestApp.hpp"
#include "ui/Theme.hpp"

namespace halvane::ui::testing {
namespace {

// Adds saving of the whole window under a name that carries the current appearance, and a shot
// with the focus cleared.
class OnboardingRender : public OnboardingFixture {
protected:
    void TearDown() override {
        // Back to dark so tests run after this one start in the same appearance.
        setAppearance(Appearance::dark);
        OnboardingFixture::TearDown();
    }
    static void save(QWidget& widget, const QString& name) {
        // Pending repaints from an appearance change are processed before the capture.
        QCoreApplication::processEvents();
        const QString file = name + (isDark() ? "-dark" : "-light");
        ASSERT_TRUE(fakes::saveRender(widget, "onboarding", file)) << file.toStdString();
    }
    // The page shown without focus rings.
    void shoot(const QString& name) {
        settle();
        // Clearing the focus removes focus rings from the shot.
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        save(*window(), name);
    }
};

TEST_F(OnboardingRender, Welcome) {
    start();
    for (Appearance a : {Appearance::dark, Appearance::light}) {
        setAppearance(a);
        shoot("onboarding-welcome");
    }
}

TEST_F(OnboardingRender, ImmersionAtFocusedWithAReadout) {
    // Spotlight seeds the slider at Focused.
    defaults_->set(settings::keys::activePreset, std::string("spotlight"));
    start();
    ASSERT_NE(window(), nullptr);
    focusWindow();
    // Three Returns reach immersion.
    for (int i = 0; i < 3; ++i) key(Qt::Key_Return);
    ASSERT_EQ(view()->step(), OnboardingStep::immersion);
    // One display dimmed, one lit at its own level, one at a written level.
    const auto displays = vm().displays.get();
    // Three displays: the first has no snapshot, the second is dimmed from 80 to 20, the third is
    // lit at 65.
    ASSERT_GE(displays.size(), 3u);
    display::DimSnapshotMap dims;
    dims[displays[1].id] = display::DimSnapshot{.isDimmed = true, .preferredBrightness = 80, .currentBrightness = 20};
    dims[displays[2].id] = display::DimSnapshot{.isDimmed = false, .preferredBrightness = 65, .currentBrightness = 65};
    vm().dimStates.set(dims);
    for (Appearance a : {Appearance::dark, Appearance::light}) {
        setAppearance(a);
        shoot("onboarding-immersion");
    }
}

TEST_F(OnboardingRender, HeadTrackingInEachCalibrationRowState) {
    // Gaze on, so the switch shows on and the calibration row is present.
    defaults_->set(settings::keys::gazeEnabled, true);
    start();
    ASSERT_NE(window(), nullptr);
    focusWindow();
    auto listed = vm().displays.get();
    ASSERT_GE(listed.size(), 2u);
    // Two displays, so "one of two" and "both" are the two calibration states.
    listed.resize(2);
    vm().displays.set(listed);
    for (int i = 0; i < 4; ++i) key(Qt::Key_Return);
    ASSERT_EQ(view()->step(), OnboardingStep::motion);
    // Back then Continue builds the page again so it reads the calibrations stored just before.
    auto revisit = [this] {
        focusWindow();
        QTest::mouseClick(view()->backButton(), Qt::LeftButton);
        settle();
        QTest::mouseClick(view()->primaryButton(), Qt::LeftButton);
        settle();
    };
    // Needed: one of the two displays has a calibration.
    settings_.setHeadPoseCalibrations({{listed[0].id, settings::HeadPoseCalibration{0.2, 0, 0}}});
    revisit();
    for (Appearance a : {Appearance::dark, Appearance::light}) {
        setAppearance(a);
        shoot("onboarding-tracking-needed");
    }
    // Calibrated: both.
    settings_.setHeadPoseCalibrations({{listed[0].id, settings::HeadPoseCalibration{0.2, 0, 0}},
                                       {listed[1].id, settings::HeadPoseCalibration{-0.2, 0, 0}}});
    revisit();
    for (Appearance a : {Appearance::dark, Appearance::light}) {
        setAppearance(a);
        shoot("onboarding-tracking-calibrated");
    }
    // Recalibrating: the green check stays, the texts follow the run.
    StepButton* recalibrate = named<StepButton>(window(), QStringLiteral("Recalibrate"));
    ASSERT_NE(recalibrate, nullptr);
    // Recalibrate starts an onboarding run over stored calibrations.
    QTest::mouseClick(recalibrate, Qt::LeftButton);
    settle();
    for (Appearance a : {Appearance::dark, Appearance::light}) {
        setAppearance(a);
        shoot("onboarding-tracking-recalibrating");
    }
    // Calibrating from none.
    calibration_->service().cancel(CalibrationRequester::onboarding);
    settings_.setHeadPoseCalibrations({});
    revisit();
    StepButton* calibrate = named<StepButton>(window(), QStringLiteral("Calibrate"));
    ASSERT_NE(calibrate, nullptr);
    QTest::mouseClick(calibrate, Qt::LeftButton);
    settle();
    for (Appearance a : {Appearance::dark, Appearance::light}) {
        setAppearance(a);
        shoot("onboarding-tracking-calibrating");
    }
    // Cancelled so no run is open for the no-port shot.
    calibration_->service().cancel(CalibrationRequester::onboarding);
    // Without the tracker's port.
    sim_->headMotion->setAvailable(false);
    // The tracker publishes the closed port, and settle lets the page show it.
    app_->headMotionTracker().startTracking();
    settle();
    for (Appearance a : {Appearance::dark, Appearance::light}) {
        setAppearance(a);
        shoot("onboarding-tracking-no-port");
    }
}

}  // namespace
}  // namespace halvane::ui::testing
