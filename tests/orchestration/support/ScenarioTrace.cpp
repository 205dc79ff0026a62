/*
 * Records and renders what happens during a scenario, on virtual time. record() stamps each event
 * with the seconds elapsed since the trace was constructed. The queries filter that event list by
 * kind and display. Log lines come from a log capture on the same clock, filtered to the
 * orchestrator category. dump() merges both streams into one time-ordered text, and observe()
 * feeds the orchestrator's phase changes and snapshots into the same list.
 */
#include "orchestration/support/ScenarioTrace.hpp"

#include <algorithm>
#include <cstdio>

namespace halvane::orchestration::testing {

namespace {
std::string seconds(double t) {
    char buffer[32];
    // Fixed width with three decimals, for example 3.25 becomes "   3.250", so the time column in
    // dump() lines up.
    std::snprintf(buffer, sizeof buffer, "%8.3f", t);
    return buffer;
}
}  // namespace

std::string TraceEvent::describe() const {
    std::string id = " display=" + std::to_string(display);
    // Each Kind has its own case; the trailing "?" is reached only if kind holds a value outside
    // the enumerators.
    switch (kind) {
        case Kind::rampRequest:
            return "ramp" + id + " " + std::to_string(from) + " -> " + std::to_string(to) + " over " +
                   std::to_string(duration) + " s";
        case Kind::hardware: return std::string(outside ? "outside change" : "hardware") + id + " = " + std::to_string(to);
        // A failed read prints "failed" instead of a level, because `to` carries no reading in
        // that case.
        case Kind::read: return "read" + id + (failed ? " failed" : " = " + std::to_string(to));
        case Kind::mirror: return "mirror" + id + " = " + std::to_string(to);
        case Kind::phase:
            return "phase" + id + " " + (phaseFrom ? std::string(toString(*phaseFrom)) : std::string("none")) +
                   " -> " + std::string(toString(phaseTo));
        case Kind::write: return "write" + id + (failed ? " failed" : " = " + std::to_string(to));
        case Kind::overshoot:
            return "overshoot" + id + " " + std::to_string(from) + " -> " + std::to_string(peak) + " over " +
                   std::to_string(duration) + " s -> " + std::to_string(to) + " over " + std::to_string(settle) +
                   " s";
        case Kind::controller: return "controller " + note;
        case Kind::snapshot: {
            std::string text = "snapshot";
            for (const auto& [d, s] : snapshot) {
                // A display whose current brightness is unknown shows "-" for cur.
                text += " {" + std::to_string(d) + (s.isDimmed ? " dimmed" : " lit") + " pref=" +
                        std::to_string(s.preferredBrightness) +
                        " cur=" + (s.currentBrightness ? std::to_string(*s.currentBrightness) : "-") + "}";
            }
            return text;
        }
    }
    return "?";
}

// start_ is fixed at construction and the capture is bound to the same clock, so event times and
// log times share one origin.
ScenarioTrace::ScenarioTrace(const rt::Clock& clock) : clock_(clock), start_(clock.now()), capture_(&clock) {}

double ScenarioTrace::now() const { return rt::toSeconds(clock_.now() - start_); }

void ScenarioTrace::record(TraceEvent event) {
    // Any time the caller set on the event is overwritten here.
    event.time = now();
    events_.push_back(std::move(event));
}

std::vector<TraceEvent> ScenarioTrace::events(TraceEvent::Kind kind, std::optional<DisplayID> display) const {
    std::vector<TraceEvent> out;
    for (const TraceEvent& e : events_) {
        // With no display given, events of every display match.
        if (e.kind == kind && (!display || e.display == *display)) out.push_back(e);
    }
    return out;
}

std::vector<std::pair<double, int>> ScenarioTrace::ramps(DisplayID display) const {
    std::vector<std::pair<double, int>> out;
    for (const TraceEvent& e : events(TraceEvent::Kind::rampRequest, display)) out.emplace_back(e.time, e.to);
    return out;
}

std::vector<TraceLogLine> ScenarioTrace::logLines() const {
    std::vector<TraceLogLine> out;
    for (const rt::LogRecord& record : capture_.records()) {
        if (record.category != "orchestrator") continue;
        // A record without a time is placed at 0.0, so it sorts to the front in dump().
        double t = record.time ? rt::toSeconds(*record.time - start_) : 0.0;
        out.push_back({t, record.level, record.message});
    }
    return out;
}

std::vector<double> ScenarioTrace::logTimes(const std::string& text) const {
    std::vector<double> out;
    for (const TraceLogLine& line : logLines()) {
        // Only an exact match counts; a line that merely contains `text` is not included.
        if (line.text == text) out.push_back(line.time);
    }
    return out;
}

std::string ScenarioTrace::dump() const {
    std::vector<std::pair<double, std::string>> lines;
    for (const TraceEvent& e : events_) lines.emplace_back(e.time, e.describe());
    for (const TraceLogLine& line : logLines()) {
        lines.emplace_back(line.time, std::string("log ") + rt::toString(line.level) + ": " + line.text);
    }
    // A stable sort keeps events ahead of log lines that share a time, and keeps each stream in
    // its recorded order.
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text;
    for (const auto& [t, line] : lines) text += seconds(t) + "  " + line + "\n";
    return text;
}

void ScenarioTrace::clear() {
    events_.clear();
    // start_ is left as it is, so times recorded after a clear still count from the scenario's
    // start.
    capture_.clear();
}

void ScenarioTrace::observe(DimOrchestrator& orchestrator, rt::VirtualRuntime& runtime) {
    // The observer captures `this`, so the trace must outlive every call the orchestrator makes to
    // it.
    orchestrator.setPhaseObserver([this](DisplayID display, std::optional<DisplayPhase> from, DisplayPhase to) {
        TraceEvent event;
        event.kind = TraceEvent::Kind::phase;
        event.display = display;
        event.phaseFrom = from;
        event.phaseTo = to;
        record(event);
    });
    // run() returns only once the install task has finished, so every snapshot delivered after
    // observe() returns is recorded.
    runtime.run(orchestrator.installSnapshotSink([this](const display::DimSnapshotMap& map) {
        TraceEvent event;
        event.kind = TraceEvent::Kind::snapshot;
        event.snapshot = map;
        record(event);
    }));
}

}  // namespace halvane::orchestration::testing
