#pragma once
// The popover's actions, without widgets: what a brightness change, a rescan and a showing of the popover
// do to the services.
//
//  - Display brightness (level L, display D): the coordinator records L for D and, in a task of its own, the
//    display manager writes L and the view model syncs; both tasks are started before either runs. A
//    display that is no longer listed gets nothing (its card may still be on its way out).
//  - Master brightness (L): the same for every controllable display listed at that moment, at once.
//  - Rescan: the coordinator treats the displays as reconfigured.
//  - Appearance (each showing): a drift audit (the coordinator starts none while the last one asked for
//    still runs), then the five view-state values are read again; a reloaded switch that changed runs its
//    handler as the user's change would (focus dimming: stored, "richPoseConfigChanged" posted;
//    attention dimming: stored, head tracking started or stopped, the attention monitor told).
//  - Preset (P): the view model stores and publishes P; nobody else is told directly.
//  - Focus and attention switches (the user's): the view state first, then the handlers above
//    (ui/models/DimmingSectionsModel). The attention section stays on screen until the next showing.
//  - Spread: the view state follows every position; the value is stored, and "richPoseConfigChanged"
//    posted, once per ended interaction: at the end of a drag, and at each key or wheel step.
//  - An edit of the preferences file made outside the program (settings::kPreferencesChangedOutside):
//    the five view-state values are read again as at a showing, without the drift audit, and the view
//    model's objectWillChange is sent when one of them changed, so the popover redraws with them. The
//    rest of what the popover shows follows through the view model (see orchestration/OutsideEdits).
//  - Accessibility: the banner shows while "activeDisplaySource" is exactly "window" or "either" and the
//    focused window may not be read. "Grant access" asks the desktop for the trust and takes the answer
//    until the focused-window tracker publishes its own.
//
// Writes happen before anyone is told: the display manager writes, then the view model publishes, and the
// views redraw from the published values (a view that repaints at once never reads an old value).
//
// Main strand only.

#include <memory>

#include "display/DisplayState.hpp"
#include "runtime/Subscription.hpp"
#include "settings/DimmingPreset.hpp"
#include "ui/models/DimmingSectionsModel.hpp"
#include "ui/models/PopoverModel.hpp"
#include "ui/popover/PopoverServices.hpp"

namespace halvane::ui {

class PopoverController {
public:
    explicit PopoverController(PopoverServices services);
    ~PopoverController();
    PopoverController(const PopoverController&) = delete;
    PopoverController& operator=(const PopoverController&) = delete;

    void displayBrightnessChanged(display::DisplayID display, int level);
    void masterBrightnessChanged(int level);
    void rescan();
    void appeared();

    void presetSelected(settings::DimmingPreset preset);
    void focusDimToggled(bool on);
    void attentionDimToggled(bool on);
    void spreadPressed();
    void spreadMoved(double spread);
    void spreadReleased();

    // The accessibility banner: whether it shows, and whether it offers "Grant access".
    bool accessibilityRevoked() const;
    bool grantOffered() const;
    void grantAccessibility();
    // The focused-window tracker published its own answer: it holds from now on.
    void accessibilityPermissionPublished() { grantAnswer_ = false; }

    const PopoverViewState& viewState() const { return viewState_; }
    const PopoverServices& services() const { return services_; }

private:
    // Reads the five view-state values again; a reloaded switch that changed runs its handler. True when
    // anything changed.
    bool reloadViewState();

    PopoverServices services_;
    PopoverViewState viewState_;
    DimmingSectionsActions sections_;
    bool grantAnswer_ = false;  // "Grant access" was answered with trust
    rt::Subscription outsideEdits_;
};

}  // namespace halvane::ui
