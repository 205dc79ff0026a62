#pragma once
// DisplayState: one display as the program knows it, a plain value copied between strands; and
// BrightnessSupport: how brightness reaches that display. The display manager builds the records, the
// view model publishes the list (only when it changed, which is why equality compares every field).

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/DisplayServer.hpp"

namespace halvane::display {

using DisplayID = platform::DisplayID;

// Never persisted; the text form is for logs and tests.
enum class BrightnessSupport {
    supported,    // a hardware path: the built-in panel's brightness service or DDC/CI
    software,     // a gamma table (forced, or the fallback after DDC failed) or a black overlay window
    unsupported,  // no path was found when the record was built; such a display is listed at 50
};

constexpr std::string_view toString(BrightnessSupport support) {
    switch (support) {
        case BrightnessSupport::supported:
            return "supported";
        case BrightnessSupport::software:
            return "software";
        case BrightnessSupport::unsupported:
            return "unsupported";
    }
    return "unsupported";
}

// Why a display has no brightness path; meaningful only while its support is `unsupported`.
enum class UnsupportedReason {
    noAnswer,         // the monitor's I2C bus was reachable, but nothing answered DDC/CI
    noChannelAccess,  // the bus's device node cannot be opened (not in the i2c group, or i2c-dev not loaded)
};

struct DisplayState {
    DisplayID id = 0;       // the display ID, also the record's identity
    std::string name;       // the label shown to the user (displayName below)
    int brightness = 0;     // percent 0...100
    int dimFloor = 0;       // percent 0...100
    bool isAnchor = false;  // from the "anchor_" + ID preference
    BrightnessSupport support = BrightnessSupport::unsupported;
    UnsupportedReason unsupportedReason = UnsupportedReason::noAnswer;

    bool operator==(const DisplayState&) const = default;

    // The name rule: "Display <id>", followed by " (<vendor>-<model>)" in decimal when either number is
    // not 0 (both are written then, vendor first). A display whose EDID names neither number (a virtual
    // machine's screen, some projectors, an output without EDID) would be a bare number to the user: it
    // is named by its connector instead ("Virtual-1", "DP-2") when the display server knows one that is
    // not blank.
    static std::string displayName(DisplayID id, std::uint32_t vendorNumber, std::uint32_t modelNumber,
                                   std::string_view connector = {}) {
        if (vendorNumber == 0 && modelNumber == 0 && !isBlank(connector)) return std::string(connector);
        std::string name = "Display " + std::to_string(id);
        if (vendorNumber != 0 || modelNumber != 0) {
            name += " (" + std::to_string(vendorNumber) + "-" + std::to_string(modelNumber) + ")";
        }
        return name;
    }

private:
    static bool isBlank(std::string_view text) {
        for (char c : text) {
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return false;
        }
        return true;
    }
};

}  // namespace halvane::display
