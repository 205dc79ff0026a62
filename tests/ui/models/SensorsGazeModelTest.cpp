/*
 * Tests the gaze settings card model: which rows it shows and enables, how it seeds its copies
 * from stored defaults without writing, what each handler writes and whether it posts, how appear
 * re-reads, and how head-pose zones are captured, replaced, cleared and counted. Each test builds
 * its own in-memory defaults and settings store, and the model sees them only through the services
 * the fixture hands in. Posting is observed through a callback that records the stored keys as
 * they stand when it fires, so an expected post text also proves that the write came before it.
 * Zone tests pass a ZoneDesk describing the displays, the pointer's display and the latest head
 * sample.
 */
#include "ui/models/SensorsGazeModel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/DefaultsStore.hpp"
#include "settings/SettingsKeys.hpp"
#include "support/RowName.hpp"

namespace halvane::ui {
namespace {

using settings::SummonTriggerMode;
using Stored = std::vector<std::pair<std::string, rt::Value>>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Renders one key as it is stored so that expectations can tell the stored types apart: "absent"
// when the key is missing, a quoted string, true or false, a double with a trailing "d", and
// otherwise whatever toString gives, or "?" when that gives nothing. For example, an integer 850
// falls through to toString and shows as "850", while a double 9000.5 shows as "9000.5d".
std::string storedText(const rt::DefaultsStore& defaults, const std::string& key) {
    const auto v = defaults.object(key);
    if (!v) return "absent";
    if (const auto* s = v->getIf<std::string>()) return "\"" + *s + "\"";
    if (const auto* b = v->getIf<bool>()) return *b ? "true" : "false";
    if (const auto* d = v->getIf<double>()) return rt::DefaultsStore::formatDouble(*d) + "d";
    return rt::DefaultsStore::toString(*v).value_or("?");
}

// The card's services; each posting is recorded with what the three posting keys hold at that moment.
struct Fixture {
    // In-memory defaults, owned here; the settings store below keeps a reference to them, so this
    // member must be declared first.
    std::unique_ptr<rt::DefaultsStore> defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore store{*defaults};
    // One entry for each call of postRichPoseConfigChanged, in the order of the calls.
    std::vector<std::string> posts;

    std::string at(const char* key) const { return storedText(*defaults, key); }
    // The post callback reads four keys at the moment it runs. A handler that posted before
    // writing would therefore show the old value, or "absent", in the recorded text.
    SensorsGazeModel::Services services() {
        return {.store = &store, .postRichPoseConfigChanged = [this] {
                    posts.push_back("master=" + at("richPoseEnabled") + " summon=" + at("gazeSummonEnabled") +
                                    " mode=" + at("summonTriggerMode") + " hotkey=" + at("hotkey_gazeSummon"));
                }};
    }
};

// ---- Rows shown and enabled -----------------------------------------------------------------------------

struct RowsRow {
    // Test name, printed by PrintTo and used by rowName for the instantiated test.
    const char* name;
    RichPoseState state;
    // Expected visible rows, listed in the same order as the loop in the test, since the two lists
    // are compared as joined text.
    std::vector<RichPoseRow> shown;
    bool zoneTargetingEnabled;
};
// Lets gtest print a parameter by its name and not as raw bytes.
void PrintTo(const RowsRow& row, std::ostream* os) { *os << row.name; }

// Builds a state from the default-constructed one, with only the four switches that decide which
// rows show.
RichPoseState with(bool master, bool summon, SummonTriggerMode mode, bool zones) {
    RichPoseState s;
    s.richPoseEnabled = master;
    s.gazeSummonEnabled = summon;
    s.summonTriggerMode = mode;
    s.zoneTargetingEnabled = zones;
    return s;
}

class RichPoseRows : public ::testing::TestWithParam<RowsRow> {};
TEST_P(RichPoseRows, ShowsAndEnablesByTheSwitches) {
    const RowsRow& row = GetParam();
    std::vector<RichPoseRow> shown;
    // Every row is tried in one fixed order, so the shown list always comes out in that order.
    for (RichPoseRow r : {RichPoseRow::master, RichPoseRow::gazeSummon, RichPoseRow::trigger, RichPoseRow::shortcut,
                          RichPoseRow::dwellTime, RichPoseRow::warpCursor, RichPoseRow::zoneTargeting,
                          RichPoseRow::zoneRows, RichPoseRow::zoneNeedsSummon, RichPoseRow::focusRows}) {
        if (showsRow(r, row.state)) shown.push_back(r);
    }
    auto names = [](const std::vector<RichPoseRow>& rows) {
        std::string out;
        for (RichPoseRow r : rows) out += std::string(out.empty() ? "" : " ") + toString(r);
        return out;
    };
    EXPECT_EQ(names(shown), names(row.shown));
    // In each row of the table this value equals the summon switch, whatever the master switch and
    // zone switch hold.
    EXPECT_EQ(rowEnabled(RichPoseRow::zoneTargeting, row.state), row.zoneTargetingEnabled);
    // The summon switch stays enabled in every row, including when the master switch is off.
    EXPECT_TRUE(rowEnabled(RichPoseRow::gazeSummon, row.state));
}
using R = RichPoseRow;
// Each row below shows that the master switch hides everything else, that summon off shows
// zoneNeedsSummon instead of trigger, shortcut, dwell and warp, that hotkey mode shows shortcut
// and dwell mode shows dwellTime, and that zoneRows needs both zones and summon on.
INSTANTIATE_TEST_SUITE_P(
    Table, RichPoseRows,
    ::testing::Values(
        RowsRow{"masterOffShowsOnlyItself", with(false, true, SummonTriggerMode::dwell, true), {R::master}, true},
        RowsRow{"masterOnNothingElse",
                with(true, false, SummonTriggerMode::hotkey, false),
                {R::master, R::gazeSummon, R::zoneTargeting, R::zoneNeedsSummon, R::focusRows},
                false},
        RowsRow{"summonOnHotkey",
                with(true, true, SummonTriggerMode::hotkey, false),
                {R::master, R::gazeSummon, R::trigger, R::shortcut, R::warpCursor, R::zoneTargeting, R::focusRows},
                true},
        RowsRow{"summonOnDwell",
                with(true, true, SummonTriggerMode::dwell, false),
                {R::master, R::gazeSummon, R::trigger, R::dwellTime, R::warpCursor, R::zoneTargeting, R::focusRows},
                true},
        RowsRow{"zonesOn",
                with(true, true, SummonTriggerMode::hotkey, true),
                {R::master, R::gazeSummon, R::trigger, R::shortcut, R::warpCursor, R::zoneTargeting, R::zoneRows,
                 R::focusRows},
                true},
        RowsRow{"summonOffKeepsZoneSwitchShownButDisabled",
                with(true, false, SummonTriggerMode::dwell, true),
                {R::master, R::gazeSummon, R::zoneTargeting, R::zoneNeedsSummon, R::focusRows},
                false}),
    halvane::testing::rowName);

// ---- Seeding -----------------------------------------------------------------------------------------------

TEST(SensorsGazeModel, NothingStoredSeedsTheDefaults) {
    Fixture f;
    SensorsGazeModel model(f.services());
    // An empty store gives exactly the default-constructed state.
    EXPECT_EQ(model.state(), RichPoseState{});
    EXPECT_EQ(dwellText(model.state().summonDwellMs), "600 ms");
    // Seeding the defaults writes nothing back to the store.
    EXPECT_TRUE(f.defaults->snapshot().empty());
}

struct DwellSeedRow {
    const char* name;
    // Value placed in the store before the model is built; its type varies across rows.
    rt::Value stored;
    std::string text;
};
void PrintTo(const DwellSeedRow& row, std::ostream* os) { *os << row.name; }
class DwellSeeding : public ::testing::TestWithParam<DwellSeedRow> {};
// The single seeded key must be the only entry afterwards, so seeding neither rewrites it in range
// nor adds other keys.
TEST_P(DwellSeeding, ShowsTheStoredValueAndWritesNothing) {
    Fixture f;
    f.defaults->set(settings::keys::summonDwellMs, GetParam().stored);
    SensorsGazeModel model(f.services());
    EXPECT_EQ(dwellText(model.state().summonDwellMs), GetParam().text);
    EXPECT_EQ(f.defaults->snapshot().size(), 1u);
    EXPECT_TRUE(f.posts.empty());
}
// Integers outside the slider's values show unchanged, a double loses its fraction (850.9 gives
// 850), NaN, infinity and 1e300 show a dash, and the string "700ms" is read as 700.
INSTANTIATE_TEST_SUITE_P(
    Table, DwellSeeding,
    ::testing::Values(DwellSeedRow{"insideTheGrid", rt::Value(std::int64_t{333}), "333 ms"},
                      DwellSeedRow{"belowTheRange", rt::Value(std::int64_t{50}), "50 ms"},
                      DwellSeedRow{"aboveTheRange", rt::Value(std::int64_t{9000}), "9000 ms"},
                      DwellSeedRow{"fractionDropped", rt::Value(850.9), "850 ms"},
                      DwellSeedRow{"notANumber", rt::Value(kNaN), "\u2014"},
                      DwellSeedRow{"infinite", rt::Value(std::numeric_limits<double>::infinity()), "\u2014"},
                      DwellSeedRow{"beyond64Bits", rt::Value(1e300), "\u2014"},
                      DwellSeedRow{"text", rt::Value(std::string("700ms")), "700 ms"}),
    halvane::testing::rowName);

// Only the exact string "dwell" selects dwell; a different case, another word or a non-string
// value all fall back to hotkey.
TEST(SensorsGazeModel, TriggerModeReadsDwellOnlyForItsText) {
    for (const auto& [stored, mode] : std::vector<std::pair<rt::Value, SummonTriggerMode>>{
             {rt::Value(std::string("dwell")), SummonTriggerMode::dwell},
             {rt::Value(std::string("Dwell")), SummonTriggerMode::hotkey},
             {rt::Value(std::string("gaze")), SummonTriggerMode::hotkey},
             {rt::Value(std::int64_t{1}), SummonTriggerMode::hotkey}}) {
        Fixture f;
        f.defaults->set(settings::keys::summonTriggerMode, stored);
        EXPECT_EQ(SensorsGazeModel(f.services()).state().summonTriggerMode, mode);
    }
}

// ---- Handlers: what each writes, and which post ------------------------------------------------------------

struct HandlerRow {
    const char* name;
    // The handler call under test, run on a freshly built model with nothing stored.
    std::function<void(SensorsGazeModel&)> act;
    const char* key;
    // Expected storedText rendering of key after the call.
    std::string stored;
    // Expected post texts; empty means the handler must not post.
    std::vector<std::string> posts;
};
void PrintTo(const HandlerRow& row, std::ostream* os) { *os << row.name; }
class RichPoseHandlers : public ::testing::TestWithParam<HandlerRow> {};
// The key is checked through storedText, so the stored type matters too: "850" is an integer,
// while "850d" would be a double.
TEST_P(RichPoseHandlers, WriteFirstThenPostWhereTheKeyIsWatched) {
    Fixture f;
    SensorsGazeModel model(f.services());
    GetParam().act(model);
    EXPECT_EQ(f.at(GetParam().key), GetParam().stored);
    EXPECT_EQ(f.posts, GetParam().posts);
}
// Master, summon, trigger mode and shortcut post; dwell, warp and zone targeting write without
// posting. Setting hotkey when nothing is stored is the default mode, so nothing is written or
// posted. A dwell release drops the fraction rather than rounding: 1234.75 is stored as the
// integer 1234.
INSTANTIATE_TEST_SUITE_P(
    Table, RichPoseHandlers,
    ::testing::Values(
        HandlerRow{"master", [](auto& m) { m.setRichPoseEnabled(true); }, "richPoseEnabled", "true",
                   {"master=true summon=absent mode=absent hotkey=absent"}},
        HandlerRow{"gazeSummon", [](auto& m) { m.setGazeSummonEnabled(true); }, "gazeSummonEnabled", "true",
                   {"master=absent summon=true mode=absent hotkey=absent"}},
        HandlerRow{"triggerDwell", [](auto& m) { m.setSummonTriggerMode(SummonTriggerMode::dwell); },
                   "summonTriggerMode", "\"dwell\"", {"master=absent summon=absent mode=\"dwell\" hotkey=absent"}},
        HandlerRow{"triggerSameModeIsNoChange", [](auto& m) { m.setSummonTriggerMode(SummonTriggerMode::hotkey); },
                   "summonTriggerMode", "absent", {}},
        HandlerRow{"shortcutRecorded", [](auto& m) { m.setSummonHotkey(settings::KeyCombo{0x26, 0x1100}); },
                   "hotkey_gazeSummon", "?",  // data; checked below by decoding
                   {"master=absent summon=absent mode=absent hotkey=?"}},
        HandlerRow{"dwellRelease", [](auto& m) { m.commitSummonDwell(850); }, "summonDwellMs", "850", {}},
        HandlerRow{"dwellReleaseKeepsWholeMilliseconds", [](auto& m) { m.commitSummonDwell(1234.75); },
                   "summonDwellMs", "1234", {}},
        HandlerRow{"warp", [](auto& m) { m.setSummonWarpCursor(false); }, "summonWarpCursor", "false", {}},
        HandlerRow{"zoneTargeting", [](auto& m) { m.setZoneTargetingEnabled(true); }, "zoneTargetingEnabled", "true",
                   {}}),
    halvane::testing::rowName);

// Clearing must remove the key rather than store an empty value, and the post already sees it
// absent; setting the same combo again stores it and posts a second time.
TEST(SensorsGazeModel, ClearingTheShortcutRemovesItsKeyAndPosts) {
    Fixture f;
    f.store.setHotkey(settings::KeyCombo{0x26, 0x1100}, settings::HotkeyAction::gazeSummon);
    SensorsGazeModel model(f.services());
    // The seeded copy must hold the combo stored above, otherwise clearing would be no change.
    ASSERT_TRUE(model.state().summonHotkey);
    model.setSummonHotkey(std::nullopt);
    EXPECT_FALSE(f.defaults->contains("hotkey_gazeSummon"));
    EXPECT_EQ(f.posts, std::vector<std::string>{"master=absent summon=absent mode=absent hotkey=absent"});
    model.setSummonHotkey(settings::KeyCombo{0x26, 0x1100});
    EXPECT_EQ(f.store.hotkey(settings::HotkeyAction::gazeSummon), (settings::KeyCombo{0x26, 0x1100}));
    EXPECT_EQ(f.posts.size(), 2u);
}

struct DwellCommitRow {
    const char* name;
    rt::Value stored;
    // Slider value at release; it equals the seeded copy in the untouched rows.
    double released;
    std::string expected;
};
void PrintTo(const DwellCommitRow& row, std::ostream* os) { *os << row.name; }
class DwellCommit : public ::testing::TestWithParam<DwellCommitRow> {};
// No dwell commit posts, whether it writes or not.
TEST_P(DwellCommit, WritesOnlyAValueTheSliderHolds) {
    Fixture f;
    f.defaults->set(settings::keys::summonDwellMs, GetParam().stored);
    SensorsGazeModel model(f.services());
    model.commitSummonDwell(GetParam().released);
    EXPECT_EQ(f.at("summonDwellMs"), GetParam().expected);
    EXPECT_TRUE(f.posts.empty());
}
// When the released value equals the seeded copy, the stored value keeps its type, so a double
// stays "9000.5d", a string stays quoted and NaN stays "nand". A value that moved is written as a
// whole-number integer. That includes 333, which is rewritten as the integer 333 and shows the
// same.
INSTANTIATE_TEST_SUITE_P(
    Table, DwellCommit,
    ::testing::Values(
        // A release that moved nothing commits the copy as it stands.
        DwellCommitRow{"untouchedOutsideValueStays", rt::Value(9000.5), 9000.5, "9000.5d"},
        DwellCommitRow{"untouchedBelowTheRangeStays", rt::Value(std::string("150")), 150, "\"150\""},
        DwellCommitRow{"untouchedNaNStays", rt::Value(kNaN), kNaN, "nand"},
        DwellCommitRow{"movedIntoTheRange", rt::Value(std::int64_t{9000}), 2000, "2000"},
        DwellCommitRow{"lowerEnd", rt::Value(std::int64_t{333}), 200, "200"},
        DwellCommitRow{"storedInsideReleasedAsIs", rt::Value(std::int64_t{333}), 333, "333"}),
    halvane::testing::rowName);

// ---- Coming on screen --------------------------------------------------------------------------------------

TEST(SensorsGazeModel, AppearReadsAgainPostsOnceAndWritesNothing) {
    Fixture f;
    SensorsGazeModel model(f.services());
    f.defaults->set(settings::keys::richPoseEnabled, true);
    f.defaults->set(settings::keys::gazeSummonEnabled, true);
    f.defaults->set(settings::keys::summonTriggerMode, std::string("dwell"));
    f.defaults->set(settings::keys::summonDwellMs, std::int64_t{1500});
    const auto before = f.defaults->snapshot();
    const auto changed = model.appear({});
    // The changed fields come back in this order.
    EXPECT_EQ(changed, (std::vector<RichPoseField>{RichPoseField::richPoseEnabled, RichPoseField::gazeSummonEnabled,
                                                   RichPoseField::summonTriggerMode, RichPoseField::summonDwellMs}));
    // One post covers all four changes.
    EXPECT_EQ(f.posts.size(), 1u);
    // Re-reading writes nothing back.
    EXPECT_EQ(f.defaults->snapshot(), before);
    EXPECT_EQ(model.state().summonDwellMs, 1500);
}

TEST(SensorsGazeModel, AppearWithOnlyUnwatchedChangesPostsNothing) {
    Fixture f;
    f.defaults->set(settings::keys::summonDwellMs, kNaN);
    SensorsGazeModel model(f.services());
    // NaN compares unequal to itself, so this checks that a NaN copy meeting a NaN stored value is
    // not reported.
    EXPECT_TRUE(model.appear({}).empty()) << "a NaN that stays NaN is no change";
    f.defaults->set(settings::keys::summonWarpCursor, false);
    f.defaults->set(settings::keys::zoneTargetingEnabled, true);
    f.store.setHotkey(settings::KeyCombo{0x26, 0x1100}, settings::HotkeyAction::gazeSummon);
    // Warp, zone targeting and the shortcut each count as changed, yet unlike the fields in the
    // previous test none of them triggers a post.
    EXPECT_EQ(model.appear({}).size(), 3u);
    EXPECT_TRUE(f.posts.empty());
}

// ---- Zones ------------------------------------------------------------------------------------------------

struct YawRow {
    const char* name;
    // Radians; expected is the wrapped difference.
    double sample, offset, calibration, expected;
};
void PrintTo(const YawRow& row, std::ostream* os) { *os << row.name; }
class ZoneYaw : public ::testing::TestWithParam<YawRow> {};
// Every row matches std::remainder(sample - offset - calibration, 2π), so halfway cases round to
// even. For example, 3π divided by 2π is 1.5, which rounds to 2, giving 3π - 4π = -π. For π the
// quotient 0.5 rounds to 0, which leaves π.
TEST_P(ZoneYaw, WrapsTheDifferenceIntoMinusPiToPi) {
    const YawRow& r = GetParam();
    EXPECT_NEAR(zoneYawDelta(r.sample, r.offset, r.calibration), r.expected, 1e-12);
}
constexpr double kPi = std::numbers::pi;
INSTANTIATE_TEST_SUITE_P(
    Table, ZoneYaw,
    ::testing::Values(YawRow{"acrossTheSeam", 3.0, 0.0, -3.0, 6.0 - 2 * kPi},
                      YawRow{"offsetSubtractedFirst", 0.5, 0.2, 0.1, 0.2},
                      YawRow{"small", 0.1, 0.0, 0.3, -0.2},
                      YawRow{"exactlyPiStaysPi", kPi, 0.0, 0.0, kPi},
                      YawRow{"threePiTiesToEvenGivesMinusPi", 3 * kPi, 0.0, 0.0, -kPi},
                      YawRow{"fullTurn", 2 * kPi + 0.25, 0.0, 0.0, 0.25}),
    halvane::testing::rowName);

TEST(SensorsGazeModel, AcrossTheSeamIsAboutMinusPointTwoEightThree) {
    // 3 - 0 - (-3) = 6, and 6 - 2π is about -0.2832.
    EXPECT_NEAR(zoneYawDelta(3.0, 0.0, -3.0), -0.283, 0.001);
}

struct ZoneFixture : Fixture {
    static constexpr platform::DisplayID kLeft = 11;
    static constexpr platform::DisplayID kRight = 12;
    ZoneFixture() {
        // Both displays start calibrated. The zone tests show that the first field is the yaw and
        // the second the pitch, so the left display's zones take their deltas from yaw -3.0 and
        // pitch 0.10.
        store.setHeadPoseCalibrations({{kLeft, {-3.0, 0.10, 0.0}}, {kRight, {0.5, 0.0, 0.0}}});
    }
    // A ready desk: both displays listed, the tracker active with a sample, no yaw offset, and the
    // pointer on the given display.
    ZoneDesk desk(std::optional<platform::DisplayID> pointer = kLeft) const {
        ZoneDesk d;
        d.pointerDisplay = pointer;
        d.listedDisplays = {kLeft, kRight};
        // Yaw 3.0 and pitch 0.30 against the left calibration give a yaw delta of 6 - 2π and a
        // pitch delta of 0.20.
        d.attitude = platform::HeadMotionAttitude{3.0, 0.30, 0.0};
        d.trackerActive = true;
        d.yawOffset = 0.0;
        return d;
    }
    // Zone names of one display in stored order.
    std::vector<std::string> names(platform::DisplayID display) const {
        std::vector<std::string> out;
        for (const auto& z : store.zones(display)) out.push_back(z.name);
        return out;
    }
};

TEST(SensorsGazeModel, CapturesThreeZonesInOrder) {
    ZoneFixture f;
    SensorsGazeModel model(f.services());
    // zoneButtons yields Left, Centre and Right in this order, each with its fraction of the
    // display.
    for (const ZoneButton& b : zoneButtons()) {
        EXPECT_EQ(model.captureZone(b.name, b.fraction, f.desk()), CaptureOutcome::stored);
    }
    EXPECT_EQ(f.names(ZoneFixture::kLeft), (std::vector<std::string>{"Left", "Centre", "Right"}));
    EXPECT_EQ(model.zoneCount(), 3);
    EXPECT_EQ(zoneCountText(model.zoneCount()), "3 captured");
    const auto zones = f.store.zones(ZoneFixture::kLeft);
    EXPECT_NEAR(zones[0].yawDelta, 6.0 - 2 * kPi, 1e-12);
    EXPECT_NEAR(zones[0].pitchDelta, 0.20, 1e-12);
    // Exact equality: the fractions are checked to the last bit, and the third zone starts at 2/3
    // and spans 1/3 of the width and the full height.
    EXPECT_EQ(zones[1].fx, 1.0 / 3.0);
    EXPECT_EQ(zones[1].fx, 0.3333333333333333);
    EXPECT_EQ(zones[2].fx, 0.6666666666666666);
    EXPECT_EQ(zones[2].fw, 0.3333333333333333);
    EXPECT_EQ(zones[2].fh, 1.0);
    EXPECT_TRUE(f.posts.empty()) << "a capture posts nothing";
    // Only the pointer's display receives zones.
    EXPECT_TRUE(f.store.zones(ZoneFixture::kRight).empty());
}

TEST(SensorsGazeModel, CapturingANameAgainReplacesItAndKeepsTheOthersInOrder) {
    ZoneFixture f;
    SensorsGazeModel model(f.services());
    for (const ZoneButton& b : zoneButtons()) model.captureZone(b.name, b.fraction, f.desk());
    const platform::Uuid oldLeft = f.store.zones(ZoneFixture::kLeft)[0].id;
    // Capturing an existing name removes the old zone and appends a new one at the end.
    model.captureZone("Left", zoneButtons()[0].fraction, f.desk());
    EXPECT_EQ(f.names(ZoneFixture::kLeft), (std::vector<std::string>{"Centre", "Right", "Left"}));
    EXPECT_EQ(model.zoneCount(), 3);
    // The replacement gets a fresh id.
    EXPECT_NE(f.store.zones(ZoneFixture::kLeft)[2].id, oldLeft);
    // Names compare exactly.
    model.captureZone("left", zoneButtons()[0].fraction, f.desk());
    // "left" differs from "Left" only in case and is added as a fourth zone.
    EXPECT_EQ(model.zoneCount(), 4);
}

// Pitch 4.0 minus the calibration's 0.10 gives 3.9 as is; wrapped like yaw it would become 3.9 -
// 2π, and the yaw offset of 1.0 is not subtracted from it.
TEST(SensorsGazeModel, PitchIsNeitherWrappedNorOffset) {
    ZoneFixture f;
    SensorsGazeModel model(f.services());
    ZoneDesk d = f.desk();
    d.attitude = platform::HeadMotionAttitude{0.0, 4.0, 0.0};
    d.yawOffset = 1.0;
    model.captureZone("Left", zoneButtons()[0].fraction, d);
    const auto zone = f.store.zones(ZoneFixture::kLeft).at(0);
    EXPECT_NEAR(zone.pitchDelta, 3.9, 1e-12);
    // Yaw goes through the same sum as zoneYawDelta: 0 - 1 - (-3) = 2.
    EXPECT_NEAR(zone.yawDelta, std::remainder(-1.0 + 3.0, 2 * kPi), 1e-12);
}

struct SkipRow {
    const char* name;
    std::function<void(ZoneDesk&)> change;
};
void PrintTo(const SkipRow& row, std::ostream* os) { *os << row.name; }
class ZoneCaptureSkips : public ::testing::TestWithParam<SkipRow> {};
// Each row breaks one condition of a ready desk; the capture must report skipped, leave the store
// unchanged and leave the capture button disabled.
TEST_P(ZoneCaptureSkips, WritesNothing) {
    ZoneFixture f;
    // Replaces both calibrations with one for the left display only, so pointing at the right
    // display finds none.
    f.store.setHeadPoseCalibrations({{ZoneFixture::kLeft, {0, 0, 0}}});
    SensorsGazeModel model(f.services());
    ZoneDesk d = f.desk();
    GetParam().change(d);
    const auto before = f.defaults->snapshot();
    EXPECT_EQ(model.captureZone("Left", zoneButtons()[0].fraction, d), CaptureOutcome::skipped);
    EXPECT_EQ(f.defaults->snapshot(), before);
    EXPECT_FALSE(model.captureEnabled(d));
}
INSTANTIATE_TEST_SUITE_P(
    Table, ZoneCaptureSkips,
    ::testing::Values(SkipRow{"noDisplayUnderThePointer", [](ZoneDesk& d) { d.pointerDisplay.reset(); }},
                      SkipRow{"noSample", [](ZoneDesk& d) {
                                  d.attitude.reset();
                                  d.trackerActive = false;
                              }},
                      SkipRow{"displayWithoutCalibration", [](ZoneDesk& d) { d.pointerDisplay = ZoneFixture::kRight; }},
                      // Unplugged while the tab is open: the pointer's last display is no longer listed.
                      SkipRow{"displayNoLongerListed", [](ZoneDesk& d) { d.listedDisplays = {ZoneFixture::kRight}; }}),
    halvane::testing::rowName);

// Two zones are stored first so that the count after the refusal can be checked against what is
// stored.
TEST(SensorsGazeModel, ARefusedStoreKeepsTheStoredCountAndWarns) {
    ZoneFixture f;
    SensorsGazeModel model(f.services());
    model.captureZone("Left", zoneButtons()[0].fraction, f.desk());
    model.captureZone("Centre", zoneButtons()[1].fraction, f.desk());
    const auto before = f.defaults->snapshot();
    ZoneDesk bad = f.desk();
    bad.yawOffset = kNaN;  // a delta that cannot be encoded
    // A NaN offset makes the yaw delta NaN; the model refuses it and leaves the stored zones
    // untouched.
    EXPECT_EQ(model.captureZone("Right", zoneButtons()[2].fraction, bad), CaptureOutcome::refused);
    EXPECT_EQ(f.defaults->snapshot(), before);
    EXPECT_EQ(model.zoneCount(), 2) << "the count shows what is stored";
    // The refusal is remembered and shown as a note until a later capture stores.
    EXPECT_EQ(model.zoneNote(f.desk()), ZoneNote::notSaved);
    EXPECT_STREQ(zoneNoteText(ZoneNote::notSaved),
                 "The zone was not saved: the head-pose reading could not be stored. Capture it again.");
    // The next capture that stores takes the warning away.
    EXPECT_EQ(model.captureZone("Right", zoneButtons()[2].fraction, f.desk()), CaptureOutcome::stored);
    EXPECT_EQ(model.zoneNote(f.desk()), ZoneNote::none);
    EXPECT_EQ(model.zoneCount(), 3);
}

struct NoteRow {
    const char* name;
    std::function<void(ZoneDesk&)> change;
    ZoneNote note;
    bool enabled;
};
void PrintTo(const NoteRow& row, std::ostream* os) { *os << row.name; }
class ZoneNotes : public ::testing::TestWithParam<NoteRow> {};
// When the display is uncalibrated and the tracker is also idle, the calibration note wins, so at
// most one note shows. No pointer display gives the calibration note too, and capture is enabled
// only in the ready row.
TEST_P(ZoneNotes, OneNoteAtMost) {
    ZoneFixture f;
    // Only the left display stays calibrated, so pointing at the right one lacks a calibration.
    f.store.setHeadPoseCalibrations({{ZoneFixture::kLeft, {0, 0, 0}}});
    SensorsGazeModel model(f.services());
    ZoneDesk d = f.desk();
    GetParam().change(d);
    EXPECT_EQ(model.zoneNote(d), GetParam().note);
    EXPECT_EQ(model.captureEnabled(d), GetParam().enabled);
}
INSTANTIATE_TEST_SUITE_P(
    Table, ZoneNotes,
    ::testing::Values(NoteRow{"ready", [](ZoneDesk&) {}, ZoneNote::none, true},
                      NoteRow{"trackerIdle", [](ZoneDesk& d) { d.trackerActive = false; }, ZoneNote::startTracker, false},
                      NoteRow{"uncalibratedDisplay", [](ZoneDesk& d) { d.pointerDisplay = ZoneFixture::kRight; },
                              ZoneNote::calibrateFirst, false},
                      NoteRow{"uncalibratedAndTrackerIdle",
                              [](ZoneDesk& d) {
                                  d.pointerDisplay = ZoneFixture::kRight;
                                  d.trackerActive = false;
                              },
                              ZoneNote::calibrateFirst, false},
                      NoteRow{"noPointerDisplay", [](ZoneDesk& d) { d.pointerDisplay.reset(); }, ZoneNote::calibrateFirst,
                              false}),
    halvane::testing::rowName);

// The right display is calibrated in this fixture, so both captures store.
TEST(SensorsGazeModel, ClearRemovesOnlyThePointersDisplay) {
    ZoneFixture f;
    SensorsGazeModel model(f.services());
    model.captureZone("Left", zoneButtons()[0].fraction, f.desk(ZoneFixture::kLeft));
    model.captureZone("Right", zoneButtons()[2].fraction, f.desk(ZoneFixture::kRight));
    // The count afterwards refers to the right display, which is now empty.
    model.clearZones(f.desk(ZoneFixture::kRight));
    EXPECT_EQ(model.zoneCount(), 0);
    EXPECT_TRUE(f.store.zones(ZoneFixture::kRight).empty());
    EXPECT_EQ(f.names(ZoneFixture::kLeft), std::vector<std::string>{"Left"});
    // Nothing for a display no longer listed.
    ZoneDesk gone = f.desk(ZoneFixture::kLeft);
    gone.listedDisplays = {ZoneFixture::kRight};
    // The pointer's display is no longer listed, so this clear removes nothing.
    model.clearZones(gone);
    EXPECT_EQ(f.names(ZoneFixture::kLeft), std::vector<std::string>{"Left"});
    EXPECT_TRUE(f.posts.empty());
}

// The count is of the pointer's display as last passed to pointerDisplayChanged or appear.
TEST(SensorsGazeModel, TheCountFollowsThePointersDisplay) {
    ZoneFixture f;
    SensorsGazeModel model(f.services());
    for (const ZoneButton& b : zoneButtons()) model.captureZone(b.name, b.fraction, f.desk(ZoneFixture::kLeft));
    EXPECT_EQ(model.zoneCount(), 3);
    model.pointerDisplayChanged(f.desk(ZoneFixture::kRight));
    EXPECT_EQ(model.zoneCount(), 0);
    // No display under the pointer counts as zero zones.
    model.pointerDisplayChanged(f.desk(std::nullopt));
    EXPECT_EQ(model.zoneCount(), 0);
    model.pointerDisplayChanged(f.desk(ZoneFixture::kLeft));
    EXPECT_EQ(model.zoneCount(), 3);
    // The appear refresh reads it too.
    SensorsGazeModel fresh(f.services());
    // A new model has not been given a desk yet, so it reports zero until appear passes one.
    EXPECT_EQ(fresh.zoneCount(), 0);
    fresh.appear(f.desk(ZoneFixture::kLeft));
    EXPECT_EQ(fresh.zoneCount(), 3);
}

}  // namespace
}  // namespace halvane::ui
