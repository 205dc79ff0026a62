// Focus dimming on the simulated desk and virtual time: the switches, follow and manual modes, the tint
// depth and its cap, the settle after a window switch, the hole following the window, media, and the
// poll that changes nothing when nothing changed.

#include <gtest/gtest.h>

#include "attention/OverlayDimmingInputs.hpp"
#include "attention/WindowEnumerator.hpp"
#include "display/FocusDimController.hpp"
#include "display/support/OverlayDesk.hpp"
#include "settings/SettingsKeys.hpp"

namespace halvane::display {
namespace {

using namespace std::chrono_literals;
using platform::Rect;
using testing::OverlayDesk;
using Event = platform::sim::SimOverlaySurface::Record::Event;
using Fade = platform::sim::SimOverlaySurface::Record::Fade;
namespace keys = settings::keys;

// The editor lies on display 1 (x 0 to 1920), the browser, starting at x 2000, on display 2 (x
// 1920 to 4480).
constexpr platform::WindowNumber kEditor = 11;
constexpr platform::WindowNumber kBrowser = 12;
const Rect kEditorFrame{100, 100, 800, 600};
const Rect kBrowserFrame{2000, 100, 1200, 900};

class FocusDimControllerTest : public ::testing::Test {
protected:
    // Two displays side by side with the editor in front of the browser; the first window in the
    // list is the frontmost one.
    FocusDimControllerTest() {
        desk.addDisplay(1, {0, 0, 1920, 1080});
        desk.addDisplay(2, {1920, 0, 2560, 1440});
        desk.setWindows({{kEditor, kEditorFrame}, {kBrowser, kBrowserFrame}});
    }

    // Setting both switches is not enough; the controller acts on them only once the
    // config-changed notification is posted.
    void turnOn() {
        desk.set(keys::richPoseEnabled, true);
        desk.set(keys::focusDimEnabled, true);
        desk.notifications.post(kRichPoseConfigChanged);
        desk.rt.runUntilIdle();
    }

    // runUntilIdle lets the start's first pass run before the test checks anything.
    void start() {
        controller->start();
        desk.rt.runUntilIdle();
    }

    std::shared_ptr<const platform::sim::SimOverlaySurface::Record> window() { return desk.onlySurface(); }

    OverlayDesk desk;
    attention::WindowEnumerator enumerator{desk.windows, *desk.displays, testing::kOwnPID};
    // The controller reads the frontmost app, display dim states, night flag, media activity,
    // front window, displays, overlay surfaces and settings, and listens for notifications.
    std::shared_ptr<FocusDimController> controller = FocusDimController::create(
        desk.rt.mainStrand(), {desk.frontmostBundleID, desk.dimStates, desk.isNight, desk.mediaActive,
                               attention::focusDimFrontWindow(enumerator), *desk.displays, desk.surfaces, desk.settings,
                               desk.notifications});
};

TEST_F(FocusDimControllerTest, NothingRunsUntilBothSwitchesAreOnAndTheChangeIsAnnounced) {
    desk.set(keys::richPoseEnabled, true);
    // Display 2 is dimmed and rich pose is on, yet focus dimming is off, so start neither polls
    // nor makes a surface.
    desk.setDimmed(2, true);
    start();
    EXPECT_FALSE(controller->isPolling());
    EXPECT_TRUE(desk.surfaces.records().empty());

    turnOn();
    EXPECT_TRUE(controller->isPolling());
    ASSERT_TRUE(window());
    EXPECT_TRUE(controller->isEngaged());

    // Off again: seen at the latest by the next poll, which then stops.
    desk.set(keys::focusDimEnabled, false);
    desk.rt.advance(500ms);
    EXPECT_FALSE(controller->isPolling());
    EXPECT_FALSE(controller->isEngaged());
    // Disengaging fades the window out to alpha 0 over 0.35 seconds.
    EXPECT_EQ(window()->fades().back(), (Fade{0.0, 0.35}));
}

TEST_F(FocusDimControllerTest, FollowModeEngagesBelowTheFrontmostWindowWhileAnotherDisplayIsDimmed) {
    start();
    turnOn();
    EXPECT_TRUE(desk.surfaces.records().empty()) << "no other display is dimmed";

    desk.setDimmed(1, true);  // the focused display's own state does not count
    desk.rt.runUntilIdle();
    EXPECT_FALSE(controller->isEngaged());

    // Display 2 is not the editor's, so its dimming engages follow mode under the editor, on
    // display 1's full frame.
    desk.setDimmed(2, true);
    desk.rt.runUntilIdle();
    auto w = window();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->style().level, platform::OverlaySurface::Level::normal);
    EXPECT_TRUE(w->visible());
    EXPECT_EQ(w->belowWindow(), kEditor);
    EXPECT_EQ(w->frame(), (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(w->fades(), (std::vector<Fade>{{1.0, 1.5}}));
    EXPECT_DOUBLE_EQ(w->tintOpacity(), 0.78) << "floor 5 gives 0.95, capped";
    auto mask = w->mask();
    ASSERT_TRUE(mask && mask->mask);
    // The mask raster for a 1920-wide display is 1000 wide, so the hole x is 100 × 1000 / 1920 ≈
    // 52.1.
    const double k = 1000.0 / 1920.0;
    EXPECT_NEAR(mask->mask->hole.x, 100 * k, 1e-9);
    EXPECT_NEAR(mask->mask->hole.width, 800 * k, 1e-9);
}

TEST_F(FocusDimControllerTest, TintDepthFollowsTheFloorsAndTheDayNightSwitch) {
    desk.setDimmed(2, true);
    struct Row {
        const char* what;
        std::function<void()> setUp;
        FocusDimController::Engagement expected;
    };
    // Rows run in order on one controller and each builds on the last; a floor maps to tint 1 −
    // floor / 100, so 30 gives 0.7, and day floors outside 0 to 100 are clamped, -20 giving 1.0
    // and 150 giving 0.0.
    const std::vector<Row> rows = {
        {"default floor 5", [] {}, {true, 0.95}},
        {"floor 30", [&] { desk.settings.writeDimFloor(30, desk.settings.stableKey(1)); }, {true, 0.7}},
        {"floor 100", [&] { desk.settings.writeDimFloor(100, desk.settings.stableKey(1)); }, {true, 0.0}},
        {"night, night floor absent",
         [&] {
             // With the day-night switch on, the per-display floor of 100 no longer counts, and
             // with no night floor the tint is 0.95, the same as the default floor 5.
             desk.set(keys::useDayNightFloor, true);
             desk.isNight.set(true);
         },
         {true, 0.95}},
        {"day floor -20",
         [&] {
             desk.isNight.set(false);
             desk.set(keys::dayDimFloor, -20);
         },
         {true, 1.0}},
        {"day floor 150", [&] { desk.set(keys::dayDimFloor, 150); }, {true, 0.0}},
        {"manual 0.6",
         [&] {
             // Manual mode takes the level directly and stays engaged with no other display
             // dimmed.
             desk.set(keys::focusDimFollowDisplaySettings, false);
             desk.set(keys::focusDimManualLevel, 0.6);
             desk.setDimmed(2, false);
         },
         {true, 0.6}},
        {"manual 0.9", [&] { desk.set(keys::focusDimManualLevel, 0.9); }, {true, 0.9}},
    };
    for (const Row& row : rows) {
        row.setUp();
        // engagement(1) asks for display 1, where the editor is.
        EXPECT_EQ(controller->engagement(1), row.expected) << row.what;
    }
}

TEST_F(FocusDimControllerTest, ShownTintIsCappedAndALevelAtOrBelowOneHundredthDoesNotEngage) {
    desk.set(keys::focusDimFollowDisplaySettings, false);
    struct Row {
        double level;
        std::optional<double> tint;
    };
    // The manual level is shown as is up to 0.78, so 0.9 shows 0.78, and 0.01 does not engage.
    for (Row row : {Row{0.6, 0.6}, Row{0.9, 0.78}, Row{0.01, std::nullopt}}) {
        // Each row builds its own desk and controller so the level is in place before start.
        OverlayDesk fresh;
        fresh.addDisplay(1, {0, 0, 1920, 1080});  // a single display: manual mode needs no dimmed one
        fresh.setWindows({{kEditor, kEditorFrame}});
        fresh.set(keys::richPoseEnabled, true);
        fresh.set(keys::focusDimEnabled, true);
        fresh.set(keys::focusDimFollowDisplaySettings, false);
        fresh.set(keys::focusDimManualLevel, row.level);
        attention::WindowEnumerator windows{fresh.windows, *fresh.displays, testing::kOwnPID};
        auto focus = FocusDimController::create(fresh.rt.mainStrand(),
                                                {fresh.frontmostBundleID, fresh.dimStates, fresh.isNight,
                                                 fresh.mediaActive, attention::focusDimFrontWindow(windows), *fresh.displays,
                                                 fresh.surfaces, fresh.settings, fresh.notifications});
        focus->start();
        fresh.rt.runUntilIdle();
        EXPECT_EQ(focus->isEngaged(), row.tint.has_value()) << row.level;
        if (row.tint) {
            EXPECT_DOUBLE_EQ(fresh.onlySurface()->tintOpacity(), *row.tint) << row.level;
        }
    }
}

TEST_F(FocusDimControllerTest, AWindowSwitchFadesOutAndReturnsAfterTheSettleDelayWhichAFurtherSwitchRestarts) {
    desk.setDimmed(1, true);  // either window's display sees the other one dimmed
    desk.setDimmed(2, true);
    start();
    turnOn();
    auto w = window();
    ASSERT_TRUE(w && w->visible());

    // Reordering the windows makes the browser frontmost: the tint fades out over 0.35 s and the
    // controller waits to settle instead of moving the hole.
    desk.setWindows({{kBrowser, kBrowserFrame}, {kEditor, kEditorFrame}});
    desk.frontmostBundleID.set("org.example.browser");
    desk.rt.runUntilIdle();
    EXPECT_FALSE(controller->isEngaged());
    EXPECT_TRUE(controller->isSettling());
    EXPECT_EQ(w->fades().back(), (Fade{0.0, 0.35}));
    desk.rt.advance(1s);
    EXPECT_FALSE(w->visible());
    EXPECT_FALSE(controller->isEngaged()) << "polls during the settle change nothing";

    // Back to the editor within the delay: the delay starts again.
    desk.setWindows({{kEditor, kEditorFrame}, {kBrowser, kBrowserFrame}});
    // The settle restarts when a poll sees the editor in front again; the controller is still off
    // 2.3 s after that reorder and engaged by 2.5 s, then fades in over 1.5 s below the editor.
    desk.rt.advance(500ms);  // the poll sees it
    desk.rt.advance(1800ms);
    EXPECT_FALSE(controller->isEngaged());
    desk.rt.advance(200ms);
    EXPECT_TRUE(controller->isEngaged());
    EXPECT_TRUE(w->visible());
    EXPECT_EQ(w->belowWindow(), kEditor);
    EXPECT_EQ(w->fades().back(), (Fade{1.0, 1.5}));
}

TEST_F(FocusDimControllerTest, AnotherDisplayDimmingShowsTheTintAtOnceAlsoAfterASwitchWhileNoneWasDimmed) {
    desk.setDimmed(2, true);
    start();
    turnOn();
    auto w = window();
    ASSERT_TRUE(w && controller->isEngaged());  // below the editor
    desk.setDimmed(2, false);
    desk.rt.runUntilIdle();
    ASSERT_FALSE(controller->isEngaged());

    // A window switch while nothing is dimmed: there is no tint to take away, so nothing to settle.
    desk.setWindows({{kBrowser, kBrowserFrame}, {kEditor, kEditorFrame}});
    desk.rt.advance(500ms);
    desk.setDimmed(1, true);  // the browser is on display 2
    desk.rt.runUntilIdle();
    EXPECT_TRUE(controller->isEngaged());
    EXPECT_FALSE(controller->isSettling());
    EXPECT_TRUE(w->visible());
    EXPECT_EQ(w->belowWindow(), kBrowser);
    EXPECT_EQ(w->fades().back(), (Fade{1.0, 1.5}));
}

TEST_F(FocusDimControllerTest, WithoutASettleDelayTheHoleJumpsToTheNewWindowWithoutFading) {
    // A settle delay of 0 moves the hole and the window straight to the new front window, onto
    // display 2's frame, with no fade.
    desk.set(keys::focusDimSettleDelay, 0.0);
    desk.setDimmed(1, true);  // the browser's display is display 2: display 1 dimmed keeps it engaged
    desk.setDimmed(2, true);
    start();
    turnOn();
    auto w = window();
    ASSERT_TRUE(w);
    const auto fades = w->fades().size();

    desk.setWindows({{kBrowser, kBrowserFrame}, {kEditor, kEditorFrame}});
    desk.rt.advance(500ms);
    EXPECT_TRUE(controller->isEngaged());
    EXPECT_EQ(w->fades().size(), fades) << "no fade out, no fade in";
    EXPECT_EQ(w->belowWindow(), kBrowser);
    EXPECT_EQ(w->frame(), (Rect{1920, 0, 2560, 1440}));
}

TEST_F(FocusDimControllerTest, TheHoleFollowsAMovedWindowAtTheNextPollAndNothingIsRedoneWhenNothingChanged) {
    desk.setDimmed(2, true);
    start();
    turnOn();
    auto w = window();
    ASSERT_TRUE(w);
    // Event counts before five idle seconds of polls, which must add neither a mask nor a tint
    // change.
    const auto masks = w->count(Event::setMask);
    const auto tints = w->count(Event::setTintOpacity);
    desk.rt.advance(5s);
    EXPECT_EQ(w->count(Event::setMask), masks);
    EXPECT_EQ(w->count(Event::setTintOpacity), tints);

    // Moving the editor to x 300 gives one new mask with hole x 300 × 1000 / 1920 = 156.25 and no
    // tint change.
    desk.setWindows({{kEditor, {300, 200, 800, 600}}, {kBrowser, kBrowserFrame}});
    desk.rt.advance(500ms);
    EXPECT_EQ(w->count(Event::setMask), masks + 1);
    EXPECT_NEAR(w->mask()->mask->hole.x, 300 * 1000.0 / 1920.0, 1e-9);
    EXPECT_EQ(w->count(Event::setTintOpacity), tints);

    // A softer edge and the blur switch rebuild the mask at the next poll; a new floor only the strength.
    const double sigmaBefore = w->mask()->mask->blurSigma;
    // Spread 0.5 widens the edge, so the rebuilt mask has a larger blur sigma.
    desk.set(keys::focusDimSpread, 0.5);
    desk.rt.advance(500ms);
    EXPECT_EQ(w->count(Event::setMask), masks + 2);
    EXPECT_GT(w->mask()->mask->blurSigma, sigmaBefore);
    // Turning blur on rebuilds the mask and sets blur-behind on the surface.
    desk.set(keys::focusDimBlurEnabled, true);
    desk.rt.advance(500ms);
    EXPECT_EQ(w->count(Event::setMask), masks + 3);
    EXPECT_TRUE(w->blurBehind());
    // Floor 40 changes only the tint strength, 1 − 40 / 100 = 0.6, leaving the mask count at three
    // more.
    desk.settings.writeDimFloor(40, desk.settings.stableKey(1));
    desk.rt.advance(500ms);
    EXPECT_EQ(w->count(Event::setMask), masks + 3);
    EXPECT_EQ(w->count(Event::setTintOpacity), tints + 1);
    EXPECT_NEAR(w->tintOpacity(), 0.6, 1e-9);
}

TEST_F(FocusDimControllerTest, MediaOnTheWindowsDisplayAndALostDisplayTakeTheTintAway) {
    desk.setDimmed(2, true);
    start();
    turnOn();
    auto w = window();
    ASSERT_TRUE(w && controller->isEngaged());

    // Media on display 1, the editor's display, takes the tint away within 2 seconds.
    desk.mediaActive.set({1});
    desk.rt.advance(2s);
    EXPECT_FALSE(controller->isEngaged());
    EXPECT_FALSE(w->visible());
    // Once media stops, the tint returns at once because the front window did not change.
    desk.mediaActive.set({});
    desk.rt.runUntilIdle();
    EXPECT_TRUE(controller->isEngaged()) << "the same window: no settle";

    // Losing the editor's display disengages the controller at the next poll.
    desk.displays->removeDisplay(1);
    desk.rt.advance(500ms);
    EXPECT_FALSE(controller->isEngaged());
}

}  // namespace
}  // namespace halvane::display
