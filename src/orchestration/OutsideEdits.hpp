#pragma once
// OutsideEdits: what an edit of the preferences file made outside the program sets going. Each changed key
// takes the road the same change takes when it is made in the program, so the display view model, the
// popover, the settings window and the orchestrator all follow it at once:
//
//   key changed                                   what follows, in this order
//   "activePreset"                                the view model publishes the stored preset; the
//                                                 coordinator hears it as any preset change (presetChanged)
//   "anchor_" + ID, "dimFloorByDisplay",          the display manager reads the records' anchors and floors
//   "dimFloor_" + ID (legacy)                     again, the view model syncs, then notifyDisplayConfigChanged
//   "dimActiveDisplay_" + preset                  notifyDisplayConfigChanged (once, also with the row above)
//   "useDayNightFloor", "dayDimFloor",            notifyFloorsChanged
//   "nightDimFloor"
//   "softwareDimmingEnabled"                      notifySoftwareDimmingChanged
//   "forceSoftwareByDisplay"                      notifyForceSoftwareChanged, for each listed display whose
//                                                 flag differs from the one this router last saw stored
//   any key                                       "richPoseConfigChanged", "OrlinSectionConfigChanged" and
//                                                 "OrlinMediaReactConfigChanged" are posted (their observers
//                                                 read their settings again), and the view model's
//                                                 objectWillChange is sent: the views read the values they
//                                                 take from the store (idle time-outs and overrides, the
//                                                 menu's presets, per-display options) again.
//
// Nothing is written back to the store: the values are the file's as the user left them. Keys that no
// decision depends on until its next use (durations, pooling, time-outs) reach nobody but the views.
//
// Main strand only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/DefaultsStore.hpp"
#include "runtime/NotificationCenter.hpp"
#include "runtime/Runtime.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::display {
class DisplayManagerViewModel;
}

namespace halvane::orchestration {

class DimOrchestratorCoordinator;

struct OutsideEditTargets {
    rt::Strand& mainStrand;
    std::shared_ptr<display::DisplayManagerViewModel> viewModel;
    std::shared_ptr<DimOrchestratorCoordinator> coordinator;
    rt::NotificationCenter& notifications;
};

class OutsideEdits {
public:
    // Remembers the forced-software flags stored now. The settings must outlive it.
    explicit OutsideEdits(settings::SettingsStore& settings);

    // `keys`: the keys whose values the edit changed, as the defaults store reports them.
    void takeIn(const std::vector<std::string>& keys, const OutsideEditTargets& targets);

private:
    settings::SettingsStore& settings_;
    // "forceSoftwareByDisplay" as last seen: what the displays' paths were set from.
    std::optional<rt::Dictionary> forced_;
};

}  // namespace halvane::orchestration
