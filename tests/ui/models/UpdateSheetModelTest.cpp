/*
 * Checks updateSheetView, which maps an UpdateSheetInput (coordinator phase, downloader phase,
 * progress, installation kind, installed version, checker offer, waiting flag) to the
 * UpdateSheetView the update sheet draws. Each parameterised suite lists rows of input and
 * expected output. The helper offer builds an AvailableUpdate with installed version 1.4 and
 * markdown notes. The suites cover title, content and skip link by phase, when notes are present,
 * the preparing headline with bar, percentage and four step chips, the buttons with their keys and
 * enabling, and how version strings with control or invisible characters are shown.
 */
#include "ui/models/UpdateSheetModel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/RowName.hpp"

namespace halvane::ui {
namespace {

using update::AvailableUpdate;
using update::InstallationKind;
using update::UpdatePhase;
using DP = update::UpdateDownloader::Phase;
using S = PhaseChipState;
using C = SheetControl;

// Defaults give version 1.10.0 and notes "# New"; installedVersion is fixed at 1.4 so tests can
// tell it apart from the input's installedVersion.
AvailableUpdate offer(std::string version = "1.10.0", std::optional<std::string> notes = std::string("# New")) {
    AvailableUpdate u;
    u.manifest.version = std::move(version);
    u.installedVersion = "1.4";
    u.releaseNotesMarkdown = std::move(notes);
    return u;
}

// ---- Offer, content and skip link by coordinator phase --------------------------------------------------

struct PhaseRow {
    const char* name;
    UpdatePhase phase;
    // When true, the input also carries a checker offer of version 9.9, separate from any offer
    // inside the phase.
    bool checkerOffers;
    const char* title;
    SheetContent content;
    bool skip;
};
class SheetByPhase : public ::testing::TestWithParam<PhaseRow> {};
TEST_P(SheetByPhase, OfferContentAndSkip) {
    const PhaseRow& r = GetParam();
    // 2.3.1 differs from the offer's 1.4, so the installedLine check shows the line comes from the
    // input and not from the offer.
    UpdateSheetInput in{.phase = r.phase, .installedVersion = "2.3.1"};
    if (r.checkerOffers) in.checkerOffer = offer("9.9");
    const UpdateSheetView v = updateSheetView(in);
    EXPECT_EQ(v.title, r.title);
    EXPECT_EQ(v.content, r.content);
    EXPECT_EQ(v.showsSkip, r.skip);
    // Version chips appear exactly when the view resolved an offer.
    EXPECT_EQ(v.showsVersionChips, v.offer.has_value());
    EXPECT_EQ(v.installedLine, "Halvane 2.3.1");
}
// Per these rows, the title reads as available when the phase carries an offer or the checker
// offers during idle or checking; a checker offer beside a failed phase with no offer keeps the
// up-to-date title. The skip link shows only for available, ready, idle and checking.
INSTANTIATE_TEST_SUITE_P(
    Rows, SheetByPhase,
    ::testing::Values(
        PhaseRow{"available", UpdatePhase::available(offer()), false, kUpdateAvailableTitle, SheetContent::releaseNotes, true},
        PhaseRow{"preparing", UpdatePhase::preparing(offer()), false, kUpdateAvailableTitle, SheetContent::preparing, false},
        PhaseRow{"ready", UpdatePhase::ready({}, offer()), false, kUpdateAvailableTitle, SheetContent::releaseNotes, true},
        PhaseRow{"failedWithOffer", UpdatePhase::failed("boom", offer()), false, kUpdateAvailableTitle, SheetContent::error, false},
        PhaseRow{"failedWithoutOffer", UpdatePhase::failed("boom", std::nullopt), true, kUpToDateTitle, SheetContent::error, false},
        PhaseRow{"idleNothing", UpdatePhase::idle(), false, kUpToDateTitle, SheetContent::releaseNotes, true},
        PhaseRow{"idleCheckerOffers", UpdatePhase::idle(), true, kUpdateAvailableTitle, SheetContent::releaseNotes, true},
        PhaseRow{"checkingCheckerOffers", UpdatePhase::checking(), true, kUpdateAvailableTitle, SheetContent::releaseNotes, true},
        PhaseRow{"installing", UpdatePhase::installing(), false, kUpToDateTitle, SheetContent::releaseNotes, false}),
    testing::rowName);

TEST(UpdateSheetModel, VersionsAsWrittenAndTheErrorMessageVerbatim) {
    // The markup in the message and the unnormalised 1.10.0 must come through unchanged, and
    // fromVersion comes from the offer's installedVersion.
    const auto v = updateSheetView({.phase = UpdatePhase::failed("Checksum mismatch <b>x</b>", offer())});
    EXPECT_EQ(v.fromVersion, "1.4");
    EXPECT_EQ(v.toVersion, "1.10.0");
    EXPECT_EQ(v.errorMessage, "Checksum mismatch <b>x</b>");
}

struct NotesRow {
    const char* name;
    std::optional<std::string> notes;
    bool shown;
};
class SheetNotes : public ::testing::TestWithParam<NotesRow> {};
// Only a missing or empty string hides the notes; a lone space or CRLF text still counts as notes.
TEST_P(SheetNotes, EmptyStateOnlyForAbsentOrEmpty) {
    const auto v = updateSheetView({.phase = UpdatePhase::available(offer("2", GetParam().notes))});
    EXPECT_EQ(v.notes.has_value(), GetParam().shown);
}
INSTANTIATE_TEST_SUITE_P(Rows, SheetNotes,
                         ::testing::Values(NotesRow{"absent", std::nullopt, false}, NotesRow{"empty", std::string(), false},
                                           NotesRow{"singleSpace", std::string(" "), true},
                                           NotesRow{"crlf", std::string("a\r\nb"), true}),
                         testing::rowName);

// ---- Preparing view by downloader phase -------------------------------------------------------------------

struct PreparingRow {
    const char* name;
    DP phase;
    double progress;
    const char* headline;
    std::optional<std::string> percent;
    double bar;
    // One state per preparation step, in the index order chipAccessibleText uses.
    std::array<S, 4> chips;
};
class PreparingView : public ::testing::TestWithParam<PreparingRow> {};
TEST_P(PreparingView, HeadlineBarPercentChips) {
    const PreparingRow& r = GetParam();
    // Progress matters only while downloading, where the bar fills the first quarter: 0.4567 gives
    // 0.4567 × 0.25 = 0.114175 and a percentage truncated to 45%, and 0.999 shows 99%, not 100%.
    const auto v = updateSheetView({.phase = UpdatePhase::preparing(offer()), .downloaderPhase = r.phase, .progress = r.progress});
    EXPECT_EQ(v.headline, r.headline);
    EXPECT_EQ(v.percentage, r.percent);
    EXPECT_DOUBLE_EQ(v.bar, r.bar);
    EXPECT_EQ(v.chips, r.chips);
}
// Per the rows, NaN and infinity both give 0% and an empty bar, while a finite 7.5 clamps to 100%
// and -0.3 to 0%.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Later phases set fixed bars of 0.5, 0.75, 0.9 and 1.0, marking earlier chips done and the
// current one active. failed fills the bar but leaves every chip pending, and only downloading has
// a percentage.
INSTANTIATE_TEST_SUITE_P(
    Rows, PreparingView,
    ::testing::Values(
        PreparingRow{"idle", DP::idle, 0, "Preparing update", std::nullopt, 0, {S::pending, S::pending, S::pending, S::pending}},
        PreparingRow{"downloading", DP::downloading, 0.4567, "Downloading update", "45%", 0.114175,
                     {S::active, S::pending, S::pending, S::pending}},
        PreparingRow{"almostDone", DP::downloading, 0.999, "Downloading update", "99%", 0.24975,
                     {S::active, S::pending, S::pending, S::pending}},
        PreparingRow{"downloaded", DP::downloading, 1.0, "Downloading update", "100%", 0.25,
                     {S::active, S::pending, S::pending, S::pending}},
        PreparingRow{"nan", DP::downloading, kNaN, "Downloading update", "0%", 0, {S::active, S::pending, S::pending, S::pending}},
        PreparingRow{"infinite", DP::downloading, kInf, "Downloading update", "0%", 0, {S::active, S::pending, S::pending, S::pending}},
        PreparingRow{"above", DP::downloading, 7.5, "Downloading update", "100%", 0.25, {S::active, S::pending, S::pending, S::pending}},
        PreparingRow{"below", DP::downloading, -0.3, "Downloading update", "0%", 0, {S::active, S::pending, S::pending, S::pending}},
        PreparingRow{"checksum", DP::verifyingChecksum, 1, "Verifying checksum", std::nullopt, 0.5,
                     {S::done, S::active, S::pending, S::pending}},
        PreparingRow{"mounting", DP::mounting, 1, "Mounting disk image", std::nullopt, 0.75, {S::done, S::done, S::active, S::pending}},
        PreparingRow{"signature", DP::verifyingSignature, 1, "Verifying signature", std::nullopt, 0.9,
                     {S::done, S::done, S::done, S::active}},
        PreparingRow{"ready", DP::ready, 1, "Ready to install", std::nullopt, 1.0, {S::done, S::done, S::done, S::done}},
        PreparingRow{"failed", DP::failed, 0.3, "Preparation failed", std::nullopt, 1.0,
                     {S::pending, S::pending, S::pending, S::pending}}),
    testing::rowName);

// The index picks the step name (0 Download, 1 Checksum, 3 Signature) and the state adds done, in
// progress or pending.
TEST(UpdateSheetModel, ChipsReadTheirState) {
    EXPECT_EQ(chipAccessibleText(1, S::done), "Checksum, done");
    EXPECT_EQ(chipAccessibleText(0, S::active), "Download, in progress");
    EXPECT_EQ(chipAccessibleText(3, S::pending), "Signature, pending");
}

// ---- Buttons by phase and installation kind ---------------------------------------------------------------

struct ButtonsRow {
    const char* name;
    UpdatePhase phase;
    InstallationKind kind;
    bool waiting;
    SheetButton primary;
    std::vector<SheetButton> secondary;
};
class SheetButtons : public ::testing::TestWithParam<ButtonsRow> {};
TEST_P(SheetButtons, LabelsEnablingAndKeys) {
    const ButtonsRow& r = GetParam();
    // In these rows awaitingPhaseChange disables the primary button and On Quit, but never Later
    // or Close.
    const auto v = updateSheetView({.phase = r.phase, .installationKind = r.kind, .awaitingPhaseChange = r.waiting});
    EXPECT_EQ(v.primary, r.primary);
    EXPECT_EQ(v.secondary, r.secondary);
}
// Only install and try-again set returnKey, only Later and Close set escapeKey, and only the two
// in-progress labels set spinner; fields left unnamed keep SheetButton's defaults.
const SheetButton kInstall{.control = C::installAndRelaunch, .label = "Install and Relaunch", .enabled = true, .returnKey = true};
const SheetButton kInstallOff{.control = C::installAndRelaunch, .label = "Install and Relaunch", .enabled = false, .returnKey = true};
const SheetButton kLater{.control = C::later, .label = "Later", .enabled = true, .escapeKey = true};
const SheetButton kOnQuit{.control = C::onQuit, .label = "On Quit", .enabled = true, .toolTip = kOnQuitToolTip};
const SheetButton kOnQuitOff{.control = C::onQuit, .label = "On Quit", .enabled = false, .toolTip = kOnQuitToolTip};
const SheetButton kCopy{.control = C::copyCommand, .label = "Copy Command & Open Terminal", .enabled = true};
const SheetButton kTry{.control = C::tryAgain, .label = "Try Again", .enabled = true, .returnKey = true};
const SheetButton kTryOff{.control = C::tryAgain, .label = "Try Again", .enabled = false, .returnKey = true};
const SheetButton kClose{.control = C::close, .label = "Close", .enabled = true, .escapeKey = true};
const SheetButton kInstalling{.control = C::installing, .label = "Installing\u2026", .enabled = false, .spinner = true};
const SheetButton kRestarting{.control = C::restarting, .label = "Restarting\u2026", .enabled = false, .spinner = true};
using IK = InstallationKind;
// appBundle enables Install and On Quit, unbundled disables both but keeps Later, and the package
// kind offers only the copy-command button beside a disabled Install. A failure gives an enabled
// Try Again and Close for each kind shown. preparing and installing show one disabled spinner
// label and no secondaries.
INSTANTIATE_TEST_SUITE_P(
    Rows, SheetButtons,
    ::testing::Values(ButtonsRow{"availableBundle", UpdatePhase::available(offer()), IK::appBundle, false, kInstall, {kLater, kOnQuit}},
                      ButtonsRow{"availableUnbundled", UpdatePhase::available(offer()), IK::unbundled, false, kInstallOff, {kLater, kOnQuitOff}},
                      ButtonsRow{"availablePackage", UpdatePhase::available(offer()), IK::homebrewCask, false, kInstallOff, {kCopy}},
                      ButtonsRow{"readyBundle", UpdatePhase::ready({}, offer()), IK::appBundle, false, kInstall, {kLater, kOnQuit}},
                      ButtonsRow{"idleBundle", UpdatePhase::idle(), IK::appBundle, false, kInstall, {kLater, kOnQuit}},
                      ButtonsRow{"checkingPackage", UpdatePhase::checking(), IK::homebrewCask, false, kInstallOff, {kCopy}},
                      ButtonsRow{"availableClicked", UpdatePhase::available(offer()), IK::appBundle, true, kInstallOff, {kLater, kOnQuitOff}},
                      ButtonsRow{"preparing", UpdatePhase::preparing(offer()), IK::appBundle, false, kInstalling, {}},
                      ButtonsRow{"installing", UpdatePhase::installing(), IK::appBundle, false, kRestarting, {}},
                      ButtonsRow{"failedPackage", UpdatePhase::failed("m", offer()), IK::homebrewCask, false, kTry, {kClose}},
                      ButtonsRow{"failedUnbundled", UpdatePhase::failed("m", offer()), IK::unbundled, false, kTry, {kClose}},
                      ButtonsRow{"failedClicked", UpdatePhase::failed("m", offer()), IK::appBundle, true, kTryOff, {kClose}}),
    testing::rowName);

// ---- Versions cannot pose as others ---------------------------------------------------------------------------

struct VersionRow {
    const char* name;
    std::string version;
    std::string shown;
};
class SafeVersion : public ::testing::TestWithParam<VersionRow> {};
TEST_P(SafeVersion, ControlAndBidiCharactersShowAsReplacement) {
    // Each control character, bidi override or isolate, zero-width space, byte-order mark, word
    // joiner or malformed byte becomes one U+FFFD, while accented letters and markup text stay as
    // written.
    EXPECT_EQ(displaySafeVersion(GetParam().version), GetParam().shown);
    const auto v = updateSheetView({.phase = UpdatePhase::available(offer(GetParam().version))});
    // The sheet's toVersion must show the same text, so the view applies this mapping to the
    // offered version.
    EXPECT_EQ(v.toVersion, GetParam().shown);
}
// The nul row passes an explicit length of 3 because a C string stops at the NUL, and splits the
// literal so \0 and 2 are not read as one octal escape.
INSTANTIATE_TEST_SUITE_P(
    Rows, SafeVersion,
    ::testing::Values(VersionRow{"plain", "2.0-beta", "2.0-beta"}, VersionRow{"newline", "1.0\n2.0", "1.0\uFFFD2.0"},
                      VersionRow{"nul", std::string("1\0" "2", 3), "1\uFFFD2"},
                      VersionRow{"rightToLeftOverride", "1.0\u202E0.9", "1.0\uFFFD0.9"},
                      VersionRow{"isolate", "\u20671.0", "\uFFFD1.0"}, VersionRow{"c1", "1\u0085", "1\uFFFD"},
                      VersionRow{"malformed", "1.\xFF", "1.\uFFFD"}, VersionRow{"nonAsciiKept", "2.0-\u00e9t\u00e9", "2.0-\u00e9t\u00e9"},
                      VersionRow{"zeroWidthSpace", "1.0\u200B.1", "1.0\uFFFD.1"}, VersionRow{"byteOrderMark", "\uFEFF2.0", "\uFFFD2.0"},
                      VersionRow{"wordJoiner", "2\u2060.0", "2\uFFFD.0"}, VersionRow{"markupKept", "99.0<script>9", "99.0<script>9"}),
    testing::rowName);

}  // namespace
}  // namespace halvane::ui
