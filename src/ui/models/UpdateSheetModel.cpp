/*
 * Pure functions turn an UpdateSheetInput into an UpdateSheetView, with no state kept between
 * calls, so the view is rebuilt whole for each input. updateSheetView picks the offer through
 * displayedOffer and sets the content from the coordinator's phase. It fills the preparing fields
 * through preparingHeadline, barProgress, percentageText and chipState from the downloader's phase
 * alone. Last, it chooses the buttons from the coordinator's phase, the installation kind and the
 * awaiting flag. kChipOrder ties each of the four chips to a downloader step by position.
 */
#include "ui/models/UpdateSheetModel.hpp"

#include <algorithm>
#include <cmath>

#include "runtime/Utf8.hpp"

namespace halvane::ui {

using update::UpdatePhase;
using DPhase = update::UpdateDownloader::Phase;
using Kind = UpdatePhase::Kind;

namespace {

// The downloader's steps in order; v.chips has only four entries, so the fifth, ready, exists to
// sit after every chip and mark all four done.
constexpr std::array<DPhase, 5> kChipOrder{DPhase::downloading, DPhase::verifyingChecksum, DPhase::mounting,
                                          DPhase::verifyingSignature, DPhase::ready};

// Position of phase in kChipOrder, or none for idle and failed, which have no chip.
std::optional<std::size_t> chipIndex(DPhase phase) {
    for (std::size_t i = 0; i < kChipOrder.size(); ++i) {
        if (kChipOrder[i] == phase) return i;
    }
    return std::nullopt;
}

}  // namespace

// The word assistive text reads for a chip; the return after the switch only serves a value
// outside the enum.
const char* toString(PhaseChipState state) {
    switch (state) {
        case PhaseChipState::pending: return "pending";
        case PhaseChipState::active: return "in progress";
        case PhaseChipState::done: return "done";
    }
    return "pending";
}

// Phases that carry their own update (available, preparing, ready, failed) show it; idle, checking
// and installing show whatever the checker offers, which may be none.
std::optional<update::AvailableUpdate> displayedOffer(const UpdatePhase& phase,
                                                      const std::optional<update::AvailableUpdate>& checkerOffer) {
    switch (phase.kind) {
        case Kind::available:
        case Kind::preparing:
        case Kind::ready:
        case Kind::failed: return phase.update;
        case Kind::idle:
        case Kind::checking:
        case Kind::installing: return checkerOffer;
    }
    return std::nullopt;
}

// NaN and infinities become 0 before clamping, because std::clamp passes a NaN through unchanged;
// 1.7 gives 1 and -0.2 gives 0.
double clampedProgress(double progress) {
    if (!std::isfinite(progress)) return 0;
    return std::clamp(progress, 0.0, 1.0);
}

std::string preparingHeadline(DPhase phase) {
    switch (phase) {
        case DPhase::idle: return "Preparing update";
        case DPhase::downloading: return "Downloading update";
        case DPhase::verifyingChecksum: return "Verifying checksum";
        case DPhase::mounting: return "Mounting disk image";
        case DPhase::verifyingSignature: return "Verifying signature";
        case DPhase::ready: return "Ready to install";
        case DPhase::failed: return "Preparation failed";
    }
    return "Preparing update";
}

// The download fills 0 to 0.25 by its progress, and the later steps jump to fixed marks: progress
// 0.6 while downloading gives 0.15, and verifyingChecksum gives 0.5 whatever the progress.
double barProgress(DPhase phase, double progress) {
    switch (phase) {
        case DPhase::idle: return 0;
        case DPhase::downloading: return clampedProgress(progress) * 0.25;
        case DPhase::verifyingChecksum: return 0.5;
        case DPhase::mounting: return 0.75;
        case DPhase::verifyingSignature: return 0.9;
        case DPhase::ready:
        case DPhase::failed: return 1.0;
    }
    return 0;
}

// Only the download step has a percentage; progress 0.999 gives trunc(99.9) = 99, so "100%"
// appears only at exactly 1.0.
std::optional<std::string> percentageText(DPhase phase, double progress) {
    if (phase != DPhase::downloading) return std::nullopt;
    const int percent = static_cast<int>(std::trunc(clampedProgress(progress) * 100));
    return std::to_string(std::clamp(percent, 0, 100)) + "%";
}

// Compares positions in kChipOrder: with current verifyingChecksum (1), Download (0) is done,
// Checksum active, Mount and Signature pending. An idle or failed current makes every chip
// pending, and a chip outside the order sorts past the end and stays pending.
PhaseChipState chipState(DPhase current, DPhase chip) {
    const auto at = chipIndex(current);
    if (!at) return PhaseChipState::pending;
    const std::size_t mine = chipIndex(chip).value_or(kChipOrder.size());
    if (mine < *at) return PhaseChipState::done;
    if (mine == *at) return PhaseChipState::active;
    return PhaseChipState::pending;
}

// chip indexes kPhaseChipLabels through at(), so an index of 4 or more throws std::out_of_range.
std::string chipAccessibleText(std::size_t chip, PhaseChipState state) {
    return std::string(kPhaseChipLabels.at(chip)) + ", " + toString(state);
}

UpdateSheetView updateSheetView(const UpdateSheetInput& in) {
    UpdateSheetView v;
    const Kind phase = in.phase.kind;
    v.offer = displayedOffer(in.phase, in.checkerOffer);
    // With an offer, the title and both version chips come from it; notes are set only for
    // non-empty markdown and otherwise stay none, the empty state.
    if (v.offer) {
        v.title = kUpdateAvailableTitle;
        v.showsVersionChips = true;
        v.fromVersion = displaySafeVersion(v.offer->installedVersion);
        v.toVersion = displaySafeVersion(v.offer->manifest.version);
        if (v.offer->releaseNotesMarkdown && !v.offer->releaseNotesMarkdown->empty()) v.notes = v.offer->releaseNotesMarkdown;
    } else {
        v.title = kUpToDateTitle;
    }
    // The installed version goes through displaySafeVersion as well, as the from and to versions
    // do.
    v.installedLine = "Halvane " + displaySafeVersion(in.installedVersion);

    switch (phase) {
        case Kind::preparing: v.content = SheetContent::preparing; break;
        case Kind::failed:
            v.content = SheetContent::error;
            v.errorMessage = in.phase.message;
            break;
        default: v.content = SheetContent::releaseNotes; break;
    }
    // Skip follows the coordinator's phase only, so it shows in idle and checking even when no
    // offer is shown.
    v.showsSkip = phase == Kind::available || phase == Kind::ready || phase == Kind::idle || phase == Kind::checking;

    // These fields are filled for every phase, not only preparing, from the downloader's phase and
    // progress.
    v.headline = preparingHeadline(in.downloaderPhase);
    v.percentage = percentageText(in.downloaderPhase, in.progress);
    v.bar = barProgress(in.downloaderPhase, in.progress);
    for (std::size_t i = 0; i < v.chips.size(); ++i) v.chips[i] = chipState(in.downloaderPhase, kChipOrder[i]);

    // bundle gates both install controls; waiting disables the controls that start a task until
    // the phase changes, so one click starts one task.
    const bool bundle = in.installationKind == update::InstallationKind::appBundle;
    const bool waiting = in.awaitingPhaseChange;
    switch (phase) {
        case Kind::preparing:
            v.primary = {.control = SheetControl::installing, .label = "Installing\u2026", .enabled = false, .spinner = true};
            break;
        case Kind::installing:
            v.primary = {.control = SheetControl::restarting, .label = "Restarting\u2026", .enabled = false, .spinner = true};
            break;
        case Kind::failed:
            v.primary = {.control = SheetControl::tryAgain, .label = "Try Again", .enabled = !waiting, .returnKey = true};
            v.secondary.push_back({.control = SheetControl::close, .label = "Close", .enabled = true, .escapeKey = true});
            break;
        // Available, ready, idle and checking all offer the install; a homebrewCask installation
        // gets only the copy command beside it, with no Escape button.
        default:
            v.primary = {.control = SheetControl::installAndRelaunch,
                         .label = "Install and Relaunch",
                         .enabled = bundle && !waiting,
                         .returnKey = true};
            if (in.installationKind == update::InstallationKind::homebrewCask) {
                v.secondary.push_back({.control = SheetControl::copyCommand, .label = "Copy Command & Open Terminal", .enabled = true});
            } else {
                v.secondary.push_back({.control = SheetControl::later, .label = "Later", .enabled = true, .escapeKey = true});
                v.secondary.push_back({.control = SheetControl::onQuit,
                                       .label = "On Quit",
                                       .enabled = bundle && !waiting,
                                       .toolTip = kOnQuitToolTip});
            }
            break;
    }
    return v;
}

}  // namespace halvane::ui
