// The Sensors tab in the settings window, driven as a user drives it (clicks, keys, drags) on the offscreen
// platform over the simulated desk and its head tracker. The checks read the settings store, the head
// tracker, the recording coordinator and the calibration step windows the program opens.

#include <QAbstractSlider>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <limits>
#include <numbers>

#include "attention/HeadMotionTracker.hpp"
#include "settings/SettingsKeys.hpp"
#include "support/RowName.hpp"
#include "support/SettingsFixture.hpp"
#include "support/qt/QtTestApp.hpp"
#include "ui/settings/CalibrationStepWindow.hpp"
#include "ui/settings/PrefKit.hpp"
#include "ui/settings/SensorsRows.hpp"

// Declared inside Qt's namespace so googletest finds this PrintTo by argument-dependent lookup and
// prints a failing QString as quoted text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace halvane::ui::testing {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimDesk;
namespace keys = settings::keys;

// Knob width in pixels, used to turn a slider tick into a click position.
constexpr double kKnob = 14.0;

// Maps a tick to the knob centre, which travels from half a knob width in from each end. For
// example, with width 214, range 0..20 and tick 10: f = 0.5, so x = 7 + 0.5 × 200 = 107, at the
// slider's vertical middle.
QPoint atTick(const QAbstractSlider* s, int tick) {
    // max(1, …) keeps a one-value range from dividing by zero; f is then tick minus the minimum.
    const double f = double(tick - s->minimum()) / std::max(1, s->maximum() - s->minimum());
    return QPoint(int(std::lround(kKnob / 2 + f * (s->width() - kKnob))), s->height() / 2);
}

class SensorsTabTest : public SettingsFixture {
protected:
    // Selects the tab in code rather than by a sidebar click.
    QWidget* openSensors() {
        open();
        window_->select(SettingsTabID::sensors);
        return window_->currentTab();
    }
    QWidget* tab() { return window_->currentTab(); }
    template <typename W = QWidget>
    W* control(const char* name) {
        // Reports a missing name as a non-fatal failure and returns null.
        W* w = named<W>(tab(), QString::fromUtf8(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    PrefSliderRow* sliderRow(const char* title) {
        for (auto* row : all<PrefSliderRow>(tab())) {
            if (row->title() == QString::fromUtf8(title)) return row;
        }
        // With no row of that title, this is a non-fatal failure and returns null.
        ADD_FAILURE() << title;
        return nullptr;
    }
    // The value of the shown read-only row `title` ("" when there is none).
    struct Shown {
        QString value;
        // Ordinary unless the row says otherwise.
        SensorsTone tone = SensorsTone::ordinary;
    };
    Shown row(const char* title) {
        for (auto* r : all<ToneRow>(tab())) {
            // Only visible rows count; a hidden row with that title is passed over.
            if (r->title() == QString::fromUtf8(title) && r->isVisibleTo(tab()))
                return {r->value(), r->tone()};
        }
        ADD_FAILURE() << "no row " << title;
        // Returns an empty value and ordinary tone when no visible row matches.
        return {};
    }
    QPushButton* button(const char* text) {
        for (auto* b : all<QPushButton>(tab())) {
            // Needs exact text and a visible button; null when none matches.
            if (b->text() == QString::fromUtf8(text) && b->isVisibleTo(tab())) return b;
        }
        return nullptr;
    }
    // The head tracker streams `pose` (samples arrive and the tracker holds it).
    void streamPose(platform::HeadMotionAttitude pose) {
        // Streaming is turned on first so the stepped pose is delivered. Then 300 ms of simulated
        // time and an event pass let the tab redraw with it.
        sim_.headMotion->setStreaming(true);
        sim_.headMotion->step(pose);
        runtime_.advance(300ms);
        QCoreApplication::processEvents();
    }
    attention::HeadMotionTracker& tracker() { return app_->headMotionTracker(); }
    CalibrationStepWidget* stepWindow() { return calibration_->windows().current(); }
    // Empty when the key is not stored, which the slider tests use to show that nothing was
    // written.
    std::optional<rt::Value> stored(const char* key) { return defaults_->object(key); }
    int forced() const {
        // Counts coordinator calls named forceAllActive; the tests expect one per gaze-switch-on
        // or Calibrate click.
        return int(std::count(coordinator_.calls.begin(), coordinator_.calls.end(), "forceAllActive"));
    }
};

TEST_F(SensorsTabTest, GazeSwitchOnWritesStartsTrackingAndMakesEveryDisplayActive) {
    openSensors();
    ASSERT_FALSE(tracker().isWatchdogRunning());
    // Turning gaze on stores true, starts tracking and asks once for every display to be active.
    QTest::mouseClick(control<PrefSwitch>("Use head tracker motion to detect attention"), Qt::LeftButton);
    EXPECT_EQ(stored(keys::gazeEnabled), rt::Value(true));
    EXPECT_TRUE(tracker().isWatchdogRunning()) << "tracking started";
    EXPECT_TRUE(sim_.headMotion->isActive()) << "updates run";
    EXPECT_EQ(forced(), 1);
    streamPose({0.1, 0, 0});
    // With samples arriving, the connection row reads Connected and the address row names the
    // listening address.
    EXPECT_EQ(row("Connection").value, "Connected");
    EXPECT_EQ(row("Head tracker").value, "127.0.0.1:4242");
    // Off, with attention dimming off: tracking stops.
    QTest::mouseClick(control<PrefSwitch>("Use head tracker motion to detect attention"), Qt::LeftButton);
    // Switched off with attention dimming also off, so tracking stops; switching off asks nothing
    // of the coordinator.
    EXPECT_EQ(stored(keys::gazeEnabled), rt::Value(false));
    EXPECT_FALSE(tracker().isWatchdogRunning());
    EXPECT_EQ(forced(), 1);
}

TEST_F(SensorsTabTest, CalibrateTwoDisplaysWithCaptureAndWithCtrlReturn) {
    // The panel has no screen this time: it keeps the calibration it has.
    screens_->screenless = {SimDesk::kPanel};
    // The screenless panel keeps this calibration through the run.
    settings_.setHeadPoseCalibrations({{SimDesk::kPanel, {0.7, 0.0, 0.0}}});
    openSensors();
    // 1 of 3: the panel's calibration is counted among three displays.
    EXPECT_EQ(row("Calibration").value, "1 of 3 displays");
    // With a calibration stored, the button reads Recalibrate; the run forces every display active
    // once.
    QTest::mouseClick(button("Recalibrate"), Qt::LeftButton);
    EXPECT_EQ(forced(), 1);
    CalibrationStepWidget* first = stepWindow();
    ASSERT_NE(first, nullptr);
    // The run starts tracking, but the first window waits until a sample arrives.
    EXPECT_EQ(first->status(), CalibrationStatus::waiting) << "the run starts tracking; no sample yet";
    streamPose({-0.5, 0.1, 0.0});
    // The first window is for the second display in the model's list; the screenless panel gets no
    // step.
    EXPECT_EQ(first->windowTitle(), "Calibrate " + QString::fromStdString(vm().displays.value()[1].name));
    EXPECT_EQ(first->status(), CalibrationStatus::ready);
    EXPECT_EQ(first->captureButton()->text(), "Capture");
    QTest::mouseClick(first->captureButton(), Qt::LeftButton);
    // Flushes deferred deletes so the first window is destroyed before the next one is looked up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    streamPose({0.6, 0.05, 0.0});
    CalibrationStepWidget* second = stepWindow();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // The last step's button saves the run as well.
    EXPECT_EQ(second->captureButton()->text(), "Capture & Save");
    second->activateWindow();
    // Made active so that Ctrl+Return reaches it as a shortcut.
    QApplication::setActiveWindow(second);
    QTest::keyClick(second, Qt::Key_Return, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_FALSE(calibration_->service().running());
    EXPECT_EQ(stepWindow(), nullptr);
    const settings::HeadPoseCalibrationMap expected{{SimDesk::kPanel, {0.7, 0.0, 0.0}},
                                                    {SimDesk::kLeft, {-0.5, 0.1, 0.0}},
                                                    {SimDesk::kRight, {0.6, 0.05, 0.0}}};
    // The panel keeps its calibration, and left and right get the poses streamed during their
    // steps.
    EXPECT_EQ(settings_.headPoseCalibrations(), expected);
    EXPECT_EQ(row("Calibration").value, "3 of 3 displays");
    // Green when every display is calibrated.
    EXPECT_EQ(row("Calibration").tone, SensorsTone::green);
    // Gaze off, attention off, no samples before: the run stopped tracking at its end.
    EXPECT_FALSE(tracker().isWatchdogRunning());
}

// One row of the close test: name becomes the test's name, attention is the stored
// attention-dimming switch, and stillTracking says whether tracking must still run after the
// window closes.
struct CloseRow {
    const char* name;
    bool attention;
    bool stillTracking;
};

// Runs the close test once for each CloseRow.
class SensorsStepWindowClose : public SensorsTabTest, public ::testing::WithParamInterface<CloseRow> {};

TEST_P(SensorsStepWindowClose, ClosingTheWindowCancelsAndStopsTrackingOnlyByTheRule) {
    const CloseRow& row = GetParam();
    defaults_->set(keys::attentionDimEnabled, row.attention);
    // The calibrations before the run, which a cancelled run must leave as they were.
    const auto before = settings_.headPoseCalibrations();
    openSensors();
    QTest::mouseClick(button("Calibrate"), Qt::LeftButton);
    CalibrationStepWidget* window = stepWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(tracker().isWatchdogRunning()) << "the run tracks";
    // A close delivered to the window cancels the run.
    window->close();  // the title bar's close button, as the window manager delivers it
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(calibration_->service().running()) << "cancelled, not stranded";
    EXPECT_EQ(stepWindow(), nullptr);
    EXPECT_EQ(settings_.headPoseCalibrations(), before);
    // Tracking stops only when attention dimming does not need it.
    EXPECT_EQ(tracker().isWatchdogRunning(), row.stillTracking);
    // A new Calibrate works after it.
    QTest::mouseClick(button("Calibrate"), Qt::LeftButton);
    ASSERT_NE(stepWindow(), nullptr);
    // Escape in the new window cancels that run too.
    QTest::keyClick(stepWindow(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(calibration_->service().running()) << "Escape is Cancel too";
}

// rowName turns each row's name into the test's name.
INSTANTIATE_TEST_SUITE_P(Rows, SensorsStepWindowClose,
                         ::testing::Values(CloseRow{"attentionOff_trackingStops", false, false},
                                           CloseRow{"attentionOn_trackingKeepsRunning", true, true}),
                         halvane::testing::rowName);

TEST_F(SensorsTabTest, ASecondCalibrateClosesTheFirstWindowAndStartsAgain) {
    openSensors();
    QTest::mouseClick(button("Calibrate"), Qt::LeftButton);
    // A guarded pointer, so the first window's deletion shows as null rather than as a dangling
    // pointer.
    QPointer<CalibrationStepWidget> first = stepWindow();
    ASSERT_TRUE(first);
    QTest::mouseClick(button("Calibrate"), Qt::LeftButton);
    // The first window's deletion is deferred; flushing the queue lets the guarded pointer see it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first) << "the first run's window is gone";
    ASSERT_NE(stepWindow(), nullptr);
    EXPECT_TRUE(stepWindow()->isVisible());
    EXPECT_TRUE(calibration_->service().running());
    // Each Calibrate forces every display active, so the count is two.
    EXPECT_EQ(forced(), 2);
}

TEST_F(SensorsTabTest, ADisplayUnpluggedWhileTheTabIsOpenChangesTheCountAtOnce) {
    settings_.setHeadPoseCalibrations({{SimDesk::kLeft, {0, 0, 0}}, {SimDesk::kRight, {0, 0, 0}}});
    openSensors();
    EXPECT_EQ(row("Calibration").value, "2 of 3 displays");
    // The display is removed while the tab is open, and the settle lets the display list update.
    sim_.desk->server->removeDisplay(SimDesk::kRight);
    settle();
    ASSERT_EQ(vm().displays.value().size(), 2u);
    // The count follows the list: one calibration left among two displays.
    EXPECT_EQ(row("Calibration").value, "1 of 2 displays") << "never counts the unplugged monitor";
}

TEST_F(SensorsTabTest, AttentionSwitchAndSlidersStoreOncePerRelease) {
    openSensors();
    PrefSliderRow* dimAfter = sliderRow("Dim after");
    // The slider row is disabled while attention dimming is off.
    EXPECT_FALSE(dimAfter->isEnabled()) << "disabled while attention dimming is off";
    QTest::mouseClick(control<PrefSwitch>("Dim displays when I look away"), Qt::LeftButton);
    EXPECT_EQ(stored(keys::attentionDimEnabled), rt::Value(true));
    EXPECT_TRUE(tracker().isWatchdogRunning());
    EXPECT_TRUE(dimAfter->isEnabled());

    QAbstractSlider* s = dimAfter->slider();
    // Dragged from tick 7 through 10 to 15; the row shows 16s at tick 15, and nothing is stored
    // yet.
    QTest::mousePress(s, Qt::LeftButton, {}, atTick(s, 7));
    QTest::mouseMove(s, atTick(s, 10));
    QTest::mouseMove(s, atTick(s, 15));
    EXPECT_FALSE(stored(keys::attentionDimDelay)) << "nothing stored during the drag";
    EXPECT_EQ(dimAfter->valueText(), "16s");
    // Released at tick 19, it stores 20.0 seconds: one write for the whole drag.
    QTest::mouseRelease(s, Qt::LeftButton, {}, atTick(s, 19));
    EXPECT_EQ(stored(keys::attentionDimDelay), rt::Value(20.0));

    PrefSliderRow* headDown = sliderRow("Head-down sensitivity");
    QAbstractSlider* h = headDown->slider();
    QTest::mousePress(h, Qt::LeftButton, {}, atTick(h, 20));
    QTest::mouseMove(h, atTick(h, 30));
    EXPECT_FALSE(stored(keys::attentionPitchThreshold));
    QTest::mouseRelease(h, Qt::LeftButton, {}, atTick(h, 35));
    // Released at tick 35, the stored threshold is 45 degrees in radians.
    EXPECT_EQ(stored(keys::attentionPitchThreshold), rt::Value(45 * std::numbers::pi / 180));

    PrefSliderRow* sensitivity = sliderRow("Sensitivity");
    QAbstractSlider* g = sensitivity->slider();
    QTest::mousePress(g, Qt::LeftButton, {}, atTick(g, 10));
    // A press at tick 10 and a release at 15 store the radians the row shows as ±20°.
    QTest::mouseRelease(g, Qt::LeftButton, {}, atTick(g, 15));
    EXPECT_EQ(stored(keys::gazeYawThreshold), rt::Value(0.3490658503988659));
    EXPECT_EQ(sensitivity->valueText(), "\u00B120\u00B0");

    // Off while gaze dimming is off: tracking stops.
    QTest::mouseClick(control<PrefSwitch>("Dim displays when I look away"), Qt::LeftButton);
    // Switched off while gaze is off too, so tracking stops.
    EXPECT_EQ(stored(keys::attentionDimEnabled), rt::Value(false));
    EXPECT_FALSE(tracker().isWatchdogRunning());
}

TEST_F(SensorsTabTest, StoredValuesBeyondTheSlidersAreShownAndNotWritten) {
    // 1.2 radians lies above the slider's range, and NaN is no number at all.
    defaults_->set(keys::attentionPitchThreshold, 1.2);
    defaults_->set(keys::gazeYawThreshold, std::numeric_limits<double>::quiet_NaN());
    defaults_->set(keys::attentionDimEnabled, true);
    openSensors();
    // 1.2 rad is 68.75°, shown rounded as 69° even though the knob cannot reach it.
    EXPECT_EQ(sliderRow("Head-down sensitivity")->valueText(), "69\u00B0");
    EXPECT_EQ(sliderRow("Sensitivity")->valueText(), "\u2014");
    // The NaN shows as an em dash, and its knob rests at the lower bound.
    EXPECT_EQ(sliderRow("Sensitivity")->slider()->value(), 0) << "at its lower bound";
    // Opening the tab writes neither value back.
    EXPECT_EQ(stored(keys::attentionPitchThreshold), rt::Value(1.2));
    EXPECT_TRUE(std::isnan(defaults_->doubleValue(keys::gazeYawThreshold)));
}

TEST_F(SensorsTabTest, TheLiveReadoutFollowsThePoseAndIsOffWhenTheTabIsBuiltAgain) {
    // A single display is calibrated, at yaw 1.2.
    settings_.setHeadPoseCalibrations({{SimDesk::kLeft, {1.2, 0.0, 0.0}}});
    defaults_->set(keys::attentionDimEnabled, true);
    openSensors();
    QTest::mouseClick(control<PrefSwitch>("Show live readout"), Qt::LeftButton);
    // The readout waits until samples arrive.
    EXPECT_EQ(row("Live readout").value, "Waiting for the head tracker");
    tracker().startTracking();
    streamPose({-1.2, -0.004, 0.0});  // far left of the one calibrated display, head a hair down
    // Yaw -1.2 rad is -68.75°, shown as -69°. Pitch -0.004 rad is -0.23°, shown as -0 with its
    // sign kept.
    EXPECT_EQ(row("Pose (raw)").value, "pitch -0\u00B0 \u00B7 yaw -69\u00B0");
    // The head is far from the calibrated display, so it reads Off-screen.
    EXPECT_EQ(row("Facing").value, "Off-screen");
    window_->select(SettingsTabID::general);
    // Leaving the tab and selecting it again builds it anew, with the readout switch off.
    window_->select(SettingsTabID::sensors);
    EXPECT_FALSE(control<PrefSwitch>("Show live readout")->isOn());
}

TEST_F(SensorsTabTest, TheLiveReadoutRestsWhileTheWindowIsHiddenAndResumesWhenShown) {
    settings_.setHeadPoseCalibrations({{SimDesk::kLeft, {1.2, 0.0, 0.0}}});
    defaults_->set(keys::attentionDimEnabled, true);
    openSensors();
    // Subscriber count before the readout is switched on.
    const std::size_t unwatched = tracker().attitudeSubject().subscriberCount();
    QTest::mouseClick(control<PrefSwitch>("Show live readout"), Qt::LeftButton);
    // The readout adds one subscriber to the tracker's attitude.
    EXPECT_EQ(tracker().attitudeSubject().subscriberCount(), unwatched + 1);
    tracker().startTracking();
    streamPose({-1.2, -0.004, 0.0});
    EXPECT_EQ(row("Pose (raw)").value, "pitch -0\u00B0 \u00B7 yaw -69\u00B0");

    // close hides the window and keeps it, and the readout unsubscribes.
    window_->close();  // hidden, kept for the next showing
    ASSERT_FALSE(window_->isVisible());
    EXPECT_EQ(tracker().attitudeSubject().subscriberCount(), unwatched) << "no subscription while hidden";
    streamPose({-0.6, 0.1, 0.0});
    // The new pose is not drawn while the window is hidden.
    EXPECT_EQ(row("Pose (raw)").value, "pitch -0\u00B0 \u00B7 yaw -69\u00B0") << "no redraw while hidden";

    open();
    // Showing the window again keeps the switch on and subscribes again.
    EXPECT_TRUE(control<PrefSwitch>("Show live readout")->isOn());
    EXPECT_EQ(tracker().attitudeSubject().subscriberCount(), unwatched + 1) << "resumed with the switch on";
    // The held sample is drawn at once. Pitch 0.1 rad is 5.73°, shown as 6°, and yaw -0.6 rad is
    // -34.38°, shown as -34°.
    EXPECT_EQ(row("Pose (raw)").value, "pitch 6\u00B0 \u00B7 yaw -34\u00B0") << "at once, with the sample held";
    streamPose({-1.2, -0.004, 0.0});
    EXPECT_EQ(row("Pose (raw)").value, "pitch -0\u00B0 \u00B7 yaw -69\u00B0") << "and follows the samples again";

    // With the switch off, showing the window again subscribes to nothing.
    QTest::mouseClick(control<PrefSwitch>("Show live readout"), Qt::LeftButton);
    // With the switch off, hiding and showing the window leaves the count at the baseline.
    window_->close();
    open();
    EXPECT_EQ(tracker().attitudeSubject().subscriberCount(), unwatched);
}

TEST_F(SensorsTabTest, TabReachesEveryControlWithAnAccessibleName) {
    // One calibrated display and attention dimming on fix the set of controls expected below.
    settings_.setHeadPoseCalibrations({{SimDesk::kLeft, {0, 0, 0}}});
    defaults_->set(keys::attentionDimEnabled, true);  // its sliders are enabled
    openSensors();
    // Switching the readout on adds the Live readout row at the end.
    QTest::mouseClick(control<PrefSwitch>("Show live readout"), Qt::LeftButton);
    const QStringList expected{"Status",
                               "Current reading",
                               "Use head tracker motion to detect attention",
                               "Head tracker",
                               "Connection",
                               "Calibration",
                               "Sensitivity",
                               "Keep both lit when scanning between two displays",
                               "Recalibrate",  // Re-center is disabled: no samples arrive
                               "Clear",
                               "Dim displays when I look away",
                               "Dim after",
                               "Head-down sensitivity",
                               "State",
                               "Show live readout",
                               "Live readout"};
    QWidget* first = named(tab(), "Status");
    ASSERT_NE(first, nullptr);
    // Focus is placed on Status with a tab reason, as if reached by Tab.
    first->setFocus(Qt::TabFocusReason);
    QStringList reached{QApplication::focusWidget()->accessibleName()};
    // One Tab per remaining name, and each focused widget must have a name.
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->accessibleName().isEmpty());
        reached << w->accessibleName();
    }
    // The full order is compared, so an added, missing or moved control fails.
    EXPECT_EQ(reached, expected);
}

TEST_F(SensorsTabTest, TheStepWindowIsReachedByKeyboardAndNamesItsStatusLine) {
    openSensors();
    QTest::mouseClick(button("Calibrate"), Qt::LeftButton);
    CalibrationStepWidget* w = stepWindow();
    ASSERT_NE(w, nullptr);
    // The step window has a fixed size and is a tool window that stays on top.
    EXPECT_EQ(w->size(), QSize(480, 340));
    EXPECT_TRUE(w->windowFlags() & Qt::Tool);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(w->status(), CalibrationStatus::waiting);
    // While waiting with no sample yet, the status names the address to point the tracker at.
    EXPECT_EQ(w->statusText(), "Waiting for the head tracker \u2014 start it and point it at 127.0.0.1:4242");
    EXPECT_FALSE(w->captureButton()->isEnabled()) << "no attitude yet";
    bool statusNamed = false;
    for (QWidget* child : w->findChildren<QWidget*>()) {
        // The status line's text is also some widget's accessible name, so it can be read out.
        if (child->accessibleName() == w->statusText()) statusNamed = true;
    }
    EXPECT_TRUE(statusNamed);
    // Capture is disabled, so Ctrl+Return leaves the run going.
    QTest::keyClick(w, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(calibration_->service().running()) << "Ctrl+Return does nothing while Capture is disabled";
    sim_.headMotion->setAvailable(false);
    // startTracking reads the availability again, which turns the window's status to unavailable.
    tracker().startTracking();  // asks availability again
    QCoreApplication::processEvents();
    EXPECT_EQ(w->status(), CalibrationStatus::unavailable);
    EXPECT_EQ(w->statusText(), "No head tracker port: UDP 4242 could not be opened");
}

}  // namespace
}  // namespace halvane::ui::testing
