#pragma once
// GazeZone: a named zone of a display that the user calibrated by looking at it. Angles are radians
// relative to the display's head-pose calibration; the rectangle is in fractions of the display's size,
// measured from its top-left corner (y downwards). Stored under "zoneCalibrations" as JSON data: one
// object whose member names are display IDs in decimal and whose values are arrays of zone objects with
// "id" (UUID text), "name", "yawDelta", "pitchDelta", "fx", "fy", "fw", "fh", all required.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DisplayServer.hpp"
#include "platform/Uuid.hpp"

namespace halvane::settings {

struct GazeZone {
    platform::Uuid id;  // a new random UUID when a zone is created
    std::string name;
    double yawDelta = 0.0;
    double pitchDelta = 0.0;
    double fx = 0.0;
    double fy = 0.0;
    double fw = 0.0;
    double fh = 0.0;

    bool operator==(const GazeZone&) const = default;
};

using GazeZoneMap = std::map<platform::DisplayID, std::vector<GazeZone>>;

// The stored JSON text of a map; nullopt when a value cannot be encoded (a non-finite number, a name
// that is not UTF-8).
std::optional<std::string> encodeGazeZones(const GazeZoneMap& map);
// The map in stored JSON text. Text that does not decode as a whole (one zone missing a field, an id that
// is no UUID, ...) gives the empty map; a member name that is no 32-bit display ID is skipped.
GazeZoneMap decodeGazeZones(std::string_view text);

}  // namespace halvane::settings
