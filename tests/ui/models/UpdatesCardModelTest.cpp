/*
 * Pins down the text and state of the updates card. relativeTimePhrase turns a timestamp and the
 * current time into a phrase, and updatesCardView maps one UpdatesCardState to the headline,
 * detail, button, notes and switch the card shows. Two table-driven suites run rows through gtest
 * parameterised tests, with rowName supplying the test names. The remaining tests cover the
 * install-kind notes, the last-check lines, the footer and fallback versions, the filtering of the
 * server-supplied offered version, and which text a finished manual check leaves.
 */
#include "ui/models/UpdatesCardModel.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/RowName.hpp"
#include "update/ServerText.hpp"

namespace halvane::ui {
namespace {

using P = UpdatesPhase;
using B = UpdatesCardView::Button;

// ---- Relative time ----------------------------------------------------------------------------------------

struct TimeRow {
    const char* name;
    // Positive values lie in the past and negative ones in the future, because the test subtracts
    // this value from a fixed now.
    double secondsAgo;
    const char* phrase;  // nullptr: no phrase
};
class RelativeTime : public ::testing::TestWithParam<TimeRow> {};
// Each unit is floored. For example, 2.9 s gives "2 seconds ago", 119 s gives "1 minute ago", and
// 30*86400-1 s (29.99 days / 7 = 4.28) gives "4 weeks ago".
TEST_P(RelativeTime, WholeUnitsCountedDown) {
    // A fixed clock keeps every row deterministic, and at this size a double still holds fractions
    // such as 0.999 after the subtraction.
    constexpr double kNow = 1'765'000'000;
    const auto phrase = relativeTimePhrase(kNow - GetParam().secondsAgo, kNow);
    if (GetParam().phrase) {
        ASSERT_TRUE(phrase);
        EXPECT_EQ(*phrase, GetParam().phrase);
    } else {
        // The streamed message is evaluated only when the expectation fails, which is when phrase
        // holds a value, so the dereference never touches an empty optional.
        EXPECT_FALSE(phrase) << *phrase;
    }
}
// The rows fix a month at 30 of these days and a year at 365. So 365*kDay-1 s is 364.99 days,
// which floors to "12 months ago".
constexpr double kDay = 86400;
// In either direction, anything under one second is "just now", while -1.5 s floors to "in 1
// second". An age of 1e300 s reads "many years ago", and a NaN or infinite age yields no phrase at
// all.
INSTANTIATE_TEST_SUITE_P(
    Rows, RelativeTime,
    ::testing::Values(TimeRow{"zero", 0, "just now"}, TimeRow{"underASecond", 0.999, "just now"},
                      TimeRow{"oneSecond", 1, "1 second ago"}, TimeRow{"fractionCountsDown", 2.9, "2 seconds ago"},
                      TimeRow{"lastSecond", 59.99, "59 seconds ago"}, TimeRow{"oneMinute", 60, "1 minute ago"},
                      TimeRow{"stillOneMinute", 119, "1 minute ago"}, TimeRow{"twoMinutes", 120, "2 minutes ago"},
                      TimeRow{"lastMinute", 3599, "59 minutes ago"}, TimeRow{"oneHour", 3600, "1 hour ago"},
                      TimeRow{"lastHour", kDay - 1, "23 hours ago"}, TimeRow{"oneDay", kDay, "1 day ago"},
                      TimeRow{"lastDay", 7 * kDay - 1, "6 days ago"}, TimeRow{"oneWeek", 7 * kDay, "1 week ago"},
                      TimeRow{"lastWeek", 30 * kDay - 1, "4 weeks ago"}, TimeRow{"oneMonth", 30 * kDay, "1 month ago"},
                      TimeRow{"lastMonth", 365 * kDay - 1, "12 months ago"},
                      TimeRow{"oneYear", 365 * kDay, "1 year ago"}, TimeRow{"years", 3 * 365 * kDay + 5, "3 years ago"},
                      TimeRow{"aheadMinutes", -300, "in 5 minutes"}, TimeRow{"aheadOneSecond", -1.5, "in 1 second"},
                      TimeRow{"aheadBelowASecond", -0.5, "just now"},
                      TimeRow{"farOff", 1e300, "many years ago"},
                      TimeRow{"nan", std::numeric_limits<double>::quiet_NaN(), nullptr},
                      TimeRow{"infinity", std::numeric_limits<double>::infinity(), nullptr}),
    halvane::testing::rowName);

// ---- The card by phase, offer and check state -------------------------------------------------------------

struct CardRow {
    const char* name;
    UpdatesPhase phase;
    bool offer;        // the checker offers 1.5.0
    bool manual;       // a manual check runs
    bool checking;     // the checker runs a check
    // In these rows the headline follows whether an offer exists, not the phase, so an idle phase
    // with an offer still announces 1.5.0.
    const char* headline;
    const char* detail;
    // "Show Update" appears for available, preparing, ready, installing and failed with an offer,
    // but an idle phase with a known offer falls back to "Check Now".
    B button;
    const char* label;
    bool enabled;
    // The spinner and the disabled "Checking…" label follow the two in-flight flags, not the
    // checking phase, and in these rows they never apply to the Show Update button.
    bool spinner;
};
class CardByPhase : public ::testing::TestWithParam<CardRow> {};
TEST_P(CardByPhase, HeadlineDetailButton) {
    const CardRow& r = GetParam();
    // The row sets only the fields it varies, and the installed version and build stay fixed so
    // the detail texts are predictable.
    UpdatesCardState s;
    s.phase = r.phase;
    s.installedVersion = "1.4.2";
    s.build = "87";
    if (r.offer) s.offeredVersion = "1.5.0";
    s.manualCheckInFlight = r.manual;
    s.checkerIsChecking = r.checking;
    const UpdatesCardView v = updatesCardView(s);
    EXPECT_EQ(v.headline, r.headline);
    EXPECT_EQ(v.detail, r.detail);
    EXPECT_EQ(v.button, r.button);
    EXPECT_EQ(v.buttonLabel, r.label);
    EXPECT_EQ(v.buttonEnabled, r.enabled);
    EXPECT_EQ(v.buttonSpinner, r.spinner);
}
constexpr const char* kUpToDate = "Halvane 1.4.2 \u2014 up to date";
constexpr const char* kAvailable = "Halvane 1.5.0 is available";
INSTANTIATE_TEST_SUITE_P(
    Rows, CardByPhase,
    ::testing::Values(
        CardRow{"idle", P::idle, false, false, false, kUpToDate, "Build 87.", B::checkNow, "Check Now", true, false},
        CardRow{"idleManualCheck", P::idle, false, true, false, kUpToDate, "Build 87.", B::checkNow, "Checking\u2026",
                false, true},
        CardRow{"checkingAutomatic", P::checking, false, false, true, kUpToDate, "Build 87.", B::checkNow,
                "Checking\u2026", false, true},
        CardRow{"checkingPhaseAfterTheCheck", P::checking, false, false, false, kUpToDate, "Build 87.", B::checkNow,
                "Check Now", true, false},
        CardRow{"available", P::available, true, false, false, kAvailable, "You have 1.4.2.", B::showUpdate,
                "Show Update", true, false},
        CardRow{"availableWhileChecking", P::available, true, true, true, kAvailable, "You have 1.4.2.",
                B::showUpdate, "Show Update", true, false},
        CardRow{"preparing", P::preparing, true, false, false, kAvailable, "You have 1.4.2.", B::showUpdate,
                "Show Update", true, false},
        CardRow{"ready", P::ready, true, false, false, kAvailable, "You have 1.4.2.", B::showUpdate, "Show Update",
                true, false},
        CardRow{"installing", P::installing, true, false, false, kAvailable, "You have 1.4.2.", B::showUpdate,
                "Show Update", true, false},
        CardRow{"failedWithOffer", P::failed, true, false, false, kAvailable, "You have 1.4.2.", B::showUpdate,
                "Show Update", true, false},
        CardRow{"failedWithoutOffer", P::failed, false, false, false, kUpToDate, "Build 87.", B::checkNow,
                "Check Now", true, false},
        CardRow{"dismissedOfferStillKnown", P::idle, true, false, false, kAvailable, "You have 1.4.2.", B::checkNow,
                "Check Now", true, false}),
    halvane::testing::rowName);

// ---- What follows the status line, by installation kind ----------------------------------------------------

TEST(UpdatesCard, NotePerInstallationKind) {
    // One state is reused, changing only install between checks. Of the three kinds, only
    // selfUpdating shows the automatic-check switch, and it alone has no install note.
    UpdatesCardState s;
    s.install = UpdatesInstall::selfUpdating;
    EXPECT_TRUE(updatesCardView(s).autoCheckSwitch);
    EXPECT_FALSE(updatesCardView(s).installNote);

    s.install = UpdatesInstall::packageManaged;
    EXPECT_FALSE(updatesCardView(s).autoCheckSwitch);
    EXPECT_EQ(updatesCardView(s).installNote,
              "Installed by the Debian package \u2014 updates come through the system's package manager "
              "(`sudo apt install --only-upgrade halvane`).");

    s.install = UpdatesInstall::unbundled;
    EXPECT_FALSE(updatesCardView(s).autoCheckSwitch);
    EXPECT_EQ(updatesCardView(s).installNote,
              "Running an unbundled build \u2014 automatic updates are disabled. \"Check Now\" still works for "
              "testing the manifest.");
}

TEST(UpdatesCard, LastCheckedResultAndWarning) {
    UpdatesCardState s;
    // lastChecked is phrased relative to now, so 120 s earlier reads like the twoMinutes row
    // above.
    s.now = 1'765'000'000;
    EXPECT_FALSE(updatesCardView(s).lastChecked);  // no check ever fetched a manifest
    s.lastCheckedAt = s.now - 120;
    EXPECT_EQ(updatesCardView(s).lastChecked, "2 minutes ago");
    EXPECT_FALSE(updatesCardView(s).resultNote);
    EXPECT_FALSE(updatesCardView(s).warning);
    // Both strings pass through unchanged into resultNote and warning, and setting one does not
    // suppress the other.
    s.manualCheckResult = "You're on the latest version.";
    s.lastCheckError = "No internet connection.";
    EXPECT_EQ(updatesCardView(s).resultNote, "You're on the latest version.");
    EXPECT_EQ(updatesCardView(s).warning, "No internet connection.");
}

TEST(UpdatesCard, FooterAndFallbackVersions) {
    EXPECT_EQ(updatesCardFooter("1.4.2", "87"),
              "Halvane 1.4.2 (87). Updates are signed by the same developer certificate as this build.");
    // A default-constructed state shows fallbacks: version 0.0.0 and build 0.
    const UpdatesCardView v = updatesCardView(UpdatesCardState{});
    EXPECT_EQ(v.headline, "Halvane 0.0.0 \u2014 up to date");
    EXPECT_EQ(v.detail, "Build 0.");
}

// The offered version is the server's text: it goes through the filter the sheet and the banner use.
TEST(UpdatesCard, TheOfferedVersionCannotPoseAsAnother) {
    UpdatesCardState s;
    // The phase is available so that the headline embeds the offered version.
    s.phase = P::available;
    s.installedVersion = "1.4.2";
    s.offeredVersion = "1.5\u202E0.1";
    EXPECT_EQ(updatesCardView(s).headline, "Halvane 1.5\uFFFD0.1 is available");
    // The explicit length 3 keeps the embedded NUL, whereas constructing from the literal alone
    // would stop at it and test only "1".
    const std::vector<std::string> versions{"2.0\n", "\u20661.0", "1.\xFF", std::string("1\0" "2", 3), "1\u061C2", "2.0-\u00e9t\u00e9"};
    for (const std::string& version : versions) {
        s.offeredVersion = version;
        // The headline is compared with update::displaySafeVersion instead of a spelled-out
        // result, so the card must apply that same filter. The version is streamed so a failure
        // names its input.
        EXPECT_EQ(updatesCardView(s).headline, "Halvane " + update::displaySafeVersion(version) + " is available") << version;
    }
}

TEST(UpdatesCard, ResultOfAManualCheck) {
    // As the comments below say, the first flag means an offer was found and the second that the
    // check failed. A result line appears only when neither holds.
    EXPECT_EQ(manualCheckResultAfter(false, false), "You're on the latest version.");
    EXPECT_FALSE(manualCheckResultAfter(true, false));   // the offer shows in the headline and the button
    EXPECT_FALSE(manualCheckResultAfter(false, true));   // the error shows in its own warning
}

}  // namespace
}  // namespace halvane::ui
