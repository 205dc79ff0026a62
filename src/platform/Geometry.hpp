#pragma once
// Plain geometry values shared by the ports. Which coordinate space a value is in is stated where it is
// used; the display-facing ports (DisplayServer, WindowServer) use global display coordinates: origin at
// the top-left corner of the primary display, x to the right, y downwards, in points (pixels on Linux).

#include <cmath>

namespace halvane::platform {

struct Point {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0.0;
    double height = 0.0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    bool operator==(const Rect&) const = default;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2.0; }
    double midY() const { return y + height / 2.0; }
    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    bool isEmpty() const { return !(width > 0.0) || !(height > 0.0); }

    // Half-open containment, as the platform's display hit test does: the left and top edges belong to
    // the rectangle, the right and bottom edges to its neighbour. NaN coordinates are never contained.
    bool contains(Point p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }

    // The overlapping part of two rectangles; an empty rectangle (width and height 0) when they do not
    // overlap.
    Rect intersection(const Rect& other) const {
        const double left = std::fmax(x, other.x);
        const double top = std::fmax(y, other.y);
        const double right = std::fmin(maxX(), other.maxX());
        const double bottom = std::fmin(maxY(), other.maxY());
        if (!(right > left) || !(bottom > top)) return {};
        return {left, top, right - left, bottom - top};
    }
};

}  // namespace halvane::platform
