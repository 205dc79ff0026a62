#pragma once
// SimDesk: the simulated desk an orchestration scenario runs on. It stands in for the display list
// (DisplayDirectory) and the brightness controller (BrightnessDriver) on a strand of its own, with a
// built-in panel and DDC monitors whose hardware levels a test can set, and with latencies and failures
// between the actors:
//   - list latency: every getDisplays() and mirror takes this long;
//   - write latency: a ramp request takes this long before the ramp starts;
//   - read latency and read failures: a hardware read takes this long, and the next n reads fail;
//   - direct writes take the write latency too, and the next n writes of a display fail.
// Latencies are waits on virtual time that a cancelled caller cannot cut short (hardware does not stop
// halfway because the caller lost interest).
//
// Ramps move the level linearly from the level at their start to the target over their duration; a new
// ramp replaces the running one and starts from the level reached. A ramp to the level the display
// already has writes nothing. Displays are listed in the order they were added, each with its listed
// brightness (the level at start-up, then every mirrored level).

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "display/DisplayState.hpp"
#include "orchestration/OrchestratorPorts.hpp"
#include "orchestration/support/ScenarioTrace.hpp"
#include "platform/sim/SimDisplayServer.hpp"
#include "runtime/VirtualRuntime.hpp"

namespace halvane::orchestration::testing {

class SimDesk final : public DisplayDirectory, public BrightnessDriver {
public:
    SimDesk(rt::VirtualRuntime& runtime, platform::sim::SimDisplayServer& server, ScenarioTrace& trace);

    // ---- the desk ----
    // The built-in panel (on the panel service: a hardware path).
    DisplayID addPanel(int level);
    // An external monitor on DDC/CI (supported), or on the gamma path (software), or without any path.
    DisplayID addMonitor(int level, display::BrightnessSupport support = display::BrightnessSupport::supported);
    // The display is unplugged: no longer listed, and gone from the display server.
    void removeDisplay(DisplayID display);

    // The level the hardware shows now (mid-ramp: the level reached).
    int level(DisplayID display) const;
    // The user changed the level at the monitor's own buttons.
    void setLevelOutside(DisplayID display, int level);
    int listedBrightness(DisplayID display) const;
    bool rampRunning(DisplayID display) const;

    void setListLatency(rt::Duration latency) { listLatency_ = latency; }
    void setWriteLatency(rt::Duration latency) { writeLatency_ = latency; }
    void setReadLatency(rt::Duration latency) { readLatency_ = latency; }
    void failReads(DisplayID display, int count);
    void failWrites(DisplayID display, int count);
    int readCount(DisplayID display) const;
    int listCount() const { return lists_; }  // getDisplays() calls so far

    // ---- DisplayDirectory ----
    rt::Task<std::vector<display::DisplayState>> getDisplays() override;
    rt::Task<void> refreshBrightnessFromCache(DisplayID display, int level) override;

    // ---- BrightnessDriver ----
    rt::Task<void> rampBrightness(int target, DisplayID display, double durationSeconds) override;
    rt::Task<bool> hasInFlightRamp(DisplayID display) override;
    rt::Task<int> readBrightnessFromHardware(DisplayID display) override;
    rt::Task<void> writeBrightness(int level, DisplayID display) override;
    rt::Task<void> rampWithOvershoot(int target, DisplayID display, int peak, double rampInSeconds,
                                     double settleSeconds) override;
    rt::Task<void> setForcedSoftware(bool forced, DisplayID display) override;
    rt::Task<void> pruneDisplays(std::set<DisplayID> keep) override;
    rt::Task<void> reassertSoftwareGamma() override;

private:
    struct Ramp {
        std::uint64_t id = 0;
        int from = 0;
        int to = 0;
        rt::TimePoint start;
        rt::TimePoint end;
        // An overshoot ramp goes from `from` to `peak` until `peakAt`, then on to `to`.
        std::optional<int> peak;
        rt::TimePoint peakAt;
    };
    struct Display {
        DisplayID id = 0;
        display::BrightnessSupport support = display::BrightnessSupport::supported;
        int level = 0;
        int listed = 0;
        int failReads = 0;
        int failWrites = 0;
        int reads = 0;
        std::optional<Ramp> ramp;
    };

    DisplayID add(platform::DisplayInfo info, int level, display::BrightnessSupport support);
    void startRamp(Display& display, Ramp ramp);
    void noteController(std::string note);
    Display& find(DisplayID display);
    const Display& find(DisplayID display) const;
    int levelAt(const Display& display, rt::TimePoint when) const;
    rt::Task<void> wait(rt::Duration latency);

    rt::VirtualRuntime& runtime_;
    platform::sim::SimDisplayServer& server_;
    ScenarioTrace& trace_;
    std::shared_ptr<rt::Strand> strand_;
    std::vector<DisplayID> order_;
    std::map<DisplayID, Display> displays_;
    std::uint64_t lastRamp_ = 0;
    DisplayID lastID_ = 0;  // IDs are never reused, as on a real system
    int lists_ = 0;
    rt::Duration listLatency_{0};
    rt::Duration writeLatency_{0};
    rt::Duration readLatency_{0};
};

}  // namespace halvane::orchestration::testing
