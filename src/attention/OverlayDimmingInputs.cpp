/*
 * Adapts the window enumerator, head tracker and gaze classifier into the callable and pointer
 * shapes the dimming controllers take.
 */
#include "attention/OverlayDimmingInputs.hpp"

namespace halvane::attention {

std::function<std::optional<display::FocusDimController::FrontWindow>()> focusDimFrontWindow(
    const WindowEnumerator& windows) {
    // Captures the enumerator by reference and enumerates anew on every call, so the controller
    // always sees the current front window.
    return [&windows]() -> std::optional<display::FocusDimController::FrontWindow> {
        const std::vector<WindowInfo> list = windows.windows();
        if (list.empty()) return std::nullopt;
        const WindowInfo& front = list.front();
        return display::FocusDimController::FrontWindow{front.windowID, front.bounds, front.displayID};
    };
}

display::SectionDimController::GazeInputs sectionGazeInputs(const HeadMotionTracker& tracker,
                                                            const GazeDisplayClassifier& classifier) {
    // Stores addresses of the tracker's and classifier's published values; the yaw offset is read
    // when the controller calls, not now.
    return {&tracker.attitudeSubject(), &classifier.gazedDisplayID(),
            [&classifier] { return classifier.yawOffset(); }};
}

}  // namespace halvane::attention
