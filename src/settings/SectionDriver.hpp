#pragma once
// SectionDriver: which signal picks the undimmed section of a section-dimmed display ("sectionDriver_" + ID).
//   cursor        the section under the pointer, while the pointer is on this display
//   gaze          the section faced, while the gaze classifier reports this display as looked at
//   cursorOrGaze  the pointer's section while the pointer is on this display, else the faced section

#include <array>
#include <string_view>

#include "settings/RawEnum.hpp"

namespace halvane::settings {

enum class SectionDriver { cursor, gaze, cursorOrGaze };

template <>
struct RawValues<SectionDriver> {
    static constexpr std::array<std::string_view, 3> names{"cursor", "gaze", "cursorOrGaze"};
};

}  // namespace halvane::settings
