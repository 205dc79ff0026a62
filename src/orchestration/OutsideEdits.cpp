/*
 * Routes a batch of keys changed outside the program to the parts that react when the same change
 * is made inside it. Small predicates sort each changed key. takeIn() runs them in a fixed order,
 * spawning one main-strand task for display-record keys and calling the coordinator directly for
 * the rest. The last-seen forced-software dictionary is kept, so only displays whose flag really
 * flipped are told. Each non-empty batch ends with three config notifications and the view model's
 * edit notice.
 */
#include "orchestration/OutsideEdits.hpp"

#include <algorithm>
#include <string_view>
#include <variant>

#include "attention/MediaActivityMonitor.hpp"
#include "attention/RichPoseNotification.hpp"
#include "display/DisplayManagerViewModel.hpp"
#include "display/SectionDimController.hpp"
#include "orchestration/DimOrchestratorCoordinator.hpp"
#include "runtime/Task.hpp"
#include "settings/SettingsKeys.hpp"

namespace halvane::orchestration {

namespace {

namespace keys = settings::keys;

// substr clamps to the key's length, so a key shorter than the prefix just compares unequal.
bool startsWith(std::string_view key, std::string_view prefix) { return key.substr(0, prefix.size()) == prefix; }

// False for an empty list; true as soon as one key matches.
bool any(const std::vector<std::string>& changed, bool (*match)(std::string_view)) {
    return std::any_of(changed.begin(), changed.end(), [match](const std::string& key) { return match(key); });
}

// Keys the display list's records carry (and the popover's options panel shows).
bool isDisplayRecordKey(std::string_view key) {
    // Legacy per-display floor keys count too, so an edit in either format rereads the records.
    return startsWith(key, keys::anchorPrefix) || key == keys::dimFloorByDisplay ||
           startsWith(key, keys::legacyDimFloorPrefix);
}

bool isDimActiveDisplayKey(std::string_view key) { return startsWith(key, keys::dimActiveDisplayPrefix); }

bool isFloorsKey(std::string_view key) {
    return key == keys::useDayNightFloor || key == keys::dayDimFloor || key == keys::nightDimFloor;
}

bool isPresetKey(std::string_view key) { return key == keys::activePreset; }
bool isSoftwareDimmingKey(std::string_view key) { return key == keys::softwareDimmingEnabled; }
bool isForcedPathKey(std::string_view key) { return key == keys::forceSoftwareByDisplay; }

bool forcedIn(const std::optional<rt::Dictionary>& forced, const std::string& stableKey) {
    // No stored dictionary means no display was forced.
    if (!forced) return false;
    auto it = forced->find(stableKey);
    // A missing entry counts as not forced, as does any value toBool reads as false.
    return it != forced->end() && rt::DefaultsStore::toBool(it->second);
}

// The road of an anchor or floor changed in the popover: the manager's records, the view model, then the
// orchestrator, in one task.
rt::Task<void> takeInDisplayRecords(std::shared_ptr<display::DisplayManagerViewModel> viewModel,
                                    std::shared_ptr<DimOrchestratorCoordinator> coordinator) {
    // The manager rereads the stored records before the view model copies them, and the
    // orchestrator hears of it only after both, so it sees the new anchors and floors.
    co_await viewModel->manager().rereadStoredDisplaySettings();
    co_await viewModel->syncDisplaysFromManager();
    coordinator->notifyDisplayConfigChanged();
}

}  // namespace

// Seeds the dictionary from the store, so the first edit is compared against the flags at
// construction.
OutsideEdits::OutsideEdits(settings::SettingsStore& settings)
    : settings_(settings), forced_(settings.defaults().dictionaryValue(keys::forceSoftwareByDisplay)) {}

void OutsideEdits::takeIn(const std::vector<std::string>& changed, const OutsideEditTargets& targets) {
    // An empty batch posts nothing, not even the config notifications.
    if (changed.empty()) return;
    const auto& viewModel = targets.viewModel;
    const auto& coordinator = targets.coordinator;

    if (viewModel && any(changed, isPresetKey)) viewModel->takeStoredPreset();

    // Rereading records needs both the view model and the coordinator; without either, record keys
    // are ignored.
    const bool records = viewModel && coordinator && any(changed, isDisplayRecordKey);
    // Spawned because takeIn is synchronous; the shared pointers keep both targets alive until the
    // task ends.
    if (records) rt::spawn(targets.mainStrand, takeInDisplayRecords(viewModel, coordinator));
    if (coordinator) {
        // When records changed, the spawned task already sends this notification, so it is skipped
        // here to send it once.
        if (!records && any(changed, isDimActiveDisplayKey)) coordinator->notifyDisplayConfigChanged();
        if (any(changed, isFloorsKey)) coordinator->notifyFloorsChanged();
        if (viewModel && any(changed, isSoftwareDimmingKey)) coordinator->notifySoftwareDimmingChanged(viewModel);
    }
    if (any(changed, isForcedPathKey)) {
        // Only the displays whose flag the edit turned: telling the others would take a display off a
        // software path it fell back to on its own.
        if (viewModel && coordinator) {
            for (const display::DisplayState& listed : viewModel->displays.get()) {
                const bool now = settings_.forceSoftwareDimming(listed.id);
                // For example, a display stored true before and true now is skipped, while one
                // that went from missing to true is told true.
                if (now != forcedIn(forced_, settings_.stableKey(listed.id))) {
                    coordinator->notifyForceSoftwareChanged(now, listed.id, viewModel);
                }
            }
        }
        // Refreshed even when no view model or coordinator was there to notify, so the next edit
        // is compared against this one's values.
        forced_ = settings_.defaults().dictionaryValue(keys::forceSoftwareByDisplay);
    }

    // Posted for any key, since these observers read all their settings again.
    targets.notifications.post(attention::kRichPoseConfigChanged);
    targets.notifications.post(display::kSectionConfigChanged);
    targets.notifications.post(attention::MediaActivityMonitor::kConfigChangedNotification);
    if (viewModel) viewModel->noteOutsideEdit();
}

}  // namespace halvane::orchestration
