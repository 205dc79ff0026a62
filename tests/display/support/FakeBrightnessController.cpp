#include "display/support/FakeBrightnessController.hpp"

#include <algorithm>

#include "runtime/Task.hpp"

namespace halvane::display::testing {

FakeBrightnessController::FakeBrightnessController(rt::Runtime& runtime)
    : strand_(runtime.makeStrand("fake-brightness")) {}

void FakeBrightnessController::setReadResult(DisplayID display, std::optional<int> level) {
    // Replaces any earlier result. A result set to nullopt makes reads throw, as does a display
    // that was never scripted.
    readResults_[display] = level;
}

void FakeBrightnessController::setReadLatency(DisplayID display, rt::Duration latency) {
    readLatency_[display] = latency;
}

// Appends rather than replaces; writeBrightness consumes one entry per write, front first.
void FakeBrightnessController::queueWriteLatency(DisplayID display, rt::Duration latency) {
    writeLatency_[display].push_back(latency);
}

void FakeBrightnessController::failNextWrites(DisplayID display, int count) {
    // Overwrites any remaining count instead of adding to it.
    failWrites_[display] = count;
}

void FakeBrightnessController::setOnFallbackPath(DisplayID display, bool onFallback) {
    if (onFallback) {
        onFallback_.insert(display);
    } else {
        onFallback_.erase(display);
    }
}

std::vector<FakeBrightnessController::Call> FakeBrightnessController::callsOf(
    const std::string& operation) const {
    std::vector<Call> out;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
                 [&](const Call& call) { return call.operation == operation; });
    return out;
}

std::optional<int> FakeBrightnessController::cached(DisplayID display) const {
    auto it = cache_.find(display);
    if (it == cache_.end()) return std::nullopt;
    return it->second;
}

rt::Task<int> FakeBrightnessController::readBrightness(DisplayID display) {
    co_await strand_->hop();
    calls_.push_back({"read", display, 0, {}});
    // A cached level is returned at once, without the scripted latency. A result changed after the
    // first successful read is therefore not seen until pruneDisplays drops the entry or a
    // hardware read or write replaces it.
    if (auto it = cache_.find(display); it != cache_.end()) co_return it->second;
    if (auto it = readLatency_.find(display); it != readLatency_.end()) co_await rt::sleepFor(it->second);
    auto it = readResults_.find(display);
    // A failed read leaves the cache without an entry, so the next read waits out the latency and
    // consults the script again.
    if (it == readResults_.end() || !it->second) throw DDCError();
    cache_[display] = *it->second;
    co_return *it->second;
}

rt::Task<int> FakeBrightnessController::readBrightnessFromHardware(DisplayID display) {
    co_await strand_->hop();
    calls_.push_back({"readHardware", display, 0, {}});
    auto it = readResults_.find(display);
    // Bypasses both cache and latency; a display marked on the fallback path throws even when a
    // level is scripted.
    if (onFallback_.count(display) || it == readResults_.end() || !it->second) throw DDCError();
    cache_[display] = *it->second;
    co_return *it->second;
}

rt::Task<std::optional<int>> FakeBrightnessController::cachedBrightness(DisplayID display) {
    co_await strand_->hop();
    co_return cached(display);
}

rt::Task<void> FakeBrightnessController::writeBrightness(int level, DisplayID display) {
    co_await strand_->hop();
    // Recorded before the latency, so calls() keeps request order even when writes finish out of
    // order.
    calls_.push_back({"write", display, level, {}});
    // operator[] creates an empty queue for a display with no queued latency, and such writes
    // complete without waiting.
    auto& latencies = writeLatency_[display];
    if (!latencies.empty()) {
        const rt::Duration latency = latencies.front();
        latencies.pop_front();
        co_await rt::sleepFor(latency);
    }
    // Failures are counted only after the latency, and a failed write changes neither the cache
    // nor completedWrites.
    if (int& failures = failWrites_[display]; failures > 0) {
        --failures;
        throw DDCError();
    }
    // The cache holds the clamped level, but completedWrites holds the requested one: a write of
    // 120 caches 100 and records (display, 120).
    cache_[display] = std::clamp(level, 0, 100);
    completedWrites_.emplace_back(display, level);
}

rt::Task<void> FakeBrightnessController::writeHardwareBrightness(int level, DisplayID display) {
    co_await strand_->hop();
    calls_.push_back({"writeHardware", display, level, {}});
}

rt::Task<void> FakeBrightnessController::rampBrightness(int target, DisplayID display, double) {
    co_await strand_->hop();
    calls_.push_back({"ramp", display, target, {}});
    // The ramp completes at once at its target, and the duration is ignored.
    cache_[display] = std::clamp(target, 0, 100);
}

rt::Task<void> FakeBrightnessController::rampWithOvershoot(int target, DisplayID display, int, double,
                                                           double) {
    co_await strand_->hop();
    calls_.push_back({"rampWithOvershoot", display, target, {}});
    cache_[display] = std::clamp(target, 0, 100);
}

rt::Task<bool> FakeBrightnessController::hasInFlightRamp(DisplayID) {
    co_await strand_->hop();
    co_return false;
}

rt::Task<bool> FakeBrightnessController::isOnFallbackPath(DisplayID display) {
    co_await strand_->hop();
    calls_.push_back({"isOnFallbackPath", display, 0, {}});
    co_return onFallback_.count(display) > 0;
}

rt::Task<void> FakeBrightnessController::beginSoftwarePath(DisplayID display, bool provisional) {
    co_await strand_->hop();
    calls_.push_back({"beginSoftwarePath", display, provisional ? 1 : 0, {}});
    onFallback_.insert(display);
    // Seeds a full level only for a display with nothing cached; an existing level is kept.
    cache_.try_emplace(display, 100);
}

rt::Task<void> FakeBrightnessController::setForcedSoftware(bool forced, DisplayID display) {
    co_await strand_->hop();
    calls_.push_back({"setForcedSoftware", display, forced ? 1 : 0, {}});
}

rt::Task<void> FakeBrightnessController::clearSoftwarePaths() {
    co_await strand_->hop();
    calls_.push_back({"clearSoftwarePaths", 0, 0, {}});
    // Only the fallback marks are cleared; cached levels stay.
    onFallback_.clear();
}

rt::Task<void> FakeBrightnessController::reassertSoftwareGamma() {
    co_await strand_->hop();
    calls_.push_back({"reassertSoftwareGamma", 0, 0, {}});
}

rt::Task<void> FakeBrightnessController::restoreSavedGammaTables() {
    co_await strand_->hop();
    calls_.push_back({"restoreSavedGammaTables", 0, 0, {}});
}

rt::Task<void> FakeBrightnessController::restoreGammaTablesForQuit() {
    co_await strand_->hop();
    calls_.push_back({"restoreGammaTablesForQuit", 0, 0, {}});
}

rt::Task<void> FakeBrightnessController::pruneDisplays(std::set<DisplayID> keep) {
    co_await strand_->hop();
    calls_.push_back({"prune", 0, 0, std::vector<DisplayID>(keep.begin(), keep.end())});
    // Only the cache is pruned; scripted results, latencies and fallback marks for removed
    // displays remain.
    std::erase_if(cache_, [&](const auto& entry) { return !keep.count(entry.first); });
}

rt::Task<void> FakeBrightnessController::probe(std::vector<DisplayID> displays) {
    co_await strand_->hop();
    calls_.push_back({"probe", 0, 0, displays});
}

}  // namespace halvane::display::testing
