#pragma once
// SectionDimController: splits a very wide display into a grid of sections (settings::SectionLayout) and
// tints every section but one: the section under the pointer, or the section the user's head faces, per
// display as chosen ("sectionDriver_" + ID). One FeatheredHoleOverlay per display, above the normal
// windows, covers the screen; its feathered hole lies over the active section and cross-fades (0.28 s)
// to another section when the pointer or the head moves there.
//
// A display takes part when "sectionDim_" + ID is on (absent: the large-display test); the presenting
// preset suspends every display, the manual preset those on only by default. A display the orchestrator
// dimmed as a whole, or one playing media, gets no section tint. It never changes brightness.
//
// Inputs: the cursor tracker's pointer positions and pointer display; the view model's displays, preset
// and dim states; the displays playing media; the gaze inputs (head attitude samples, the display looked
// at and the gaze classifier's yaw offset); the display server (screens and bounds) and the
// "OrlinSectionConfigChanged" notification. Settings are read at each evaluation.
//
// Threads: the main strand only. Create with create(); destroy on the main strand.

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "display/DimSnapshot.hpp"
#include "display/DisplayState.hpp"
#include "display/FeatheredHoleOverlay.hpp"
#include "platform/DisplayServer.hpp"
#include "platform/HeadMotion.hpp"
#include "platform/OverlaySurface.hpp"
#include "runtime/NotificationCenter.hpp"
#include "runtime/Published.hpp"
#include "runtime/Subject.hpp"
#include "runtime/Subscription.hpp"
#include "settings/DimmingPreset.hpp"
#include "settings/SectionLayout.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::display {

inline constexpr const char* kSectionConfigChanged = "OrlinSectionConfigChanged";

// A section of a display's grid: column 0 is the leftmost, row 0 the top row.
struct Section {
    int column = 0;
    int row = 0;
    bool operator==(const Section&) const = default;
};

namespace SectionGeometry {
// The section of `display` (bounds in global coordinates) holding `point`; none when the point lies
// outside the bounds (right and bottom edges excluded) or the bounds are empty.
std::optional<Section> cell(platform::Point point, const platform::Rect& displayBounds, settings::SectionLayout layout);
// The section at fractions of the width and height (each clamped to 0...0.9999; NaN counts as 0).
Section cell(double fractionX, double fractionY, settings::SectionLayout layout);
}  // namespace SectionGeometry

class SectionDimController : public std::enable_shared_from_this<SectionDimController> {
public:
    using DisplayID = platform::DisplayID;

    static constexpr double kMaxOpacity = 0.75;
    static constexpr double kHoleMoveCrossfade = 0.28;  // seconds
    static constexpr double kMinGazeSpanDegrees = 2.0;
    static constexpr std::int64_t kNoSection = std::numeric_limits<std::int64_t>::min();

    // Head attitude in radians (only yaw and pitch matter here): the head-motion source's own sample, as
    // the head motion tracker publishes it.
    using HeadAttitude = platform::HeadMotionAttitude;

    // The head input, from the head motion tracker and the gaze display classifier of the attention layer
    // (attention::sectionGazeInputs builds it from the two). Without it (all empty) no section is ever
    // faced: the gaze drivers light a section only by the pointer.
    struct GazeInputs {
        // HeadMotionTracker::attitudeSubject(): every sample is delivered (no de-duplication).
        const rt::Published<std::optional<HeadAttitude>>* attitude = nullptr;
        // GazeDisplayClassifier::gazedDisplayID(): the display looked at.
        const rt::Published<std::optional<DisplayID>>* gazedDisplayID = nullptr;
        // GazeDisplayClassifier::yawOffset() (radians); 0 without one.
        std::function<double()> yawOffset;
    };

    struct Inputs {
        const rt::Subject<platform::Point>& pointerPositions;
        const rt::Published<std::optional<DisplayID>>& pointerDisplayID;
        const rt::Published<std::vector<DisplayState>>& displayList;
        const rt::Published<settings::DimmingPreset>& activePreset;
        const rt::Published<DimSnapshotMap>& dimStates;
        const rt::Published<std::set<DisplayID>>& mediaActiveDisplays;
        GazeInputs gaze;
        const platform::DisplayServer& displays;
        platform::OverlaySurface::Factory& surfaces;
        settings::SettingsStore& settings;
        rt::NotificationCenter& notifications;
    };

    static std::shared_ptr<SectionDimController> create(rt::Strand& mainStrand, Inputs inputs);
    SectionDimController(const SectionDimController&) = delete;
    SectionDimController& operator=(const SectionDimController&) = delete;

    // Subscribes and evaluates once.
    void start();

    // For tests: the display's overlay and whether it is engaged (none before its first show).
    const FeatheredHoleOverlay* overlay(DisplayID display) const;
    bool isEngaged(DisplayID display) const;
    std::optional<Section> litSection(DisplayID display) const;

private:
    struct Private {};

public:
    SectionDimController(Private, rt::Strand& mainStrand, Inputs inputs);

private:
    struct OverlayState {
        std::unique_ptr<FeatheredHoleOverlay> window;
        bool engaged = false;
        std::int64_t lastCellKey = kNoSection;
        double lastSpread = -1.0;
        bool lastBlur = false;
        double lastOpacity = -1.0;
        std::optional<platform::Rect> lastScreenFrame;
    };

    void recompute(bool animateMove);
    void recomputeForGaze();
    void show(DisplayID display, Section section, bool animateMove);
    void hide(DisplayID display);
    std::optional<Section> gazeCell(DisplayID display, settings::SectionLayout layout) const;
    std::optional<platform::Rect> bounds(DisplayID display) const;

    rt::Strand& mainStrand_;
    Inputs in_;
    rt::SubscriptionBag subscriptions_;
    std::optional<platform::Point> lastCursorPoint_;
    std::map<DisplayID, OverlayState> overlays_;
};

}  // namespace halvane::display
