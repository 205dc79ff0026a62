/*
 * Pure functions and one small state type behind the options panel, each driven by case tables.
 * optionsPanelRows picks the ordered rows for a dimming preset, brightness support, built-in flag
 * and brightness-keys flag. Other helpers give the software-floor note, the force-software switch,
 * the timeout row and slider positions for stored values outside a slider's range.
 * PanelSwitchState loads its two switches from the settings store only when their rows first
 * appear, then keeps its working copies. panelTransition maps open progress to fade and slide
 * values.
 */
#include "ui/models/OptionsPanelModel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/RowName.hpp"

namespace halvane::ui {
namespace {

using display::BrightnessSupport;
using settings::DimmingPreset;
using R = PanelRow;

// ---- Rows by preset × built-in × brightness-keys flag × support -----------------------------------------

struct RowsRow {
    const char* name;
    // Fields in order: preset, brightness support, built-in, keys flag, and an optional fifth flag
    // for a card that shows sections itself.
    OptionsPanelInput in;
    std::vector<PanelRow> expected;
};
class PanelRows : public ::testing::TestWithParam<RowsRow> {};
// The whole vector is compared, so row order matters as much as membership.
TEST_P(PanelRows, FollowPresetPathAndPreferences) { EXPECT_EQ(optionsPanelRows(GetParam().in), GetParam().expected); }

constexpr auto Sup = BrightnessSupport::supported;
constexpr auto Sw = BrightnessSupport::software;
constexpr auto Un = BrightnessSupport::unsupported;

// dimFloor is always present. Anchor comes with focus, instant and focusAmbient. Timeout adds
// spotlight and theater. The options section is dropped for presenting, unsupported and the card.
// Force-software needs an external display, and brightness keys also need the keys flag.
INSTANTIATE_TEST_SUITE_P(
    Rows, PanelRows,
    ::testing::Values(
        RowsRow{"manualExternal", {DimmingPreset::manual, Sup, false, false}, {R::dimFloor, R::sectionOptions, R::forceSoftware}},
        RowsRow{"manualExternalKeysOn", {DimmingPreset::manual, Sup, false, true},
                {R::dimFloor, R::sectionOptions, R::forceSoftware, R::brightnessKeys}},
        RowsRow{"focusExternalKeysOn", {DimmingPreset::focus, Sw, false, true},
                {R::anchor, R::dimFloor, R::timeout, R::sectionOptions, R::forceSoftware, R::brightnessKeys}},
        RowsRow{"focusBuiltInKeysOnHidesBoth", {DimmingPreset::focus, Sup, true, true},
                {R::anchor, R::dimFloor, R::timeout, R::sectionOptions}},
        RowsRow{"instantAnchorAndTimeout", {DimmingPreset::instant, Sup, true, false},
                {R::anchor, R::dimFloor, R::timeout, R::sectionOptions}},
        RowsRow{"focusAmbientAnchorAndTimeout", {DimmingPreset::focusAmbient, Sup, true, false},
                {R::anchor, R::dimFloor, R::timeout, R::sectionOptions}},
        RowsRow{"spotlightTimeoutNoAnchor", {DimmingPreset::spotlight, Sup, true, false},
                {R::dimFloor, R::timeout, R::sectionOptions}},
        RowsRow{"theaterTimeoutNoAnchor", {DimmingPreset::theater, Sup, true, false}, {R::dimFloor, R::timeout, R::sectionOptions}},
        RowsRow{"ambientNeither", {DimmingPreset::ambient, Sup, true, false}, {R::dimFloor, R::sectionOptions}},
        RowsRow{"circadianNeither", {DimmingPreset::circadian, Sup, true, false}, {R::dimFloor, R::sectionOptions}},
        RowsRow{"productivityNeither", {DimmingPreset::productivity, Sup, true, false}, {R::dimFloor, R::sectionOptions}},
        RowsRow{"presentingNoSections", {DimmingPreset::presenting, Sup, false, true},
                {R::dimFloor, R::forceSoftware, R::brightnessKeys}},
        RowsRow{"unsupportedNoSections", {DimmingPreset::focus, Un, false, false},
                {R::anchor, R::dimFloor, R::timeout, R::forceSoftware}},
        RowsRow{"cardShowsSectionsItself", {DimmingPreset::manual, Sup, false, false, true}, {R::dimFloor, R::forceSoftware}}),
    testing::rowName);

// ---- The dim-floor note: the software path only, up to 14 % ---------------------------------------------

struct NoteRow {
    const char* name;
    BrightnessSupport support;
    int floor;
    bool shown;
};
class FloorNote : public ::testing::TestWithParam<NoteRow> {};
TEST_P(FloorNote, ShowsOnlyOnSoftwareBelowFifteen) {
    // The note needs the software path and a floor of 14 or less. At 15 it disappears, and
    // hardware or unsupported support never shows it.
    EXPECT_EQ(showsSoftwareFloorNote(GetParam().support, GetParam().floor), GetParam().shown);
}
INSTANTIATE_TEST_SUITE_P(Rows, FloorNote,
                         ::testing::Values(NoteRow{"softwareAt0", Sw, 0, true}, NoteRow{"softwareAt14", Sw, 14, true},
                                           NoteRow{"softwareAt15", Sw, 15, false}, NoteRow{"softwareAt60", Sw, 60, false},
                                           NoteRow{"hardwareAt14", Sup, 14, false}, NoteRow{"unsupportedAt0", Un, 0, false}),
                         testing::rowName);

// The text names the same 15% cutoff that the cases above switch at.
TEST(FloorNote, Text) { EXPECT_STREQ(kSoftwareFloorNote, "Software dimming stops at 15% so the screen stays readable."); }

// ---- The force-software switch ----------------------------------------------------------------------------

struct ForceRow {
    const char* name;
    bool force;
    bool softwareOn;
    ForceSoftwareRowView expected;
};
class ForceSwitch : public ::testing::TestWithParam<ForceRow> {};
// The view compares as enabled, tinted, help. Enabled and help follow software dimming. Tint needs
// both force and software dimming.
TEST_P(ForceSwitch, EnabledTintAndHelp) { EXPECT_EQ(forceSoftwareRow(GetParam().force, GetParam().softwareOn), GetParam().expected); }

constexpr const char* kHelpOn = "Use if the slider moves but this monitor doesn't dim. Contrast is approximate.";
constexpr const char* kHelpOff = "Software dimming is off in Settings → General, so this has no effect.";
INSTANTIATE_TEST_SUITE_P(Rows, ForceSwitch,
                         ::testing::Values(ForceRow{"forcedSoftwareOn", true, true, {true, true, kHelpOn}},
                                           ForceRow{"notForcedSoftwareOn", false, true, {true, false, kHelpOn}},
                                           ForceRow{"forcedSoftwareOffDisabledUntinted", true, false, {false, false, kHelpOff}},
                                           ForceRow{"notForcedSoftwareOff", false, false, {false, false, kHelpOff}}),
                         testing::rowName);

// ---- The time-out row -------------------------------------------------------------------------------------

struct TimeoutRowCase {
    const char* name;
    double effective;
    double presetDefault;
    std::optional<double> override_;
    TimeoutRowView expected;
};
class TimeoutRows : public ::testing::TestWithParam<TimeoutRowCase> {};
TEST_P(TimeoutRows, ShowStoredValues) {
    const auto& p = GetParam();
    // Fields: readout, default checkbox ticked, checkbox label, slider enabled, slider position.
    // The checkbox and slider enabled flip on whether an override exists, and the position is 0
    // without one.
    EXPECT_EQ(timeoutRow(p.effective, p.presetDefault, p.override_), p.expected);
}
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
INSTANTIATE_TEST_SUITE_P(
    Rows, TimeoutRows,
    ::testing::Values(
        TimeoutRowCase{"noOverride", 8, 8, std::nullopt, {"8s", true, "Use preset default (8s)", false, 0}},
        TimeoutRowCase{"overrideNinety", 90, 8, 90.0, {"1m 30s", false, "Use preset default (8s)", true, 90}},
        TimeoutRowCase{"overrideZeroInstant", 0, 30, 0.0, {"Instant", false, "Use preset default (30s)", true, 0}},
        // Stored by hand beyond the slider: the readout keeps it, the slider sits at its end.
        TimeoutRowCase{"override900ShownAsStored", 900, 8, 900.0, {"15m", false, "Use preset default (8s)", true, 300}},
        TimeoutRowCase{"overrideNaNDash", kNaN, 8, kNaN, {"—", false, "Use preset default (8s)", true, 0}},
        TimeoutRowCase{"presetDefaultHuge", 8, 1e300, std::nullopt, {"8s", true, "Use preset default (—)", false, 0}}),
    testing::rowName);

TEST(UseDefaultCheckbox, TickRemovesUntickKeepsTheTimeoutInForce) {
    // Unticking stores the effective value as the override, so the timeout in force does not
    // change.
    EXPECT_EQ(overrideForUseDefault(true, 8), std::nullopt);
    EXPECT_EQ(overrideForUseDefault(false, 8), 8.0);
}

// ---- Slider positions of stored values out of range, and the user's values -------------------------------

struct PositionRow {
    const char* name;
    double stored;
    SliderRange range;
    int position;
};
class SliderPositions : public ::testing::TestWithParam<PositionRow> {};
TEST_P(SliderPositions, ClampOnlyWhatIsDrawn) {
    EXPECT_EQ(sliderPositionFor(GetParam().stored, GetParam().range), GetParam().position);
    // Both functions must agree for every row.
    EXPECT_EQ(userSliderValue(GetParam().stored, GetParam().range), GetParam().position);
}
// Section floor tops out at 90 and dim floor at 100, and negatives clamp to 0. The timeout
// override caps at 300. Halves round away from zero, NaN goes to the low end and infinity to the
// high end.
INSTANTIATE_TEST_SUITE_P(Rows, SliderPositions,
                         ::testing::Values(PositionRow{"sectionFloor95", 95, kSectionFloorRange, 90},
                                           PositionRow{"sectionFloorMinus5", -5, kSectionFloorRange, 0},
                                           PositionRow{"dimFloor140", 140, kDimFloorRange, 100},
                                           PositionRow{"override900", 900, kTimeoutOverrideRange, 300},
                                           PositionRow{"halfRoundsAway", 49.5, kDimFloorRange, 50},
                                           PositionRow{"inRange", 35, kSectionFloorRange, 35},
                                           PositionRow{"nanAtLowEnd", kNaN, kDimFloorRange, 0},
                                           PositionRow{"infinityAtHighEnd", std::numeric_limits<double>::infinity(),
                                                       kDimFloorRange, 100}),
                         testing::rowName);

TEST(PercentText, ShowsTheStoredNumber) {
    EXPECT_EQ(percentText(95), "95%");
    // The text is not clamped, so stored values outside a slider still show as they are.
    EXPECT_EQ(percentText(-5), "-5%");
}

}  // namespace
}  // namespace halvane::ui

#include "runtime/DefaultsStore.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::ui {
namespace {

// Working copies load from the store only when a row appears, and are kept while it stays shown.
TEST(PanelSwitchState, LoadsWhenARowComesOnScreenOnly) {
    auto defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore store(*defaults);
    store.allowMissingDisplayServerForTesting();
    PanelSwitchState s;
    // Before any load: force off, follow keys on.
    EXPECT_FALSE(s.forceSoftware());
    EXPECT_TRUE(s.followBrightnessKeys());
    // The same 3 is passed to rowsShown below, so these writes are what a load would read.
    store.setForceSoftwareDimming(true, 3);
    store.setBrightnessKeysFollow(false, 3);
    // Built-in: neither row, nothing loaded.
    s.rowsShown({PanelRow::dimFloor}, store, 3);
    EXPECT_FALSE(s.forceSoftware());
    EXPECT_TRUE(s.followBrightnessKeys());
    // Opened on an external display with the keys preference off: the force row loads.
    s.rowsShown({PanelRow::dimFloor, PanelRow::forceSoftware}, store, 3);
    EXPECT_TRUE(s.forceSoftware());
    EXPECT_TRUE(s.followBrightnessKeys());
    // Redrawn with the row still there: the working copy stays.
    store.setForceSoftwareDimming(false, 3);
    // The row was already shown, so the store's new false is not loaded and the copy stays true.
    s.rowsShown({PanelRow::dimFloor, PanelRow::forceSoftware}, store, 3);
    EXPECT_TRUE(s.forceSoftware());
    // The keys row appears: it loads; the force row stays.
    s.rowsShown({PanelRow::dimFloor, PanelRow::forceSoftware, PanelRow::brightnessKeys}, store, 3);
    // Loaded when the keys row appears: the stored false.
    EXPECT_FALSE(s.followBrightnessKeys());
    EXPECT_TRUE(s.forceSoftware());
    // Closed and opened again: both load anew.
    s.rowsShown({}, store, 3);
    s.rowsShown({PanelRow::dimFloor, PanelRow::forceSoftware, PanelRow::brightnessKeys}, store, 3);
    EXPECT_FALSE(s.forceSoftware());
}

// Opacity is the clamped progress. The visible height is progress times the full height, and the
// offset is that height minus the full height. For 0.5 and 200 that gives 100 and -100.
TEST(OptionsPanelMotion, ThePanelFadesAndSlidesInFromTheTopEdge) {
    const struct {
        double progress;
        int full;
        PanelTransition expected;
    } rows[] = {
        {0.0, 200, {0.0, 0, -200}},   // closed: no room, all above its place
        {0.5, 200, {0.5, 100, -100}},  // half: its lower half shows
        {1.0, 200, {1.0, 200, 0}},     // open: in its place
        {0.25, 0, {0.25, 0, 0}},       // nothing to show
        {1.5, 200, {1.0, 200, 0}},     // beyond the ends: clamped
        {-1.0, 200, {0.0, 0, -200}},
    };
    for (const auto& row : rows) {
        // Labels any failure with the progress of the failing row.
        SCOPED_TRACE(row.progress);
        EXPECT_EQ(panelTransition(row.progress, row.full), row.expected);
    }
}

}  // namespace
}  // namespace halvane::ui
