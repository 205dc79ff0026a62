#pragma once
// The update sheet, without a toolkit: everything it shows and which controls it offers, derived afresh
// from the coordinator's phase, the checker's offer, the downloader's phase and progress, and the
// installation kind. The sheet keeps nothing but one flag: a click on an install control waits for the
// phase to change (awaitingPhaseChange), so a second click cannot start a second task.
//
// - Offer shown: the phase's update in available, preparing, ready and failed; the checker's offer in
//   idle, checking and installing. Title "A new version of Halvane is available" with the two version
//   chips, else "Up to date" with the line "Halvane <installed>".
// - Content: preparing shows the preparing view, failed the error view with the coordinator's message,
//   every other phase the release notes of the offer shown ("No release notes provided for this
//   version." when they are absent or empty; a single blank counts as notes).
// - "Skip This Version" in available, ready, idle and checking.
// - Preparing: headline, bar value and percentage by the downloader's phase (the download fills the first
//   quarter: progress × 0.25; then 0.5, 0.75, 0.9, 1.0; failed 1.0, idle 0); the percentage only while
//   downloading, progress × 100 truncated. Progress that is not finite counts 0, outside 0...1 is clamped.
//   Chips Download, Checksum, Mount, Signature: before the downloader's step done, at it active, after it
//   pending (all pending when idle or failed).
// - Buttons: preparing "Installing…" and installing "Restarting…" (spinner, never enabled, nothing
//   beside them); failed "Try Again" (Return) with "Close" (Escape); the offer phases "Install and
//   Relaunch" (Return; enabled only for a bundle installation) with, for a package installation, "Copy
//   Command & Open Terminal", else "Later" (Escape) and "On Quit" (enabled only for a bundle
//   installation, with its tooltip). "Install and Relaunch", "On Quit" and "Try Again" are disabled while
//   a click waits for the phase to change.
// - Versions are shown as the manifest writes them, through update::displaySafeVersion (a control
//   character, a bidirectional control or a malformed byte shows as U+FFFD): a version cannot draw itself
//   as another.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/ServerText.hpp"
#include "update/UpdateCoordinator.hpp"
#include "update/UpdateDownloader.hpp"
#include "update/UpdateManifest.hpp"
#include "update/UpdaterConfig.hpp"

namespace halvane::ui {

enum class PhaseChipState { pending, active, done };
const char* toString(PhaseChipState state);

enum class SheetContent { releaseNotes, preparing, error };

enum class SheetControl { installAndRelaunch, installing, restarting, tryAgain, close, copyCommand, later, onQuit };

struct SheetButton {
    SheetControl control = SheetControl::installAndRelaunch;
    std::string label;
    bool enabled = false;
    bool spinner = false;
    bool returnKey = false;  // the default action
    bool escapeKey = false;  // the cancel action
    std::string toolTip;
    bool operator==(const SheetButton&) const = default;
};

struct UpdateSheetInput {
    update::UpdatePhase phase;
    std::optional<update::AvailableUpdate> checkerOffer;
    update::UpdateDownloader::Phase downloaderPhase = update::UpdateDownloader::Phase::idle;
    double progress = 0;
    update::InstallationKind installationKind = update::InstallationKind::appBundle;
    std::string installedVersion;  // the running program's short version
    bool awaitingPhaseChange = false;
};

struct UpdateSheetView {
    std::optional<update::AvailableUpdate> offer;
    std::string title;
    bool showsVersionChips = false;
    std::string fromVersion;  // display-safe
    std::string toVersion;    // display-safe
    std::string installedLine;
    SheetContent content = SheetContent::releaseNotes;
    std::string errorMessage;
    std::optional<std::string> notes;  // the notes to show; none: the empty state
    bool showsSkip = false;
    std::string headline;
    std::optional<std::string> percentage;
    double bar = 0;
    std::array<PhaseChipState, 4> chips{};
    SheetButton primary;
    std::vector<SheetButton> secondary;
};

inline constexpr std::array<const char*, 4> kPhaseChipLabels{"Download", "Checksum", "Mount", "Signature"};
inline constexpr const char* kUpdateAvailableTitle = "A new version of Halvane is available";
inline constexpr const char* kUpToDateTitle = "Up to date";
inline constexpr const char* kFailureTitle = "Couldn't prepare the update";
inline constexpr const char* kNoNotesText = "No release notes provided for this version.";
inline constexpr const char* kSkipLabel = "Skip This Version";
inline constexpr const char* kOnQuitToolTip = "Download now, install when you next quit Halvane.";
inline constexpr const char* kPackageUpgradeCommand = "sudo apt update && sudo apt install --only-upgrade halvane";

UpdateSheetView updateSheetView(const UpdateSheetInput& in);

std::optional<update::AvailableUpdate> displayedOffer(const update::UpdatePhase& phase,
                                                      const std::optional<update::AvailableUpdate>& checkerOffer);
double clampedProgress(double progress);
std::string preparingHeadline(update::UpdateDownloader::Phase phase);
double barProgress(update::UpdateDownloader::Phase phase, double progress);
std::optional<std::string> percentageText(update::UpdateDownloader::Phase phase, double progress);
// The chip of downloader step `chip` (downloading, verifyingChecksum, mounting, verifyingSignature).
PhaseChipState chipState(update::UpdateDownloader::Phase current, update::UpdateDownloader::Phase chip);
// The one filter of every version a server sent, wherever it is shown.
using update::displaySafeVersion;
// "Checksum, done": what assistive technology reads for a chip.
std::string chipAccessibleText(std::size_t chip, PhaseChipState state);

}  // namespace halvane::ui
