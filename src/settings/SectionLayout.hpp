/*
 * Gives each section layout its grid, columns by rows: halves 2×1, thirds 3×1, quadrants 2×2,
 * sixths 3×2. The section count is columns × rows, so quadrants yields 4 sections and sixths 6.
 */
#pragma once
// SectionLayout: the grid in which section dimming divides a very wide display ("sectionLayout_" + ID).

#include <array>
#include <string_view>

#include "settings/RawEnum.hpp"

namespace halvane::settings {

enum class SectionLayout { halves, thirds, quadrants, sixths };

template <>
struct RawValues<SectionLayout> {
    static constexpr std::array<std::string_view, 4> names{"halves", "thirds", "quadrants", "sixths"};
};

constexpr int columns(SectionLayout layout) {
    switch (layout) {
        case SectionLayout::halves:
            return 2;
        case SectionLayout::thirds:
            return 3;
        case SectionLayout::quadrants:
            return 2;
        case SectionLayout::sixths:
            return 3;
    }
    // Reached only by a value outside the four cases, such as one cast from an integer; such a
    // value reads as one column.
    return 1;
}

constexpr int rows(SectionLayout layout) {
    return layout == SectionLayout::quadrants || layout == SectionLayout::sixths ? 2 : 1;
}

}  // namespace halvane::settings
