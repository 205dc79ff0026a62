#pragma once
// The popover's focus-dimming and attention-dimming sections, without a toolkit: the handlers of their
// switches and of the spread slider.
//
// The spread is stored once per ended interaction: at the end of a drag, and at each keyboard or wheel
// step (an interaction that ends where it begins); steps within a drag only move the view's value.
// A stored spread outside the slider's range (0.9) is shown as stored and puts the slider at its end.

#include <functional>
#include <string>

#include "runtime/DefaultsStore.hpp"

namespace halvane::ui {

inline constexpr const char* kRichPoseConfigChanged = "richPoseConfigChanged";
inline constexpr const char* kFocusDimmingTitle = "Focus dimming";
inline constexpr const char* kSpreadLabel = "Spread";
inline constexpr const char* kAttentionDimmingTitle = "Attention dimming";

// The spread slider works in steps of 0.02 from 0 to 0.6 (positions 0...30).
inline constexpr int kSpreadPositions = 30;
int spreadSliderPosition(double spread);  // rounded to the nearest step, clamped; 0 for NaN
double spreadForPosition(int position);   // position within 0...30 times 0.02

// What the attention switch does to the head tracker.
enum class TrackerCall { none, start, stop };
TrackerCall attentionTrackerCall(bool on, bool trackerActive, bool gazeEnabled);

class DimmingSectionsActions {
public:
    struct Ports {
        rt::DefaultsStore* defaults = nullptr;
        std::function<void()> postRichPoseChanged;
        std::function<bool()> trackerActive;
        std::function<void()> startTracking;
        std::function<void()> stopTracking;
        std::function<bool()> gazeEnabled;
        std::function<void()> attentionToggleChanged;
    };
    explicit DimmingSectionsActions(Ports ports) : ports_(std::move(ports)) {}

    // The focus switch's new value (the user's or a reload that changed it).
    void focusDimChanged(bool on);
    // The attention switch's new value: stored, the tracker started or stopped, then the monitor told.
    void attentionDimChanged(bool on);

    // The spread slider. `spread` is the view's value after the move.
    void spreadDragStarted();
    void spreadMoved(double spread);  // every change: a drag step, a key or a wheel step
    void spreadDragEnded();
    double spread() const { return spread_; }
    void setSpread(double spread) { spread_ = spread; }  // the reloaded view state; writes nothing

private:
    void storeSpread();
    Ports ports_;
    bool dragging_ = false;
    double spread_ = 0.2;
};

}  // namespace halvane::ui
