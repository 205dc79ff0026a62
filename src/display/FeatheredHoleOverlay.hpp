#pragma once
// FeatheredHoleOverlay: one overlay window that covers a whole screen with a black tint, except one
// rounded rectangle (the hole) whose edge fades out softly; optionally the tinted surround is blurred.
// Focus dimming keeps one just below the frontmost window with the hole over it; section dimming keeps one
// per display above the normal windows with the hole over the section that stays lit.
//
// The overlay decides nothing. Its owner sizes it to a screen (setFrame), hands it the hole and the
// softness of the edge (update), sets the tint strength (setDimOpacity, only when it changed), and shows
// and hides it with fades of the window's alpha. The tint strength is not the window's alpha.
//
// The window itself is an OverlaySurface made by the factory at first use; while the factory cannot make
// one (no compositor), every call only records what the overlay should look like, and a surface made
// later is brought to that state.
//
// Coordinates: frames are global display coordinates (origin top-left of the primary display, y down);
// holes are window-local (origin at the window's top-left corner, y down), as windowLocalRect() gives.
//
// Threads: the main strand only; destroy it there (a pending hide completion is cancelled with it).

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/DisplayServer.hpp"
#include "platform/Geometry.hpp"
#include "platform/OverlaySurface.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Scheduler.hpp"

namespace halvane::display {

class FeatheredHoleOverlay {
public:
    using FeatherMask = platform::OverlaySurface::FeatherMask;
    using Level = platform::OverlaySurface::Level;

    // Pixels per point of X11 screens.
    static constexpr double kScreenScale = 1.0;

    FeatheredHoleOverlay(rt::Strand& mainStrand, platform::OverlaySurface::Factory& surfaces, Level level,
                         double holeMoveCrossfade);
    ~FeatheredHoleOverlay();
    FeatheredHoleOverlay(const FeatheredHoleOverlay&) = delete;
    FeatheredHoleOverlay& operator=(const FeatheredHoleOverlay&) = delete;

    void setFrame(const platform::Rect& frame);
    const platform::Rect& frame() const { return frame_; }
    // Rebuilds the mask for the hole (window-local), the spread (larger: softer edge), the blur switch and
    // the screen's scale; with animateHoleMove and a cross-fade length above 0 the old and new hole blend.
    void update(const platform::Rect& holeLocal, double spread, bool blurEnabled, double scale,
                bool animateHoleMove);
    // Tint strength: 0 none, 1 black.
    void setDimOpacity(double opacity);
    // Orders the window directly below `belowWindow` (or to the front without one) and, unless the owner
    // was already engaged, fades the window's alpha to 1 over `fadeDuration` seconds.
    void show(std::optional<platform::WindowNumber> belowWindow, double fadeDuration, bool wasEngaged);
    // Fades the alpha to 0 and takes the window off screen when the fade ends, unless a later show or hide
    // came first.
    void hide(double fadeDuration);
    // Takes the window off screen at once.
    void orderOut();

    // The tint mask for a window of `size` points with `hole` (points), `spread` and `scale` (pixels per
    // point); none for an empty or invalid size. Rendered at reduced resolution: the longer side at most
    // 1000 pixels and at most the screen's density, never below 0.2 of a pixel per point.
    static std::optional<FeatherMask> makeFeatherMask(platform::Size size, platform::Rect hole, double spread,
                                                      double scale);
    // A display's screen frame: the bounds of an active display; none for a display without a screen.
    static std::optional<platform::Rect> screen(const platform::DisplayServer& displays,
                                                platform::DisplayID display);
    // A global rectangle in the window coordinates of a window laid over `screenFrame` (width and height
    // taken as non-negative).
    static platform::Rect windowLocalRect(const platform::Rect& global, const platform::Rect& screenFrame);

    // For tests: raised by one at every show and hide.
    std::int64_t fadeGeneration() const { return fadeGeneration_; }

private:
    platform::OverlaySurface* surface();  // made on first use; null while the factory refuses

    rt::Strand& mainStrand_;
    platform::OverlaySurface::Factory& surfaces_;
    Level level_;
    double holeMoveCrossfade_;
    std::unique_ptr<platform::OverlaySurface> surface_;
    std::int64_t fadeGeneration_ = 0;
    rt::Timer hideTimer_;

    // What the window should show, replayed onto a surface made late.
    platform::Rect frame_;
    double alpha_ = 0.0;
    bool onScreen_ = false;
    std::optional<platform::WindowNumber> belowWindow_;
    double tintOpacity_ = 1.0;
    bool maskSet_ = false;
    std::optional<FeatherMask> mask_;
    bool blur_ = false;
};

}  // namespace halvane::display
