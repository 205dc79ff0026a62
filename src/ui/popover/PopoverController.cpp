#include "ui/popover/PopoverController.hpp"

#include <algorithm>

#include "attention/AttentionMonitor.hpp"
#include "attention/HeadMotionTracker.hpp"
#include "attention/RichPoseNotification.hpp"
#include "display/DisplayManagerViewModel.hpp"
#include "orchestration/DimOrchestratorCoordinator.hpp"
#include "runtime/NotificationCenter.hpp"
#include "runtime/Task.hpp"
#include "settings/SettingsKeys.hpp"

namespace halvane::ui {

namespace {
rt::Task<void> writeThenSync(std::shared_ptr<display::DisplayManagerViewModel> vm, int level,
                             std::vector<display::DisplayID> displays) {
    if (displays.size() == 1) {
        co_await vm->manager().updateBrightness(level, displays.front());
    } else {
        co_await vm->manager().updateBrightness(level, std::move(displays));
    }
    co_await vm->syncDisplaysFromManager();
}
}  // namespace

PopoverController::PopoverController(PopoverServices services) : services_(std::move(services)) {
    viewState_ = loadPopoverViewState(services_.displayManager->settings().defaults());
}

void PopoverController::displayBrightnessChanged(display::DisplayID display, int level) {
    const auto& listed = services_.displayManager->displays.value();
    const bool isListed = std::any_of(listed.begin(), listed.end(), [display](const auto& d) { return d.id == display; });
    if (!isListed) return;
    services_.coordinator.notifyUserSetBrightness(level, display);
    rt::spawn(services_.runtime.mainStrand(), writeThenSync(services_.displayManager, level, {display}));
}

void PopoverController::masterBrightnessChanged(int level) {
    std::vector<display::DisplayID> ids = controllableDisplays(services_.displayManager->displays.value());
    if (ids.empty()) return;
    services_.coordinator.notifyUserSetBrightness(level, ids);
    rt::spawn(services_.runtime.mainStrand(), writeThenSync(services_.displayManager, level, std::move(ids)));
}

void PopoverController::rescan() { services_.coordinator.notifyDisplaysReconfigured(services_.displayManager); }

void PopoverController::appeared() {
    services_.coordinator.notifyAuditDrift();
    const PopoverViewState before = viewState_;
    viewState_ = loadPopoverViewState(services_.displayManager->settings().defaults());
    const ViewStateChanges changes = compareViewStates(before, viewState_);
    if (changes.focusDimChanged) focusDimSwitched(viewState_.focusDimEnabled);
    if (changes.attentionDimChanged) attentionDimSwitched(viewState_.attentionDimEnabled);
}

void PopoverController::focusDimSwitched(bool on) {
    services_.displayManager->settings().defaults().set(settings::keys::focusDimEnabled, on);
    services_.notifications.post(attention::kRichPoseConfigChanged);
}

void PopoverController::attentionDimSwitched(bool on) {
    auto& settings = services_.displayManager->settings();
    settings.defaults().set(settings::keys::attentionDimEnabled, on);
    if (auto* tracker = services_.headMotionTracker) {
        if (on && !tracker->isActive().value()) tracker->startTracking();
        if (!on && !settings.gazeEnabled()) tracker->stopTracking();
    }
    if (auto* monitor = services_.attentionMonitor) monitor->featureToggleChanged();
}

}  // namespace halvane::ui
