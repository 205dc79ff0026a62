/*
 * Polls the on-screen window list and publishes the displays that a normal window of another
 * process covers almost entirely. startMonitoring evaluates once at once, then the timer repeats
 * evaluate on the main strand for as long as the watcher is alive. stopMonitoring only cancels the
 * timer, so the last published set stays.
 */
#include "attention/FullscreenWatcher.hpp"

#include "attention/MonitorLifetime.hpp"

namespace halvane::attention {

FullscreenWatcher::FullscreenWatcher(rt::Runtime& runtime, const platform::WindowServer& windows,
                                     const platform::DisplayServer& displays, platform::ProcessID ownPID)
    : runtime_(runtime), windowServer_(windows), displays_(displays), ownPID_(ownPID) {}

void FullscreenWatcher::startMonitoring() {
    // The weak pointer is taken first, so a watcher not owned by a shared_ptr throws before a
    // running poll is cancelled.
    std::weak_ptr<FullscreenWatcher> weak = weakOwner(*this, "FullscreenWatcher");
    stopMonitoring();
    evaluate();
    timer_ = pollWhileAlive(runtime_.mainStrand(), weak, &FullscreenWatcher::evaluate, kPollInterval, kPollTolerance);
}

void FullscreenWatcher::stopMonitoring() {
    timer_.cancel();
}

void FullscreenWatcher::evaluate() {
    const auto list = windowServer_.onScreenWindows(platform::WindowListDetail::layout);
    if (!list) {
        fullscreenDisplays_.set({});
        return;
    }
    const auto known = activeDisplayBounds(displays_, kMaxPolledDisplays);
    std::set<platform::DisplayID> covered;
    for (const platform::WindowListEntry& entry : *list) {
        if (entry.layer != platform::kNormalWindowLayer) continue;
        if (!isFinite(entry.bounds)) continue;
        // Our own windows never count: the dimming overlays span whole displays.
        if (entry.ownerPID && *entry.ownerPID == ownPID_) continue;
        for (const auto& [id, bounds] : known) {
            const platform::Rect overlap = entry.bounds.intersection(bounds);
            if (overlap.isEmpty()) continue;
            // Example: a 1920x1080 display overlapped by 1920x1000 of a window gives 1.0 >= 0.98
            // and about 0.926 >= 0.92, so the display counts.
            if (overlap.width / bounds.width >= kMinimumWidthCoverage &&
                overlap.height / bounds.height >= kMinimumHeightCoverage) {
                covered.insert(id);
                break;
            }
        }
    }
    fullscreenDisplays_.set(std::move(covered));  // publishes only on change
}

}  // namespace halvane::attention
