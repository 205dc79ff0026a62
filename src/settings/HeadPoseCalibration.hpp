#pragma once
// HeadPoseCalibration: the head attitude (radians) captured while the user looked at one display; the
// gaze features compare the live attitude with it. Stored under "gazeCalibrations" as JSON data: one
// object whose member names are display IDs in decimal and whose values are {"yaw", "pitch", "roll"}
// objects (all three numbers required; extra members ignored; member order carries no meaning).

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/DisplayServer.hpp"

namespace halvane::settings {

struct HeadPoseCalibration {
    double yaw = 0.0;
    double pitch = 0.0;
    double roll = 0.0;

    bool operator==(const HeadPoseCalibration&) const = default;
};

using HeadPoseCalibrationMap = std::map<platform::DisplayID, HeadPoseCalibration>;

// The stored JSON text of a map; nullopt when a value cannot be encoded (a non-finite number).
std::optional<std::string> encodeHeadPoseCalibrations(const HeadPoseCalibrationMap& map);
// The map in stored JSON text. Text that does not decode as a whole (not JSON, not an object, any value
// missing a number) gives the empty map; a member name that is no 32-bit display ID is skipped.
HeadPoseCalibrationMap decodeHeadPoseCalibrations(std::string_view text);

}  // namespace halvane::settings
