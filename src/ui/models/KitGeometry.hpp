#pragma once
// Toolkit-free geometry and texts of the small views of the user-interface kit: the tick ring, the glass
// card's accent bar and the header's subtitle. The Qt views draw exactly what these compute.

#include <string>
#include <vector>

namespace halvane::ui {

struct PointF {
    double x = 0;
    double y = 0;
};
struct RectF {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// One radial tick, from its inner end to its outer end.
struct Tick {
    PointF inner;
    PointF outer;
};

// The ticks of a ring in `frame`: none for a count of 0 or less; radius = half the shorter side, centred;
// outer end at (1 - insetFraction) of the radius, inner end at (1 - lengthFraction) of the outer; the first
// tick points right (angle 0) and the rest follow clockwise on screen (y grows downwards), evenly spaced.
std::vector<Tick> tickRing(int count, double lengthFraction, double insetFraction, const RectF& frame);

// The glass card's accent bar: 2 wide, 1 from the leading edge, 6 from the top and bottom (empty when the
// card is shorter than 12).
RectF accentBarRect(const RectF& card);

// The header's subtitle: "No external displays", "1 display connected", "<n> displays connected".
std::string heroSubtitle(int displayCount);

}  // namespace halvane::ui
