/*
 * Exercises the dimming-sections actions over an in-memory defaults store, recording each callback
 * as text in the order it ran. Each record also captures what the store held at that moment, which
 * shows whether a value was written before the callback that reports it. The attention handler is
 * checked over every mix of switch value, running tracker and gaze. The spread is checked to post
 * once per finished interaction, to map stored values onto clamped slider positions, and to load
 * without writing.
 */
#include "ui/models/DimmingSectionsModel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/RowName.hpp"

namespace halvane::ui {
namespace {

// Supplies the actions' services. trackerActive and gaze are read each time the handler asks, so a
// test can set them after construction. The lambdas capture this, so the Fixture has to stay where
// it was built.
struct Fixture {
    std::unique_ptr<rt::DefaultsStore> defaults = rt::DefaultsStore::inMemory();
    std::vector<std::string> calls;
    bool trackerActive = false;
    bool gaze = false;
    DimmingSectionsActions actions{{defaults.get(),
                                    [this] { calls.push_back("posted spread=" + spreadText() + " focus=" + focusText()); },
                                    [this] { return trackerActive; },
                                    [this] { calls.push_back("start"); },
                                    [this] { calls.push_back("stop"); },
                                    [this] { return gaze; },
                                    [this] {
                                        // The monitor record reads attentionDimEnabled as on, off
                                        // or none, so a row that expects "monitor stored=on" shows
                                        // the new value was stored before the monitor ran.
                                        calls.push_back(std::string("monitor stored=") +
                                                        (defaults->contains("attentionDimEnabled")
                                                             ? (defaults->boolValue("attentionDimEnabled") ? "on" : "off")
                                                             : "none"));
                                    }}};
    // spreadText and focusText report none for an absent key, which lets a test tell a key that
    // was never written from any stored value.
    std::string spreadText() const {
        return defaults->contains("focusDimSpread") ? rt::DefaultsStore::formatDouble(defaults->doubleValue("focusDimSpread"))
                                                    : "none";
    }
    std::string focusText() const {
        return defaults->contains("focusDimEnabled") ? (defaults->boolValue("focusDimEnabled") ? "on" : "off") : "none";
    }
};

// ---- The attention handler by value × tracker active × gaze ------------------------------------------------

struct AttentionRow {
    const char* name;
    bool on;
    bool trackerActive;
    bool gaze;
    std::vector<std::string> calls;
};
class AttentionHandler : public ::testing::TestWithParam<AttentionRow> {};
// Per the rows, turning on starts the tracker only when it is not already running. Turning off
// stops it only when gaze is off, even if the tracker looks idle. The monitor always runs last and
// sees the stored value.
TEST_P(AttentionHandler, StoresThenTrackerThenMonitor) {
    Fixture f;
    f.trackerActive = GetParam().trackerActive;
    f.gaze = GetParam().gaze;
    f.actions.attentionDimChanged(GetParam().on);
    EXPECT_EQ(f.calls, GetParam().calls);
    EXPECT_EQ(f.defaults->boolValue("attentionDimEnabled"), GetParam().on);
}
INSTANTIATE_TEST_SUITE_P(
    Rows, AttentionHandler,
    ::testing::Values(AttentionRow{"onIdleTrackerStarts", true, false, false, {"start", "monitor stored=on"}},
                      AttentionRow{"onIdleTrackerGazeStarts", true, false, true, {"start", "monitor stored=on"}},
                      AttentionRow{"onRunningTrackerLeftAlone", true, true, false, {"monitor stored=on"}},
                      AttentionRow{"onRunningTrackerGaze", true, true, true, {"monitor stored=on"}},
                      AttentionRow{"offNoGazeStops", false, true, false, {"stop", "monitor stored=off"}},
                      AttentionRow{"offNoGazeIdleStillStops", false, false, false, {"stop", "monitor stored=off"}},
                      AttentionRow{"offGazeKeepsTracker", false, true, true, {"monitor stored=off"}},
                      AttentionRow{"offGazeIdle", false, false, true, {"monitor stored=off"}}),
    testing::rowName);

// The post already shows focus=on, so the value was stored before posting; spread=none because
// nothing touched it.
TEST(FocusHandler, StoresThenPosts) {
    Fixture f;
    f.actions.focusDimChanged(true);
    EXPECT_EQ(f.calls, (std::vector<std::string>{"posted spread=none focus=on"}));
}

// ---- The spread: once per ended interaction -----------------------------------------------------------------

TEST(Spread, DragStoresOnceAtItsEnd) {
    // Moves during a drag neither store nor post; only the end does, with the last value. Position
    // 20 gives 20 × 0.02 = 0.4, the step seen in the next test.
    Fixture f;
    f.actions.spreadDragStarted();
    for (int p = 10; p <= 20; ++p) f.actions.spreadMoved(spreadForPosition(p));
    EXPECT_TRUE(f.calls.empty());
    EXPECT_FALSE(f.defaults->contains("focusDimSpread"));
    f.actions.spreadDragEnded();
    EXPECT_EQ(f.calls, (std::vector<std::string>{"posted spread=0.4 focus=none"}));
}

// Without a drag start, each move counts as a whole interaction and posts at once: position 11
// gives 0.22 and position 12 gives 0.24.
TEST(Spread, EachKeyOrWheelStepIsAnInteraction) {
    Fixture f;
    f.actions.spreadMoved(spreadForPosition(11));
    f.actions.spreadMoved(spreadForPosition(12));
    EXPECT_EQ(f.calls, (std::vector<std::string>{"posted spread=0.22 focus=none", "posted spread=0.24 focus=none"}));
}

// An end with no matching start has no value to store and tells no one.
TEST(Spread, AReleaseWithoutADragStoresNothing) {
    Fixture f;
    f.actions.spreadDragEnded();
    EXPECT_TRUE(f.calls.empty());
}

struct SpreadRow {
    const char* name;
    double stored;
    int position;
};
class SpreadPositions : public ::testing::TestWithParam<SpreadRow> {};
// Stored 0.2 lands on 0.2 / 0.02 = position 10. Values past 0.6 stop at 30, and negatives and NaN
// go to 0.
TEST_P(SpreadPositions, NearestStepClamped) { EXPECT_EQ(spreadSliderPosition(GetParam().stored), GetParam().position); }
INSTANTIATE_TEST_SUITE_P(Rows, SpreadPositions,
                         ::testing::Values(SpreadRow{"default", 0.2, 10}, SpreadRow{"zero", 0.0, 0},
                                           SpreadRow{"top", 0.6, 30}, SpreadRow{"aboveRange", 0.9, 30},
                                           SpreadRow{"negative", -0.3, 0}, SpreadRow{"nan", std::nan(""), 0}),
                         testing::rowName);

// setSpread keeps even an out-of-range 0.9 as the model's value, but neither stores nor posts it.
TEST(Spread, ReloadWritesNothing) {
    Fixture f;
    f.actions.setSpread(0.9);
    EXPECT_EQ(f.actions.spread(), 0.9);
    EXPECT_TRUE(f.calls.empty());
    EXPECT_FALSE(f.defaults->contains("focusDimSpread"));
}

}  // namespace
}  // namespace halvane::ui
