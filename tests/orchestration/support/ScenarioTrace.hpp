#pragma once
// ScenarioTrace: what happened during an orchestration scenario, in virtual time. The simulated desk
// records ramp requests, hardware level changes, reads and mirrors; the scenario records phase changes and
// delivered snapshots; the orchestrator's log lines come from a log capture on the same clock. Times are
// seconds since the scenario started.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/DimSnapshot.hpp"
#include "orchestration/DimOrchestrator.hpp"
#include "orchestration/DisplayPhase.hpp"
#include "runtime/Clock.hpp"
#include "runtime/Log.hpp"
#include "runtime/VirtualRuntime.hpp"

namespace halvane::orchestration::testing {

using DisplayID = std::uint32_t;

struct TraceEvent {
    enum class Kind {
        rampRequest,    // the driver was asked to ramp: from -> to over duration
        hardware,       // the hardware level changed: to (ramp end, or an outside change with `outside`)
        read,           // a hardware read: to = the level read, or failed
        mirror,         // the directory mirrored a level: to
        phase,          // a phase change: phaseFrom -> phaseTo
        snapshot,       // a snapshot map delivered on the main strand
        write,          // a direct write (no ramp): to, or failed
        overshoot,      // an overshoot ramp: from -> peak (`peak`) over duration, then -> to over settle
        controller,     // another request to the brightness controller: `note` says which
    };
    Kind kind = Kind::rampRequest;
    double time = 0;  // seconds since the scenario started
    DisplayID display = 0;
    int from = 0;
    int to = 0;
    double duration = 0;
    bool failed = false;
    bool outside = false;
    std::optional<DisplayPhase> phaseFrom;
    DisplayPhase phaseTo = DisplayPhase::active;
    display::DimSnapshotMap snapshot;
    int peak = 0;
    double settle = 0;
    std::string note;

    std::string describe() const;
};

struct TraceLogLine {
    double time = 0;
    rt::LogLevel level = rt::LogLevel::info;
    std::string text;
};

class ScenarioTrace {
public:
    explicit ScenarioTrace(const rt::Clock& clock);

    double now() const;  // seconds since the scenario started
    void record(TraceEvent event);  // stamps the time
    // Records the orchestrator's phase changes and delivered snapshots from now on (the snapshot sink is
    // installed through `runtime`, which runs until it is).
    void observe(DimOrchestrator& orchestrator, rt::VirtualRuntime& runtime);

    std::vector<TraceEvent> events() const { return events_; }
    std::vector<TraceEvent> events(TraceEvent::Kind kind, std::optional<DisplayID> display = std::nullopt) const;
    // Ramp requests of one display, as (time, target) pairs.
    std::vector<std::pair<double, int>> ramps(DisplayID display) const;
    std::vector<TraceEvent> snapshots() const { return events(TraceEvent::Kind::snapshot); }
    // The orchestrator's log lines (category "orchestrator").
    std::vector<TraceLogLine> logLines() const;
    // Times of the log lines equal to `text`.
    std::vector<double> logTimes(const std::string& text) const;
    bool hasLog(const std::string& text) const { return !logTimes(text).empty(); }

    // Everything, merged in time order, one line per entry (for failure messages).
    std::string dump() const;
    void clear();

private:
    const rt::Clock& clock_;
    rt::TimePoint start_;
    std::vector<TraceEvent> events_;
    rt::LogCapture capture_;
};

}  // namespace halvane::orchestration::testing
