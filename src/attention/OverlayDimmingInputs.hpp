#pragma once
// What focus dimming and section dimming read of the attention layer, in the shape their controllers
// (display::FocusDimController, display::SectionDimController) take it. The application wires them:
//
//   auto focus = display::FocusDimController::create(main, {
//       focusTracker->frontmostBundleID(), viewModel->dimStates, dayNight->isNight(),
//       media->activeDisplays(), attention::focusDimFrontWindow(enumerator), displays, overlays,
//       settings, notifications});
//   focus->start();
//   auto sections = display::SectionDimController::create(main, {
//       cursor->positionSubject(), cursor->currentDisplayID(), viewModel->displays,
//       viewModel->activePresetID, viewModel->dimStates, media->activeDisplays(),
//       attention::sectionGazeInputs(*headTracker, *gazeClassifier), displays, overlays, settings,
//       notifications});
//   sections->start();
//
// `overlays` is the OverlaySurface factory (platform::QtOverlaySurfaceFactory under the Qt main loop).
// Everything handed over by reference must outlive the controllers.

#include <functional>
#include <optional>

#include "attention/GazeDisplayClassifier.hpp"
#include "attention/HeadMotionTracker.hpp"
#include "attention/WindowEnumerator.hpp"
#include "display/FocusDimController.hpp"
#include "display/SectionDimController.hpp"

namespace halvane::attention {

// Focus dimming's frontmost window: the first window `windows` lists (the frontmost on-screen window of
// another application at the normal level), with its number, bounds and display; none without windows.
std::function<std::optional<display::FocusDimController::FrontWindow>()> focusDimFrontWindow(
    const WindowEnumerator& windows);

// Section dimming's head input: the tracker's attitude stream, the classifier's gazed display and its
// yaw offset.
display::SectionDimController::GazeInputs sectionGazeInputs(const HeadMotionTracker& tracker,
                                                            const GazeDisplayClassifier& classifier);

}  // namespace halvane::attention
