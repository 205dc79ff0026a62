#pragma once
// OverlaySurface: the port to one borderless overlay window laid over a screen. The dimming controllers
// use these windows where a display's brightness cannot be changed (virtual displays) or where only part
// of a screen is dimmed. A surface is made by an OverlaySurface::Factory and lives until it is destroyed;
// destroying it takes the window away for good.
//
// What a surface is (fixed for its lifetime, given by the Style at creation):
// - borderless, never focused or activated, without shadow, not shown in task bars, pagers or window
//   cycling, present on every workspace, and transparent to pointer input (clicks go to what lies below);
// - filled with one colour (black for dimming); the alpha below is the opacity of the whole window;
// - stacked above ordinary windows, full-screen ones included (Level::screenSaver).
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
// A new surface has the creation frame, alpha 0 and is hidden.
//
// Threads: surfaces and the factory belong to the main strand (the user interface thread): create, call
// and destroy them there only.
//
// Unsupported backends (no compositor, so translucent windows cannot be drawn): the factory returns null
// and the caller goes without the overlay.

#include <memory>

#include "platform/Geometry.hpp"

namespace halvane::platform {

class OverlaySurface {
public:
    enum class Level {
        screenSaver,  // above every ordinary and full-screen window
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
    };

    virtual ~OverlaySurface() = default;

    virtual void setFrame(const Rect& frame) = 0;
    virtual void setAlpha(double alpha) = 0;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
};

}  // namespace halvane::platform
