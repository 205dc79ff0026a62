/*
 * Tests the attention monitor against a head-pose rig on a virtual clock. Each pose is judged by
 * its yaw against the calibrated displays and its pitch against a reference. A flagged pose starts
 * a delay, after which the monitor publishes inattentive unless input comes first. Input from the
 * last five seconds keeps a flagged pose from waiting and lets the pitch baseline learn. Settings
 * live in the rig's store, so some tests change them behind the monitor's back and others call
 * featureToggleChanged.
 */
#include "attention/AttentionMonitor.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "attention/support/HeadPoseRig.hpp"

namespace halvane::attention {
namespace {

using namespace std::chrono_literals;
using platform::InputEventKind;
using testing::HeadPoseRig;
using testing::Recorder;

// One calibrated display straight ahead; attention dimming on with a 2 s delay.
class AttentionMonitorTest : public ::testing::Test {
protected:
    AttentionMonitorTest() {
        rig.set("attentionDimEnabled", true);
        rig.set("attentionDimDelay", 2.0);
        rig.set("attentionPitchThreshold", 0.25);
        rig.calibrate({{1, {0.0, 0.0, 0.0}}});
        // The rig is calibrated before start, and runUntilIdle lets start finish, so each test
        // begins attentive and not waiting.
        monitor->start();
        rig.rt().runUntilIdle();
    }

    bool inattentive() const { return monitor->isInattentive().get(); }
    void input(InputEventKind kind = InputEventKind::pointerMoved) { rig.desk.press(kind); }
    void lookAway() { rig.face(1.5); }  // no display within the yaw threshold
    void lookAtScreen() { rig.face(0.0); }

    HeadPoseRig rig;
    std::shared_ptr<AttentionMonitor> monitor = std::make_shared<AttentionMonitor>(
        rig.rt(), *rig.tracker, *rig.classifier, rig.desk.input, rig.settings);
};

TEST_F(AttentionMonitorTest, TheInputMaskIsTheDocumentedSet) {
    EXPECT_EQ(AttentionMonitor::kInputMask, 0x240142Au);
}

TEST_F(AttentionMonitorTest, TurningAwayBecomesInattentiveAfterTheDelay) {
    Recorder<bool> published(monitor->isInattentive().stream());
    const rt::TimePoint t0 = rig.rt().now();
    lookAway();
    // The wait begins at the pose change, so the delay is measured from t0.
    EXPECT_TRUE(monitor->isWaiting());
    lookAway();  // a flagged pose that persists does not restart the delay
    // The boundary is exact: one nanosecond short of 2 s is still attentive.
    rig.rt().advanceTo(t0 + 2s - 1ns);
    EXPECT_FALSE(inattentive());
    rig.rt().advanceTo(t0 + 2s);
    EXPECT_TRUE(inattentive());
    EXPECT_FALSE(monitor->isWaiting());

    input();  // a single pointer move: attentive at once
    EXPECT_FALSE(inattentive());
    // The first false is the value held when recording started; waiting adds no extra value.
    EXPECT_EQ(published.values, (std::vector<bool>{false, true, false}));
}

TEST_F(AttentionMonitorTest, InputCancelsTheDelay) {
    lookAway();
    ASSERT_TRUE(monitor->isWaiting());
    rig.rt().advance(1s);
    input(InputEventKind::keyDown);
    EXPECT_FALSE(monitor->isWaiting());
    rig.rt().advance(5s);
    EXPECT_FALSE(inattentive());
}

TEST_F(AttentionMonitorTest, InputExactlyFiveSecondsAgoCountsAsNone) {
    const struct {
        rt::Duration sinceInput;
        bool waits;
    } rows[] = {{5s - 1ns, false}, {5s, true}};
    // Each row first looks at the screen so the later lookAway is a fresh flag, and ends with
    // input so no wait carries into the next row.
    for (const auto& row : rows) {
        lookAtScreen();
        input(InputEventKind::scrollWheel);
        rig.rt().advance(row.sinceInput);
        lookAway();
        // 5 s - 1 ns after the scroll, the input still counts as recent, so there is no wait; at
        // exactly 5 s it counts as none and the wait begins.
        EXPECT_EQ(monitor->isWaiting(), row.waits) << rt::toSeconds(row.sinceInput);
        input();  // back to attentive for the next row
    }
}

TEST_F(AttentionMonitorTest, PitchBelowTheScreenEqualToTheThresholdIsNotLookingDown) {
    // Calibrated pitch is 0, so -0.25 is 0.25 below the screen, equal to the threshold and not
    // looking down; -0.375 is 0.375 below and exceeds it.
    rig.face(0.0, -0.25);
    std::optional<PoseVerdict> verdict = monitor->debugSnapshot();
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->pitchBelowScreen, 0.25);
    EXPECT_FALSE(verdict->lookingDown);
    EXPECT_FALSE(verdict->yawOffDisplays);
    EXPECT_FALSE(monitor->isWaiting());

    rig.face(0.0, -0.375);
    verdict = monitor->debugSnapshot();
    EXPECT_TRUE(verdict->lookingDown);
    EXPECT_TRUE(monitor->isWaiting());
}

TEST_F(AttentionMonitorTest, AZeroOrNegativeDelayIsInattentiveAtOnce) {
    // Both delays skip waiting entirely, and looking back clears inattention just as directly.
    for (double delay : {0.0, -3.0}) {
        rig.set("attentionDimDelay", delay);
        lookAway();
        EXPECT_TRUE(inattentive()) << delay;
        EXPECT_FALSE(monitor->isWaiting());
        lookAtScreen();
        EXPECT_FALSE(inattentive());
    }
}

TEST_F(AttentionMonitorTest, ADelayThatIsNotANumberMeansTheDefault) {
    // Motion keeps feeding the turned-away pose for the whole wait; NaN falls back to a default
    // shown here to be 8 s, since the switch comes exactly at t0 + 8 s.
    rig.set("attentionDimDelay", std::numeric_limits<double>::quiet_NaN());
    rig.motion.step({1.5, 0.0, 0.0});  // the head stays turned away, sampled ten times a second
    rig.motion.setRate(10.0);
    rig.motion.setStreaming(true);
    const rt::TimePoint t0 = rig.rt().now();
    lookAway();
    ASSERT_TRUE(monitor->isWaiting());
    rig.rt().advanceTo(t0 + 8s - 1ns);
    EXPECT_FALSE(inattentive());
    rig.rt().advanceTo(t0 + 8s);
    EXPECT_TRUE(inattentive());
}

TEST_F(AttentionMonitorTest, HugeDelaysWaitWithoutOverflowingTheClock) {
    // Each value must leave the monitor waiting and still attentive after 2 s; lookAtScreen ends
    // the wait before the next value.
    for (double delay : {std::numeric_limits<double>::infinity(), 1e300, 1e18}) {
        rig.set("attentionDimDelay", delay);
        lookAway();
        EXPECT_TRUE(monitor->isWaiting()) << delay;
        rig.rt().advance(2s);
        EXPECT_FALSE(inattentive()) << delay;
        lookAtScreen();
    }
}

TEST_F(AttentionMonitorTest, SwitchedOffBeforeALateWakeChangesNothing) {
    lookAway();
    ASSERT_TRUE(monitor->isWaiting());
    rig.set("attentionDimEnabled", false);  // written without telling the monitor
    rig.rt().advance(3s);
    // The setting is off when the delay ends, so the expiry publishes nothing and the monitor
    // stops waiting.
    EXPECT_FALSE(inattentive());
    EXPECT_FALSE(monitor->isWaiting());
}

TEST_F(AttentionMonitorTest, FeatureToggleOffCancelsAndForgets) {
    lookAtScreen();
    input();
    rig.face(0.0, -0.125);  // with recent input: the baseline learns
    ASSERT_TRUE(monitor->pitchBaseline().value);
    // Six seconds make the earlier input stale, so the next lookAway can start a wait.
    rig.rt().advance(6s);
    lookAway();
    ASSERT_TRUE(monitor->isWaiting());

    rig.set("attentionDimEnabled", false);
    monitor->featureToggleChanged();
    EXPECT_FALSE(monitor->isWaiting());
    EXPECT_FALSE(monitor->pitchBaseline().value);
    rig.rt().advance(3s);
    EXPECT_FALSE(inattentive());

    rig.set("attentionDimEnabled", true);
    monitor->featureToggleChanged();  // evaluates the current pose at once
    EXPECT_TRUE(monitor->isWaiting());
}

TEST_F(AttentionMonitorTest, LosingTheAttitudeIsAttentiveAndResetsTheBaseline) {
    input();
    rig.face(0.0, -0.125);
    ASSERT_EQ(monitor->pitchBaseline().value, -0.125);
    rig.rt().advance(6s);
    // A zero delay makes lookAway inattentive at once, so the loss of attitude can be seen undoing
    // it.
    rig.set("attentionDimDelay", 0.0);
    lookAway();
    ASSERT_TRUE(inattentive());
    rig.loseAttitude();
    EXPECT_FALSE(inattentive());
    EXPECT_FALSE(monitor->pitchBaseline().value);
}

TEST_F(AttentionMonitorTest, TheBaselineLearnsOnlyWithRecentInputAndBecomesTheReference) {
    rig.face(0.0, -0.5);  // no input yet: nothing learnt
    EXPECT_FALSE(monitor->pitchBaseline().value);
    input();
    rig.face(0.0, -0.5);
    rig.face(0.0, 0.5);
    // first sample taken as is, then 1 % of the way to the next
    EXPECT_DOUBLE_EQ(*monitor->pitchBaseline().value, -0.5 + 0.01 * (0.5 - -0.5));
    // The learnt baseline is -0.5 + 0.01 * 1.0 = -0.49, and the verdict takes it as its reference
    // pitch.
    const PoseVerdict verdict = *monitor->debugSnapshot();
    EXPECT_TRUE(verdict.referenceIsAdaptive);
    EXPECT_EQ(verdict.referencePitch, *monitor->pitchBaseline().value);
}

TEST_F(AttentionMonitorTest, WithoutCalibrationsTheReferenceIsZeroAndYawNeverFlags) {
    // With no calibrations there is no display to face, so yaw cannot flag, but pitch still can,
    // measured from 0.
    rig.calibrate({});
    rig.face(2.0, 0.0);
    PoseVerdict verdict = *monitor->debugSnapshot();
    EXPECT_FALSE(verdict.yawOffDisplays);
    EXPECT_EQ(verdict.referencePitch, 0.0);
    EXPECT_FALSE(verdict.referenceIsAdaptive);
    EXPECT_FALSE(monitor->isWaiting());
    rig.face(2.0, -0.5);  // head lowered
    EXPECT_TRUE(monitor->isWaiting());
}

TEST_F(AttentionMonitorTest, TheReferenceIsTheGazedCalibrationElseTheMean) {
    // Yaw 0 faces display 1, giving pitch 0.125. Yaw 2.5 faces neither, so the reference is (0.125
    // + 0.375) / 2 = 0.25.
    rig.calibrate({{1, {0.0, 0.125, 0.0}}, {2, {1.0, 0.375, 0.0}}});
    rig.face(0.0, 0.0);
    EXPECT_EQ(monitor->debugSnapshot()->referencePitch, 0.125);
    rig.face(2.5, 0.0);  // facing neither
    EXPECT_EQ(monitor->debugSnapshot()->referencePitch, 0.25);
}

TEST_F(AttentionMonitorTest, OffByDefaultNeverWaits) {
    // Removing the key tests the default itself, not an explicit false.
    rig.defaults->remove("attentionDimEnabled");
    lookAway();
    EXPECT_FALSE(monitor->isWaiting());
    EXPECT_TRUE(monitor->debugSnapshot()->yawOffDisplays) << "the readout works with the feature off";
}

}  // namespace
}  // namespace halvane::attention
