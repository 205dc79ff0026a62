#pragma once
// PanelBrightness: the built-in panel's brightness service (the backlight of a laptop's own screen).
//
// Levels are floats from 0.0 (darkest the service offers) to 1.0 (brightest). Only the display of the
// built-in panel (display ID = the system's 32-bit display identifier) can be read or changed; any other
// display ID is refused.
//
// open() is called once per installed service, before any other call, and says what the service offers:
// when it is not available at all, `unavailableReason` says why (for the log) and the three capability
// flags are false. The caller never calls a capability that open() did not report.
//
// Results of getBrightness/setBrightness: 0 on success, else a positive errno-style code (ENODEV for a
// display that is not the built-in panel, EINVAL for a level that is not a number, EACCES when the
// system refused the change, EIO for a value that could not be read).
//
// Thread: called from one thread at a time (the DDC controller's strand); calls block for a file read or
// a short D-Bus round trip. Unsupported backends report unavailable from open().

#include <cstdint>
#include <string>

namespace halvane::platform {

class PanelBrightness {
public:
    struct Service {
        bool available = false;
        std::string unavailableReason;  // set when !available
        bool canChange = false;         // canChangeBrightness() may be called
        bool get = false;               // getBrightness() may be called
        bool set = false;               // setBrightness() may be called
    };

    virtual ~PanelBrightness() = default;

    virtual Service open() = 0;
    // True when the display is the built-in panel and its brightness can be changed.
    virtual bool canChangeBrightness(std::uint32_t displayID) = 0;
    // Stores the current level (0.0...1.0) in `level` on success.
    virtual int getBrightness(std::uint32_t displayID, float& level) = 0;
    // Sets the level; the caller passes 0.0...1.0.
    virtual int setBrightness(std::uint32_t displayID, float level) = 0;
};

}  // namespace halvane::platform
