/*
 * Tests PresetTimeoutModel. The model reads the active preset's idle timeout from a SettingsStore
 * and exposes it as readout text plus a slider value. On userMoved, it writes the new value under
 * the active preset's key and only then calls its change callback. The Fixture wires the model to
 * an in-memory store and to a callback that records the readout at the moment of the notice, so
 * the tests see exactly what a redraw at that time would read.
 */
#include "ui/models/PresetTimeoutModel.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "runtime/DefaultsStore.hpp"
#include "support/RowName.hpp"

namespace halvane::ui {
namespace {

using P = settings::DimmingPreset;

// Members initialise in declaration order, so defaults and store exist before model takes &store.
// The callback captures this and reads model.view() only when it fires.
struct Fixture {
    std::unique_ptr<rt::DefaultsStore> defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore store{*defaults};
    std::vector<std::string> notices;
    PresetTimeoutModel model{{&store, [this] {
                                  notices.push_back("changed readout=" + model.view().readout);
                              }}};
};

struct ReadoutRow {
    const char* name;
    P preset;
    std::optional<double> stored;
    PresetTimeoutView expected;
};
class PresetTimeoutReadout : public ::testing::TestWithParam<ReadoutRow> {};
TEST_P(PresetTimeoutReadout, OfTheStoredValue) {
    Fixture f;
    // The test writes the preset name under "activePreset" and the value under
    // "idleTimeout_<name>", using the same key form the model writes.
    f.defaults->set("activePreset", std::string(settings::toString(GetParam().preset)));
    if (GetParam().stored) f.defaults->set("idleTimeout_" + std::string(settings::toString(GetParam().preset)), *GetParam().stored);
    EXPECT_EQ(f.model.view(), GetParam().expected);
}
// The view holds the readout and then the slider value. A stored 7.6 reads "7s" (truncated) but
// puts the slider at 8 (rounded). A stored 900 reads "15m", while the slider clamps to 300. NaN
// gives a dash with the slider at 0, and 1e19 gives a dash with the slider at 300. Unset values
// fall back to each preset's own default: focus 8, instant 0, theater 30.
INSTANTIATE_TEST_SUITE_P(
    Rows, PresetTimeoutReadout,
    ::testing::Values(ReadoutRow{"focusDefault", P::focus, std::nullopt, {"8s", 8}},
                      ReadoutRow{"instantDefault", P::instant, std::nullopt, {"Instant", 0}},
                      ReadoutRow{"theaterDefault", P::theater, std::nullopt, {"30s", 30}},
                      ReadoutRow{"endStop", P::focus, 300.0, {"5m", 300}},
                      ReadoutRow{"fractionTruncated", P::focus, 7.6, {"7s", 8}},
                      ReadoutRow{"aboveRangeShownAsStored", P::focus, 900.0, {"15m", 300}},
                      ReadoutRow{"nan", P::focus, std::numeric_limits<double>::quiet_NaN(), {"—", 0}},
                      ReadoutRow{"beyond64Bits", P::spotlight, 1e19, {"—", 300}}),
    testing::rowName);

// The write comes first, so whoever redraws at the notice reads the new value.
TEST(PresetTimeoutCard, WritesThenNotifies) {
    Fixture f;
    f.defaults->set("activePreset", "focus");
    // 90 seconds is shown as "1m 30s". The single notice already sees that readout, which proves
    // the write came first.
    f.model.userMoved(90);
    EXPECT_EQ(f.defaults->object("idleTimeout_focus"), rt::Value(90.0));
    EXPECT_EQ(f.notices, (std::vector<std::string>{"changed readout=1m 30s"}));
}

TEST(PresetTimeoutCard, WritesTheActivePresetsKeyOnly) {
    Fixture f;
    f.defaults->set("activePreset", "theater");
    // This key belongs to another setting and must survive the write.
    f.defaults->set("idleTimeoutOverride_3", 12.0);
    f.model.userMoved(45);
    EXPECT_EQ(f.defaults->object("idleTimeout_theater"), rt::Value(45.0));
    EXPECT_FALSE(f.defaults->contains("idleTimeout_focus"));
    EXPECT_EQ(f.defaults->object("idleTimeoutOverride_3"), rt::Value(12.0));
}

TEST(PresetTimeoutCard, AnUnknownActivePresetReadsAsManual) {
    Fixture f;
    f.defaults->set("activePreset", "warp");
    // The unknown name "warp" reads as manual, whose timeout shows as Instant.
    EXPECT_EQ(f.model.view().readout, "Instant");
    f.model.userMoved(400);  // a report beyond the slider's range is kept within it
    // The 400 that was moved is clamped to 300 and lands under manual's key.
    EXPECT_EQ(f.defaults->object("idleTimeout_manual"), rt::Value(300.0));
}

}  // namespace
}  // namespace halvane::ui
