#pragma once
// DisplayIdentity: the rules that give a display a persistent identity, from what the DisplayServer port
// reports. Pure functions, no state, callable from any thread.
//
// It lives in the platform layer (next to the port) because two layers need it: the display layer's
// DisplayKey forwards to stableKey(), and the settings layer, which sits below the display layer, keys
// its per-display dictionaries with the same string.
//
// Stable key (the key of persisted per-display settings), first rule that applies:
//  1. the display's UUID string, when the port reports a non-empty one;
//  2. "builtin" for the built-in panel;
//  3. "vms-" + vendor number + "-" + model number + "-" + serial number, each in decimal without leading
//     zeros or sign ("vms-4268-41120-0").
// A display the port does not know (unplugged meanwhile) reports nothing and so gets "vms-0-0-0", as does
// an external display without UUID and without EDID numbers. Two monitors of one model without UUIDs and
// with serial number 0 share one key and so their persisted settings.
//
// UUID derived from an EDID (for backends whose system gives displays no UUID; see DisplayServer.hpp):
// version 5 in kDisplayNamespace over the fields of the EDID base block that say which unit it is, and
// nothing else, so that one unit keeps its identity whatever else its EDID says on this input or after a
// menu setting, and whatever the driver calls its output:
//   vendor number (2 bytes, big-endian), product code (2 bytes, little-endian), serial number (4 bytes,
//   little-endian; 0 when it is a filler value, Edid::isFillerSerialNumber), manufacture week and year
//   (1 byte each), a 0x00 byte, the serial text (empty when it is a filler, Edid::isFillerSerialText).
// With a connector name (uuidFromEdid's second form), a 0x00 byte and the connector follow: the name of a
// display whose unit name another connected display shares (twin monitors without usable serials).
// assignUuids() applies that to a set of connected displays: every display whose unit name no other
// display shares is named by it alone (the built-in panel keeps its identity from eDP-1 to eDP-2, a
// monitor keeps its identity when the driver renames its output); displays that share one are each named
// with their connector, so that no two connected displays ever share a UUID.
// nullopt when the EDID does not parse (Edid::parse).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DisplayServer.hpp"
#include "platform/Uuid.hpp"

namespace halvane::platform {

struct DisplayIdentity {
    DisplayIdentity() = delete;

    // Halvane's namespace for name-based display UUIDs. Never change it: it would change every derived
    // display UUID and orphan the settings stored under them.
    static constexpr Uuid kDisplayNamespace{
        {0xDC, 0xE5, 0x1D, 0xD9, 0x49, 0x56, 0x45, 0xC8, 0xA0, 0xA6, 0x00, 0xA5, 0x90, 0xAF, 0x2B, 0x20}};

    static std::string stableKey(const std::optional<DisplayInfo>& info);
    static std::string stableKey(const DisplayServer& server, DisplayID id);

    static std::optional<std::string> uuidFromEdid(std::span<const std::uint8_t> edid);
    static std::optional<std::string> uuidFromEdid(std::span<const std::uint8_t> edid,
                                                   std::string_view connector);

    // Sets the UUID of each display with an EDID that parses, from its EDID and, where another display of
    // the set has the same unit name, its connector (see above). Displays without such an EDID keep the
    // UUID they have.
    static void assignUuids(std::span<DisplayInfo* const> displays);
};

}  // namespace halvane::platform
