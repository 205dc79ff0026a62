#pragma once
// The Updates card of the General tab, without a toolkit: what the card shows for the update
// coordinator's phase, the checker's offer and check state, and the installation kind; and the English
// relative-time phrase of its "Last checked" row.
//
// - Headline: an offer from the checker names its version ("Halvane 1.5.0 is available"), else the
//   installed one ("Halvane 1.4.2 — up to date"). Detail: "You have 1.4.2." with an offer, else "Build 87.".
//   The offered version comes from the server and goes through update::displaySafeVersion, as in the
//   update sheet and the popover's banner (a control or direction character shows as U+FFFD).
// - The button: "Show Update" (prominent) while the phase carries an update (available, preparing, ready,
//   installing; failed only while the checker still offers one); otherwise "Check Now", which reads
//   "Checking…" with a spinner and is disabled while a manual check or any check runs.
// - What follows the status line, by installation kind: the automatic-check switch (a bundle that updates
//   itself); a note that the system's package manager brings updates (package-managed); the unbundled
//   note. Then "Last checked" (when a check ever fetched a manifest), the manual check's result note, the
//   checker's error as a warning.
// - A manual check that ends with neither an offer nor an error gives "You're on the latest version.".
//
// Relative time: whole units, counted down (59 s is "59 seconds ago", 60 s "1 minute ago"): seconds below
// a minute, minutes below an hour, hours below a day, days below a week, weeks below 30 days, months of 30
// days below 365 days, then years of 365 days; below one second "just now"; a time ahead of now (a clock
// set back) reads "in 5 minutes"; a time that is no finite number gives nothing.

#include <optional>
#include <string>

namespace halvane::ui {

namespace updates_card {
inline constexpr const char* kTitle = "Updates";
inline constexpr const char* kCheckNow = "Check Now";
inline constexpr const char* kChecking = "Checking\u2026";
inline constexpr const char* kShowUpdate = "Show Update";
inline constexpr const char* kAutoCheck = "Automatically check for updates";
inline constexpr const char* kLastChecked = "Last checked";
inline constexpr const char* kLatest = "You're on the latest version.";
inline constexpr const char* kPackageNote =
    "Installed by the Debian package \u2014 updates come through the system's package manager "
    "(`sudo apt install --only-upgrade halvane`).";
inline constexpr const char* kUnbundledNote =
    "Running an unbundled build \u2014 automatic updates are disabled. \"Check Now\" still works for testing "
    "the manifest.";
}  // namespace updates_card

// The coordinator's phase and the installation kind as the card tells them apart (the widget maps the
// update layer's values onto these).
enum class UpdatesPhase { idle, checking, available, preparing, ready, failed, installing };
enum class UpdatesInstall { selfUpdating, packageManaged, unbundled };

struct UpdatesCardState {
    UpdatesPhase phase = UpdatesPhase::idle;
    UpdatesInstall install = UpdatesInstall::selfUpdating;
    std::optional<std::string> offeredVersion;  // the checker's offer, by its manifest version
    bool checkerIsChecking = false;
    bool manualCheckInFlight = false;
    std::string installedVersion = "0.0.0";
    std::string build = "0";
    std::optional<double> lastCheckedAt;  // seconds since 1970
    double now = 0;                       // seconds since 1970
    std::optional<std::string> manualCheckResult;
    std::optional<std::string> lastCheckError;
};

struct UpdatesCardView {
    enum class Button { checkNow, showUpdate };
    std::string headline;
    std::string detail;
    Button button = Button::checkNow;
    std::string buttonLabel;
    bool buttonEnabled = true;
    bool buttonSpinner = false;
    bool autoCheckSwitch = false;            // the switch row (with its divider)
    std::optional<std::string> installNote;  // info note instead of the switch
    std::optional<std::string> lastChecked;  // the "Last checked" row's value
    std::optional<std::string> resultNote;   // info
    std::optional<std::string> warning;      // the checker's error
    std::string footer;
};

bool hasAvailableUpdate(UpdatesPhase phase, bool checkerOffers);
UpdatesCardView updatesCardView(const UpdatesCardState& state);
// The card's footer: "Halvane 1.4.2 (87). Updates are signed by the same developer certificate as this build."
std::string updatesCardFooter(const std::string& installedVersion, const std::string& build);
// The result note a manual check leaves when it has ended.
std::optional<std::string> manualCheckResultAfter(bool checkerOffers, bool checkFailed);
// "2 minutes ago" and the like (rule above); nothing for a time that is no finite number.
std::optional<std::string> relativeTimePhrase(double then, double now);

}  // namespace halvane::ui
