#pragma once
// OverlaySurface: the port to one borderless overlay window laid over a screen. The dimming controllers
// use these windows where a display's brightness cannot be changed (virtual displays) or where only part
// of a screen is dimmed. A surface is made by an OverlaySurface::Factory and lives until it is destroyed;
// destroying it takes the window away for good.
//
// What a surface is (fixed for its lifetime, given by the Style at creation):
// - borderless, never focused or activated, without shadow, not shown in task bars, pagers or window
//   cycling, present on every workspace, and transparent to pointer input (clicks go to what lies below);
// - tinted with one colour (black for dimming); the alpha below is the opacity of the whole window;
// - stacked by its Level: screenSaver above every ordinary and full-screen window, floating above ordinary
//   windows, normal among them (placed with orderBelow).
//
// The tint: a new surface tints its whole area at full strength. Owners that dim part of a screen give a
// tint opacity (the strength of the colour inside the window, under the window's own alpha) and a
// feathered-hole mask: the tint covers the window except a rounded rectangle whose edge fades softly.
//
// Frames are in global display coordinates (those of the DisplayServer port: origin at the top-left
// corner of the primary display, x to the right, y downwards, in points; pixels on Linux). A display's
// screen frame is its DisplayServer bounds.
//
// Operations:
// - setFrame(frame): moves and resizes the window; the redraw happens with the next frame, not at once.
// - setAlpha(alpha): opacity from 0.0 (invisible) to 1.0 (opaque colour); values outside are clamped.
// - orderFront(): shows the window above the others without activating the application.
// - orderOut(): hides the window; it keeps its frame and alpha and can be shown again.
// - orderBelow(window): shows the window directly below another application's window (a WindowServer
//   window number); when that window is unknown or gone, above the others as orderFront does.
// - fadeAlpha(alpha, seconds): animates the alpha from its present value to `alpha`; the surface stays
//   shown when the fade ends (the owner orders it out). Backends fade the window's opacity, which the
//   compositor applies, rather than painting frames.
// - setTintOpacity(opacity): strength of the tint, 0 (none) to 1 (opaque colour); clamped.
// - setMask(mask, crossfade): the feathered-hole mask; none means no mask could be made and no tint is
//   drawn at all. With a crossfade above 0 s the old and the new mask blend over that time.
// - setBlurBehind(on): asks the compositor to blur what lies below the tinted area (where it can).
// A new surface has the creation frame, alpha 0, tint opacity 1, no mask (the whole area tinted), no
// blur, and is hidden.
//
// Cost: a backend paints only when what the surface shows changes (a call that changes nothing, a move
// and a fade paint nothing; a new mask repaints around the old and the new hole), runs a cross-fade's
// frames at most once per refresh and stops them at its end, and keeps no pixels while hidden.
//
// Threads: surfaces and the factory belong to the main strand (the user interface thread): create, call
// and destroy them there only.
//
// Unsupported backends (no compositor, so translucent windows cannot be drawn): the factory returns null
// and the caller goes without the overlay.

#include <memory>
#include <optional>

#include "platform/Geometry.hpp"
#include "platform/WindowServer.hpp"

namespace halvane::platform {

class OverlaySurface {
public:
    enum class Level {
        normal,       // among ordinary windows (focus dimming, ordered below the frontmost window)
        floating,     // above ordinary windows (section dimming)
        screenSaver,  // above every ordinary and full-screen window (virtual-display dimming)
    };

    // A tint mask as a raster of pixelWidth x pixelHeight that the surface stretches over its whole area:
    // opaque tint everywhere except a rounded rectangle (hole, in raster pixels, origin top-left) with
    // corners of cornerRadius; its edge is blurred by a Gaussian of blurSigma raster pixels (0.5 or
    // less: a hard edge).
    struct FeatherMask {
        int pixelWidth = 0;
        int pixelHeight = 0;
        Rect hole;
        double cornerRadius = 0.0;
        double blurSigma = 0.0;
        bool operator==(const FeatherMask&) const = default;
    };

    struct Color {
        double red = 0.0;
        double green = 0.0;
        double blue = 0.0;
        bool operator==(const Color&) const = default;
    };

    struct Style {
        Color background;  // black unless told otherwise
        Level level = Level::screenSaver;
        bool operator==(const Style&) const = default;
    };

    class Factory {
    public:
        virtual ~Factory() = default;
        // A new hidden surface with alpha 0 over `frame`, or null when the backend cannot make one.
        virtual std::unique_ptr<OverlaySurface> create(const Style& style, const Rect& frame) = 0;
        // Whether surfaces can be made and show now (on X11: a compositing manager runs). Main strand.
        virtual bool canShow() const { return true; }
    };

    virtual ~OverlaySurface() = default;

    virtual void setFrame(const Rect& frame) = 0;
    virtual void setAlpha(double alpha) = 0;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual void orderBelow(WindowNumber window) = 0;
    virtual void fadeAlpha(double alpha, double seconds) = 0;
    virtual void setTintOpacity(double opacity) = 0;
    virtual void setMask(const std::optional<FeatherMask>& mask, double crossfadeSeconds) = 0;
    virtual void setBlurBehind(bool on) = 0;
};

}  // namespace halvane::platform
