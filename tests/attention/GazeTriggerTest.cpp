/*
 * Tests GazeTrigger, which on a hot-key press, or after the gaze has rested on another display for
 * a dwell time, activates a window on the display the user is facing and moves the pointer to that
 * window's centre. The fixture wires the rig's gaze classifier, a CursorTracker, a
 * GazeZoneClassifier, a window enumerator and activator, FakeHotkeys and the settings into one
 * trigger, all running on the rig's simulated runtime. Settings are applied when
 * kRichPoseConfigChanged is posted and the runtime drained, which configChanged does.
 * rig.face(yaw) turns the head: yaw 0 faces display 1 and 0.5 faces display 2.
 */
#include "attention/GazeTrigger.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "attention/RichPoseNotification.hpp"
#include "attention/support/HeadPoseRig.hpp"

namespace halvane::attention {
namespace {

using namespace std::chrono_literals;
using platform::Point;
using platform::Rect;
using platform::sim::SimWindowServer;
using settings::HotkeyAction;
using settings::KeyCombo;
using testing::HeadPoseRig;

// The hot keys as the trigger sees them: what is bound, and a key press that runs the bound handler on
// the main strand.
class FakeHotkeys final : public HotkeyBinder {
public:
    // Key presses are delivered through the given strand so that, like real hot keys, handlers run
    // only when the runtime is drained.
    explicit FakeHotkeys(rt::Strand& main) : main_(main) {}

    // A binding with no combination only clears the old one, so bound() then reports nothing for
    // that action; every call is counted either way.
    void setBinding(HotkeyAction action, const std::optional<KeyCombo>& combo, Handler handler) override {
        bindings_.erase(action);
        if (combo) bindings_[action] = {*combo, std::move(handler)};
        ++calls_;
    }
    void unregister(HotkeyAction action) override {
        bindings_.erase(action);
        ++calls_;
    }

    std::optional<KeyCombo> bound(HotkeyAction action) const {
        auto it = bindings_.find(action);
        return it == bindings_.end() ? std::nullopt : std::optional(it->second.first);
    }
    // Pressing an unbound action does nothing; a bound one posts its handler to the main strand
    // without running it.
    void press(HotkeyAction action) {
        auto it = bindings_.find(action);
        if (it == bindings_.end()) return;
        main_.post(it->second.second);
    }
    int calls() const { return calls_; }

private:
    rt::Strand& main_;
    std::map<HotkeyAction, std::pair<KeyCombo, Handler>> bindings_;
    int calls_ = 0;
};

constexpr platform::ProcessID kLeftApp = 100;
constexpr platform::ProcessID kRightFrontApp = 200;
constexpr platform::ProcessID kRightCornerApp = 201;
const KeyCombo kCombo{40, 0x100 | 0x200};

// Display 1 {0, 0, 1920 x 1080} calibrated at yaw 0, display 2 {1920, 0, 2560 x 1440} at yaw 0.5. One
// window on display 1; on display 2 a front window at its top left and one in its bottom right corner.
// The pointer rests on display 1. Summoning is on, in hot-key mode with a stored combination.
class GazeTriggerTest : public ::testing::Test {
protected:
    GazeTriggerTest() {
        rig.desk.addTwoDisplays();
        rig.desk.displays.setPointerLocation({100, 100});
        // The front window is listed before the corner window, and the tests below expect it as
        // display 2's frontmost window when no zone picks another.
        rig.desk.windows.setWindows({SimWindowServer::window(20, kRightFrontApp, {2000, 100, 800, 600}),
                                     SimWindowServer::window(21, kRightCornerApp, {3500, 800, 600, 400}),
                                     SimWindowServer::window(10, kLeftApp, {100, 100, 800, 600})});
        for (platform::ProcessID pid : {kLeftApp, kRightFrontApp, kRightCornerApp}) {
            rig.desk.windows.addApplication({pid, "app." + std::to_string(pid), "App"});
        }
        // Display calibrations at yaw 0 and 0.5 give the two yaws that rig.face uses to look at
        // each display.
        rig.calibrate({{1, {0.0, 0.0, 0.0}}, {2, {0.5, 0.0, 0.0}}});
        rig.set("richPoseEnabled", true);
        rig.set("gazeSummonEnabled", true);
        rig.settings.setHotkey(kCombo, HotkeyAction::gazeSummon);
        cursor->startTracking();
        zones->start();
        // The zone classifier is handed to the trigger before start, so zone targeting can be used
        // from the first summon.
        trigger->setZoneClassifier(zones);
        trigger->start();
        rig.rt().runUntilIdle();
    }

    // Posting the notification and draining the runtime lets the trigger reread its settings and
    // rebind or unbind the hot key.
    void configChanged() {
        rig.notifications.post(kRichPoseConfigChanged);
        rig.rt().runUntilIdle();
    }
    void useDwell() {
        rig.set("summonTriggerMode", std::string("dwell"));
        configChanged();
    }
    void press() {
        hotkeys.press(HotkeyAction::gazeSummon);
        rig.rt().runUntilIdle();
    }
    std::vector<platform::ProcessID> activations() const { return rig.desk.windows.activations(); }
    Point pointer() const { return rig.desk.displays.pointerLocation(); }

    HeadPoseRig rig;
    FakeHotkeys hotkeys{rig.rt().mainStrand()};
    std::shared_ptr<CursorTracker> cursor =
        std::make_shared<CursorTracker>(rig.rt(), rig.desk.displays, rig.desk.input);
    WindowEnumerator enumerator{rig.desk.windows, rig.desk.displays, testing::kOwnPID};
    WindowActivator activator{rig.desk.windows, rig.desk.accessibility};
    std::shared_ptr<GazeZoneClassifier> zones = std::make_shared<GazeZoneClassifier>(
        rig.rt(), *rig.tracker, *rig.classifier, rig.desk.displays, rig.settings, rig.notifications);
    std::shared_ptr<GazeTrigger> trigger = std::make_shared<GazeTrigger>(
        rig.rt(),
        GazeTrigger::Services{*rig.classifier, *cursor, enumerator, activator, rig.desk.displays, hotkeys,
                              rig.settings},
        rig.notifications);
};

// Rows run in order on one trigger, so each row also tests the change from the previous row's
// state.
TEST_F(GazeTriggerTest, ConfigurationMatrix) {
    const struct {
        const char* name;
        bool rich;
        bool summon;
        std::optional<std::string> mode;
        bool comboStored;
        bool hotkeyBound;
        bool dwell;
    } rows[] = {
        {"both off", false, false, std::nullopt, true, false, false},
        {"rich pose only", true, false, std::nullopt, true, false, false},
        {"summoning only", false, true, std::nullopt, true, false, false},
        {"mode absent", true, true, std::nullopt, true, true, false},
        {"hotkey", true, true, "hotkey", true, true, false},
        {"dwell", true, true, "dwell", true, false, true},
        {"misspelt reads as hotkey", true, true, "Dwell", true, true, false},
        {"unknown reads as hotkey", true, true, "gaze", true, true, false},
        {"dwell again", true, true, "dwell", true, false, true},
        {"hotkey without a combination", true, true, "hotkey", false, false, false},
        {"a combination stored later", true, true, "hotkey", true, true, false},
        {"switched off", true, false, "hotkey", true, false, false},
    };
    for (const auto& row : rows) {
        rig.set("richPoseEnabled", row.rich);
        rig.set("gazeSummonEnabled", row.summon);
        if (row.mode) {
            rig.set("summonTriggerMode", *row.mode);
        } else {
            // Removing the mode key tests the default, which behaves like "hotkey".
            rig.defaults->remove("summonTriggerMode");
        }
        rig.settings.setHotkey(row.comboStored ? std::optional(kCombo) : std::nullopt, HotkeyAction::gazeSummon);
        configChanged();
        EXPECT_EQ(hotkeys.bound(HotkeyAction::gazeSummon).has_value(), row.hotkeyBound) << row.name;
        EXPECT_EQ(trigger->isHotkeyRegistered(), row.hotkeyBound) << row.name;
        // A hot key is bound only when rich pose and summoning are on, the mode is anything but
        // exactly "dwell", and a combination is stored; dwell is watched only for the exact string
        // "dwell".
        EXPECT_EQ(trigger->isWatchingDwell(), row.dwell) << row.name;
    }
}

TEST_F(GazeTriggerTest, TheHotKeySummonsOnTheGazedDisplay) {
    rig.face(0.5);
    press();
    EXPECT_EQ(activations(), (std::vector<platform::ProcessID>{kRightFrontApp}));
    // The front window is {2000, 100, 800, 600}, so its centre is (2000 + 400, 100 + 300) = (2400,
    // 400).
    EXPECT_EQ(pointer(), (Point{2400, 400})) << "the pointer moves to the window's centre";
}

TEST_F(GazeTriggerTest, TheHotKeyWithoutGazeUsesThePointersDisplay) {
    // With no head attitude there is no gazed display, so the pointer's display 1 is used and its
    // only window belongs to kLeftApp.
    press();  // no head attitude at all
    EXPECT_EQ(activations(), (std::vector<platform::ProcessID>{kLeftApp}));
}

TEST_F(GazeTriggerTest, WithoutGazeOrPointerDisplayNothingHappens) {
    // (500, 1300) lies below display 1's 1080 and left of display 2's 1920, so neither gaze nor
    // pointer names a display.
    rig.desk.movePointer({500, 1300});  // below display 1, left of display 2's lower part: no display
    press();
    EXPECT_TRUE(activations().empty());
}

TEST_F(GazeTriggerTest, DwellSummonsOnceAfterTheDwell) {
    useDwell();
    const rt::TimePoint t0 = rig.rt().now();
    rig.face(0.5);
    EXPECT_TRUE(trigger->hasPendingDwell());
    // With no dwell setting stored, 600 ms is the default: one nanosecond earlier nothing has
    // happened, and at exactly 600 ms the summon fires.
    rig.rt().advanceTo(t0 + 600ms - 1ns);
    EXPECT_TRUE(activations().empty());
    rig.rt().advanceTo(t0 + 600ms);
    EXPECT_EQ(activations(), (std::vector<platform::ProcessID>{kRightFrontApp}));
    rig.face(0.5);
    // Facing the same display again is no gaze change, so no second dwell is started.
    rig.rt().advance(5s);  // looking longer does not repeat it
    EXPECT_EQ(activations().size(), 1u);
}

TEST_F(GazeTriggerTest, AGazeChangeCancelsThePendingSummon) {
    useDwell();
    rig.face(0.5);
    rig.rt().advance(300ms);
    // Yaw 2.0 matches no calibrated display, so the gaze change drops the pending dwell.
    rig.face(2.0);  // looking at nothing
    EXPECT_FALSE(trigger->hasPendingDwell());
    rig.rt().advance(1s);
    EXPECT_TRUE(activations().empty());
}

TEST_F(GazeTriggerTest, MovingThePointerThereMeanwhileDoesNotCancel) {
    useDwell();
    const rt::TimePoint t0 = rig.rt().now();
    rig.face(0.5);
    rig.rt().advance(300ms);
    // Moving the pointer onto display 2 while the dwell is pending does not cancel it; the summon
    // still fires at 600 ms.
    rig.desk.movePointer({3000, 500});
    rig.rt().advanceTo(t0 + 600ms);
    EXPECT_EQ(activations(), (std::vector<platform::ProcessID>{kRightFrontApp}));
}

TEST_F(GazeTriggerTest, ThePointerAlreadyOnTheGazedDisplaySchedulesNothing) {
    useDwell();
    // With the pointer already on display 2, facing it needs no summon, so no dwell is scheduled.
    rig.desk.movePointer({3000, 500});
    rig.face(0.5);
    EXPECT_FALSE(trigger->hasPendingDwell());
    rig.rt().advance(1s);
    EXPECT_TRUE(activations().empty());
}

TEST_F(GazeTriggerTest, DwellDurationsFromSettings) {
    // An integer is used as milliseconds, a NaN falls back to the 600 ms default and a negative
    // value becomes a zero dwell.
    const struct {
        rt::Value stored;
        rt::Duration dwell;
    } rows[] = {
        {rt::Value(std::int64_t{250}), 250ms},
        {rt::Value(std::numeric_limits<double>::quiet_NaN()), 600ms},  // the default
        {rt::Value(std::int64_t{-40}), 0ms},
    };
    useDwell();
    for (const auto& row : rows) {
        rig.set("summonDwellMs", row.stored);
        rig.face(0.0);  // back to display 1, where the pointer is
        const std::size_t before = activations().size();
        const rt::TimePoint t0 = rig.rt().now();
        rig.face(0.5);
        // With a zero dwell there is no earlier instant to check, so only the firing itself is
        // tested.
        if (row.dwell > 0ns) {
            rig.rt().advanceTo(t0 + row.dwell - 1ns);
            EXPECT_EQ(activations().size(), before);
        }
        rig.rt().advanceTo(t0 + row.dwell);
        EXPECT_EQ(activations().size(), before + 1);
        rig.desk.movePointer({100, 100});
    }
}

TEST_F(GazeTriggerTest, AHugeDwellDoesNotOverflowTheClock) {
    // 1e300 ms cannot be added to the clock as is; the dwell must still be pending and must not
    // fire within an hour.
    rig.set("summonDwellMs", 1e300);
    useDwell();
    rig.face(0.5);
    EXPECT_TRUE(trigger->hasPendingDwell());
    rig.rt().advance(1h);
    EXPECT_TRUE(activations().empty());
}

TEST_F(GazeTriggerTest, TurnedOffWhilePendingSummonsNothing) {
    useDwell();
    rig.face(0.5);
    // The setting changes without the notification, yet nothing is summoned when the dwell ends.
    rig.set("gazeSummonEnabled", false);  // not announced yet
    rig.rt().advance(1s);
    EXPECT_TRUE(activations().empty());
}

TEST_F(GazeTriggerTest, ZoneTargetingPicksTheWindowUnderTheZoneElseTheFrontmost) {
    rig.set("zoneTargetingEnabled", true);
    // Display 2's bottom right quarter {3840, 1080, 640 x 360} overlaps only the corner window.
    rig.settings.setZones({{platform::Uuid::random(), "corner", 0.0, 0.0, 0.75, 0.75, 0.25, 0.25}}, 2);
    configChanged();
    rig.face(0.5);
    ASSERT_EQ(zones->gazedZoneRect().get(), std::optional(Rect{3840, 1080, 640, 360}));
    press();
    EXPECT_EQ(activations(), (std::vector<platform::ProcessID>{kRightCornerApp}));

    // The bottom left quarter {1920, 1080, 640 x 360} overlaps no window: the frontmost one is used.
    rig.settings.setZones({{platform::Uuid::random(), "empty", 0.0, 0.0, 0.0, 0.75, 0.25, 0.25}}, 2);
    configChanged();
    rig.face(0.5);
    press();
    // The empty zone spans x 1920..2560 and y 1080..1440, which neither window on display 2
    // reaches, so the frontmost window is activated after the corner one.
    EXPECT_EQ(activations(), (std::vector<platform::ProcessID>{kRightCornerApp, kRightFrontApp}));
}

TEST_F(GazeTriggerTest, WithWarpOffThePointerStays) {
    rig.set("summonWarpCursor", false);
    rig.face(0.5);
    press();
    EXPECT_EQ(activations(), (std::vector<platform::ProcessID>{kRightFrontApp}));
    EXPECT_EQ(pointer(), (Point{100, 100}));
    // With summonWarpCursor off the window is still activated, but the pointer stays at (100, 100)
    // and no warp is requested.
    EXPECT_TRUE(rig.desk.displays.warps().empty());
}

TEST_F(GazeTriggerTest, ADisplayWithoutWindowsSummonsNothing) {
    // An empty window list leaves nothing to activate, so neither an activation nor a pointer move
    // happens.
    rig.desk.windows.setWindows({});
    rig.face(0.5);
    press();
    EXPECT_TRUE(activations().empty());
    EXPECT_EQ(pointer(), (Point{100, 100}));
}

}  // namespace
}  // namespace halvane::attention
