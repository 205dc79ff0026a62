/*
 * Turns the popover's user actions into calls on the services, with no widgets involved. A
 * brightness change is recorded with the coordinator first, then a task spawned on the main strand
 * writes the level through the display manager and resyncs the view model. The switches and the
 * spread go to a DimmingSectionsActions whose ports sectionPorts wires to the stored defaults, the
 * notification centre, the head tracker and the attention monitor. The view state is read from the
 * defaults at construction, at each showing and after outside edits of the preferences. The
 * accessibility banner combines the stored display source with the tracker's permission and any
 * answer to "Grant access".
 */
#include "ui/popover/PopoverController.hpp"

#include <algorithm>

#include "attention/AttentionMonitor.hpp"
#include "attention/HeadMotionTracker.hpp"
#include "attention/RichPoseNotification.hpp"
#include "attention/WindowFocusTracker.hpp"
#include "platform/Accessibility.hpp"
#include "display/DisplayManagerViewModel.hpp"
#include "orchestration/DimOrchestratorCoordinator.hpp"
#include "runtime/NotificationCenter.hpp"
#include "runtime/Task.hpp"
#include "settings/SettingsKeys.hpp"
#include "settings/SettingsStore.hpp"
#include "ui/models/HintsModel.hpp"

namespace halvane::ui {

namespace {
// The list is taken by value and the view model by shared_ptr, so the coroutine frame owns both
// and neither has to outlive the caller. The sync is awaited only after the write finishes, so it
// reads the manager's new level.
rt::Task<void> writeThenSync(std::shared_ptr<display::DisplayManagerViewModel> vm, int level,
                             std::vector<display::DisplayID> displays) {
    // A single id such as {D} uses the single-display overload; two or more go to the list
    // overload in one call.
    if (displays.size() == 1) {
        co_await vm->manager().updateBrightness(level, displays.front());
    } else {
        co_await vm->manager().updateBrightness(level, std::move(displays));
    }
    co_await vm->syncDisplaysFromManager();
}

// The ports hold raw pointers into the PopoverServices they are built from. The controller
// therefore passes its own member services_, which must stay where it is: copying is deleted, and
// no move is declared.
DimmingSectionsActions::Ports sectionPorts(const PopoverServices& s) {
    auto& settings = s.displayManager->settings();
    rt::NotificationCenter* notifications = &s.notifications;
    attention::HeadMotionTracker* tracker = s.headMotionTracker;
    // With no tracker, trackerActive reports true and the start and stop ports do nothing.
    attention::AttentionMonitor* monitor = s.attentionMonitor;
    // Without a head tracker the handler leaves that part out: nothing to start or stop.
    return {.defaults = &settings.defaults(),
            .postRichPoseChanged = [notifications] { notifications->post(attention::kRichPoseConfigChanged); },
            .trackerActive = [tracker] { return tracker == nullptr || tracker->isActive().value(); },
            .startTracking = [tracker] {
                if (tracker) tracker->startTracking();
            },
            .stopTracking = [tracker] {
                if (tracker) tracker->stopTracking();
            },
            .gazeEnabled = [&settings] { return settings.gazeEnabled(); },
            .attentionToggleChanged = [monitor] {
                // The monitor may also be absent, in which case the toggle change is dropped.
                if (monitor) monitor->featureToggleChanged();
            }};
}
}  // namespace

// services_ is declared before sections_, so it is already filled when sectionPorts reads it. The
// parameter has been moved from by then, so the ports must come from the member.
PopoverController::PopoverController(PopoverServices services)
    : services_(std::move(services)), sections_(sectionPorts(services_)) {
    // Unlike reloadViewState, no switch handler runs here. The loaded values are taken as they
    // stand, and only the spread is handed on.
    viewState_ = loadPopoverViewState(services_.displayManager->settings().defaults());
    sections_.setSpread(viewState_.focusDimSpread);
    // The observer captures this and runs on the main strand. The manager's objectWillChange is
    // sent only when the reload found a difference, so an outside edit that changes none of the
    // five values causes no redraw.
    outsideEdits_ = services_.notifications.observe(
        settings::kPreferencesChangedOutside, &services_.runtime.mainStrand(), [this](const rt::Notification&) {
            if (reloadViewState()) services_.displayManager->objectWillChange.send(std::monostate{});
        });
}

// Cancelling first ends the observer before any member it reaches through this is torn down.
PopoverController::~PopoverController() { outsideEdits_.cancel(); }

void PopoverController::displayBrightnessChanged(display::DisplayID display, int level) {
    const auto& listed = services_.displayManager->displays.value();
    // The match is by id against the displays listed right now. If display 3 has dropped out of
    // the list, nothing is recorded and nothing is written.
    const bool isListed = std::any_of(listed.begin(), listed.end(), [display](const auto& d) { return d.id == display; });
    if (!isListed) return;
    // The coordinator is told before the task is spawned, so it knows the level is the user's
    // before the write starts.
    services_.coordinator.notifyUserSetBrightness(level, display);
    rt::spawn(services_.runtime.mainStrand(), writeThenSync(services_.displayManager, level, {display}));
}

void PopoverController::masterBrightnessChanged(int level) {
    std::vector<display::DisplayID> ids = controllableDisplays(services_.displayManager->displays.value());
    // With no controllable display, nothing is recorded or written.
    if (ids.empty()) return;
    services_.coordinator.notifyUserSetBrightness(level, ids);
    // ids is moved only here, after the coordinator has read it.
    rt::spawn(services_.runtime.mainStrand(), writeThenSync(services_.displayManager, level, std::move(ids)));
}

void PopoverController::rescan() { services_.coordinator.notifyDisplaysReconfigured(services_.displayManager); }

void PopoverController::appeared() {
    // The audit is requested before the reload, so it is asked for even when nothing in the view
    // state changed.
    services_.coordinator.notifyAuditDrift();
    reloadViewState();
}

bool PopoverController::reloadViewState() {
    // A copy of the old state is kept for the comparison. The spread is passed on whatever
    // happened, and switch handlers run only for the switches that differ.
    const PopoverViewState before = viewState_;
    viewState_ = loadPopoverViewState(services_.displayManager->settings().defaults());
    sections_.setSpread(viewState_.focusDimSpread);
    const ViewStateChanges changes = compareViewStates(before, viewState_);
    if (changes.focusDimChanged) sections_.focusDimChanged(viewState_.focusDimEnabled);
    if (changes.attentionDimChanged) sections_.attentionDimChanged(viewState_.attentionDimEnabled);
    // The return compares the whole state, not just the two switches. A reload where only the
    // spread moved runs no handler but still returns true, which makes the outside-edit observer
    // redraw.
    return viewState_ != before;
}

// The preset goes only to the display manager; the view state is left as it is.
void PopoverController::presetSelected(settings::DimmingPreset preset) { services_.displayManager->setActivePreset(preset); }

void PopoverController::focusDimToggled(bool on) {
    // The view state is updated before the handler runs, so anything the handler triggers already
    // reads the new value.
    viewState_.focusDimEnabled = on;
    sections_.focusDimChanged(on);
}

void PopoverController::attentionDimToggled(bool on) {
    viewState_.attentionDimEnabled = on;  // the section stays until the next showing
    sections_.attentionDimChanged(on);
}

void PopoverController::spreadPressed() { sections_.spreadDragStarted(); }

void PopoverController::spreadMoved(double spread) {
    // Every drag position updates the view state. Storing the value is left to the sections model.
    viewState_.focusDimSpread = spread;
    sections_.spreadMoved(spread);
}

void PopoverController::spreadReleased() { sections_.spreadDragEnded(); }

bool PopoverController::accessibilityRevoked() const {
    const auto raw = services_.displayManager->settings().defaults().stringValue(settings::keys::activeDisplaySource);
    // Permission holds when there is no tracker, when the tracker reports it, or when "Grant
    // access" was answered with trust. That answer stands until accessibilityPermissionPublished
    // clears it.
    const bool permitted = services_.windowFocusTracker == nullptr ||
                           services_.windowFocusTracker->hasAccessibilityPermission().value() || grantAnswer_;
    return shouldShowAccessibilityRevoked(raw, permitted);
}

bool PopoverController::grantOffered() const {
    // This check also guards the dereference in grantAccessibility. When no accessibility service
    // exists, the offer is never made.
    return services_.accessibility != nullptr && accessibilityBanner(services_.accessibilityCanPrompt).grantShown;
}

void PopoverController::grantAccessibility() {
    if (!grantOffered()) return;
    // A refusal is stored as well, so it replaces an earlier trusting answer.
    grantAnswer_ = services_.accessibility->requestTrust();
}

}  // namespace halvane::ui
