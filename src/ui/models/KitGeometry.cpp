/*
 * Computes the endpoints of the tick ring, the accent bar's rectangle and the header subtitle as
 * plain values.
 */
#include "ui/models/KitGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace halvane::ui {

namespace {
constexpr double kAccentBarWidth = 2.0;
constexpr double kAccentBarLeading = 1.0;
constexpr double kAccentBarVerticalInset = 6.0;
}  // namespace

std::vector<Tick> tickRing(int count, double lengthFraction, double insetFraction, const RectF& frame) {
    std::vector<Tick> ticks;
    if (count <= 0) return ticks;
    // For example, in a 100×80 frame at the origin: r = 40, an inset of 0.1 gives outer = 36, and
    // a length of 0.25 gives inner = 27. With a count of 4 the step is π/2, so the second tick
    // runs from (50,67) to (50,76), below the centre because y grows downwards.
    const double r = std::min(frame.width, frame.height) * 0.5;
    const double outer = (1.0 - insetFraction) * r;
    const double inner = (1.0 - lengthFraction) * outer;
    const double step = 2.0 * std::numbers::pi / count;
    const double midX = frame.x + frame.width / 2;
    const double midY = frame.y + frame.height / 2;
    ticks.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double a = i * step;
        ticks.push_back({{midX + inner * std::cos(a), midY + inner * std::sin(a)}, {midX + outer * std::cos(a), midY + outer * std::sin(a)}});
    }
    return ticks;
}

RectF accentBarRect(const RectF& card) {
    // Cards shorter than twice the inset get a zero height rather than a negative one.
    const double height = std::max(card.height - 2 * kAccentBarVerticalInset, 0.0);
    return {card.x + kAccentBarLeading, card.y + kAccentBarVerticalInset, kAccentBarWidth, height};
}

std::string heroSubtitle(int displayCount) {
    if (displayCount == 0) return "No external displays";
    // Only a count of exactly 1 takes the singular form.
    if (displayCount == 1) return "1 display connected";
    return std::to_string(displayCount) + " displays connected";
}

}  // namespace halvane::ui
