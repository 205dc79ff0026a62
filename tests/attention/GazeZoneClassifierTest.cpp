/*
 * Tests for GazeZoneClassifier, which publishes the rectangle of the zone nearest the head's pose
 * on the gazed display, or none. Each test drives a HeadPoseRig that owns the runtime, tracker,
 * display classifier, displays, settings and notifications. The test then reads the classifier's
 * current rectangle. Edited zones reach the classifier only through a posted
 * kRichPoseConfigChanged that is run to idle. A zone's fractions scale the display's bounds into
 * pixels.
 */
#include "attention/GazeZoneClassifier.hpp"

#include <gtest/gtest.h>

#include "attention/RichPoseNotification.hpp"
#include "attention/support/HeadPoseRig.hpp"

namespace halvane::attention {
namespace {

using platform::Rect;
using settings::GazeZone;
using testing::HeadPoseRig;
using testing::Recorder;
using ZoneRect = std::optional<Rect>;

// Builds a zone with a fresh random ID, its yaw and pitch deltas from the display's calibrated
// pose, and its rectangle as fractions of the display's width and height.
GazeZone zone(const char* name, double yawDelta, double pitchDelta, double fx, double fy, double fw, double fh) {
    return GazeZone{platform::Uuid::random(), name, yawDelta, pitchDelta, fx, fy, fw, fh};
}

// Display 1 {0, 0, 1920 x 1080} calibrated straight ahead with a left and a right half; display 2
// {1920, 0, 2560 x 1440} calibrated at yaw 0.5 without zones. Zone targeting on.
class GazeZoneClassifierTest : public ::testing::Test {
protected:
    // Displays, the setting, calibration and zones are all in place before start() and the idle
    // run, so the classifier's first load already sees them.
    GazeZoneClassifierTest() {
        rig.desk.addTwoDisplays();
        rig.set("zoneTargetingEnabled", true);
        rig.calibrate({{1, {0.0, 0.0, 0.0}}, {2, {0.5, 0.0, 0.0}}});
        EXPECT_TRUE(rig.settings.setZones({zone("left", -0.125, 0.0, 0.0, 0.0, 0.5, 1.0),
                                           zone("right", 0.125, 0.0, 0.5, 0.0, 0.5, 1.0)},
                                          1));
        zones->start();
        rig.rt().runUntilIdle();
    }

    // Reads the subject's current value; it does not wait for a new one.
    ZoneRect rect() const { return zones->gazedZoneRect().get(); }

    HeadPoseRig rig;
    // Initialised after rig because members are built in declaration order, so rig's runtime and
    // collaborators already exist here.
    std::shared_ptr<GazeZoneClassifier> zones = std::make_shared<GazeZoneClassifier>(
        rig.rt(), *rig.tracker, *rig.classifier, rig.desk.displays, rig.settings, rig.notifications);
    // The left zone's fractions 0, 0, 0.5, 1 on 1920 x 1080 give 0, 0, 960, 1080.
    const Rect leftHalf{0, 0, 960, 1080};
    const Rect rightHalf{960, 0, 960, 1080};
};

TEST_F(GazeZoneClassifierTest, PicksTheNearestZoneOfTheGazedDisplay) {
    rig.face(-0.1);
    EXPECT_EQ(rect(), ZoneRect(leftHalf));
    rig.face(0.1);
    EXPECT_EQ(rect(), ZoneRect(rightHalf));
    rig.face(0.5);  // display 2: calibrated, but no zones
    EXPECT_EQ(rect(), std::nullopt);
    rig.face(2.0);  // no display
    EXPECT_EQ(rect(), std::nullopt);
}

TEST_F(GazeZoneClassifierTest, ZoneTargetingOffGivesNone) {
    rig.set("zoneTargetingEnabled", false);
    for (double yaw : {-0.1, 0.1}) {
        rig.face(yaw);
        EXPECT_EQ(rect(), std::nullopt);
    }
}

// Display 2 has zones, but after recalibration only display 1 is calibrated.
TEST_F(GazeZoneClassifierTest, AGazedDisplayWithoutCalibrationGivesNone) {
    rig.settings.setZones({zone("all", 0.0, 0.0, 0.0, 0.0, 1.0, 1.0)}, 2);
    rig.calibrate({{1, {0.0, 0.0, 0.0}}});  // display 2 has zones but no calibration any more
    rig.face(-0.1);
    ASSERT_EQ(rect(), ZoneRect(leftHalf));
    rig.classifier->setGazedDisplayID(2);  // set from outside; the zone cache loads display 2
    EXPECT_EQ(rect(), std::nullopt);
}

// The only zone wins whatever the distance; its height 0.25 x 1080 gives 270.
TEST_F(GazeZoneClassifierTest, ASingleZoneIsChosenHoweverFarTheHead) {
    rig.settings.setZones({zone("top strip", 1.0, 1.0, 0.0, 0.0, 1.0, 0.25)}, 1);
    rig.notifications.post(kRichPoseConfigChanged);
    rig.rt().runUntilIdle();
    rig.face(0.2, -1.0);
    EXPECT_EQ(rect(), ZoneRect(Rect{0, 0, 1920, 270}));
}

TEST_F(GazeZoneClassifierTest, EqualDistancesGoToTheZoneStoredFirst) {
    rig.face(0.0);  // exactly between left (-0.125) and right (+0.125)
    EXPECT_EQ(rect(), ZoneRect(leftHalf));
    rig.settings.setZones({zone("right", 0.125, 0.0, 0.5, 0.0, 0.5, 1.0),
                           zone("left", -0.125, 0.0, 0.0, 0.0, 0.5, 1.0)},
                          1);
    rig.notifications.post(kRichPoseConfigChanged);
    rig.rt().runUntilIdle();
    rig.face(0.0);
    EXPECT_EQ(rect(), ZoneRect(rightHalf));
}

// Each size is scaled by its absolute value: 0.25 x 1920 = 480, 0.5 x 1080 = 540, 0.5 x 1920 = 960
// and 0.25 x 1080 = 270.
TEST_F(GazeZoneClassifierTest, NegativeFractionsGiveAbsoluteSizes) {
    rig.settings.setZones({zone("odd", 0.0, 0.0, 0.25, 0.5, -0.5, -0.25)}, 1);
    rig.notifications.post(kRichPoseConfigChanged);
    rig.rt().runUntilIdle();
    rig.face(0.0);
    EXPECT_EQ(rect(), ZoneRect(Rect{480, 540, 960, 270}));
}

TEST_F(GazeZoneClassifierTest, ZonesStayCachedUntilTheNotification) {
    rig.face(-0.1);
    ASSERT_EQ(rect(), ZoneRect(leftHalf));
    // The bottom zone spans 0, 0.5, 1, 0.5, which gives 0, 540, 1920, 540 once it is loaded.
    rig.settings.setZones({zone("bottom", -0.125, 0.0, 0.0, 0.5, 1.0, 0.5)}, 1);
    rig.face(-0.09);
    EXPECT_EQ(rect(), ZoneRect(leftHalf)) << "edited zones are not seen before the notification";

    rig.notifications.post(kRichPoseConfigChanged);
    rig.rt().runUntilIdle();
    EXPECT_EQ(rect(), ZoneRect(leftHalf)) << "the notification does not reclassify";
    rig.face(-0.1);
    EXPECT_EQ(rect(), ZoneRect(Rect{0, 540, 1920, 540}));
}

// Recentring stores the pose at that moment as an offset for the display; only the yaw part
// changes the later zone choice.
TEST_F(GazeZoneClassifierTest, RecentringShiftsYawButNotPitch) {
    rig.settings.setZones({zone("left", -0.125, 0.0, 0.0, 0.0, 0.5, 1.0),
                           zone("right", 0.125, 0.0, 0.5, 0.0, 0.5, 1.0),
                           zone("up", 0.0, 0.25, 0.0, 0.0, 1.0, 0.5)},
                          1);
    rig.notifications.post(kRichPoseConfigChanged);
    rig.rt().runUntilIdle();
    rig.face(0.125, 0.125);
    rig.classifier->recenter(1);  // offsets 0.125 and 0.125
    rig.face(0.125, 0.0);  // dyaw 0 after the offset: left and right tie, the first wins (without: right)
    EXPECT_EQ(rect(), ZoneRect(leftHalf));
    rig.face(0.125, 0.125);  // dpitch 0.125 raw: up (with the pitch offset applied it would be left)
    // With dyaw 0 and raw dpitch 0.125, the up zone (pitch 0.25) is nearer than left or right,
    // which also sit 0.125 off in yaw.
    EXPECT_EQ(rect(), ZoneRect(Rect{0, 0, 1920, 540}));
}

TEST_F(GazeZoneClassifierTest, AGazedDisplayThatIsGoneHasNoZoneRectangle) {
    rig.face(-0.1);
    ASSERT_EQ(rect(), ZoneRect(leftHalf));
    rig.desk.displays.removeDisplay(1);
    rig.rt().runUntilIdle();
    rig.face(-0.1);  // still calibrated, still gazed: but no bounds to place the zone in
    EXPECT_EQ(rect(), std::nullopt);
}

// The value must already be stored when subscribers run; dropFirst skips the current value that is
// sent when the subscription starts.
TEST_F(GazeZoneClassifierTest, SubscribersReadTheClearedRectangleWhenTheGazedDisplayIsReset) {
    rig.face(-0.1);
    ASSERT_EQ(rect(), ZoneRect(leftHalf));
    std::vector<ZoneRect> readInside;
    rt::Subscription s = zones->gazedZoneRect().stream().dropFirst().sink(
        [&](const ZoneRect&) { readInside.push_back(zones->gazedZoneRect().get()); });
    rig.classifier->setGazedDisplayID(std::nullopt);  // the coordinator's reset when tracking resumes
    EXPECT_EQ(readInside, (std::vector<ZoneRect>{std::nullopt}));
}

}  // namespace
}  // namespace halvane::attention
