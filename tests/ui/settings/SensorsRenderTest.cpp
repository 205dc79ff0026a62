// Renders of the Sensors tab and the calibration step window for a person to look at
// (<build>/tests/renders/settings/; docs/ keeps copies): the tab at its top, the tab with the live readout
// on, and a step window in each of its three status states, in dark and light.

#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>

#include "attention/HeadMotionTracker.hpp"
#include "support/SettingsFixture.hpp"
#include "support/qt/QtTestApp.hpp"
#include "ui/Theme.hpp"
#include "ui/settings/CalibrationStepWindow.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui::testing {
namespace {

class SensorsRender : public SettingsFixture {
protected:
    void TearDown() override {
        setAppearance(Appearance::dark);
        SettingsFixture::TearDown();
    }
    static void save(QWidget& widget, const QString& name) {
        QCoreApplication::processEvents();
        const QString file = name + (isDark() ? "-dark" : "-light");
        ASSERT_TRUE(fakes::saveRender(widget, "settings", file)) << file.toStdString();
    }
    SettingsWindow& openSensors() {
        window_.reset();
        SettingsWindow& window = open();
        window.select(SettingsTabID::sensors);
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();  // no focus ring in the picture
        return window;
    }
};

TEST_F(SensorsRender, SensorsTabTop) {
    settings_.setHeadPoseCalibrations({{platform::sim::SimDesk::kLeft, {0, 0, 0}}});
    for (Appearance a : {Appearance::dark, Appearance::light}) {
        setAppearance(a);
        SettingsWindow& window = openSensors();
        save(window, "settings-sensors");
    }
}

TEST_F(SensorsRender, LiveReadoutOn) {
    // Two displays calibrated, attention dimming on, the head turned off to the left and tipped down.
    settings_.setHeadPoseCalibrations(
        {{platform::sim::SimDesk::kLeft, {0.3, 0.05, 0}}, {platform::sim::SimDesk::kRight, {-0.3, 0.05, 0}}});
    defaults_->set(settings::keys::attentionDimEnabled, true);
    app_->headMotionTracker().startTracking();
    sim_.headMotion->step({1.1, -0.4, 0.02});
    runtime_.advance(std::chrono::milliseconds(400));
    for (Appearance a : {Appearance::dark, Appearance::light}) {
        setAppearance(a);
        SettingsWindow& window = openSensors();
        QWidget* readoutSwitch = named(window.currentTab(), QStringLiteral("Show live readout"));
        ASSERT_NE(readoutSwitch, nullptr);
        QTest::mouseClick(readoutSwitch, Qt::LeftButton);
        runtime_.advance(std::chrono::milliseconds(300));
        QCoreApplication::processEvents();
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        // The attention card's top at the top of the pane.
        PrefGroup* group = window.currentTab()->content();
        QWidget* state = named(window.currentTab(), QStringLiteral("Dim displays when I look away"));
        ASSERT_NE(state, nullptr);
        group->verticalScrollBar()->setValue(state->mapTo(group->widget(), QPoint(0, 0)).y() - 60);
        save(window, "settings-sensors-readout");
    }
}

TEST_F(SensorsRender, CalibrationStepWindowInItsThreeStates) {
    for (Appearance a : {Appearance::dark, Appearance::light}) {
        setAppearance(a);
        sim_.headMotion->setAvailable(true);
        sim_.headMotion->setStreaming(false);
        app_->headMotionTracker().startTracking();  // reads the availability again
        app_->headMotionTracker().stopTracking();
        SettingsWindow& window = openSensors();
        QPushButton* calibrate = nullptr;
        for (QPushButton* b : window.currentTab()->findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("Calibrate")) calibrate = b;
        }
        ASSERT_NE(calibrate, nullptr);
        QTest::mouseClick(calibrate, Qt::LeftButton);
        CalibrationStepWidget* step = calibration_->windows().current();
        ASSERT_NE(step, nullptr);
        ASSERT_EQ(step->status(), CalibrationStatus::waiting);
        save(*step, "calibration-step-waiting");
        sim_.headMotion->setStreaming(true);
        sim_.headMotion->step({0.2, 0.05, 0});
        runtime_.advance(std::chrono::milliseconds(300));
        QCoreApplication::processEvents();
        ASSERT_EQ(step->status(), CalibrationStatus::ready);
        save(*step, "calibration-step-ready");
        sim_.headMotion->setAvailable(false);
        app_->headMotionTracker().startTracking();
        QCoreApplication::processEvents();
        ASSERT_EQ(step->status(), CalibrationStatus::unavailable);
        save(*step, "calibration-step-unavailable");
        calibration_->service().cancel(CalibrationRequester::sensorsTab);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace
}  // namespace halvane::ui::testing
