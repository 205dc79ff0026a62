#pragma once
// What the options of one display card do when the user changes them, without a toolkit. The view calls
// these only for the user's own input (its model-to-widget updates are made with signals blocked).
//
// Every action first asks whether the display is still listed: an action that arrives after the display
// left the list (its card is on its way out) is dropped, so nothing is stored for it and no coordinator
// call names it. Writes come before the notices that make others read them.

#include <functional>
#include <optional>

#include "settings/SettingsStore.hpp"

namespace halvane::ui {

class DimFloorCoalescer;

class CardOptionsActions {
public:
    struct Ports {
        settings::SettingsStore* store = nullptr;
        std::function<bool(settings::DisplayID)> listed;
        // Starts the anchor chain: store through the display manager, refresh the list, then tell the coordinator.
        std::function<void(settings::DisplayID, bool)> startAnchorChain;
        DimFloorCoalescer* floors = nullptr;
        // The view model's change notice, after which the popover redraws.
        std::function<void()> viewModelChanged;
        // The coordinator's forced-path notice.
        std::function<void(settings::DisplayID, bool)> forceSoftwareChanged;
    };

    explicit CardOptionsActions(Ports ports) : ports_(std::move(ports)) {}

    void anchorChanged(settings::DisplayID display, bool on);
    // The slider's report, rounded half away from zero and kept within 0...100.
    void dimFloorChanged(settings::DisplayID display, double reported);
    // Nothing returns the display to the preset's time-out; a value is kept within 0...300.
    void timeoutOverrideChanged(settings::DisplayID display, std::optional<double> seconds);
    void forceSoftwareChanged(settings::DisplayID display, bool on);
    void brightnessKeysFollowChanged(settings::DisplayID display, bool on);

private:
    bool listed(settings::DisplayID display) const { return !ports_.listed || ports_.listed(display); }
    Ports ports_;
};

}  // namespace halvane::ui
