/*
 * Builds the Updates card's view from an UpdatesCardState in one pass, keeping nothing between
 * calls. The headline and detail follow whether the checker offers a version, and the button
 * follows hasAvailableUpdate, fed with that same presence of an offer. The row below the status
 * comes from the installation kind, and the last-checked value comes from relativeTimePhrase.
 * manualCheckResultAfter makes the kind of note that updatesCardView copies unchanged from
 * manualCheckResult.
 */
#include "ui/models/UpdatesCardModel.hpp"

#include <cmath>
#include <cstdint>

#include "update/ServerText.hpp"

namespace halvane::ui {

// failed counts as carrying an update only while the checker still offers one; idle and checking
// never do.
bool hasAvailableUpdate(UpdatesPhase phase, bool checkerOffers) {
    switch (phase) {
        case UpdatesPhase::available:
        case UpdatesPhase::preparing:
        case UpdatesPhase::ready:
        case UpdatesPhase::installing: return true;
        case UpdatesPhase::failed: return checkerOffers;
        case UpdatesPhase::idle:
        case UpdatesPhase::checking: return false;
    }
    return false;
}

std::string updatesCardFooter(const std::string& installedVersion, const std::string& build) {
    return "Halvane " + installedVersion + " (" + build +
           "). Updates are signed by the same developer certificate as this build.";
}

// An offer or a failed check leaves no note, since the headline or the warning already tells it;
// only a check that ended with neither says the version is the latest.
std::optional<std::string> manualCheckResultAfter(bool checkerOffers, bool checkFailed) {
    if (checkerOffers || checkFailed) return std::nullopt;
    return std::string(updates_card::kLatest);
}

UpdatesCardView updatesCardView(const UpdatesCardState& s) {
    UpdatesCardView v;
    if (s.offeredVersion) {
        // Only the server's version goes through displaySafeVersion; the installed version and the
        // build are shown as given.
        v.headline = "Halvane " + update::displaySafeVersion(*s.offeredVersion) + " is available";
        v.detail = "You have " + s.installedVersion + ".";
    } else {
        v.headline = "Halvane " + s.installedVersion + " \u2014 up to date";
        v.detail = "Build " + s.build + ".";
    }
    if (hasAvailableUpdate(s.phase, s.offeredVersion.has_value())) {
        v.button = UpdatesCardView::Button::showUpdate;
        v.buttonLabel = updates_card::kShowUpdate;
    } else {
        // Either a manual check or the checker's own check makes the button a disabled "Checking…"
        // with a spinner.
        const bool checking = s.manualCheckInFlight || s.checkerIsChecking;
        v.button = UpdatesCardView::Button::checkNow;
        v.buttonLabel = checking ? updates_card::kChecking : updates_card::kCheckNow;
        v.buttonEnabled = !checking;
        v.buttonSpinner = checking;
    }
    // Only a self-updating install gets the switch; the other two kinds get a note in its place
    // and leave the switch off.
    switch (s.install) {
        case UpdatesInstall::selfUpdating: v.autoCheckSwitch = true; break;
        case UpdatesInstall::packageManaged: v.installNote = updates_card::kPackageNote; break;
        case UpdatesInstall::unbundled: v.installNote = updates_card::kUnbundledNote; break;
    }
    // No timestamp leaves the row empty; a gap that is no finite number also gives none.
    if (s.lastCheckedAt) v.lastChecked = relativeTimePhrase(*s.lastCheckedAt, s.now);
    v.resultNote = s.manualCheckResult;
    v.warning = s.lastCheckError;
    v.footer = updatesCardFooter(s.installedVersion, s.build);
    return v;
}

std::optional<std::string> relativeTimePhrase(double then, double now) {
    // A positive delta lies in the past, a negative one in the future.
    const double delta = now - then;
    if (!std::isfinite(delta)) return std::nullopt;
    const double magnitude = std::fabs(delta);
    if (magnitude < 1) return std::string("just now");
    struct Unit {
        const char* name;
        double seconds;
        double below;  // the unit is used while the magnitude is below this many seconds
    };
    constexpr double kDay = 86400;
    static constexpr Unit kUnits[] = {
        {"second", 1, 60},
        {"minute", 60, 3600},
        {"hour", 3600, kDay},
        {"day", kDay, 7 * kDay},
        {"week", 7 * kDay, 30 * kDay},
        {"month", 30 * kDay, 365 * kDay},
        {"year", 365 * kDay, INFINITY},
    };
    // Units are tried smallest first, and the first whose bound exceeds the magnitude counts it:
    // 90 s passes second (bound 60) and lands in minute, floor(90/60) = 1, "1 minute ago"; -7200 s
    // gives "in 2 hours". The year's bound is infinite, so every finite magnitude returns inside
    // the loop.
    for (const Unit& unit : kUnits) {
        if (magnitude >= unit.below) continue;
        // Whole units, counted down; a far-off time (a corrupt stored value) stays a plain number.
        const double count = std::floor(magnitude / unit.seconds);
        // Counts of 1e15 and more read "many", which keeps the cast to int64 in range.
        const std::string number =
            count < 1e15 ? std::to_string(static_cast<std::int64_t>(count)) : std::string("many");
        // count is at least 1 here, because magnitude is at least one of the unit; only exactly 1
        // drops the plural s.
        const std::string phrase = number + " " + unit.name + (count == 1 ? "" : "s");
        return delta > 0 ? phrase + " ago" : "in " + phrase;
    }
    return std::nullopt;
}

}  // namespace halvane::ui
