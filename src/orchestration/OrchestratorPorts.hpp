#pragma once
// The two narrow interfaces through which the dimming orchestrator reaches the rest of display control.
// They list exactly what the orchestrator asks of the display list and of the brightness controller, so
// that the orchestrator can be driven against a simulated desk with latency between the actors, and so
// that it depends on neither implementation. Adapters over the real services live next to this file
// (DisplayManagerDirectory, BrightnessControllerDriver).
//
// Every operation is asynchronous: an implementation hops onto its own strand, and the awaiting
// orchestrator resumes on its own strand afterwards. While it waits, other operations of the orchestrator
// may run. Levels are integer percents 0...100; display IDs are those of the DisplayServer port.

#include <set>
#include <vector>

#include "display/DisplayState.hpp"
#include "platform/DisplayServer.hpp"
#include "runtime/Task.hpp"

namespace halvane::orchestration {

using DisplayID = platform::DisplayID;

// The program's list of displays as the orchestrator sees it.
class DisplayDirectory {
public:
    virtual ~DisplayDirectory() = default;

    // The current list in the order the system lists the displays, refreshed first when it is empty.
    // Each record carries the display's support (unsupported displays are listed too) and its listed
    // brightness (the last level read back or mirrored). Never throws.
    virtual rt::Task<std::vector<display::DisplayState>> getDisplays() = 0;

    // Mirrors a level the orchestrator has just started ramping to into the listed record, so the list
    // shows the target at once. No hardware access; nothing for a display that is not listed. Never throws.
    virtual rt::Task<void> refreshBrightnessFromCache(DisplayID display, int level) = 0;
};

// The brightness controller as the orchestrator uses it.
class BrightnessDriver {
public:
    virtual ~BrightnessDriver() = default;

    // Starts a ramp of the display to `target` over `durationSeconds` along the display's path and
    // returns once it is started (the ramp runs on afterwards and is replaced by the next ramp or write
    // for the same display). Writes nothing when the controller knows no level for the display or its
    // level already equals the target. Never throws.
    virtual rt::Task<void> rampBrightness(int target, DisplayID display, double durationSeconds) = 0;

    // True while a ramp of the display is running.
    virtual rt::Task<bool> hasInFlightRamp(DisplayID display) = 0;

    // A fresh read of the display's hardware level (0...100). Throws display::DDCError when the read
    // fails or the display has no hardware level (software or overlay path).
    virtual rt::Task<int> readBrightnessFromHardware(DisplayID display) = 0;

    // One direct write of `level` along the display's path, no ramp: the display's running ramp is
    // cancelled first, in the same step. Throws display::DDCError when the write fails.
    virtual rt::Task<void> writeBrightness(int level, DisplayID display) = 0;

    // A ramp to `peak` over rampInSeconds, then to `target` over settleSeconds, as one ramp of the
    // display (replaced like any other). Returns once it is started. Never throws.
    virtual rt::Task<void> rampWithOvershoot(int target, DisplayID display, int peak, double rampInSeconds,
                                             double settleSeconds) = 0;

    // The user forced the display onto the software path, or released it (the setting is stored).
    virtual rt::Task<void> setForcedSoftware(bool forced, DisplayID display) = 0;

    // Forgets every display not in `keep`.
    virtual rt::Task<void> pruneDisplays(std::set<DisplayID> keep) = 0;

    // Writes the gamma table of every display on the gamma path again at its known level; write errors
    // are ignored.
    virtual rt::Task<void> reassertSoftwareGamma() = 0;
};

}  // namespace halvane::orchestration
