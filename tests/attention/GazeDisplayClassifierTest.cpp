#include "attention/GazeDisplayClassifier.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <set>

#include "attention/support/HeadPoseRig.hpp"

namespace halvane::attention {
namespace {

using namespace std::chrono_literals;
using platform::DisplayID;
using testing::HeadPoseRig;
using testing::Recorder;
using Gazed = std::optional<DisplayID>;
using Pair = std::set<DisplayID>;

class GazeDisplayClassifierTest : public ::testing::Test {
protected:
    Gazed gazed() const { return rig.classifier->gazedDisplayID().get(); }
    Pair coGazed() const { return rig.classifier->coGazedDisplays().get(); }

    HeadPoseRig rig;
};

TEST_F(GazeDisplayClassifierTest, WithoutCalibrationsNothingIsGazed) {
    for (double yaw : {0.0, 0.5, -3.0}) {
        rig.face(yaw);
        EXPECT_EQ(gazed(), std::nullopt);
        EXPECT_TRUE(coGazed().empty());
    }
}

TEST_F(GazeDisplayClassifierTest, OneDisplayWithinTheThresholdInclusive) {
    rig.set("gazeYawThreshold", 0.25);
    rig.calibrate({{1, {0.0, 0.0, 0.0}}});
    const struct {
        double yaw;
        Gazed expected;
    } rows[] = {
        {0.0, 1},  {0.25, 1},  // exactly the threshold is accepted
        {0.2500000000000001, std::nullopt},
        {-0.25, 1}, {0.125, 1},  // one display: no edge rule, however far past its centre within T
        {0.5, std::nullopt},
    };
    for (const auto& row : rows) {
        rig.face(row.yaw);
        EXPECT_EQ(gazed(), row.expected) << row.yaw;
    }
}

TEST_F(GazeDisplayClassifierTest, YawDifferencesWrapAroundTheCircle) {
    rig.set("gazeYawThreshold", 0.25);
    rig.calibrate({{1, {3.0, 0.0, 0.0}}});
    rig.face(-3.0);  // 0.283 away the short way round
    EXPECT_EQ(gazed(), std::nullopt);
    rig.face(-3.125);  // 0.158 away
    EXPECT_EQ(gazed(), Gazed(1));
}

TEST_F(GazeDisplayClassifierTest, DualHoldDwellKeepReleaseReenter) {
    rig.set("gazeYawThreshold", 0.5);
    rig.calibrate({{1, {-0.2, 0.0, 0.0}}, {2, {0.2, 0.0, 0.0}}});  // sep 0.4
    Recorder<Pair> held(rig.classifier->coGazedDisplays().stream());
    const rt::TimePoint t0 = rig.rt().now();

    rig.face(0.0);  // even between the two: the first met is gazed, the pair starts dwelling
    EXPECT_EQ(gazed(), Gazed(1));
    rig.rt().advanceTo(t0 + 500ms - 1ns);
    rig.face(0.0);
    EXPECT_TRUE(coGazed().empty()) << "not yet 0.5 s in the band";
    rig.rt().advanceTo(t0 + 500ms);
    rig.face(0.0);
    EXPECT_EQ(coGazed(), (Pair{1, 2}));

    rig.face(0.04);  // diff 0.08: the hold stays
    EXPECT_EQ(coGazed(), (Pair{1, 2}));
    rig.face(0.14);  // diff 0.28 <= 0.3: still held (outside the entry band, inside the release limit)
    EXPECT_EQ(coGazed(), (Pair{1, 2}));
    rig.face(0.17);  // diff 0.34 > 0.3: released
    EXPECT_TRUE(coGazed().empty());

    const rt::TimePoint t1 = rig.rt().now();
    rig.face(0.11);  // diff 0.22 > 0.2: not back in the band
    rig.rt().advanceTo(t1 + 1s);
    rig.face(0.11);
    EXPECT_TRUE(coGazed().empty());
    rig.face(0.09);  // diff 0.18: dwelling again, for another 0.5 s
    rig.rt().advanceTo(t1 + 1400ms);
    rig.face(0.09);
    EXPECT_TRUE(coGazed().empty());
    rig.rt().advanceTo(t1 + 1500ms);
    rig.face(0.09);
    EXPECT_EQ(coGazed(), (Pair{1, 2}));
    EXPECT_EQ(held.values, (std::vector<Pair>{{}, {1, 2}, {}, {1, 2}}));
}

TEST_F(GazeDisplayClassifierTest, DualHoldNeedsTheSwitchAndASecondWithinTheThreshold) {
    rig.set("gazeYawThreshold", 0.25);
    rig.calibrate({{1, {-0.2, 0.0, 0.0}}, {2, {0.2, 0.0, 0.0}}});
    rig.set("dualGazeHoldEnabled", false);
    rig.face(0.0);
    rig.rt().advance(1s);
    rig.face(0.0);
    EXPECT_TRUE(coGazed().empty());

    rig.set("dualGazeHoldEnabled", true);
    rig.calibrate({{1, {-0.25, 0.0, 0.0}}, {2, {0.25, 0.0, 0.0}}});
    rig.face(0.0);  // both exactly at T: a second equal to T may hold
    rig.rt().advance(1s);
    rig.face(0.0);
    EXPECT_EQ(coGazed(), (Pair{1, 2}));
    rig.loseAttitude();
    EXPECT_TRUE(coGazed().empty());
    EXPECT_EQ(gazed(), std::nullopt);
}

TEST_F(GazeDisplayClassifierTest, EdgeRulePastTheOutermostDisplay) {
    rig.set("gazeYawThreshold", 0.25);  // 0.4 x T = 0.1 exactly
    rig.calibrate({{1, {-0.5, 0.0, 0.0}}, {2, {0.0, 0.0, 0.0}}});
    const struct {
        double yaw;
        Gazed expected;
    } rows[] = {
        {0.0, 2},
        {0.1, 2},             // exactly 0.4 x T beyond the outermost display: still it
        {0.125, std::nullopt},  // further: looking past the displays
        {-0.125, 2},          // towards the other display: no edge rule
        {-0.5, 1},
        {-0.625, std::nullopt},  // past display 1 on its outer side
    };
    for (const auto& row : rows) {
        rig.face(row.yaw);
        EXPECT_EQ(gazed(), row.expected) << row.yaw;
    }
}

TEST_F(GazeDisplayClassifierTest, EdgeRuleWithTheDefaultThreshold) {
    rig.calibrate({{1, {-0.2, 0.0, 0.0}}, {2, {0.2, 0.0, 0.0}}});
    rig.face(0.31);  // 0.11 past display 2, more than 0.4 x pi/12 = 0.1047
    EXPECT_EQ(gazed(), std::nullopt);
}

TEST_F(GazeDisplayClassifierTest, HysteresisKeepsTheCurrentDisplayUnlessClearlyCloser) {
    rig.calibrate({{1, {0.0, 0.0, 0.0}}, {2, {0.37, 0.0, 0.0}}});
    rig.face(0.0);
    ASSERT_EQ(gazed(), Gazed(1));
    rig.face(0.20);  // 0.20 vs 0.17: 0.03 short of the 3-degree margin
    EXPECT_EQ(gazed(), Gazed(1));
    rig.face(0.25);  // 0.25 vs 0.12
    EXPECT_EQ(gazed(), Gazed(2));
    rig.face(0.17);  // back: 0.17 vs 0.20, display 2 keeps it
    EXPECT_EQ(gazed(), Gazed(2));
}

TEST_F(GazeDisplayClassifierTest, RecentringMapsThePoseOntoTheDisplay) {
    rig.set("gazeYawThreshold", 0.25);
    rig.calibrate({{1, {0.5, 0.125, 0.0}}});
    rig.face(1.0, 0.5);
    EXPECT_EQ(gazed(), std::nullopt);

    rig.classifier->recenter(7);  // not calibrated: nothing changes
    EXPECT_EQ(rig.classifier->yawOffset(), 0.0);
    EXPECT_EQ(rig.classifier->pitchOffset(), 0.0);
    EXPECT_EQ(gazed(), std::nullopt);

    rig.classifier->recenter(1);
    EXPECT_EQ(rig.classifier->yawOffset(), 0.5);
    EXPECT_EQ(rig.classifier->pitchOffset(), 0.375);
    EXPECT_EQ(gazed(), Gazed(1)) << "reclassified at once";
    rig.face(1.25, 0.5);
    EXPECT_EQ(gazed(), Gazed(1));
}

TEST_F(GazeDisplayClassifierTest, RecentringWithoutAttitudeDoesNothing) {
    rig.calibrate({{1, {0.5, 0.0, 0.0}}});
    rig.classifier->recenter(1);
    EXPECT_EQ(rig.classifier->yawOffset(), 0.0);
}

TEST_F(GazeDisplayClassifierTest, AThresholdThatIsNotANumberReadsAsTheDefault) {
    rig.set("gazeYawThreshold", std::numeric_limits<double>::quiet_NaN());
    rig.calibrate({{1, {0.0, 0.0, 0.0}}});
    rig.face(1.5);
    EXPECT_EQ(gazed(), std::nullopt) << "a damaged threshold must not accept every display";
    rig.face(0.25);
    EXPECT_EQ(gazed(), Gazed(1));
}

TEST_F(GazeDisplayClassifierTest, PublishesOnlyChanges) {
    rig.calibrate({{1, {0.0, 0.0, 0.0}}});
    Recorder<Gazed> published(rig.classifier->gazedDisplayID().stream());
    rig.face(0.0);
    rig.face(0.01);
    rig.face(1.0);
    rig.face(1.1);
    EXPECT_EQ(published.values, (std::vector<Gazed>{std::nullopt, 1, std::nullopt}));
}

}  // namespace
}  // namespace halvane::attention
