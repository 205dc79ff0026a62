/*
 * Simulates the displays and brightness hardware behind the orchestrator's two ports. Each port
 * call hops onto the desk's own strand, waits out its latency in a separate task, then reads or
 * changes that display's record in displays_, while order_ keeps the listing order. A display's
 * level is either a settled value or a Ramp that levelAt interpolates on demand. startRamp
 * schedules a completion that settles the level unless a newer ramp, a write or an outside change
 * has replaced the ramp. Each effect is recorded in the shared trace.
 */
#include "orchestration/support/SimDesk.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "display/BrightnessController.hpp"

namespace halvane::orchestration::testing {

using display::BrightnessSupport;
using platform::sim::SimDisplayServer;

SimDesk::SimDesk(rt::VirtualRuntime& runtime, SimDisplayServer& server, ScenarioTrace& trace)
    : runtime_(runtime), server_(server), trace_(trace), strand_(runtime.makeStrand("desk")) {}

DisplayID SimDesk::addPanel(int level) {
    // IDs are pre-incremented from 0, so the first display added gets 1.
    DisplayID id = ++lastID_;
    return add(SimDisplayServer::builtinPanel(id, {0, 0, 1512, 982}), level, BrightnessSupport::supported);
}

DisplayID SimDesk::addMonitor(int level, BrightnessSupport support) {
    DisplayID id = ++lastID_;
    // Each monitor is 1920 wide and placed at x = 2000 × id, so monitors sit side by side without
    // overlapping: id 2 spans 4000 to 5920.
    platform::Rect bounds{static_cast<double>(2000 * id), 0, 1920, 1080};
    // A serial of its own per monitor, so that each has its own UUID and stable key.
    return add(SimDisplayServer::externalMonitor(id, bounds, 0xA0A0, 1000 + id, "DP-" + std::to_string(id)), level,
               support);
}

DisplayID SimDesk::add(platform::DisplayInfo info, int level, BrightnessSupport support) {
    DisplayID id = info.id;
    server_.addDisplaySilently(std::move(info));
    order_.push_back(id);
    Display display;
    display.id = id;
    display.support = support;
    display.level = level;
    // An unsupported display lists 50 whatever level it was given, while its hardware level is
    // still `level`.
    display.listed = support == BrightnessSupport::unsupported ? 50 : level;
    displays_[id] = display;
    return id;
}

void SimDesk::removeDisplay(DisplayID id) {
    server_.removeDisplay(id);
    order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
    displays_.erase(id);
}

SimDesk::Display& SimDesk::find(DisplayID display) {
    auto it = displays_.find(display);
    if (it == displays_.end()) throw std::out_of_range("no such display on the desk");
    return it->second;
}

const SimDesk::Display& SimDesk::find(DisplayID display) const {
    auto it = displays_.find(display);
    if (it == displays_.end()) throw std::out_of_range("no such display on the desk");
    return it->second;
}

int SimDesk::levelAt(const Display& display, rt::TimePoint when) const {
    // Without a ramp the settled level is returned. Once `when` reaches the end, the target is
    // returned even before the completion callback has run.
    if (!display.ramp || when >= display.ramp->end) return display.ramp ? display.ramp->to : display.level;
    const Ramp& ramp = *display.ramp;
    if (ramp.peak) {
        if (when < ramp.peakAt) {
            // First leg of an overshoot. Example: from 40 to a peak of 80, starting at 0 s with
            // the peak at 2 s: at 1 s the fraction is 0.5, giving 60.
            double fraction = rt::toSeconds(when - ramp.start) / rt::toSeconds(ramp.peakAt - ramp.start);
            return static_cast<int>(std::lround(ramp.from + (*ramp.peak - ramp.from) * fraction));
        }
        double fraction = rt::toSeconds(when - ramp.peakAt) / rt::toSeconds(ramp.end - ramp.peakAt);
        // Second leg. Example: from the peak of 80 at 2 s down to 30 at 4 s: at 3 s the fraction
        // is 0.5, giving 55. lround rounds halves away from zero.
        return static_cast<int>(std::lround(*ramp.peak + (ramp.to - *ramp.peak) * fraction));
    }
    // Example: from 80 to 20 over 4 s, at 1 s the fraction is 0.25, giving 80 − 15 = 65.
    double fraction = rt::toSeconds(when - ramp.start) / rt::toSeconds(ramp.end - ramp.start);
    return static_cast<int>(std::lround(ramp.from + (ramp.to - ramp.from) * fraction));
}

int SimDesk::level(DisplayID display) const { return levelAt(find(display), runtime_.now()); }

void SimDesk::setLevelOutside(DisplayID id, int level) {
    Display& display = find(id);
    // With the ramp dropped, the pending completion finds no matching ramp and does nothing.
    display.ramp.reset();
    display.level = level;
    TraceEvent event;
    event.kind = TraceEvent::Kind::hardware;
    event.display = id;
    event.to = level;
    event.outside = true;
    trace_.record(event);
}

int SimDesk::listedBrightness(DisplayID display) const { return find(display).listed; }

bool SimDesk::rampRunning(DisplayID id) const {
    const Display& display = find(id);
    // A ramp past its end whose completion has not yet run counts as not running.
    return display.ramp && runtime_.now() < display.ramp->end;
}

void SimDesk::failReads(DisplayID display, int count) { find(display).failReads = count; }

void SimDesk::failWrites(DisplayID display, int count) { find(display).failWrites = count; }

int SimDesk::readCount(DisplayID display) const { return find(display).reads; }

namespace {
rt::Task<void> pause(rt::Duration latency) { co_await rt::sleepFor(latency); }
}  // namespace

rt::Task<void> SimDesk::wait(rt::Duration latency) {
    // A latency of zero or less returns at once, without spawning a task.
    if (latency <= rt::Duration::zero()) co_return;
    // A task of its own: the caller's cancellation does not cut the wait short.
    rt::TaskHandle handle = rt::spawn(*strand_, pause(latency));
    co_await handle.join();
}

rt::Task<std::vector<display::DisplayState>> SimDesk::getDisplays() {
    co_await strand_->hop();
    ++lists_;
    // The call is counted before the wait, so calls still waiting out their latency are already
    // included.
    co_await wait(listLatency_);
    std::vector<display::DisplayState> list;
    // The list is built after the wait, so it reflects changes made during the latency. Each ID in
    // order_ has a record, because add and removeDisplay update both containers together.
    for (DisplayID id : order_) {
        const Display& display = find(id);
        display::DisplayState state;
        state.id = id;
        state.name = "Display " + std::to_string(id);
        state.brightness = display.listed;
        state.support = display.support;
        list.push_back(state);
    }
    co_return list;
}

rt::Task<void> SimDesk::refreshBrightnessFromCache(DisplayID id, int level) {
    co_await strand_->hop();
    co_await wait(listLatency_);
    auto it = displays_.find(id);
    // A display unplugged during the wait is skipped without a trace event; the level is clamped
    // to 0–100.
    if (it == displays_.end()) co_return;
    it->second.listed = std::clamp(level, 0, 100);
    TraceEvent event;
    event.kind = TraceEvent::Kind::mirror;
    event.display = id;
    event.to = it->second.listed;
    trace_.record(event);
}

rt::Task<void> SimDesk::rampBrightness(int target, DisplayID id, double durationSeconds) {
    co_await strand_->hop();
    co_await wait(writeLatency_);
    auto it = displays_.find(id);
    if (it == displays_.end()) co_return;
    Display& display = it->second;
    target = std::clamp(target, 0, 100);
    const rt::TimePoint now = runtime_.now();
    // Taken mid-ramp if a ramp is running, so the new ramp continues from the level the hardware
    // has reached.
    const int from = levelAt(display, now);

    TraceEvent request;
    request.kind = TraceEvent::Kind::rampRequest;
    request.display = id;
    request.from = from;
    request.to = target;
    request.duration = durationSeconds;
    trace_.record(request);

    // Settling at `from` and dropping the old ramp makes the old completion a no-op. The request
    // has already been traced, even when nothing will move.
    display.level = from;
    display.ramp.reset();
    if (from == target) co_return;  // nothing to write

    // Negative durations clamp to zero. A zero-length ramp ends at `now`, so levelAt returns the
    // target at once.
    const rt::Duration length = std::max(rt::seconds(durationSeconds), rt::Duration::zero());
    startRamp(display, Ramp{0, from, target, now, now + length, std::nullopt, {}});
}

void SimDesk::startRamp(Display& display, Ramp ramp) {
    const DisplayID id = display.id;
    // Ramp IDs only increase, so a completion can tell whether its own ramp is still the current
    // one.
    const std::uint64_t rampID = ++lastRamp_;
    ramp.id = rampID;
    const rt::TimePoint end = ramp.end;
    display.ramp = ramp;
    runtime_.scheduleAt(*strand_, end, rt::Duration::zero(), [this, id, rampID] {
        auto it = displays_.find(id);
        if (it == displays_.end()) return;  // unplugged meanwhile
        Display& d = it->second;
        if (!d.ramp || d.ramp->id != rampID) return;  // replaced by a newer ramp or an outside change
        d.level = d.ramp->to;
        d.ramp.reset();
        TraceEvent event;
        event.kind = TraceEvent::Kind::hardware;
        event.display = id;
        event.to = d.level;
        trace_.record(event);
    });
}

rt::Task<bool> SimDesk::hasInFlightRamp(DisplayID id) {
    co_await strand_->hop();
    // contains() is checked first because rampRunning() throws for an unknown display.
    co_return displays_.contains(id) && rampRunning(id);
}

rt::Task<int> SimDesk::readBrightnessFromHardware(DisplayID id) {
    co_await strand_->hop();
    co_await wait(readLatency_);
    // Unlike the other port calls, an unknown display, including one unplugged during the wait,
    // throws std::out_of_range here.
    Display& display = find(id);
    ++display.reads;
    TraceEvent event;
    event.kind = TraceEvent::Kind::read;
    event.display = id;
    // Reads fail on any display that is not hardware-supported, or while failReads is positive.
    // The counter is decremented only when positive, and every attempt, failed or not, adds to
    // reads.
    if (display.support != BrightnessSupport::supported || display.failReads > 0) {
        if (display.failReads > 0) --display.failReads;
        event.failed = true;
        trace_.record(event);
        throw display::DDCError();
    }
    event.to = levelAt(display, runtime_.now());
    trace_.record(event);
    co_return event.to;
}

rt::Task<void> SimDesk::writeBrightness(int level, DisplayID id) {
    co_await strand_->hop();
    co_await wait(writeLatency_);
    auto it = displays_.find(id);
    TraceEvent event;
    event.kind = TraceEvent::Kind::write;
    event.display = id;
    // Writes fail for an unknown or unsupported display or while failWrites is positive; software
    // displays can be written.
    if (it == displays_.end() || it->second.support == BrightnessSupport::unsupported || it->second.failWrites > 0) {
        if (it != displays_.end() && it->second.failWrites > 0) --it->second.failWrites;
        event.failed = true;
        trace_.record(event);
        throw display::DDCError();
    }
    Display& display = it->second;
    display.ramp.reset();  // cancelled in the same step as the write
    display.level = std::clamp(level, 0, 100);
    event.to = display.level;
    trace_.record(event);
}

rt::Task<void> SimDesk::rampWithOvershoot(int target, DisplayID id, int peak, double rampInSeconds,
                                          double settleSeconds) {
    co_await strand_->hop();
    co_await wait(writeLatency_);
    auto it = displays_.find(id);
    if (it == displays_.end()) co_return;
    Display& display = it->second;
    const rt::TimePoint now = runtime_.now();
    TraceEvent request;
    request.kind = TraceEvent::Kind::overshoot;
    request.display = id;
    request.from = levelAt(display, now);
    request.peak = std::clamp(peak, 0, 100);
    request.to = std::clamp(target, 0, 100);
    request.duration = rampInSeconds;
    request.settle = settleSeconds;
    trace_.record(request);
    // Unlike rampBrightness, there is no early return when from equals target, so a ramp is always
    // started.
    display.level = request.from;
    // Negative durations clamp to zero. Example: rampIn 1 s and settle 2 s give a peak at now + 1
    // s and an end at now + 3 s.
    const rt::TimePoint peakAt = now + std::max(rt::seconds(rampInSeconds), rt::Duration::zero());
    const rt::TimePoint end = peakAt + std::max(rt::seconds(settleSeconds), rt::Duration::zero());
    startRamp(display, Ramp{0, request.from, request.to, now, end, request.peak, peakAt});
}

void SimDesk::noteController(std::string note) {
    TraceEvent event;
    event.kind = TraceEvent::Kind::controller;
    event.note = std::move(note);
    trace_.record(event);
}

rt::Task<void> SimDesk::setForcedSoftware(bool forced, DisplayID id) {
    co_await strand_->hop();
    // Controller requests only add a trace note; no display state changes.
    noteController(std::string(forced ? "force" : "release") + " software display=" + std::to_string(id));
}

rt::Task<void> SimDesk::pruneDisplays(std::set<DisplayID> keep) {
    co_await strand_->hop();
    std::string note = "prune keep={";
    // A comma is added only when the text does not end with '{'. For keep {1, 3} the note is
    // "prune keep={1,3}", and an empty set gives "prune keep={}".
    for (DisplayID id : keep) note += (note.back() == '{' ? "" : ",") + std::to_string(id);
    noteController(note + "}");
}

rt::Task<void> SimDesk::reassertSoftwareGamma() {
    co_await strand_->hop();
    noteController("reassert gamma");
}

}  // namespace halvane::orchestration::testing
