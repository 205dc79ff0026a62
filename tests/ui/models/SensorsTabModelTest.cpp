// The Sensors tab's first three cards without a toolkit: the switch handlers (what is written, whether
// tracking starts or stops, who is told), the degree conversions and value texts, seeding that never
// writes, the calibration count, the readout rows and the readout's pace on a virtual clock.

#include "ui/models/SensorsTabModel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "runtime/DefaultsStore.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "settings/SettingsKeys.hpp"
#include "support/RowName.hpp"

namespace halvane::ui {
namespace {

namespace keys = settings::keys;
// Quiet NaN, used both as a stored value and as a value passed to the text functions.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Fake ports for SensorsTabModel. Each action port appends a tag to calls, so tests can compare
// both which actions happened and their order. The query ports read the fields below every time
// they are called, so changing listed, available, active or cursor after construction changes what
// the model sees without rebuilding it.
class SensorsModel : public ::testing::Test {
protected:
    SensorsTabModel::Ports ports() {
        return {
            .store = &store,
            .listedDisplays = [this] { return listed; },
            .trackerAvailable = [this] { return available; },
            .trackerActive = [this] { return active; },
            .startTracking = [this] { calls.push_back("start"); },
            .stopTracking = [this] { calls.push_back("stop"); },
            .forceAllActive = [this] { calls.push_back("forceAllActive"); },
            .attentionToggleChanged =
                [this] {
                    // The monitor reads the switch: it must be written first.
                    calls.push_back(std::string("attentionToggle:") +
                                    (store.attentionDimEnabled() ? "on" : "off"));
                },
            .cursorDisplay = [this] { return cursor; },
            .recenter = [this](platform::DisplayID id) { calls.push_back("recenter " + std::to_string(id)); },
            .calibration = nullptr};
    }
    // In-memory defaults; declared before store, which keeps a reference to them.
    std::unique_ptr<rt::DefaultsStore> defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore store{*defaults};
    // Displays the model sees as listed; calibrations for other displays do not count.
    std::vector<platform::DisplayID> listed{1, 2};
    bool available = true;
    bool active = false;
    // Display under the pointer, or none.
    std::optional<platform::DisplayID> cursor;
    std::vector<std::string> calls;
};

// The defaults are gaze off, ±15°, dual hold on, attention off, 8 s and 30°, and with two listed
// displays the calibration line reads "0 of 2 displays".
TEST_F(SensorsModel, NothingStoredSeedsTheDefaultsAndWritesNothing) {
    SensorsTabModel model(ports());
    const SensorsCopies& s = model.state();
    EXPECT_FALSE(s.gazeEnabled);
    EXPECT_DOUBLE_EQ(s.gazeThresholdDegrees, 15);
    EXPECT_EQ(sensitivityText(s.gazeThresholdDegrees), "\u00B115\u00B0");
    EXPECT_TRUE(s.dualGazeHold);
    EXPECT_FALSE(s.attentionEnabled);
    EXPECT_EQ(dimAfterText(s.attentionDelay), "8s");
    EXPECT_EQ(wholeDegreesText(s.attentionPitchDegrees), "30\u00B0");
    EXPECT_EQ(model.calibrateLabel(), "Calibrate");
    EXPECT_EQ(calibrationLine(model.calibratedCount(), model.listedCount()),
              (SensorsLine{"0 of 2 displays", SensorsTone::secondary}));
    // With nothing stored and the switches at their defaults, appear finds no change, so it writes
    // and calls nothing.
    model.appear();
    EXPECT_TRUE(defaults->snapshot().empty());
    EXPECT_TRUE(calls.empty());
}

// 0.5 rad is 28.65°, shown rounded as ±29°. Committing 20° stores 20π/180, while the dim delay is
// stored in seconds as given.
TEST_F(SensorsModel, DegreesShownRoundedAndStoredInRadians) {
    defaults->set(keys::gazeYawThreshold, 0.5);
    SensorsTabModel model(ports());
    EXPECT_EQ(sensitivityText(model.state().gazeThresholdDegrees), "\u00B129\u00B0");  // 28.65° rounded
    model.dragSensitivity(25);
    EXPECT_DOUBLE_EQ(defaults->doubleValue(keys::gazeYawThreshold), 0.5) << "a drag writes nothing";
    model.commitSensitivity(20);
    EXPECT_EQ(defaults->doubleValue(keys::gazeYawThreshold), 0.3490658503988659);
    model.commitHeadDown(45);
    EXPECT_EQ(defaults->doubleValue(keys::attentionPitchThreshold), 45 * std::numbers::pi / 180);
    model.commitDimAfter(12);
    EXPECT_EQ(defaults->doubleValue(keys::attentionDimDelay), 12.0);
    EXPECT_EQ(wholeDegreesText(degreesFromRadians(0.5235987755982988)), "30\u00B0");
}

// 1.2 rad is 68.75°, which rounds to 69°, and 1.0 rad is 57.3°, which rounds to 57°. The delay
// 333.9 s shows as 333 s, so seconds are cut off while degrees are rounded.
TEST_F(SensorsModel, StoredValuesBeyondTheRangesAreShownAsStoredAndNotWritten) {
    defaults->set(keys::attentionPitchThreshold, 1.2);
    defaults->set(keys::attentionDimDelay, 333.9);
    defaults->set(keys::gazeYawThreshold, 1.0);
    const auto before = defaults->snapshot();
    SensorsTabModel model(ports());
    model.appear();
    EXPECT_EQ(wholeDegreesText(model.state().attentionPitchDegrees), "69\u00B0");
    EXPECT_EQ(dimAfterText(model.state().attentionDelay), "333s");
    EXPECT_EQ(sensitivityText(model.state().gazeThresholdDegrees), "\u00B157\u00B0");
    EXPECT_EQ(defaults->snapshot(), before);
}

TEST_F(SensorsModel, NonFiniteStoredValuesShowADashAndAreNeverWritten) {
    struct Row {
        const char* key;
        double stored;
    };
    for (const Row& row : {Row{keys::gazeYawThreshold, kNaN}, Row{keys::attentionDimDelay, kNaN},
                           Row{keys::attentionPitchThreshold, std::numeric_limits<double>::infinity()}}) {
        defaults->set(row.key, row.stored);
    }
    SensorsTabModel model(ports());
    model.appear();
    EXPECT_EQ(sensitivityText(model.state().gazeThresholdDegrees), "\u2014");
    EXPECT_EQ(dimAfterText(model.state().attentionDelay), "\u2014");
    EXPECT_EQ(wholeDegreesText(model.state().attentionPitchDegrees), "\u2014");
    // Huge finite values also show the dash, in both directions.
    EXPECT_EQ(dimAfterText(1e300), "\u2014");
    EXPECT_EQ(wholeDegreesText(-1e300), "\u2014");
    // Still exactly as stored (NaN never equals itself, so each is checked as what it is).
    EXPECT_EQ(defaults->snapshot().size(), 3u);
    EXPECT_TRUE(std::isnan(defaults->doubleValue(keys::gazeYawThreshold)));
    EXPECT_TRUE(std::isnan(defaults->doubleValue(keys::attentionDimDelay)));
    EXPECT_TRUE(std::isinf(defaults->doubleValue(keys::attentionPitchThreshold)));
}

struct GazeRow {
    const char* name;
    bool on;
    // Value stored for the attention switch before the model is built.
    bool attention;
    std::vector<std::string> calls;
};
class SensorsGazeSwitch : public SensorsModel, public ::testing::WithParamInterface<GazeRow> {};

// Gaze is seeded to the opposite of the row's value, so the call is always a change.
TEST_P(SensorsGazeSwitch, WritesThenStartsOrStopsTracking) {
    const GazeRow& row = GetParam();
    defaults->set(keys::attentionDimEnabled, row.attention);
    defaults->set(keys::gazeEnabled, !row.on);
    SensorsTabModel model(ports());
    model.setGazeEnabled(row.on);
    EXPECT_EQ(store.gazeEnabled(), row.on);
    EXPECT_EQ(calls, row.calls);
}

// Turning gaze on always starts tracking and then forces all active. Turning it off stops tracking
// only when attention is off, since attention uses the same tracker.
INSTANTIATE_TEST_SUITE_P(
    Rows, SensorsGazeSwitch,
    ::testing::Values(GazeRow{"on_startsAndForcesAllActive", true, false, {"start", "forceAllActive"}},
                      GazeRow{"on_withAttention_same", true, true, {"start", "forceAllActive"}},
                      GazeRow{"off_stopsTracking", false, false, {"stop"}},
                      GazeRow{"off_whileAttentionOn_keepsTracking", false, true, {}}),
    halvane::testing::rowName);

struct AttentionRow {
    const char* name;
    bool on;
    bool trackerActive;
    bool gaze;
    std::vector<std::string> calls;
};
class SensorsAttentionSwitch : public SensorsModel, public ::testing::WithParamInterface<AttentionRow> {};

// The monitor is told last, and the fixture's toggle port reads the stored switch, so
// "attentionToggle:on" also proves the write happened before the call.
TEST_P(SensorsAttentionSwitch, WritesStartsOrStopsThenTellsTheMonitor) {
    const AttentionRow& row = GetParam();
    defaults->set(keys::gazeEnabled, row.gaze);
    active = row.trackerActive;
    SensorsTabModel model(ports());
    model.setAttentionEnabled(row.on);
    EXPECT_EQ(store.attentionDimEnabled(), row.on);
    EXPECT_EQ(calls, row.calls);
}

// Turning attention on starts tracking only if the tracker is idle; turning it off stops tracking
// only if gaze is off too.
INSTANTIATE_TEST_SUITE_P(
    Rows, SensorsAttentionSwitch,
    ::testing::Values(
        AttentionRow{"on_trackerIdle_starts", true, false, false, {"start", "attentionToggle:on"}},
        AttentionRow{"on_trackerActive_leavesIt", true, true, false, {"attentionToggle:on"}},
        AttentionRow{"off_gazeOff_stops", false, true, false, {"stop", "attentionToggle:off"}},
        AttentionRow{"off_gazeOn_keepsTracking", false, true, true, {"attentionToggle:off"}}),
    halvane::testing::rowName);

// appear compares the stored switches with the model's copies and runs a switch's handler only
// when that switch differs, giving the same calls as setting it here.
TEST_F(SensorsModel, AppearRunsTheHandlerOfASwitchChangedElsewhereOnly) {
    SensorsTabModel model(ports());
    model.appear();
    EXPECT_TRUE(calls.empty());
    defaults->set(keys::gazeEnabled, true);  // the popover switched gaze on
    model.appear();
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "forceAllActive"}));
    calls.clear();
    defaults->set(keys::attentionDimEnabled, true);
    active = true;
    model.appear();
    // Gaze is unchanged this time, so only the attention handler runs; with the tracker already
    // active it does not start tracking.
    EXPECT_EQ(calls, (std::vector<std::string>{"attentionToggle:on"}));
}

TEST_F(SensorsModel, TheCountFollowsTheListAndClearRemovesEveryCalibration) {
    // Display 9 is not listed, so only display 1 counts, although both are stored.
    store.setHeadPoseCalibrations({{1, {0, 0, 0}}, {9, {1, 1, 1}}});
    SensorsTabModel model(ports());
    EXPECT_EQ(model.calibratedCount(), 1);
    EXPECT_EQ(model.calibrateLabel(), "Recalibrate");
    // The count reads the listed port again, so no appear is needed after the list changes.
    listed = {1};  // display 2 unplugged
    EXPECT_EQ(calibrationLine(model.calibratedCount(), model.listedCount()),
              (SensorsLine{"1 of 1 displays", SensorsTone::green}));
    listed = {2};
    EXPECT_EQ(calibrationLine(model.calibratedCount(), model.listedCount()).text, "0 of 1 displays")
        << "a stored calibration of an unplugged display does not count";
    // Stored calibrations count here whether or not their display is listed.
    EXPECT_TRUE(model.hasStoredCalibrations());
    model.clearCalibrations();
    EXPECT_FALSE(defaults->contains(keys::gazeCalibrations));
    EXPECT_FALSE(model.hasStoredCalibrations());
    EXPECT_EQ(model.calibrateLabel(), "Calibrate");
}

// Recenter is enabled only with the tracker active, a display under the pointer and a stored
// calibration for that display; it then passes that display's id.
TEST_F(SensorsModel, RecenterNeedsSamplesACalibrationAndThePointersDisplay) {
    store.setHeadPoseCalibrations({{2, {0, 0, 0}}});
    SensorsTabModel model(ports());
    EXPECT_FALSE(model.recenterEnabled());
    active = true;
    EXPECT_FALSE(model.recenterEnabled()) << "no display under the pointer";
    cursor = 2;
    EXPECT_TRUE(model.recenterEnabled());
    model.recenter();
    EXPECT_EQ(calls, (std::vector<std::string>{"recenter 2"}));
    // Without a tracker, calibrating is disabled.
    available = false;
    EXPECT_FALSE(model.calibrateEnabled());
}

// ---- Texts of the cards
// ------------------------------------------------------------------------------------------

TEST(SensorsTexts, AmbientLightTrackerAndStateLines) {
    EXPECT_EQ(ambientStatusLine(true), (SensorsLine{"Available", SensorsTone::green}));
    EXPECT_EQ(ambientStatusLine(false).text, "Not available on this computer");
    // Lux is rounded: 249.6 shows as 250.
    EXPECT_EQ(luxText(249.6), "250 lux");
    EXPECT_EQ(luxText(std::nullopt), "\u2014");
    EXPECT_EQ(luxText(kNaN), "\u2014");
    // With the first flag false the line names the port that could not be opened, whatever the
    // second flag holds.
    EXPECT_EQ(trackerConnectionLine(false, false, 4242).text, "UDP 4242 could not be opened");
    EXPECT_EQ(trackerConnectionLine(true, true, 4242), (SensorsLine{"Connected", SensorsTone::green}));
    EXPECT_EQ(trackerConnectionLine(true, false, 4242).text, "Not connected");
    EXPECT_EQ(trackerAddress(5005), "127.0.0.1:5005");
    // With the first flag false the line waits for the tracker, whatever the second flag holds.
    EXPECT_EQ(attentionStateLine(false, true).text, "Waiting for the head tracker");
    EXPECT_EQ(attentionStateLine(true, true), (SensorsLine{"Inattentive", SensorsTone::orange}));
    EXPECT_EQ(attentionStateLine(true, false), (SensorsLine{"Attentive", SensorsTone::green}));
}

// ---- The live readout
// --------------------------------------------------------------------------------------------

TEST(SensorsReadout, RowsFromPoseFixtures) {
    // Without a tracker the readout is one waiting row.
    EXPECT_EQ(
        liveReadoutRows(false, ReadoutVerdict{}, false),
        (std::vector<ReadoutRow>{{"Live readout", "Waiting for the head tracker", SensorsTone::ordinary}}));
    // With a tracker but no verdict it is one row holding a dash.
    EXPECT_EQ(liveReadoutRows(true, std::nullopt, false),
              (std::vector<ReadoutRow>{{"Live readout", "\u2014", SensorsTone::ordinary}}));

    // Head slightly down and left of the screen, drift corrected, facing away, two displays held.
    ReadoutVerdict v;
    v.rawPitch = -0.004;  // -0.23°: prints as "-0°"
    v.rawYaw = 0.5;
    v.adjustedPitch = -0.004 - 0.01;
    // The drift row shows adjusted minus raw: -0.01 rad is -0.57°, shown as -1°, and -0.1 rad is
    // -5.73°, shown as -6°.
    v.adjustedYaw = 0.5 - 0.1;
    v.referencePitch = 0.2;
    v.referenceIsAdaptive = false;
    // 0.214 rad is 12.26°, shown as 12° below; the threshold is π/6, or 30°. The reference of 0.2
    // rad shows as 11°.
    v.pitchBelowScreen = 0.214;
    v.pitchThreshold = 0.5235987755982988;
    v.lookingDown = false;
    // Facing away adds an orange Facing row; the last argument true adds the Dual hold row.
    v.yawOffDisplays = true;
    const auto rows = liveReadoutRows(true, v, true);
    const std::vector<ReadoutRow> expected{
        {"Pose (raw)", "pitch -0\u00B0 \u00B7 yaw 29\u00B0", SensorsTone::ordinary},
        {"Drift correction", "pitch -1\u00B0 \u00B7 yaw -6\u00B0", SensorsTone::ordinary},
        {"Head vs. screen", "12\u00B0 below \u00B7 trips at 30\u00B0", SensorsTone::secondary},
        {"Neutral reference", "11\u00B0 \u00B7 from calibration", SensorsTone::secondary},
        {"Facing", "Off-screen", SensorsTone::orange},
        {"Dual hold", "Both displays lit", SensorsTone::green},
    };
    EXPECT_EQ(rows, expected);

    v.yawOffDisplays = false;
    v.lookingDown = true;
    v.referenceIsAdaptive = true;
    v.adjustedPitch = v.rawPitch;
    // A drift of exactly zero shows as "+0°", so a sign is always printed.
    const auto plain = liveReadoutRows(true, v, false);
    ASSERT_EQ(plain.size(), 4u) << "no Facing and no Dual hold rows";
    EXPECT_EQ(plain[1].value, "pitch +0\u00B0 \u00B7 yaw -6\u00B0");
    // Looking down turns the head-versus-screen row orange.
    EXPECT_EQ(plain[2].tone, SensorsTone::orange);
    EXPECT_EQ(plain[3].value, "11\u00B0 \u00B7 tracking posture");
}

// The throttle calls back at once for the first push after a quiet spell. Later pushes within 100
// ms are held, and when the interval ends the callback shows the latest sample.
TEST(SensorsReadout, AtMostOneTickPer100msWithTheLatestSample) {
    rt::VirtualRuntime runtime;
    int latest = 0;
    std::vector<int> shown;
    ReadoutThrottle throttle(runtime, [&] { shown.push_back(latest); });
    // Samples at 250 Hz for 0.35 s.
    for (int i = 1; i <= 88; ++i) {
        latest = i;
        // One sample every 4 ms, which is 250 Hz; 88 samples take 352 ms.
        throttle.push();
        runtime.advance(std::chrono::milliseconds(4));
    }
    runtime.advance(std::chrono::milliseconds(200));
    // Ticks at 0, 100, 200, 300 and the trailing one at 400 ms (the samples after 300 ms).
    EXPECT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown.front(), 1) << "the first sample after a quiet spell shows at once";
    EXPECT_EQ(shown.back(), 88) << "the last sample of a burst is never lost";
    for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_GT(shown[i], shown[i - 1]);
    // After a quiet spell the next sample shows at once again.
    latest = 100;
    // More than 100 ms have passed since the last tick, so this push is shown at once.
    throttle.push();
    EXPECT_EQ(shown.back(), 100);
    throttle.stop();
    latest = 101;
    throttle.push();
    runtime.advance(std::chrono::seconds(1));
    runtime.shutdown();
}

}  // namespace
}  // namespace halvane::ui
