/*
 * Tests CardOptionsActions, which takes a display card's option changes (anchor, dim floor,
 * idle-timeout override, forced software dimming, brightness-key following) and writes them to the
 * settings store or passes them to callbacks. Changes for a display that is no longer listed are
 * dropped. The fixture connects the actions to an in-memory defaults store, a DimFloorCoalescer
 * whose chain only records, and callbacks that append to `calls`. Each test can then check both
 * the stored keys and the order of notices. Floor changes run on the runtime's main strand, so
 * those tests post the work and advance virtual time.
 */
#include "ui/models/CardOptionsActions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/DefaultsStore.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "support/RowName.hpp"
#include "ui/models/DimFloorCoalescer.hpp"
#include "ui/models/OptionsPanelModel.hpp"

namespace halvane::ui {
namespace {

// Display 4 is why the stored key in these tests is named "idleTimeoutOverride_4".
constexpr settings::DisplayID kId = 4;

// Stands in for the coalescer's chain: it records "floor <id>=<value>" (e.g. "floor 4=25") and
// finishes at once, without waiting.
rt::Task<void> recordFloor(std::vector<std::string>* calls, display::DisplayID d, int floor) {
    calls->push_back("floor " + std::to_string(d) + "=" + std::to_string(floor));
    co_return;
}

struct Fixture {
    rt::VirtualRuntime rt;
    std::unique_ptr<rt::DefaultsStore> defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore store{*defaults};
    std::vector<std::string> calls;
    // One flag answers for every display, in both the coalescer and the actions, so setting it
    // false makes kId gone for both.
    bool listed = true;
    DimFloorCoalescer floors{rt.mainStrand(), [this](display::DisplayID d, int f) { return recordFloor(&calls, d, f); },
                             [this](display::DisplayID) { return listed; }};
    // The forced-dimming callback reads the store at call time, so its "stored=" part shows
    // whether the write happened before the notice.
    CardOptionsActions actions{{&store, [this](settings::DisplayID) { return listed; },
                                [this](settings::DisplayID d, bool on) {
                                    calls.push_back("anchor " + std::to_string(d) + (on ? "=on" : "=off"));
                                },
                                &floors,
                                [this] { calls.push_back("changed override=" + overrideText()); },
                                [this](settings::DisplayID d, bool on) {
                                    calls.push_back("forced " + std::to_string(d) + (on ? "=on" : "=off") +
                                                    " stored=" + (store.forceSoftwareDimming(d) ? "on" : "off"));
                                }}};
    Fixture() { store.allowMissingDisplayServerForTesting(); }
    // Yields "none" when no override key exists, and the formatted number otherwise (an override
    // of 8 reads "8").
    std::string overrideText() const {
        const auto o = store.idleTimeoutOverride(kId);
        return o ? rt::DefaultsStore::formatDouble(*o) : "none";
    }
    // Posts the work to the main strand and advances the virtual clock by one second, so the
    // posted call and any floor chain it starts finish before the test checks.
    void run(const std::function<void()>& f) {
        rt.mainStrand().post(f);
        rt.advance(std::chrono::seconds(1));
    }
};

// The use-preset-default checkbox, round trip: untick stores the preset default, tick removes the key; the
// change notice follows each write.
TEST(CardOptionsActions, OverrideCheckboxRoundTrip) {
    Fixture f;
    const double presetDefault = 8;
    // Unticking with a preset default of 8 yields 8, which is stored under
    // "idleTimeoutOverride_4". Ticking yields no value, and the key is removed.
    f.actions.timeoutOverrideChanged(kId, overrideForUseDefault(false, presetDefault));
    EXPECT_EQ(f.defaults->object("idleTimeoutOverride_4"), rt::Value(8.0));
    EXPECT_EQ(timeoutRow(8, 8, f.store.idleTimeoutOverride(kId)).sliderPosition, 8);
    f.actions.timeoutOverrideChanged(kId, overrideForUseDefault(true, presetDefault));
    EXPECT_FALSE(f.defaults->contains("idleTimeoutOverride_4"));
    EXPECT_EQ(f.calls, (std::vector<std::string>{"changed override=8", "changed override=none"}));
}

// A user's move writes within the slider's range.
TEST(CardOptionsActions, OverrideMoveWritesWithinRange) {
    Fixture f;
    // Starts from a stored 900. The move to 901 is stored as 300, the upper end of the slider's
    // range.
    f.defaults->set("idleTimeoutOverride_4", 900.0);
    f.actions.timeoutOverrideChanged(kId, 901.0);
    EXPECT_EQ(f.defaults->object("idleTimeoutOverride_4"), rt::Value(300.0));
}

TEST(CardOptionsActions, ForceSoftwareStoresThenTellsTheCoordinator) {
    Fixture f;
    // The callback sees "stored=on", so the store is written before the coordinator is told.
    f.actions.forceSoftwareChanged(kId, true);
    EXPECT_EQ(f.calls, (std::vector<std::string>{"forced 4=on stored=on"}));
}

TEST(CardOptionsActions, FloorGoesThroughTheCoalescerRoundedAndClamped) {
    Fixture f;
    // Each run lets the chain finish before the next change, so both values land. 140 is clamped
    // to 100, and 24.5 is rounded to 25.
    f.run([&] { f.actions.dimFloorChanged(kId, 140); });
    f.run([&] { f.actions.dimFloorChanged(kId, 24.5); });
    EXPECT_EQ(f.calls, (std::vector<std::string>{"floor 4=100", "floor 4=25"}));
}

TEST(CardOptionsActions, BrightnessKeysFollowIsStored) {
    Fixture f;
    // A display with nothing stored follows the brightness keys by default.
    EXPECT_TRUE(f.store.brightnessKeysFollow(kId));
    f.actions.brightnessKeysFollowChanged(kId, false);
    EXPECT_FALSE(f.store.brightnessKeysFollow(kId));
}

// Every action for a display that left the list is dropped: nothing stored, no call naming it.
struct GoneRow {
    const char* name;
    std::function<void(CardOptionsActions&)> act;
};
class ActionsForAGoneDisplay : public ::testing::TestWithParam<GoneRow> {};
TEST_P(ActionsForAGoneDisplay, AreDropped) {
    Fixture f;
    // The whole defaults snapshot is compared before and after, so a write under any key would
    // fail the test. The display is unlisted before the action runs.
    const auto before = f.defaults->snapshot();
    f.listed = false;
    f.run([&] { GetParam().act(f.actions); });
    EXPECT_EQ(f.defaults->snapshot(), before);
    EXPECT_TRUE(f.calls.empty());
}
// One row per action, including removing the override with nullopt.
INSTANTIATE_TEST_SUITE_P(
    Rows, ActionsForAGoneDisplay,
    ::testing::Values(GoneRow{"anchor", [](CardOptionsActions& a) { a.anchorChanged(kId, true); }},
                      GoneRow{"floor", [](CardOptionsActions& a) { a.dimFloorChanged(kId, 30); }},
                      GoneRow{"override", [](CardOptionsActions& a) { a.timeoutOverrideChanged(kId, 30.0); }},
                      GoneRow{"overrideRemoved", [](CardOptionsActions& a) { a.timeoutOverrideChanged(kId, std::nullopt); }},
                      GoneRow{"forceSoftware", [](CardOptionsActions& a) { a.forceSoftwareChanged(kId, true); }},
                      GoneRow{"brightnessKeys", [](CardOptionsActions& a) { a.brightnessKeysFollowChanged(kId, false); }}),
    testing::rowName);

}  // namespace
}  // namespace halvane::ui
