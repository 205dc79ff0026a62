/*
 * Tests the pure helpers behind the tray popover. They cover the column order, the shape of the
 * display list, the master brightness average, count-aware texts, when the accessibility notice
 * appears, loading the view state from a defaults store, and where the popover is placed on
 * screen. Most cases are table-driven parameterised suites whose rows are named by rowName. The
 * disp helper builds each DisplayState fixture, so a row states only an id, a level and, where it
 * matters, a support kind.
 */
#include "ui/models/PopoverModel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/DefaultsStore.hpp"
#include "settings/SettingsKeys.hpp"
#include "support/RowName.hpp"

namespace halvane::ui {
namespace {

using display::BrightnessSupport;
using display::DimSnapshot;
using display::DimSnapshotMap;
using display::DisplayState;

// The name is "Display <id>", and support defaults to supported, so rows pass U or S only to vary
// it.
DisplayState disp(DisplayID id, int level, BrightnessSupport support = BrightnessSupport::supported) {
    DisplayState d;
    d.id = id;
    d.name = "Display " + std::to_string(id);
    d.brightness = level;
    d.support = support;
    return d;
}

// ---- The column and the display list by list shape ------------------------------------------------------

TEST(PopoverColumn, HeaderThenDisplayListThenActionRow) {
    EXPECT_EQ(popoverColumn(), (std::vector{PopoverChild::header, PopoverChild::displayList, PopoverChild::actionRow}));
}

struct ShapeRow {
    const char* name;
    std::vector<DisplayState> displays;
    DisplayListShape expected;
};

class DisplayListShapes : public ::testing::TestWithParam<ShapeRow> {};

// The rows show these rules. The master card appears only with two or more controllable displays,
// and software support counts as controllable. Unsupported displays still get a card but are
// counted apart. Cards keep list order, as {3, 1, 2} shows. With eight displays, two of them
// unsupported, controllableCount is 6.
TEST_P(DisplayListShapes, FollowTheList) { EXPECT_EQ(displayListShape(GetParam().displays), GetParam().expected); }

// These are short aliases, so the rows stay on one line.
constexpr auto U = BrightnessSupport::unsupported;
constexpr auto S = BrightnessSupport::software;

INSTANTIATE_TEST_SUITE_P(
    Rows, DisplayListShapes,
    ::testing::Values(
        ShapeRow{"noDisplay", {}, {.empty = true}},
        ShapeRow{"oneDisplayNoMaster", {disp(1, 50)}, {.empty = false, .cards = {1}, .controllableCount = 1}},
        ShapeRow{"oneControllableOneUnsupportedNoMaster",
                 {disp(1, 50), disp(2, 50, U)},
                 {.empty = false, .cards = {1, 2}, .controllableCount = 1, .unsupportedCount = 1}},
        ShapeRow{"twoControllableMaster",
                 {disp(1, 50), disp(2, 50, S)},
                 {.empty = false, .masterCard = true, .cards = {1, 2}, .controllableCount = 2}},
        ShapeRow{"threeWithOneUnsupportedInListOrder",
                 {disp(3, 50), disp(1, 50, U), disp(2, 50)},
                 {.empty = false, .masterCard = true, .cards = {3, 1, 2}, .controllableCount = 2, .unsupportedCount = 1}},
        ShapeRow{"eightDisplays",
                 {disp(1, 1), disp(2, 2), disp(3, 3), disp(4, 4), disp(5, 5, U), disp(6, 6), disp(7, 7), disp(8, 8, U)},
                 {.empty = false, .masterCard = true, .cards = {1, 2, 3, 4, 5, 6, 7, 8}, .controllableCount = 6, .unsupportedCount = 2}}),
    halvane::testing::rowName);

// ---- masterBrightness -------------------------------------------------------------------------------------

struct MasterRow {
    const char* name;
    std::vector<DisplayState> displays;
    // Snapshots are keyed by display id. From the rows, a snapshot's third value, when present,
    // replaces the list level in the average, and nullopt leaves the list level in use.
    DimSnapshotMap snapshots;
    int expected;
};

class MasterBrightness : public ::testing::TestWithParam<MasterRow> {};

TEST_P(MasterBrightness, IsTheRoundedMeanOfTheShownLevels) {
    EXPECT_EQ(masterBrightness(GetParam().displays, GetParam().snapshots), GetParam().expected);
}

// Worked rows: 50 and 75 average 62.5, which rounds to 63. Snapshot 20 with 75 gives 47.5, which
// rounds to 48. 30, 31 and 100 average 53.67, which gives 54. A dimmed display at 10 with one at
// 80 gives 45. Levels 250 and -40 clamp to 100 and 0 and give 50. A snapshot of 900 clamps to 100
// and, averaged with 50, gives 75. With no controllable display the answer is 100.
INSTANTIATE_TEST_SUITE_P(
    Rows, MasterBrightness,
    ::testing::Values(
        MasterRow{"noControllableDisplayGives100", {disp(1, 20, U)}, {}, 100},
        MasterRow{"emptyListGives100", {}, {}, 100},
        MasterRow{"halfRoundsAwayFromZero_62_5", {disp(1, 50), disp(2, 75)}, {}, 63},
        MasterRow{"snapshotCurrentLevelCounts_47_5", {disp(1, 50), disp(2, 75)}, {{1, DimSnapshot{false, 50, 20}}}, 48},
        MasterRow{"fiftyAndFiftyOne_50_5", {disp(1, 50), disp(2, 51)}, {}, 51},
        MasterRow{"thirtyThirtyOneHundred_53_67", {disp(1, 30), disp(2, 31), disp(3, 100)}, {}, 54},
        MasterRow{"snapshotWithoutCurrentLevelUsesTheList", {disp(1, 40), disp(2, 60)}, {{1, DimSnapshot{false, 90, std::nullopt}}}, 50},
        MasterRow{"dimmedDisplayCountsAtItsCurrentLevel", {disp(1, 80), disp(2, 80)}, {{2, DimSnapshot{true, 80, 10}}}, 45},
        MasterRow{"unsupportedDisplaysAreLeftOut", {disp(1, 40), disp(2, 60), disp(3, 0, U)}, {}, 50},
        MasterRow{"outOfRangeLevelsCountClamped", {disp(1, 250), disp(2, -40)}, {}, 50},
        MasterRow{"outOfRangeSnapshotCountsClamped", {disp(1, 50), disp(2, 50)}, {{1, DimSnapshot{false, 50, 900}}}, 75}),
    halvane::testing::rowName);

// ---- Master texts -----------------------------------------------------------------------------------------

TEST(MasterTexts, SubtitleAndNoteCountTheirDisplays) {
    // The noun is singular for one display and plural for more.
    EXPECT_EQ(masterSubtitle(1), "Set 1 display together");
    EXPECT_EQ(masterSubtitle(2), "Set 2 displays together");
    EXPECT_EQ(masterSubtitle(8), "Set 8 displays together");
}

struct NoteRow {
    const char* name;
    int count;
    const char* note;
};

class UnsupportedNoteTest : public ::testing::TestWithParam<NoteRow> {};

// Noun and verb agree with the count: one display "stays", none or several "stay".
TEST_P(UnsupportedNoteTest, NounAndVerbAgreeWithTheCount) {
    EXPECT_EQ(unsupportedNote(GetParam().count), GetParam().note);
}

INSTANTIATE_TEST_SUITE_P(Rows, UnsupportedNoteTest,
                         ::testing::Values(NoteRow{"none", 0, "0 unsupported displays stay unchanged."},
                                           NoteRow{"one", 1, "1 unsupported display stays unchanged."},
                                           NoteRow{"two", 2, "2 unsupported displays stay unchanged."}),
                         halvane::testing::rowName);

// ---- shouldShowAccessibilityRevoked -----------------------------------------------------------------------

struct RevokedRow {
    const char* name;
    // The source is optional; nullopt stands for no stored value.
    std::optional<std::string> source;
    bool permission;
    bool expected;
};

class AccessibilityRevoked : public ::testing::TestWithParam<RevokedRow> {};

// Only the exact lowercase "window" or "either" without permission shows the notice. The match is
// case sensitive, so "Window" does not show it, and an absent or unknown source never does.
TEST_P(AccessibilityRevoked, OnlyForTheWindowSourcesWithoutPermission) {
    EXPECT_EQ(shouldShowAccessibilityRevoked(GetParam().source, GetParam().permission), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, AccessibilityRevoked,
                         ::testing::Values(RevokedRow{"absent", std::nullopt, false, false},
                                           RevokedRow{"cursor", "cursor", false, false},
                                           RevokedRow{"window", "window", false, true},
                                           RevokedRow{"windowWithPermission", "window", true, false},
                                           RevokedRow{"otherCase", "Window", false, false},
                                           RevokedRow{"either", "either", false, true},
                                           RevokedRow{"eitherWithPermission", "either", true, false},
                                           RevokedRow{"unknownText", "gaze", false, false}),
                         halvane::testing::rowName);

// ---- The view state reloaded on every showing ---------------------------------------------------------------

TEST(PopoverViewStateLoad, DefaultsWhenNothingIsStored) {
    auto defaults = rt::DefaultsStore::inMemory();
    // An empty store must load as a default-constructed view state, field for field.
    EXPECT_EQ(loadPopoverViewState(*defaults), PopoverViewState{});
}

// A stored 0.0 must come back as 0.0 and not be swapped for the default. attentionDimVisible
// follows attentionDimEnabled, and focusDimEnabled stays false because it was never set.
TEST(PopoverViewStateLoad, AStoredZeroSpreadStaysZeroAndTheSectionFollowsTheAttentionSwitch) {
    auto defaults = rt::DefaultsStore::inMemory();
    defaults->set(settings::keys::focusDimSpread, 0.0);
    defaults->set(settings::keys::attentionDimEnabled, true);
    defaults->set(settings::keys::richPoseEnabled, true);
    const PopoverViewState s = loadPopoverViewState(*defaults);
    EXPECT_EQ(s.focusDimSpread, 0.0);
    EXPECT_TRUE(s.attentionDimEnabled);
    EXPECT_TRUE(s.attentionDimVisible);
    EXPECT_TRUE(s.richPoseEnabled);
    EXPECT_FALSE(s.focusDimEnabled);
}

TEST(PopoverViewStateLoad, ASpreadThatIsNoFiniteNumberReadsAsTheDefault) {
    auto defaults = rt::DefaultsStore::inMemory();
    // Both NaN and infinity read back as 0.2, the same as an unset spread.
    defaults->set(settings::keys::focusDimSpread, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(loadPopoverViewState(*defaults).focusDimSpread, 0.2);
    defaults->set(settings::keys::focusDimSpread, std::numeric_limits<double>::infinity());
    EXPECT_EQ(loadPopoverViewState(*defaults).focusDimSpread, 0.2);
}

TEST(PopoverViewStateLoad, AReloadTellsWhichSwitchChanged) {
    PopoverViewState before;
    PopoverViewState after = before;
    after.attentionDimEnabled = true;
    // compareViewStates flags each switch on its own. Comparing a state with itself flags nothing.
    auto c = compareViewStates(before, after);
    EXPECT_TRUE(c.attentionDimChanged);
    EXPECT_FALSE(c.focusDimChanged);
    after.focusDimEnabled = true;
    EXPECT_TRUE(compareViewStates(before, after).focusDimChanged);
    EXPECT_FALSE(compareViewStates(after, after).attentionDimChanged);
}

}  // namespace
}  // namespace halvane::ui

namespace halvane::ui {
namespace {

struct PlaceRow {
    const char* name;
    // The anchor is the tray icon's rectangle when there is one; the pointer is used only when
    // there is no anchor.
    std::optional<RectF> anchor;
    PointF pointer;
    double height;
    PointF expected;
};

class PopoverPlacement : public ::testing::TestWithParam<PlaceRow> {};

TEST_P(PopoverPlacement, StaysInsideTheScreen) {
    const RectF available{0, 30, 1920, 1050};  // a top panel of 30
    // The popover is always 380 wide. The available area runs from y 30 to 1080.
    const PointF o = popoverOrigin(GetParam().anchor, GetParam().pointer, 380, GetParam().height, available);
    EXPECT_DOUBLE_EQ(o.x, GetParam().expected.x);
    EXPECT_DOUBLE_EQ(o.y, GetParam().expected.y);
}

// The expected numbers work out as follows. x centres the popover on the icon or pointer: 1012 -
// 190 = 822, and 400 - 190 = 210. Then x is clamped: the right-edge icon's 1720 becomes 1920 - 380
// = 1540, and the left-edge pointer's -180 becomes 0. Below the pointer y is 300 + 4 = 304. Near
// the bottom, 1004 + 500 would pass 1080, so the popover flips above: 1000 - 4 - 500 = 496. Above
// a bottom icon, 1054 - 4 - 500 = 550. A popover 1050 tall starts at the top, 30.
INSTANTIATE_TEST_SUITE_P(
    Rows, PopoverPlacement,
    ::testing::Values(
        PlaceRow{"underATopPanelIcon", RectF{1000, 2, 24, 24}, {0, 0}, 500, {822, 30}},
        PlaceRow{"aboveABottomPanelIcon", RectF{1000, 1054, 24, 24}, {0, 0}, 500, {822, 550}},
        PlaceRow{"anIconAtTheRightEdgeKeepsItInside", RectF{1900, 1054, 20, 24}, {0, 0}, 500, {1540, 550}},
        PlaceRow{"atThePointerWithoutAnIcon", std::nullopt, {400, 300}, 500, {210, 304}},
        PlaceRow{"atThePointerNearTheBottom", std::nullopt, {400, 1000}, 500, {210, 496}},
        PlaceRow{"atThePointerNearTheLeftEdge", std::nullopt, {10, 300}, 500, {0, 304}},
        PlaceRow{"asTallAsTheScreen", std::nullopt, {400, 600}, 1050, {210, 30}}),
    halvane::testing::rowName);

}  // namespace
}  // namespace halvane::ui
