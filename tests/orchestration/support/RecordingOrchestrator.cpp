/*
 * Stands in for the orchestrator by turning each operation's arguments into a text such as
 * "awayChanged(true,wakeAll)" and appending it to `calls` with the virtual time. Every entry made
 * through `record` is stamped only after hopping onto the object's own strand, so the recorded
 * time is when the strand ran it. `auditDrift` and `systemWillSleep` can hold the caller for a set
 * virtual duration. `systemWillSleep` also appends a "done" entry, so tests can see how long the
 * sleep operation occupied. `names` lets tests compare the sequence of operations without the
 * times.
 */
#include "orchestration/support/RecordingOrchestrator.hpp"

#include <sstream>

namespace halvane::orchestration::testing {

namespace {

// An absent display prints as "none".
std::string text(const std::optional<platform::DisplayID>& display) {
    return display ? std::to_string(*display) : "none";
}

// Prints any container of IDs as "{1,3}", with "{}" for an empty one. A std::set comes out sorted;
// a vector keeps its order. The size check skips the comma before the first element, since only
// "{" is there then.
template <class C>
std::string text(const C& displays) {
    std::string out = "{";
    for (auto id : displays) out += (out.size() > 1 ? "," : "") + std::to_string(id);
    return out + "}";
}

std::string text(bool value) { return value ? "true" : "false"; }

}  // namespace

RecordingOrchestrator::RecordingOrchestrator(rt::Runtime& runtime)
    : runtime_(runtime), strand_(runtime.makeStrand("recording-orchestrator")) {}

std::vector<std::string> RecordingOrchestrator::names(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const Call& call : calls) {
        // An rfind at position 0 is a starts-with test; the default empty prefix matches every
        // call.
        if (call.operation.rfind(prefix, 0) == 0) out.push_back(call.operation);
    }
    return out;
}

rt::Task<void> RecordingOrchestrator::record(std::string operation) {
    // Time is read after the hop, so queued calls get the time at which they actually reach the
    // strand.
    co_await strand_->hop();
    calls.push_back({std::move(operation), runtime_.now()});
}

rt::Task<void> RecordingOrchestrator::bootstrap() { return record("bootstrap"); }
rt::Task<void> RecordingOrchestrator::auditDrift(bool reassert) {
    co_await record("auditDrift(" + text(reassert) + ")");
    // The sleep comes after recording, so the entry's time is when the audit started; a zero or
    // negative duration skips the sleep.
    if (auditDuration > rt::Duration::zero()) co_await rt::sleepFor(auditDuration);
}
rt::Task<void> RecordingOrchestrator::systemWillSleep() {
    co_await record("systemWillSleep");
    if (willSleepDuration > rt::Duration::zero()) co_await rt::sleepFor(willSleepDuration);
    // Pushed directly after the sleep, so its time minus the first entry's is the sleep length.
    // For example, a 2 s `willSleepDuration` gives entries 2 s apart.
    calls.push_back({"systemWillSleep done", runtime_.now()});
}
rt::Task<void> RecordingOrchestrator::systemDidWake() { return record("systemDidWake"); }
rt::Task<void> RecordingOrchestrator::installSnapshotSink(SnapshotSink newSink) {
    // The sink is stored when the method is called, not on the strand.
    sink = std::move(newSink);
    return record("installSnapshotSink");
}
rt::Task<void> RecordingOrchestrator::activeDisplayChanged(std::optional<DisplayID> d) {
    return record("activeDisplayChanged(" + text(d) + ")");
}
rt::Task<void> RecordingOrchestrator::cursorActivity(DisplayID d) {
    return record("cursorActivity(" + std::to_string(d) + ")");
}
rt::Task<void> RecordingOrchestrator::keyboardActivity() { return record("keyboardActivity"); }
rt::Task<void> RecordingOrchestrator::presetChanged() { return record("presetChanged"); }
rt::Task<void> RecordingOrchestrator::luxUpdated(std::optional<double> lux) {
    std::ostringstream s;
    s << "luxUpdated(";
    // Uses default stream formatting, so 120.5 is recorded as "luxUpdated(120.5)".
    if (lux) s << *lux; else s << "none";
    s << ")";
    return record(s.str());
}
rt::Task<void> RecordingOrchestrator::circadianUpdated(std::optional<int> target) {
    return record("circadianUpdated(" + (target ? std::to_string(*target) : std::string("none")) + ")");
}
rt::Task<void> RecordingOrchestrator::dayNightChanged(bool night) { return record("dayNightChanged(" + text(night) + ")"); }
rt::Task<void> RecordingOrchestrator::overlayChanged(bool active) { return record("overlayChanged(" + text(active) + ")"); }
rt::Task<void> RecordingOrchestrator::fullscreenDisplaysChanged(std::set<DisplayID> d) {
    return record("fullscreenDisplaysChanged(" + text(d) + ")");
}
rt::Task<void> RecordingOrchestrator::mediaActiveDisplaysChanged(std::set<DisplayID> d) {
    return record("mediaActiveDisplaysChanged(" + text(d) + ")");
}
rt::Task<void> RecordingOrchestrator::gazeHeldDisplaysChanged(std::set<DisplayID> d) {
    return record("gazeHeldDisplaysChanged(" + text(d) + ")");
}
rt::Task<void> RecordingOrchestrator::recencyUpdated(attention::DisplayRecencyTable) { return record("recencyUpdated"); }
rt::Task<void> RecordingOrchestrator::awayChanged(bool away, AwayRestoreMode mode) {
    return record("awayChanged(" + text(away) + "," +
                  (mode == AwayRestoreMode::wakeAll ? "wakeAll" : "cursorAware") + ")");
}
rt::Task<void> RecordingOrchestrator::displaysReconfigured(bool neutral) {
    return record("displaysReconfigured(" + text(neutral) + ")");
}
rt::Task<void> RecordingOrchestrator::forceAllActive() { return record("forceAllActive"); }
rt::Task<void> RecordingOrchestrator::userSetBrightness(int level, DisplayID d) {
    return record("userSetBrightness(" + std::to_string(level) + "," + std::to_string(d) + ")");
}
rt::Task<void> RecordingOrchestrator::userSetBrightness(int level, std::vector<DisplayID> d) {
    // Records, for example, "userSetBrightness(40,{1,2})", in the vector's own order.
    return record("userSetBrightness(" + std::to_string(level) + "," + text(d) + ")");
}
rt::Task<void> RecordingOrchestrator::reapplyFloorsToDimmedDisplays() { return record("reapplyFloorsToDimmedDisplays"); }
rt::Task<void> RecordingOrchestrator::displayConfigChanged() { return record("displayConfigChanged"); }
rt::Task<void> RecordingOrchestrator::setForcedSoftware(bool forced, DisplayID d) {
    return record("setForcedSoftware(" + text(forced) + "," + std::to_string(d) + ")");
}
rt::Task<void> RecordingOrchestrator::clearSoftwarePaths() { return record("clearSoftwarePaths"); }

}  // namespace halvane::orchestration::testing
