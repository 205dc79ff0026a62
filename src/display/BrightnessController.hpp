#pragma once
// BrightnessController: what the display manager and the orchestrator ask of the one owner of hardware
// brightness (DDCController). Every operation is asynchronous: it hops onto the controller's own strand,
// runs there, and the awaiting caller resumes on its own strand afterwards. Operations run one at a time;
// the controller's ramps, read-back checks and re-probes run between them.
//
// Levels are integer percents 0...100 (clamped where written). Display IDs are those of the DisplayServer
// port. Failed reads and writes throw DDCError (operationFailed); nothing else throws.
//
// Tests of the callers may implement this interface with a fake (for example one that adds latency).

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "display/DisplayState.hpp"
#include "platform/DisplayServer.hpp"
#include "runtime/Task.hpp"

namespace halvane::display {

using DisplayID = platform::DisplayID;

// How brightness reaches a display, in this order. `software` and `overlay` are the fallback paths.
enum class BrightnessPath {
    displayServices,  // the built-in panel's brightness service
    ddc,              // DDC/CI over the monitor's I2C channel
    software,         // the display's gamma tables
    overlay,          // a black overlay window (virtual displays)
};

// The path's name in the diagnostic probe line: "DisplayServices", "DDC", "Software(gamma)",
// "Overlay(virtual)".
constexpr std::string_view probeName(BrightnessPath path) {
    switch (path) {
        case BrightnessPath::displayServices: return "DisplayServices";
        case BrightnessPath::ddc: return "DDC";
        case BrightnessPath::software: return "Software(gamma)";
        case BrightnessPath::overlay: return "Overlay(virtual)";
    }
    return "DDC";
}

constexpr bool isFallbackPath(BrightnessPath path) {
    return path == BrightnessPath::software || path == BrightnessPath::overlay;
}

// The one error of every failed brightness read or write.
class DDCError : public std::runtime_error {
public:
    enum class Code { operationFailed };
    explicit DDCError(Code code = Code::operationFailed)
        : std::runtime_error("brightness operation failed"), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

class BrightnessController {
public:
    virtual ~BrightnessController() = default;

    // --- reads ---
    // The cached level, else a hardware read that fills the cache. Throws DDCError.
    virtual rt::Task<int> readBrightness(DisplayID display) = 0;
    // A fresh hardware read that ignores and refills the cache; throws at once for a display on a
    // fallback path (there is no hardware level to read) and when no read succeeds.
    virtual rt::Task<int> readBrightnessFromHardware(DisplayID display) = 0;
    // The last level read from or written to the display, without any hardware access.
    virtual rt::Task<std::optional<int>> cachedBrightness(DisplayID display) = 0;
    // Why an external display whose reads all failed has no brightness path: its bus cannot be opened
    // (no access), or the monitor does not answer. A controller that cannot tell says the latter.
    virtual rt::Task<UnsupportedReason> unsupportedReason(DisplayID display) {
        (void)display;
        co_return UnsupportedReason::noAnswer;
    }

    // --- writes ---
    // A direct write along the display's path (no ramp): cancels the display's ramp, writes, then asks
    // for the DDC read-back check. Throws DDCError.
    virtual rt::Task<void> writeBrightness(int level, DisplayID display) = 0;
    // Writes the hardware only (panel service first, then DDC/CI), touching no cache and no path. Throws
    // DDCError.
    virtual rt::Task<void> writeHardwareBrightness(int level, DisplayID display) = 0;

    // --- ramps (return at once; the ramp runs on the controller) ---
    // A plain ramp from the cached level; nothing when no level is cached or it equals the target.
    virtual rt::Task<void> rampBrightness(int target, DisplayID display, double durationSeconds) = 0;
    // A ramp up (or down) to `peak` over rampIn seconds, then to `target` over settle seconds.
    virtual rt::Task<void> rampWithOvershoot(int target, DisplayID display, int peak, double rampInSeconds,
                                             double settleSeconds) = 0;
    // True from the start of a ramp until its last step's interval has passed or it was cancelled.
    virtual rt::Task<bool> hasInFlightRamp(DisplayID display) = 0;

    // --- paths ---
    // Whether the display's cached path is `software` or `overlay`.
    virtual rt::Task<bool> isOnFallbackPath(DisplayID display) = 0;
    // Puts the display on its fallback path (gamma, or the overlay for a virtual display); `provisional`
    // when a hardware read failed and DDC/CI is to be re-probed.
    virtual rt::Task<void> beginSoftwarePath(DisplayID display, bool provisional) = 0;
    // After the user changed the display's forced-software setting (already stored).
    virtual rt::Task<void> setForcedSoftware(bool forced, DisplayID display) = 0;
    // Every display on a fallback path leaves it (software dimming was switched off).
    virtual rt::Task<void> clearSoftwarePaths() = 0;
    // Writes the gamma tables of every display on the gamma path again at its cached level.
    virtual rt::Task<void> reassertSoftwareGamma() = 0;
    // Writes back every saved original gamma table (of this run and of an earlier run that ended while
    // dimmed) and forgets it: start-up and termination.
    virtual rt::Task<void> restoreSavedGammaTables() = 0;
    // The same at the program's quit, after which no gamma table is written any more: a ramp step or a
    // level still on its way would otherwise dim a display again once its original is back.
    virtual rt::Task<void> restoreGammaTablesForQuit() = 0;
    // Forgets every display not in `keep`.
    virtual rt::Task<void> pruneDisplays(std::set<DisplayID> keep) = 0;
    // One diagnostic log line per display.
    virtual rt::Task<void> probe(std::vector<DisplayID> displays) = 0;
};

}  // namespace halvane::display
