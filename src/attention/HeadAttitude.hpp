#pragma once
// HeadAttitude: one head-attitude sample, radians, as the head-motion source reports it: yaw positive
// when the head turns right, pitch positive when it tilts up, roll positive when it tilts right. No unit
// conversion and no wrapping happen here; consumers wrap angle differences themselves. It is the
// head-motion port's own value, so samples pass through unchanged.

#include "platform/HeadMotion.hpp"

namespace halvane::attention {

using HeadAttitude = platform::HeadMotionAttitude;

}  // namespace halvane::attention
