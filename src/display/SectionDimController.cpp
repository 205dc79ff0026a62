/*
 * Decides, for each listed display, which grid section stays clear, and drives one feathered-hole
 * overlay per display to match. start() connects every input to recompute. recompute walks the
 * display list and rules a display out when it is disabled, suspended by the preset, wholly
 * dimmed, playing media, or lacks the pointer or gaze its driver needs. Otherwise it picks a
 * section from the last pointer point or from the head attitude against that display's
 * calibration. show() creates the overlay on first use and pushes only what differs from the
 * values kept in OverlayState. hide() fades an engaged overlay out but keeps it, while displays
 * gone from the list lose theirs.
 */
#include "display/SectionDimController.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "settings/SettingsKeys.hpp"

namespace halvane::display {

using settings::SectionLayout;

namespace {
// Keeps a fraction times the column or row count below that count, so truncation yields at most
// the last index: 1.0 with 4 columns becomes 3.9996, which is column 3.
constexpr double kMaxFraction = 0.9999;

// Packs a section as column × 1000 + row (column 2, row 1 gives 2001); litSection unpacks it with
// / 1000 and % 1000, which round-trips only for non-negative rows below 1000.
std::int64_t sectionKey(Section section) { return std::int64_t{section.column} * 1000 + section.row; }

// Per-display settings key: the prefix followed by the display ID in decimal.
std::string idKey(const char* prefix, platform::DisplayID display) { return prefix + std::to_string(display); }

double clampFraction(double f) {
    if (!(f >= 0.0)) return 0.0;  // negative or NaN
    return std::min(f, kMaxFraction);
}
}  // namespace

namespace SectionGeometry {

std::optional<Section> cell(platform::Point point, const platform::Rect& bounds, SectionLayout layout) {
    // The negated comparisons also reject NaN sizes, which would make the divisions below
    // meaningless.
    if (!(bounds.width > 0.0) || !(bounds.height > 0.0) || !bounds.contains(point)) return std::nullopt;
    const int columns = settings::columns(layout);
    const int rows = settings::rows(layout);
    // Scales the offset from the left edge into column units and truncates: bounds 3440 wide from
    // x = 0, 3 columns and x = 2500 give 3 × 2500 / 3440 ≈ 2.18, which is column 2.
    const int column = static_cast<int>(columns * (point.x - bounds.minX()) / bounds.width);
    const int row = static_cast<int>(rows * (point.y - bounds.minY()) / bounds.height);
    // The clamp covers floating-point results that land on or past the last index.
    return Section{std::clamp(column, 0, columns - 1), std::clamp(row, 0, rows - 1)};
}

Section cell(double fractionX, double fractionY, SectionLayout layout) {
    const int columns = settings::columns(layout);
    const int rows = settings::rows(layout);
    // Fraction 0.5 with 3 columns gives 1.5, which is column 1.
    const int column = static_cast<int>(columns * clampFraction(fractionX));
    const int row = static_cast<int>(rows * clampFraction(fractionY));
    return Section{std::min(column, columns - 1), std::min(row, rows - 1)};
}

}  // namespace SectionGeometry

// The Private tag lets only create() reach the public constructor, so every controller lives in a
// std::shared_ptr, which weak_from_this() in start() relies on.
std::shared_ptr<SectionDimController> SectionDimController::create(rt::Strand& mainStrand, Inputs inputs) {
    return std::make_shared<SectionDimController>(Private{}, mainStrand, std::move(inputs));
}

SectionDimController::SectionDimController(Private, rt::Strand& mainStrand, Inputs inputs)
    : mainStrand_(mainStrand), in_(std::move(inputs)) {}

void SectionDimController::start() {
    // Every callback captures only a weak pointer, so the subscriptions never keep the controller
    // alive and events after its destruction are ignored.
    std::weak_ptr<SectionDimController> weak = weak_from_this();
    // State and configuration changes redraw without a hole cross-fade; pointer and gazed-display
    // changes pass true so that a move between sections can animate.
    auto redraw = [weak](const auto&) {
        if (auto self = weak.lock()) self->recompute(false);
    };
    auto follow = [weak](const auto&) {
        if (auto self = weak.lock()) self->recompute(true);
    };
    subscriptions_.add(in_.pointerPositions.stream().sink([weak](const platform::Point& point) {
        if (auto self = weak.lock()) {
            // The point is stored before recomputing because recompute reads lastCursorPoint_
            // rather than the event.
            self->lastCursorPoint_ = point;
            self->recompute(true);
        }
    }));
    subscriptions_.add(in_.dimStates.stream().removeDuplicates().sink(redraw));
    subscriptions_.add(in_.activePreset.stream().removeDuplicates().sink(redraw));
    subscriptions_.add(in_.displayList.stream().removeDuplicates().sink(redraw));
    subscriptions_.add(in_.mediaActiveDisplays.stream().removeDuplicates().sink(redraw));
    if (in_.gaze.gazedDisplayID) subscriptions_.add(in_.gaze.gazedDisplayID->stream().sink(follow));
    if (in_.gaze.attitude) {
        // Attitude samples are not de-duplicated, so they go through recomputeForGaze, which
        // evaluates only when some display's stored driver is a gaze one.
        subscriptions_.add(in_.gaze.attitude->stream().sink([weak](const auto&) {
            if (auto self = weak.lock()) self->recomputeForGaze();
        }));
    }
    subscriptions_.add(in_.notifications.observe(kSectionConfigChanged, &mainStrand_, redraw));
    // One evaluation without animation brings the overlays in line with the state current at
    // start.
    recompute(false);
}

std::optional<platform::Rect> SectionDimController::bounds(DisplayID display) const {
    const std::optional<platform::DisplayInfo> info = in_.displays.display(display);
    if (!info) return std::nullopt;
    return info->bounds;
}

void SectionDimController::recompute(bool animateMove) {
    const settings::SettingsStore& settings = in_.settings;
    const settings::DimmingPreset preset = in_.activePreset.get();
    const std::vector<DisplayState>& list = in_.displayList.get();
    // IDs of the listed displays, used after the loop to drop overlays of displays that left.
    std::set<DisplayID> live;
    for (const DisplayState& state : list) live.insert(state.id);
    const std::optional<DisplayID> pointerDisplay = in_.pointerDisplayID.get();
    const std::optional<DisplayID> gazed =
        in_.gaze.gazedDisplayID ? in_.gaze.gazedDisplayID->get() : std::optional<DisplayID>{};

    for (const DisplayState& state : list) {
        const DisplayID d = state.id;
        // True only when the per-display key is stored; under the manual preset only these
        // displays stay eligible.
        const bool explicitlySet = settings.defaults().contains(idKey(settings::keys::sectionDimPrefix, d));
        const bool enabled = settings.sectionDimEnabled(d);
        if (!enabled || preset == settings::DimmingPreset::presenting ||
            (!explicitlySet && preset == settings::DimmingPreset::manual)) {
            hide(d);
            continue;
        }
        const settings::SectionDriver driver = settings.sectionDriver(d);
        // A gaze-driven display never takes the pointer as its driver, even when the pointer is on
        // it.
        const bool cursorHere = driver != settings::SectionDriver::gaze && pointerDisplay == d;
        bool useGaze = false;
        // The cursor driver needs the pointer here. Other drivers with no gazed display also need
        // it. With a gazed display, either the pointer or the gaze must be here, and useGaze is
        // true unless the pointer is here while the gaze is elsewhere. A gazed display therefore
        // falls back to gaze when no pointer cell is found.
        if (driver == settings::SectionDriver::cursor) {
            if (!cursorHere) {
                hide(d);
                continue;
            }
        } else if (!gazed) {
            if (!cursorHere) {
                hide(d);
                continue;
            }
        } else {
            if (!cursorHere && *gazed != d) {
                hide(d);
                continue;
            }
            useGaze = !cursorHere || *gazed == d;
        }
        const DimSnapshotMap& dimStates = in_.dimStates.get();
        if (auto it = dimStates.find(d); it != dimStates.end() && it->second.isDimmed) {
            hide(d);
            continue;
        }
        if (in_.mediaActiveDisplays.get().contains(d)) {
            hide(d);
            continue;
        }
        const SectionLayout layout = settings.sectionLayout(d);
        std::optional<Section> section;
        // lastCursorPoint_ is global and may lie on another display; cell() then gives none and
        // the gaze fallback, if allowed, decides.
        if (cursorHere && lastCursorPoint_) {
            if (const auto b = bounds(d)) section = SectionGeometry::cell(*lastCursorPoint_, *b, layout);
        }
        if (!section && useGaze) section = gazeCell(d, layout);
        if (section) {
            show(d, *section, animateMove);
        } else {
            hide(d);
        }
    }

    // Displays that left the list: their overlays go at once.
    for (auto it = overlays_.begin(); it != overlays_.end();) {
        if (live.contains(it->first)) {
            ++it;
            continue;
        }
        // orderOut removes the window without the restore fade that hide() uses; erasing destroys
        // the overlay, so a returning display starts with a fresh OverlayState.
        it->second.window->orderOut();
        // erase returns the next iterator, keeping the loop valid while removing.
        it = overlays_.erase(it);
    }
}

void SectionDimController::recomputeForGaze() {
    // Reads the raw stored driver string, so a display without a stored driver key never triggers
    // this path; it recomputes at most once, with animation.
    for (const DisplayState& state : in_.displayList.get()) {
        const std::optional<std::string> driver =
            in_.settings.defaults().stringValue(idKey(settings::keys::sectionDriverPrefix, state.id));
        if (driver && (*driver == "gaze" || *driver == "cursorOrGaze")) {
            recompute(true);
            return;
        }
    }
}

void SectionDimController::hide(DisplayID display) {
    auto it = overlays_.find(display);
    // Only an engaged overlay is faded; an unknown display or one already hidden is left as it is,
    // so repeated hides are no-ops.
    if (it == overlays_.end() || !it->second.engaged) return;
    it->second.window->hide(in_.settings.restoreDuration());
    // The overlay and its remembered cell, spread, blur, opacity and frame stay. The next show
    // fades it back in, and because engaged is still false at that point, the hole moves there
    // without a cross-fade.
    it->second.engaged = false;
}

void SectionDimController::show(DisplayID display, Section section, bool animateMove) {
    // Without a screen for the display there is nothing to place the window on, so any current
    // tint is withdrawn.
    const std::optional<platform::Rect> screen = FeatheredHoleOverlay::screen(in_.displays, display);
    if (!screen) {
        hide(display);
        return;
    }
    const settings::SettingsStore& settings = in_.settings;
    const SectionLayout layout = settings.sectionLayout(display);
    // Cells divide the display bounds, or the screen frame when the bounds are unknown: 5120 wide
    // with 4 columns gives cells 1280 wide, so column 2 starts at minX + 2560.
    const platform::Rect b = bounds(display).value_or(*screen);
    const double width = b.width / settings::columns(layout);
    const double height = b.height / settings::rows(layout);
    const platform::Rect cellRect{b.minX() + section.column * width, b.minY() + section.row * height, width,
                                  height};
    const platform::Rect hole = FeatheredHoleOverlay::windowLocalRect(cellRect, *screen);

    const double floor = static_cast<double>(settings.sectionDimFloor(display));
    const double feather = settings.sectionFeather();
    const bool blur = settings.sectionBlur();
    const std::int64_t key = sectionKey(section);
    // Turns the floor percent into tint opacity, clamped to 0...kMaxOpacity: floor 40 gives 0.6,
    // floor 10 gives 0.9 capped to 0.75, and floor 120 gives 0.
    const double opacity = std::min(std::max(1.0 - floor / 100.0, 0.0), kMaxOpacity);

    // A default OverlayState is inserted only for a display not seen yet; its empty frame and -1
    // opacity force the frame, hole and opacity pushes on the first show.
    auto [it, created] = overlays_.try_emplace(display);
    OverlayState& state = it->second;
    if (created) {
        state.window = std::make_unique<FeatheredHoleOverlay>(mainStrand_, in_.surfaces,
                                                              platform::OverlaySurface::Level::floating,
                                                              kHoleMoveCrossfade);
    }
    const bool frameSame = state.lastScreenFrame == *screen;
    if (!frameSame) {
        state.window->setFrame(*screen);
        state.lastScreenFrame = *screen;
    }
    // The hole is window-local, so a frame change needs a new hole even when the section is
    // unchanged.
    if (key != state.lastCellKey || feather != state.lastSpread || blur != state.lastBlur || !frameSame) {
        // Cross-fades only for a pointer- or gaze-driven move from one known cell to another while
        // visible; settings changes, first placement and re-showing jump straight to the new hole.
        const bool animate = key != state.lastCellKey && animateMove && state.lastCellKey != kNoSection &&
                             state.engaged;
        state.window->update(hole, feather, blur, FeatheredHoleOverlay::kScreenScale, animate);
        state.lastCellKey = key;
        state.lastSpread = feather;
        state.lastBlur = blur;
    }
    if (opacity != state.lastOpacity) {
        state.window->setDimOpacity(opacity);
        state.lastOpacity = opacity;
    }
    if (!state.engaged) {
        state.window->show(std::nullopt, settings.dimDuration(), false);
        state.engaged = true;
    }
}

// Needs an attitude input, a current sample and a head-pose calibration for this display; if any
// is missing there is no section.
std::optional<Section> SectionDimController::gazeCell(DisplayID display, SectionLayout layout) const {
    if (!in_.gaze.attitude) return std::nullopt;
    const std::optional<HeadAttitude> attitude = in_.gaze.attitude->get();
    if (!attitude) return std::nullopt;
    const settings::HeadPoseCalibrationMap calibrations = in_.settings.headPoseCalibrations();
    const auto calibration = calibrations.find(display);
    if (calibration == calibrations.end()) return std::nullopt;
    // Angular width, in radians, that maps onto the whole grid; never below kMinGazeSpanDegrees.
    const double span =
        std::max(in_.settings.sectionGazeSpanDegrees(), kMinGazeSpanDegrees) * std::numbers::pi / 180.0;
    const double offset = in_.gaze.yawOffset ? in_.gaze.yawOffset() : 0.0;
    // std::remainder wraps the yaw difference into -π...π, so headings on either side of the wrap
    // point compare as near.
    const double dyaw = std::remainder((attitude->yaw - offset) - calibration->second.yaw, 2.0 * std::numbers::pi);
    // Facing the calibrated yaw gives 0.5, the middle; with a 60° span, 15° of positive yaw gives
    // 0.75, the last of 4 columns. Positive pitch lowers fy toward row 0, and angles beyond half
    // the span clamp to the edge cells.
    const double fx = dyaw / span + 0.5;
    const double fy = 0.5 - (attitude->pitch - calibration->second.pitch) / span;
    return SectionGeometry::cell(fx, fy, layout);
}

const FeatheredHoleOverlay* SectionDimController::overlay(DisplayID display) const {
    auto it = overlays_.find(display);
    return it == overlays_.end() ? nullptr : it->second.window.get();
}

bool SectionDimController::isEngaged(DisplayID display) const {
    auto it = overlays_.find(display);
    return it != overlays_.end() && it->second.engaged;
}

std::optional<Section> SectionDimController::litSection(DisplayID display) const {
    auto it = overlays_.find(display);
    // None while hidden or before any cell was shown.
    if (it == overlays_.end() || !it->second.engaged || it->second.lastCellKey == kNoSection) return std::nullopt;
    // Unpacks the key written by sectionKey.
    return Section{static_cast<int>(it->second.lastCellKey / 1000), static_cast<int>(it->second.lastCellKey % 1000)};
}

}  // namespace halvane::display
