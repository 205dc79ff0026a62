#pragma once
// Helpers shared by the files of DDCController (not part of its interface); those files alone include it.

#include <algorithm>
#include <cstdlib>

#include "runtime/Log.hpp"

namespace halvane::display::detail {

inline const rt::Log& brightnessLog() {
    static const rt::Log instance("brightness");
    return instance;
}

inline int clampLevel(int level) { return std::clamp(level, 0, 100); }

// |a - b| without overflow for any two ints.
inline long long distance(int a, int b) { return std::llabs(static_cast<long long>(a) - static_cast<long long>(b)); }

}  // namespace halvane::display::detail

namespace halvane::display {

// What every file of DDCController uses unqualified: the level helpers and the brightness log.
using detail::clampLevel;
using detail::distance;
inline const rt::Log& log() { return detail::brightnessLog(); }

}  // namespace halvane::display
