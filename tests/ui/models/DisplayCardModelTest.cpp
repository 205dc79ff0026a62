/*
 * Tests the functions that turn a display's data into its settings card: compact timeout and
 * percent texts, the one-line label, the status pills and idle state, the shown level with its
 * restore caption, the accent and the notice. It also checks when the timeout and section options
 * appear, ultra-wide detection, and the eased flag that animates expanding and the caption. Most
 * checks are gtest parameter tables whose rows are named through rowName, so a failure names its
 * row. Each card test builds one DisplayCardInput, calls displayCardView and reads fields of the
 * returned view.
 */
#include "ui/models/DisplayCardModel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/RowName.hpp"

namespace halvane::ui {
namespace {

using display::BrightnessSupport;
using display::DimSnapshot;
using settings::DimmingPreset;

// Non-finite inputs for the timeout and percent checks, which must render as a dash or nullopt
// rather than as a number.
constexpr auto kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr auto kInf = std::numeric_limits<double>::infinity();

// ---- timeoutLabel -----------------------------------------------------------------------------------------

struct TimeoutRow {
    const char* name;
    double seconds;
    std::string expected;
};

class TimeoutLabels : public ::testing::TestWithParam<TimeoutRow> {};

// Fractions truncate toward zero, so 90.7 becomes 90 whole seconds ("1m 30s"), and both 0.9 and
// -0.9 become 0 ("Instant"). Minutes never roll into hours (3600 is "60m"), and negative whole
// seconds stay in seconds. NaN, infinities and anything outside int64 read "—"; 2^63 itself is one
// past the int64 maximum.
TEST_P(TimeoutLabels, AreCompact) { EXPECT_EQ(timeoutLabelForSeconds(GetParam().seconds), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Rows, TimeoutLabels,
    ::testing::Values(TimeoutRow{"minusFive", -5, "-5s"}, TimeoutRow{"zero", 0, "Instant"},
                      TimeoutRow{"fortyFive", 45, "45s"}, TimeoutRow{"fiftyNine", 59, "59s"},
                      TimeoutRow{"sixty", 60, "1m"}, TimeoutRow{"ninety", 90, "1m 30s"},
                      TimeoutRow{"ninetyPointSevenTruncates", 90.7, "1m 30s"},
                      TimeoutRow{"belowOneTruncatesToInstant", 0.9, "Instant"},
                      TimeoutRow{"minusPointNineTruncatesTowardZero", -0.9, "Instant"},
                      TimeoutRow{"anHour", 3600, "60m"}, TimeoutRow{"notANumber", kNaN, "—"},
                      TimeoutRow{"infinity", kInf, "—"}, TimeoutRow{"minusInfinity", -kInf, "—"},
                      TimeoutRow{"beyondSixtyFourBits", 1e300, "—"}, TimeoutRow{"twoToTheSixtyThree", 9223372036854775808.0, "—"},
                      TimeoutRow{"minusBeyondSixtyFourBits", -1e300, "—"}),
    halvane::testing::rowName);

// The int64 overload has no out-of-range case: its minimum prints as plain seconds, and 3599
// splits as 59 × 60 + 59.
TEST(TimeoutLabel, TheWholeSecondsFormCoversTheLimits) {
    EXPECT_EQ(timeoutLabel(std::numeric_limits<std::int64_t>::min()), std::to_string(std::numeric_limits<std::int64_t>::min()) + "s");
    EXPECT_EQ(timeoutLabel(3599), "59m 59s");
}

// Halves round away from zero in both directions (49.5 to 50, -0.5 to -1). Non-finite input and
// values too large for an integer give nullopt.
TEST(WholePercent, RoundsHalvesAwayFromZeroAndRefusesWhatIsNoNumber) {
    EXPECT_EQ(wholePercent(49.5), 50);
    EXPECT_EQ(wholePercent(0), 0);
    EXPECT_EQ(wholePercent(100), 100);
    EXPECT_EQ(wholePercent(-0.5), -1);
    EXPECT_EQ(wholePercent(kNaN), std::nullopt);
    EXPECT_EQ(wholePercent(kInf), std::nullopt);
    EXPECT_EQ(wholePercent(1e300), std::nullopt);
}

// ---- Names ------------------------------------------------------------------------------------------------

struct NameRow {
    const char* name;
    std::string displayName;
    std::string connector;
    std::string expected;
};

class DisplayLabels : public ::testing::TestWithParam<NameRow> {};

// Per the rows, markup stays literal text and each CR or LF becomes one space, so the trailing \r
// leaves a trailing space. A name that is empty, blank or only control characters falls back to
// the connector. When the connector is blank too, the label is "Display".
TEST_P(DisplayLabels, ArePlainOneLineTexts) { EXPECT_EQ(displayLabel(GetParam().displayName, GetParam().connector), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Rows, DisplayLabels,
    ::testing::Values(NameRow{"asGiven", "Left monitor", "DP-1", "Left monitor"},
                      NameRow{"markupStaysText", "<b>Big</b>", "DP-1", "<b>Big</b>"},
                      NameRow{"lineBreaksBecomeSpaces", "Top\nBottom\r", "DP-1", "Top Bottom "},
                      NameRow{"emptyShowsTheConnector", "", "DP-1", "DP-1"},
                      NameRow{"blankShowsTheConnector", " \t ", "HDMI-A-2", "HDMI-A-2"},
                      NameRow{"controlCharactersOnlyCountAsBlank", "\n\x01", "DP-3", "DP-3"},
                      NameRow{"noConnectorEither", "", "", "Display"},
                      NameRow{"blankConnector", "  ", "  ", "Display"}),
    halvane::testing::rowName);

// ---- Status pills --------------------------------------------------------------------------------------

struct PillRow {
    const char* name;
    BrightnessSupport support;
    bool cursorHere;
    bool anchor;
    DimmingPreset preset;
    bool dimmed;
    bool sections;
    std::vector<PillKind> expected;
    bool idle;
};

class StatusPills : public ::testing::TestWithParam<PillRow> {};

// Every row shares id 2, name "M" and brightness 60. The dimmed flag adds a dimmed snapshot, and
// the pill kinds are collected in the order the view lists them.
TEST_P(StatusPills, FollowTheTable) {
    const PillRow& r = GetParam();
    DisplayCardInput in;
    in.display.id = 2;
    in.display.name = "M";
    in.display.brightness = 60;
    in.display.support = r.support;
    in.display.isAnchor = r.anchor;
    in.preset = r.preset;
    in.cursorHere = r.cursorHere;
    if (r.dimmed) in.dimState = DimSnapshot{true, 60, 20};
    in.sectionDimEnabled = r.sections;
    const DisplayCardView v = displayCardView(in);
    std::vector<PillKind> kinds;
    for (const auto& p : v.pills) kinds.push_back(p.kind);
    EXPECT_EQ(kinds, r.expected);
    EXPECT_EQ(v.showsIdle, r.idle);
}

constexpr auto SUP = BrightnessSupport::supported;
constexpr auto SW = BrightnessSupport::software;
constexpr auto UNS = BrightnessSupport::unsupported;
using enum PillKind;

// Per the rows, pills keep the slot order active, software, anchor, sections, dimmed. An
// unsupported display shows noDdc instead of active, anchor and sections, yet keeps dimmed.
// Spotlight hides the anchor pill, but the card is still not idle. Presenting hides sections. The
// software and sections pills leave the card idle, while active, noDdc, anchor and dimmed do not.
INSTANTIATE_TEST_SUITE_P(
    Rows, StatusPills,
    ::testing::Values(
        PillRow{"plainIsIdle", SUP, false, false, DimmingPreset::manual, false, false, {}, true},
        PillRow{"cursorIsActive", SUP, true, false, DimmingPreset::manual, false, false, {active}, false},
        PillRow{"unsupportedWithCursorIsNoDdcOnly", UNS, true, true, DimmingPreset::focus, true, true, {noDdc, dimmed}, false},
        PillRow{"unsupportedPlainIsNotIdle", UNS, false, false, DimmingPreset::manual, false, false, {noDdc}, false},
        PillRow{"softwareIdle", SW, false, false, DimmingPreset::manual, false, false, {software}, true},
        PillRow{"anchorUnderFocus", SUP, false, true, DimmingPreset::focus, false, false, {anchor}, false},
        PillRow{"anchorUnderInstant", SUP, false, true, DimmingPreset::instant, false, false, {anchor}, false},
        PillRow{"anchorUnderFocusAmbient", SUP, false, true, DimmingPreset::focusAmbient, false, false, {anchor}, false},
        PillRow{"anchorUnderSpotlightShowsNoPillAndNoIdle", SUP, false, true, DimmingPreset::spotlight, false, false, {}, false},
        PillRow{"sectionsWhenOn", SUP, false, false, DimmingPreset::manual, false, true, {sections}, true},
        PillRow{"noSectionsWhilePresenting", SUP, false, false, DimmingPreset::presenting, false, true, {}, true},
        PillRow{"dimmedIsNotIdle", SUP, false, false, DimmingPreset::focus, true, false, {dimmed}, false},
        PillRow{"everythingInSlotOrder", SW, true, true, DimmingPreset::focus, true, true, {active, software, anchor, sections, dimmed}, false}),
    halvane::testing::rowName);

// ---- Shown level, caption, accent, notice ------------------------------------------------------------------

struct CaptionRow {
    const char* name;
    int listed;
    std::optional<DimSnapshot> snapshot;
    int shown;
    bool dimmed;
    bool caption;
    int restore;
};

class Captions : public ::testing::TestWithParam<CaptionRow> {};

// Snapshots are read as {dimmed, restore level, current level}. The shown level is the snapshot's
// current level, or else the listed brightness. The restore level is the snapshot's, or else the
// listed one, and both are clamped to 0..100. The caption text is filled even while hidden and is
// visible only when dimmed with the shown level below the restore level.
TEST_P(Captions, ShowWhenDimmedBelowTheRestoreLevel) {
    const CaptionRow& r = GetParam();
    DisplayCardInput in;
    in.display.brightness = r.listed;
    in.display.support = SUP;
    in.dimState = r.snapshot;
    const DisplayCardView v = displayCardView(in);
    EXPECT_EQ(v.shownLevel, r.shown);
    EXPECT_EQ(v.dimmed, r.dimmed);
    EXPECT_EQ(v.captionVisible, r.caption);
    EXPECT_EQ(v.restoreLevel, r.restore);
    EXPECT_EQ(v.caption, "Restores to " + std::to_string(r.restore) + "% when active");
    EXPECT_EQ(v.percentText, std::to_string(r.shown));
}

// dimmedWithoutCurrentLevel shows the listed 30 against a restore level of 70, so the caption
// shows. The clamped row turns 400 into 100 and -20 into 0, which gives a visible caption at 0
// below 100.
INSTANTIATE_TEST_SUITE_P(
    Rows, Captions,
    ::testing::Values(CaptionRow{"noSnapshot", 55, std::nullopt, 55, false, false, 55},
                      CaptionRow{"dimmedBelowPreferred", 55, DimSnapshot{true, 70, 20}, 20, true, true, 70},
                      CaptionRow{"dimmedAtPreferred", 55, DimSnapshot{true, 70, 70}, 70, true, false, 70},
                      CaptionRow{"litBelowPreferred", 55, DimSnapshot{false, 70, 20}, 20, false, false, 70},
                      CaptionRow{"dimmedWithoutCurrentLevelShowsTheList", 30, DimSnapshot{true, 70, std::nullopt}, 30, true, true, 70},
                      CaptionRow{"outOfRangeListClamped", 180, std::nullopt, 100, false, false, 100},
                      CaptionRow{"outOfRangeSnapshotClamped", 50, DimSnapshot{true, 400, -20}, 0, true, true, 100}),
    halvane::testing::rowName);

// The accent needs both the cursor and a supported display; dropping either one turns it off.
TEST(DisplayCard, TheAccentIsTheCursorsControllableDisplay) {
    DisplayCardInput in;
    in.display.support = SUP;
    in.cursorHere = true;
    EXPECT_TRUE(displayCardView(in).accent);
    in.display.support = UNS;
    EXPECT_FALSE(displayCardView(in).accent);
    in.display.support = SUP;
    in.cursorHere = false;
    EXPECT_FALSE(displayCardView(in).accent);
}

// Each UnsupportedReason gets its own notice; the channel-access one is only checked for naming
// the i2c group. A supported display has no notice at all.
TEST(DisplayCard, TheNoticeSaysWhyThereIsNoBrightnessPath) {
    DisplayCardInput in;
    in.display.support = UNS;
    in.display.unsupportedReason = display::UnsupportedReason::noAnswer;
    EXPECT_FALSE(displayCardView(in).controllable);
    EXPECT_EQ(displayCardView(in).notice, "This monitor doesn't accept brightness commands over DDC.");
    in.display.unsupportedReason = display::UnsupportedReason::noChannelAccess;
    EXPECT_NE(displayCardView(in).notice.find("i2c group"), std::string::npos);
    in.display.support = SUP;
    EXPECT_TRUE(displayCardView(in).notice.empty());
}

// Only focus, spotlight, instant, theater and focusAmbient show the timeout. timeoutText follows
// timeoutLabelForSeconds, so 90.7 s reads "1m 30s" and NaN reads the dash.
TEST(DisplayCard, TheTimeoutShowsUnderTheIdlingPresetsOnly) {
    DisplayCardInput in;
    in.effectiveTimeout = 90.7;
    for (auto p : settings::kAllDimmingPresets) {
        in.preset = p;
        const bool expected = p == DimmingPreset::focus || p == DimmingPreset::spotlight || p == DimmingPreset::instant ||
                              p == DimmingPreset::theater || p == DimmingPreset::focusAmbient;
        EXPECT_EQ(displayCardView(in).showsTimeout, expected) << settings::toString(p);
    }
    EXPECT_EQ(displayCardView(in).timeoutText, "1m 30s");
    in.effectiveTimeout = kNaN;
    EXPECT_EQ(displayCardView(in).timeoutText, "—");
}

// An empty name falls back to the connector here too, and the value reads "<label>, brightness
// <level> %".
TEST(DisplayCard, TheSlidersAccessibleValueNamesTheDisplayAndLevel) {
    DisplayCardInput in;
    in.display.name = "";
    in.connector = "DP-2";
    in.display.brightness = 63;
    EXPECT_EQ(displayCardView(in).sliderAccessibleValue, "DP-2, brightness 63 %");
}

// ---- Section options and ultra-wide ------------------------------------------------------------------------

constexpr double kInch = 25.4;
// A 16:9 panel of `inches` diagonal, in millimetres.
platform::Size panel169(double inches) {
    // The height unit is the diagonal over the 16:9 hypotenuse sqrt(337) ≈ 18.36. For 27 inches
    // that is 685.8 mm, so h ≈ 37.36 and the panel is about 597.7 × 336.2 mm.
    const double h = inches * kInch / std::hypot(16.0, 9.0);
    return {16 * h, 9 * h};
}

struct SectionRow {
    const char* name;
    BrightnessSupport support;
    DimmingPreset preset;
    bool only;
    platform::Size mm;
    platform::Size bounds;
    bool sections;
    bool ultrawide;
};

class SectionTests : public ::testing::TestWithParam<SectionRow> {};

// Per the rows, sections need a supported display that is not presenting, plus either being the
// only display or a large enough panel. A physical size counts only when both sides are non-zero;
// otherwise the pixel aspect decides. 27-inch 16:9 is too small, while 34 inches is enough (16:9,
// or 797 × 334 mm, about 864 mm diagonal). Without a size, 3440 / 1440 ≈ 2.39 gives sections, and
// 5120 / 1440 ≈ 3.56 also counts as ultra-wide. isUltrawide takes no support or preset.
TEST_P(SectionTests, FollowSizeThenAspect) {
    const SectionRow& r = GetParam();
    EXPECT_EQ(surfacesSectionOptions({r.support, r.preset, r.only, r.mm, r.bounds}), r.sections);
    EXPECT_EQ(isUltrawide(r.mm, r.bounds), r.ultrawide);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SectionTests,
    ::testing::Values(
        SectionRow{"twentySevenInches", SUP, DimmingPreset::focus, false, panel169(27), {2560, 1440}, false, false},
        SectionRow{"thirtyFourInchesUltrawidePanel", SUP, DimmingPreset::focus, false, {797, 334}, {3440, 1440}, true, false},
        SectionRow{"fortyInchWide", SUP, DimmingPreset::focus, false, {1000, 280}, {5120, 1440}, true, true},
        SectionRow{"thirtyFourSixteenNine", SUP, DimmingPreset::focus, false, panel169(34.0), {3840, 2160}, true, false},
        SectionRow{"ratio239WithoutSize", SUP, DimmingPreset::manual, false, {}, {3440, 1440}, true, false},
        SectionRow{"ratio356WithoutSize", SUP, DimmingPreset::manual, false, {}, {5120, 1440}, true, true},
        SectionRow{"oneSideZeroCountsAsUnknown", SUP, DimmingPreset::manual, false, {1200, 0}, {1920, 1080}, false, false},
        SectionRow{"oneSideZeroFallsToTheAspect", SUP, DimmingPreset::manual, false, {0, 300}, {5120, 1440}, true, true},
        SectionRow{"nothingKnown", SUP, DimmingPreset::manual, false, {}, {}, false, false},
        SectionRow{"onlyDisplayOfAnySize", SUP, DimmingPreset::manual, true, panel169(13), {1512, 982}, true, false},
        SectionRow{"onlyDisplayButPresenting", SUP, DimmingPreset::presenting, true, panel169(40), {5120, 1440}, false, false},
        SectionRow{"unsupportedNever", UNS, DimmingPreset::manual, true, {1000, 280}, {5120, 1440}, false, true}),
    halvane::testing::rowName);

// ---- Motion ----

TEST(CardMotion, TheEaseInOutCurve) {
    // easeInOut maps 0 and 1 to themselves, passes 0.5 through and mirrors about the middle
    // (f(0.25) = 1 − f(0.75)). It starts and ends slowly, clamps input outside 0..1, and never
    // decreases over the 100 sampled steps.
    EXPECT_DOUBLE_EQ(easeInOut(0.0), 0.0);
    EXPECT_DOUBLE_EQ(easeInOut(1.0), 1.0);
    EXPECT_NEAR(easeInOut(0.5), 0.5, 1e-9);
    EXPECT_NEAR(easeInOut(0.25), 1.0 - easeInOut(0.75), 1e-9) << "symmetric";
    EXPECT_LT(easeInOut(0.1), 0.05) << "slow at the start";
    EXPECT_GT(easeInOut(0.9), 0.95) << "slow at the end";
    EXPECT_EQ(easeInOut(-1.0), 0.0);
    EXPECT_EQ(easeInOut(2.0), 1.0);
    double last = 0;
    for (int i = 1; i <= 100; ++i) {
        const double y = easeInOut(i / 100.0);
        EXPECT_GE(y, last);
        last = y;
    }
}

// Pins the expand and caption durations, which the motion tests below rely on as 160 ms and 180
// ms.
TEST(CardMotion, TheDurationsOfTheExpandAndTheCaption) {
    EXPECT_EQ(kExpandDuration, std::chrono::milliseconds(160));
    EXPECT_EQ(kCaptionFade, std::chrono::milliseconds(180));
}

// set returns true only when the target changes, and it starts the move at the given time. value
// is easeInOut of elapsed time over duration, so 90 ms of 180 gives 0.5; from 180 ms on, the flag
// holds 1.0 and reports no motion. The rows are out of time order to show that value depends only
// on the time asked.
TEST(CardMotion, AFlagMovesInItsTimeAndThenStandsStill) {
    using namespace std::chrono_literals;
    const rt::TimePoint t0(1000s);
    EasedFlag caption(kCaptionFade, false);
    EXPECT_FALSE(caption.isMoving(t0));
    EXPECT_EQ(caption.value(t0), 0.0);
    ASSERT_TRUE(caption.set(true, t0));
    EXPECT_FALSE(caption.set(true, t0 + 10ms)) << "the same target again starts nothing";
    const struct {
        rt::Duration at;
        double value;
        bool moving;
    } rows[] = {
        {0ms, 0.0, true}, {90ms, 0.5, true}, {45ms, easeInOut(0.25), true}, {179ms, easeInOut(179.0 / 180), true},
        {180ms, 1.0, false}, {5s, 1.0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::chrono::duration<double>(row.at).count());
        EXPECT_NEAR(caption.value(t0 + row.at), row.value, 1e-9);
        EXPECT_EQ(caption.isMoving(t0 + row.at), row.moving);
    }
}

// Reversing at 80 ms of 160, where the value is 0.5, starts the way back from 0.5 and takes a full
// 160 ms to reach 0, not the remaining 80. jump sets the value outright with no motion, even when
// asked at a time before the last set.
TEST(CardMotion, ATurnMidWayStartsFromWhereTheFlagStands) {
    using namespace std::chrono_literals;
    const rt::TimePoint t0(1000s);
    EasedFlag expand(kExpandDuration, false);
    expand.set(true, t0);
    const double halfway = expand.value(t0 + 80ms);
    ASSERT_NEAR(halfway, 0.5, 1e-9);
    ASSERT_TRUE(expand.set(false, t0 + 80ms));
    EXPECT_NEAR(expand.value(t0 + 80ms), halfway, 1e-9) << "no jump";
    EXPECT_TRUE(expand.isMoving(t0 + 80ms + kExpandDuration - 1ms));
    EXPECT_EQ(expand.value(t0 + 80ms + kExpandDuration), 0.0);
    EXPECT_FALSE(expand.isMoving(t0 + 80ms + kExpandDuration));

    expand.jump(true);
    EXPECT_EQ(expand.value(t0), 1.0);
    EXPECT_FALSE(expand.isMoving(t0)) << "a jump does not move";
}

}  // namespace
}  // namespace halvane::ui
