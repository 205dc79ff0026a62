#pragma once
// "richPoseConfigChanged": posted by the popover and the sensors settings whenever a rich-pose setting
// changes (summoning, its trigger and hot key, zone targeting, zones, focus dimming); gaze summoning,
// the zone classifier and focus dimming observe it. It carries no user information.

namespace halvane::attention {

inline constexpr const char* kRichPoseConfigChanged = "richPoseConfigChanged";

}  // namespace halvane::attention
