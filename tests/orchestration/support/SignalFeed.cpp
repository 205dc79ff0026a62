/*
 * Turns the feed's hand-set values into the coordinator's Signals bundle, one stream per published
 * value or subject. The callbacks capture `this`, so the feed must not move and must outlive the
 * coordinator.
 */
#include "orchestration/support/SignalFeed.hpp"

namespace halvane::orchestration::testing {

DimOrchestratorCoordinator::Signals SignalFeed::signals() {
    DimOrchestratorCoordinator::Signals s;
    s.cursorDisplay = cursorDisplay.stream();
    s.cursorActivity = cursorActivity.stream();
    s.keyActivity = keyActivity.stream();
    s.focusedWindowDisplay = focusedDisplay.stream();
    s.activePreset = preset.stream();
    s.lux = lux.stream();
    s.circadianTarget = circadian.stream();
    s.isNight = night.stream();
    s.overviewActive = overview.stream();
    s.fullscreenDisplays = fullscreen.stream();
    s.mediaDisplays = media.stream();
    s.userPresent = present.stream();
    s.inattentive = inattentive.stream();
    s.gazedDisplay = gazed.stream();
    s.headMotionActive = headActive.stream();
    s.recency = recency.stream();
    s.coGazedDisplays = coGazed.stream();
    // A synchronous read of the current value, alongside the cursorDisplay stream.
    s.cursorDisplayNow = [this] { return cursorDisplay.get(); };
    // Reset logs the call and also clears the gazed display, which drives the gazedDisplay stream;
    // recenter and recency calls are only logged.
    s.resetGaze = [this] {
        gazeCalls.push_back("reset");
        gazed.set(std::nullopt);
    };
    s.recenterGaze = [this](DisplayID d) { gazeCalls.push_back("recenter(" + std::to_string(d) + ")"); };
    s.setRecencyGazedDisplay = [this](std::optional<DisplayID> d) {
        gazeCalls.push_back("recencyGazed(" + (d ? std::to_string(*d) : std::string("none")) + ")");
    };
    return s;
}

}  // namespace halvane::orchestration::testing
