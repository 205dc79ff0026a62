// Section dimming on the simulated desk and virtual time: the section grid, who takes part under which
// preset, the pointer and the head moving the lit section (a yaw sweep), tint strength from the floor,
// the hole's cross-fade, and the orchestrator's dimming, media and display removal taking it away.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "attention/GazeDisplayClassifier.hpp"
#include "attention/HeadMotionTracker.hpp"
#include "attention/OverlayDimmingInputs.hpp"
#include "display/SectionDimController.hpp"
#include "display/support/OverlayDesk.hpp"
#include "platform/sim/SimHeadMotion.hpp"
#include "settings/SettingsKeys.hpp"

namespace halvane::display {
namespace {

using namespace std::chrono_literals;
using platform::Point;
using platform::Rect;
using settings::SectionDriver;
using settings::SectionLayout;
using testing::OverlayDesk;
using Fade = platform::sim::SimOverlaySurface::Record::Fade;
using Event = platform::sim::SimOverlaySurface::Record::Event;
namespace keys = settings::keys;

// Head attitudes and calibrations are given in radians, but the rows read more easily in degrees.
double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// In thirds of 5120 each column is 1706.67 wide, so x = 3072 lands in column 1. In quadrants, y =
// 720 is exactly half of 1440 and belongs to the lower row. The right and bottom edges (5120 and
// 1440) are outside, and a zero-width display has no section at all.
TEST(SectionGeometry, PointsFindTheirSectionAndEdgesBelongToTheNeighbour) {
    const Rect bounds{0, 0, 5120, 1440};
    EXPECT_EQ(SectionGeometry::cell(Point{0.6 * 5120, 100}, bounds, SectionLayout::thirds), (Section{1, 0}));
    EXPECT_EQ(SectionGeometry::cell(Point{5119, 1439}, bounds, SectionLayout::sixths), (Section{2, 1}));
    EXPECT_EQ(SectionGeometry::cell(Point{100, 720}, bounds, SectionLayout::quadrants), (Section{0, 1}));
    EXPECT_FALSE(SectionGeometry::cell(Point{5120, 100}, bounds, SectionLayout::thirds));
    EXPECT_FALSE(SectionGeometry::cell(Point{100, 1440}, bounds, SectionLayout::thirds));
    EXPECT_FALSE(SectionGeometry::cell(Point{0, 0}, Rect{0, 0, 0, 1440}, SectionLayout::thirds));
}

// The fraction form clamps to the grid instead of failing: -0.3 becomes column 0, 2.0 becomes the
// last row of sixths, and 1.0 becomes the last column of halves. In thirds, 0.5 is the middle
// column.
TEST(SectionGeometry, FractionsAreClampedAndNaNCountsAsZero) {
    EXPECT_EQ(SectionGeometry::cell(-0.3, 2.0, SectionLayout::sixths), (Section{0, 1}));
    EXPECT_EQ(SectionGeometry::cell(std::nan(""), std::nan(""), SectionLayout::sixths), (Section{0, 0}));
    EXPECT_EQ(SectionGeometry::cell(1.0, 0.5, SectionLayout::halves), (Section{1, 0}));
    EXPECT_EQ(SectionGeometry::cell(0.5, 0.5, SectionLayout::thirds), (Section{1, 0}));
}

constexpr DisplayID kWide = 5;    // 49 inches, 5120 x 1440
constexpr DisplayID kOffice = 6;  // 24 inches
constexpr DisplayID kUltra = 7;   // 34 inches, 3440 x 1440
const Rect kWideBounds{0, 0, 5120, 1440};

class SectionDimControllerTest : public ::testing::Test {
protected:
    // The three displays sit side by side, the wide one at the origin, the office one from x =
    // 5120 and the ultra-wide one from x = 7040, so each test gives pointer positions in this
    // shared space.
    SectionDimControllerTest() {
        desk.addDisplay(kWide, kWideBounds, 1195, 336);
        desk.addDisplay(kOffice, {5120, 0, 1920, 1080}, 530, 300);
        desk.addDisplay(kUltra, {7040, 0, 3440, 1440}, 800, 335);
    }

    // Drains the runtime, so whatever start() leaves queued has run before any assertion.
    void start() {
        controller->start();
        desk.rt.runUntilIdle();
    }

    // Sets the pointer's display before sending its position, then drains the runtime so the
    // overlay's state can be asserted straight away.
    void pointTo(DisplayID display, Point p) {
        desk.pointerDisplay.set(display);
        desk.pointerPositions.send(p);
        desk.rt.runUntilIdle();
    }

    // Finds the simulated surface behind the controller's overlay by matching frames among the
    // live surfaces. It returns null when the display has no overlay or no live surface has that
    // frame.
    std::shared_ptr<const platform::sim::SimOverlaySurface::Record> surfaceOf(DisplayID display) {
        const FeatheredHoleOverlay* overlay = controller->overlay(display);
        if (!overlay) return nullptr;
        for (const auto& record : desk.surfaces.live()) {
            if (record->frame() == overlay->frame()) return record;
        }
        return nullptr;
    }

    OverlayDesk desk;
    rt::Published<std::optional<SectionDimController::HeadAttitude>> attitude{std::nullopt,
                                                                          rt::PublishMode::everyAssignment};
    rt::Published<std::optional<DisplayID>> gazed{std::nullopt};
    // The lambda reads this on each call, so a test can set it before start(); the yaw sweep uses
    // 3 degrees.
    double yawOffset = 0.0;
    // The gaze inputs point at the fixture's own attitude and gazed values, so tests drive the
    // head directly without a tracker.
    std::shared_ptr<SectionDimController> controller = SectionDimController::create(
        desk.rt.mainStrand(),
        {desk.pointerPositions, desk.pointerDisplay, desk.displayList, desk.preset, desk.dimStates, desk.mediaActive,
         SectionDimController::GazeInputs{&attitude, &gazed, [this] { return yawOffset; }}, *desk.displays,
         desk.surfaces, desk.settings, desk.notifications});
};

TEST_F(SectionDimControllerTest, AVeryWideDisplayTakesPartByDefaultInQuadrantsAndA34InchOneDoesNot) {
    start();
    pointTo(kWide, {100, 100});
    EXPECT_TRUE(controller->isEngaged(kWide));
    EXPECT_EQ(controller->litSection(kWide), (Section{0, 0}));
    auto w = surfaceOf(kWide);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->style().level, platform::OverlaySurface::Level::floating);
    EXPECT_EQ(w->frame(), kWideBounds);
    ASSERT_TRUE(w->mask() && w->mask()->mask);
    const double k = 0.2;  // 1000 / 5120 is below the lowest render scale
    // Both sides are scaled: the 2560 x 720 quadrant becomes 512 x 144 in the mask.
    EXPECT_NEAR(w->mask()->mask->hole.width, 2560 * k, 1e-9) << "quadrants: half the width";
    EXPECT_NEAR(w->mask()->mask->hole.height, 720 * k, 1e-9);

    // The ultra display gets no overlay by default. Enabling it takes effect only once
    // kSectionConfigChanged is posted, and the display then defaults to thirds.
    pointTo(kUltra, {7040 + 100, 100});
    EXPECT_FALSE(controller->overlay(kUltra));
    desk.settings.setSectionDimEnabled(true, kUltra);
    desk.notifications.post(kSectionConfigChanged);
    desk.rt.runUntilIdle();
    EXPECT_EQ(controller->litSection(kUltra), (Section{0, 0}));
    EXPECT_EQ(desk.settings.sectionLayout(kUltra), SectionLayout::thirds);
}

TEST_F(SectionDimControllerTest, ManualSuspendsDisplaysOnByDefaultAndPresentingSuspendsAll) {
    // Under the manual preset the wide display, which otherwise takes part by default, stays out
    // until it is explicitly enabled; the presenting preset then turns off even that enabled
    // display.
    desk.preset.set(settings::DimmingPreset::manual);
    start();
    pointTo(kWide, {100, 100});
    EXPECT_FALSE(controller->isEngaged(kWide));

    desk.settings.setSectionDimEnabled(true, kWide);
    desk.notifications.post(kSectionConfigChanged);
    desk.rt.runUntilIdle();
    EXPECT_TRUE(controller->isEngaged(kWide));

    desk.preset.set(settings::DimmingPreset::presenting);
    desk.rt.runUntilIdle();
    EXPECT_FALSE(controller->isEngaged(kWide));
}

TEST_F(SectionDimControllerTest, ThePointersSectionStaysLitAndTheRestIsTintedByTheFloor) {
    desk.settings.setSectionLayout(SectionLayout::thirds, kWide);
    start();
    pointTo(kWide, {0.6 * 5120, 700});
    EXPECT_EQ(controller->litSection(kWide), (Section{1, 0}));
    auto w = surfaceOf(kWide);
    ASSERT_TRUE(w);
    EXPECT_DOUBLE_EQ(w->tintOpacity(), 0.75) << "floor 20 gives 0.8, capped";
    // The fade-in goes to full opacity over 1.5 s.
    EXPECT_EQ(w->fades(), (std::vector<Fade>{{1.0, 1.5}}));

    // The rows fit a tint of 1 minus floor/100, capped at 0.75: floor 50 gives 0.5, 100 gives 0,
    // and -50 would give 1.5, which the cap brings down. A tint of 0 still keeps the overlay
    // shown.
    struct Row {
        std::int64_t floor;
        double tint;
    };
    for (Row row : {Row{50, 0.5}, Row{100, 0.0}, Row{-50, 0.75}}) {
        desk.settings.setSectionDimFloor(row.floor, kWide);
        desk.notifications.post(kSectionConfigChanged);
        desk.rt.runUntilIdle();
        EXPECT_DOUBLE_EQ(w->tintOpacity(), row.tint) << row.floor;
        EXPECT_TRUE(w->visible()) << "still shown, even invisible";
    }
}

TEST_F(SectionDimControllerTest, MovingToAnotherSectionCrossFadesTheHoleButTheFirstAppearanceDoesNot) {
    desk.settings.setSectionLayout(SectionLayout::thirds, kWide);
    start();
    pointTo(kWide, {100, 100});
    auto w = surfaceOf(kWide);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->mask()->crossfadeSeconds, 0.0);
    // Counts setMask events from this point, so later checks see only the masks built after the
    // first appearance.
    const auto masks = w->count(Event::setMask);

    pointTo(kWide, {200, 100});  // same section: nothing rebuilt
    EXPECT_EQ(w->count(Event::setMask), masks);
    // x = 2000 is past 1706.67, in the middle third, so the hole moves with a 0.28 s cross-fade.
    pointTo(kWide, {2000, 100});
    EXPECT_EQ(controller->litSection(kWide), (Section{1, 0}));
    EXPECT_EQ(w->mask()->crossfadeSeconds, 0.28);

    // A settings change redraws at once.
    desk.set(keys::sectionFeather, 0.3);
    desk.notifications.post(kSectionConfigChanged);
    desk.rt.runUntilIdle();
    EXPECT_EQ(w->mask()->crossfadeSeconds, 0.0);
    // Two masks have been built since the count: one for the section change and one for the
    // feather change.
    EXPECT_EQ(w->count(Event::setMask), masks + 2);
}

TEST_F(SectionDimControllerTest, AHiddenOverlayComingBackInAnotherSectionDoesNotCrossFadeItsHole) {
    desk.settings.setSectionLayout(SectionLayout::thirds, kWide);
    start();
    pointTo(kWide, {100, 100});
    auto w = surfaceOf(kWide);
    ASSERT_TRUE(w);
    // The 400 ms outlast the wide overlay's fade-out, so it is fully hidden before the pointer
    // comes back.
    pointTo(kOffice, {5200, 100});  // hidden
    desk.rt.advance(400ms);
    ASSERT_FALSE(w->visible());

    // x = 4000 is past 3413.33, in the right third.
    pointTo(kWide, {4000, 100});
    EXPECT_EQ(controller->litSection(kWide), (Section{2, 0}));
    EXPECT_TRUE(controller->isEngaged(kWide));
    EXPECT_EQ(w->mask()->crossfadeSeconds, 0.0) << "drawn in place, then faded in";
    EXPECT_EQ(w->fades().back(), (Fade{1.0, 1.5}));
}

TEST_F(SectionDimControllerTest, ThePointerLeavingTheDisplayFadesItsOverlayOut) {
    start();
    pointTo(kWide, {100, 100});
    auto w = surfaceOf(kWide);
    ASSERT_TRUE(w);
    pointTo(kOffice, {5200, 100});
    EXPECT_FALSE(controller->isEngaged(kWide));
    // The fade-out lasts 0.35 s, so the window is hidden 400 ms later.
    EXPECT_EQ(w->fades().back(), (Fade{0.0, 0.35}));
    desk.rt.advance(400ms);
    EXPECT_FALSE(w->visible());
}

TEST_F(SectionDimControllerTest, AYawSweepMovesTheLitSectionAcrossTheDisplay) {
    desk.settings.setSectionDriver(SectionDriver::gaze, kWide);
    desk.settings.setSectionLayout(SectionLayout::thirds, kWide);
    desk.settings.setHeadPoseCalibrations({{kWide, {radians(10), radians(-5), 0}}});
    yawOffset = radians(3);
    start();
    gazed.set(kWide);
    desk.rt.runUntilIdle();
    // The gazed display alone does not engage the overlay; the controller also needs a head
    // attitude.
    EXPECT_FALSE(controller->isEngaged(kWide)) << "no head attitude yet";

    // Span 22 degrees around the calibrated yaw (after the classifier's offset): -11...+11 covers the width.
    struct Row {
        double yawDegrees;
        int column;
    };
    // The centre is 10 + 3 = 13 degrees and the fraction is (yaw - 13 + 11) / 22. So 9 degrees
    // gives 7/22 = 0.32, still the left third; 11 gives 9/22 = 0.41, the middle third; 17 gives
    // 15/22 = 0.68, the right third. Yaws beyond the span (1, -17 and 24) clamp to the nearest
    // edge.
    for (Row row : {Row{13 - 12, 0}, Row{13 - 4, 0}, Row{13 - 2, 1}, Row{13, 1}, Row{13 + 4, 2}, Row{13 + 11, 2}, Row{13 - 30, 0}}) {
        attitude.set(SectionDimController::HeadAttitude{radians(row.yawDegrees), radians(-5)});
        desk.rt.runUntilIdle();
        EXPECT_EQ(controller->litSection(kWide), (Section{row.column, 0})) << row.yawDegrees;
    }
    // A yaw a full turn away wraps around to the same place.
    attitude.set(SectionDimController::HeadAttitude{radians(13 + 4 + 360), radians(-5)});
    desk.rt.runUntilIdle();
    // 377 degrees wraps to 17, which is 15/22 in the row above, the right third.
    EXPECT_EQ(controller->litSection(kWide), (Section{2, 0}));
}

// The head input as the application wires it: the head motion tracker on a scripted head, the gaze
// classifier on the tracker, and the controller on both.
TEST(SectionDimHeadInput, ATrackedHeadSweepingLeftToRightMovesTheLitSectionAcross) {
    OverlayDesk desk;
    desk.addDisplay(kWide, kWideBounds, 1195, 336);
    desk.settings.setSectionDriver(SectionDriver::gaze, kWide);
    desk.settings.setSectionLayout(SectionLayout::thirds, kWide);
    desk.settings.setHeadPoseCalibrations({{kWide, {0, 0, 0}}});
    platform::sim::SimHeadMotion head{desk.rt.mainStrand()};
    auto tracker = attention::HeadMotionTracker::create(desk.rt, head);
    auto classifier = std::make_shared<attention::GazeDisplayClassifier>(desk.rt, *tracker, desk.settings);
    classifier->start();
    auto controller = SectionDimController::create(
        desk.rt.mainStrand(),
        {desk.pointerPositions, desk.pointerDisplay, desk.displayList, desk.preset, desk.dimStates, desk.mediaActive,
         attention::sectionGazeInputs(*tracker, *classifier), *desk.displays, desk.surfaces, desk.settings,
         desk.notifications});
    controller->start();
    desk.rt.runUntilIdle();
    EXPECT_FALSE(controller->isEngaged(kWide)) << "no head samples yet";

    // From 10 degrees left of the calibrated yaw to 10 degrees right over 2 s, within the classifier's
    // threshold all along, so the wide display stays the one looked at.
    head.hold({radians(-10), 0, 0}, 500ms);
    head.sweep({radians(10), 0, 0}, 2s);
    head.hold({radians(10), 0, 0}, 500ms);
    tracker->startTracking();
    // A column is recorded only when it differs from the last one, so the expected list shows the
    // lit section went left, middle, then right, in that order, without stepping back.
    std::vector<int> columns;
    // Thirty ticks of 100 ms cover the 3 s script: 0.5 s held, 2 s of sweep, then 0.5 s held.
    for (int tick = 0; tick < 30; ++tick) {
        desk.rt.advance(100ms);
        desk.rt.runUntilIdle();
        const auto lit = controller->litSection(kWide);
        if (lit && (columns.empty() || columns.back() != lit->column)) columns.push_back(lit->column);
    }
    EXPECT_EQ(columns, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(classifier->gazedDisplayID().get(), kWide);
    tracker->stopTracking();
}

TEST_F(SectionDimControllerTest, PitchPicksTheRowAndSpansBelowTwoDegreesCountAsTwo) {
    desk.settings.setSectionDriver(SectionDriver::gaze, kWide);
    desk.settings.setSectionLayout(SectionLayout::quadrants, kWide);
    desk.settings.setHeadPoseCalibrations({{kWide, {0, 0, 0}}});
    gazed.set(kWide);
    start();
    // With no calibration offset, 11 degrees of yaw is the right edge of the 22-degree span, so
    // column 1 of quadrants. Positive pitch gives the upper row 0 and negative pitch the lower row
    // 1.
    attitude.set(SectionDimController::HeadAttitude{radians(11), radians(11)});
    desk.rt.runUntilIdle();
    EXPECT_EQ(controller->litSection(kWide), (Section{1, 0}));
    attitude.set(SectionDimController::HeadAttitude{radians(-11), radians(-11)});
    desk.rt.runUntilIdle();
    EXPECT_EQ(controller->litSection(kWide), (Section{0, 1}));

    desk.set(keys::sectionGazeSpanDegrees, 1.0);
    // In thirds, a yaw of 0.2 degrees over a span of 2 gives 0.6 (the middle third); over a span of 1 it
    // would give 0.7 (the right third). Level pitch is the middle: the lower row of one-row layouts is 0.
    desk.settings.setSectionLayout(SectionLayout::thirds, kWide);
    attitude.set(SectionDimController::HeadAttitude{radians(0.2), 0});
    desk.rt.runUntilIdle();
    EXPECT_EQ(controller->litSection(kWide), (Section{1, 0}));
}

TEST_F(SectionDimControllerTest, CursorOrGazeUsesThePointerOnTheDisplayAndTheFaceOtherwise) {
    desk.settings.setSectionDriver(SectionDriver::cursorOrGaze, kWide);
    desk.settings.setSectionLayout(SectionLayout::thirds, kWide);
    desk.settings.setHeadPoseCalibrations({{kWide, {0, 0, 0}}});
    start();
    attitude.set(SectionDimController::HeadAttitude{radians(9), 0});  // faces the right third
    // The gaze is on the office display while the pointer is on the wide one; pointTo drains both
    // changes together.
    gazed.set(kOffice);
    pointTo(kWide, {100, 100});
    EXPECT_EQ(controller->litSection(kWide), (Section{0, 0})) << "the pointer's section wins";

    pointTo(kOffice, {5200, 100});
    EXPECT_FALSE(controller->isEngaged(kWide)) << "pointer elsewhere, looking elsewhere";
    gazed.set(kWide);
    desk.rt.runUntilIdle();
    // 9 degrees over the 22-degree span gives (9 + 11) / 22 = 0.91, the right third.
    EXPECT_EQ(controller->litSection(kWide), (Section{2, 0})) << "the faced section";
}

TEST_F(SectionDimControllerTest, HeadSamplesCostNothingWithoutAGazeDriver) {
    start();
    pointTo(kWide, {100, 100});
    auto w = surfaceOf(kWide);
    ASSERT_TRUE(w);
    // Every event the surface records counts, so any mask, fade or tint caused by the ten
    // attitudes below would show up.
    const auto events = w->events().size();
    desk.settings.setHeadPoseCalibrations({{kWide, {0, 0, 0}}});
    for (int i = 0; i < 10; ++i) attitude.set(SectionDimController::HeadAttitude{radians(i), 0});
    desk.rt.runUntilIdle();
    EXPECT_EQ(w->events().size(), events);
}

TEST_F(SectionDimControllerTest, WholeDisplayDimmingAndMediaTakeTheSectionTintAway) {
    start();
    pointTo(kWide, {100, 100});
    ASSERT_TRUE(controller->isEngaged(kWide));
    // Dimming the whole display takes the section overlay away and undimming brings it back; media
    // on the display does the same.
    desk.setDimmed(kWide, true);
    desk.rt.runUntilIdle();
    EXPECT_FALSE(controller->isEngaged(kWide));
    desk.setDimmed(kWide, false);
    desk.rt.runUntilIdle();
    EXPECT_TRUE(controller->isEngaged(kWide));
    // mediaActive takes the set of displays that are playing media.
    desk.mediaActive.set({kWide});
    desk.rt.runUntilIdle();
    EXPECT_FALSE(controller->isEngaged(kWide));
}

TEST_F(SectionDimControllerTest, ARemovedDisplayLosesItsOverlayAtOnceAndReturnsWithANewOne) {
    start();
    pointTo(kWide, {100, 100});
    auto w = surfaceOf(kWide);
    ASSERT_TRUE(w);
    // Removing the display destroys the overlay at once, so its only fade stays the first fade-in.
    desk.removeDisplay(kWide);
    desk.rt.runUntilIdle();
    EXPECT_FALSE(controller->overlay(kWide));
    EXPECT_TRUE(w->destroyed());
    EXPECT_EQ(w->fades().size(), 1u) << "no fade";

    // Re-adding the same ID builds a new overlay, so the old record must differ from the new one.
    desk.addDisplay(kWide, kWideBounds, 1195, 336);
    pointTo(kWide, {100, 100});
    EXPECT_TRUE(controller->isEngaged(kWide));
    EXPECT_NE(surfaceOf(kWide), w);
}

}  // namespace
}  // namespace halvane::display
