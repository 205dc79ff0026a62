/*
 * Each evaluation runs on the main strand: it narrows the processes holding a display-sleep
 * assertion through the settings and the allow-list, picks the largest window of each process and,
 * for each such window, the display it overlaps most, then hands the resulting set to
 * activeDisplays_. The start evaluation, the aligned poll ticks and the configuration notification
 * all call the same evaluate(), so they cannot disagree. Every failed read (assertions, window
 * list) ends as an empty set rather than keeping the old one.
 */
#include "attention/MediaActivityMonitor.hpp"

#include <map>

#include "attention/DesktopQueries.hpp"
#include "attention/MonitorLifetime.hpp"

namespace halvane::attention {

MediaActivityMonitor::MediaActivityMonitor(rt::Runtime& runtime, Services services)
    : runtime_(runtime), services_(std::move(services)) {}

void MediaActivityMonitor::startMonitoring() {
    // Taken before stopMonitoring, so a monitor not yet owned by a std::shared_ptr throws while
    // its running timer and subscription are still intact.
    std::weak_ptr<MediaActivityMonitor> weak = weakOwner(*this, "MediaActivityMonitor");
    stopMonitoring();
    // The aligned tick may be up to 2 s away, so the set is made current at once.
    evaluate();
    timer_ = pollWhileAlive(runtime_.mainStrand(), weak, &MediaActivityMonitor::evaluate, kPollInterval, kPollTolerance);
    // Delivered on the main strand, the same strand as the poll, so the two evaluations never
    // overlap.
    configSubscription_ = services_.notifications.observe(kConfigChangedNotification, &runtime_.mainStrand(),
                                                          [weak](const rt::Notification&) {
                                                              if (auto self = weak.lock()) self->evaluate();
                                                          });
}

void MediaActivityMonitor::stopMonitoring() {
    timer_.cancel();
    configSubscription_.cancel();
}

// Through the publish-on-change rule, an already empty set publishes nothing.
void MediaActivityMonitor::clear() { activeDisplays_.set({}); }

void MediaActivityMonitor::evaluate() {
    if (!services_.settings.mediaReactEnabled()) return clear();
    const std::set<platform::ProcessID> asserting = displaySleepAssertingPIDs();
    if (asserting.empty()) return clear();

    const std::vector<std::string> list = services_.settings.mediaReactAllowlist();
    // An empty set means no allow-list; it is then not consulted at all.
    const std::set<std::string> allowlist(list.begin(), list.end());
    std::set<platform::ProcessID> allowed;
    for (platform::ProcessID pid : asserting) {
        // Skipped even when the allow-list is empty.
        if (pid == services_.ownPID) continue;
        if (allowlist.empty()) {
            allowed.insert(pid);
            continue;
        }
        // An application without an identity never matches. With allow-list {"a.player"}, pid 10
        // identified as "a.player" and pid 11 without identity give allowed = {10}.
        const auto app = services_.windows.runningApplication(pid);
        if (app && app->bundleIdentifier && allowlist.contains(*app->bundleIdentifier)) allowed.insert(pid);
    }
    if (allowed.empty()) return clear();
    activeDisplays_.set(displaysHostingLargestWindowOf(allowed));  // publishes only on change
}

std::set<platform::ProcessID> MediaActivityMonitor::displaySleepAssertingPIDs() const {
    std::set<platform::ProcessID> out;
    const auto byProcess = services_.assertions.assertionsByProcess();
    // An unreadable table yields no processes, which evaluate turns into an empty set.
    if (!byProcess) return out;
    for (const auto& [pid, assertions] : *byProcess) {
        for (const platform::PowerAssertion& assertion : assertions) {
            if (assertion.type != platform::kPreventUserIdleDisplaySleep) continue;
            // A level of 0 is skipped; a missing level counts as on.
            if (assertion.level && *assertion.level == 0) continue;
            out.insert(pid);
            // One qualifying assertion is enough; the rest of this process's list is not read.
            break;
        }
    }
    return out;
}

std::set<platform::DisplayID> MediaActivityMonitor::displaysHostingLargestWindowOf(
    const std::set<platform::ProcessID>& pids) const {
    const auto list = services_.windows.onScreenWindows(platform::WindowListDetail::layout);
    // An unreadable window list gives no displays.
    if (!list) return {};
    std::map<platform::ProcessID, platform::Rect> largest;
    for (const platform::WindowListEntry& entry : *list) {
        if (!entry.ownerPID || !pids.contains(*entry.ownerPID)) continue;
        if (entry.layer != platform::kNormalWindowLayer) continue;
        if (!isFinite(entry.bounds)) continue;
        // A 100 x 100 window counts; a 99-wide one does not.
        if (entry.bounds.width < kMinimumWindowSide || entry.bounds.height < kMinimumWindowSide) continue;
        auto [it, inserted] = largest.try_emplace(*entry.ownerPID, entry.bounds);
        // Ties keep the earlier window: 800 x 600 followed by 600 x 800 (both 480000) keeps the
        // first.
        if (!inserted && entry.bounds.width * entry.bounds.height > it->second.width * it->second.height) {
            it->second = entry.bounds;
        }
    }
    if (largest.empty()) return {};

    // The whole active list: a media window on a ninth display still keeps that display lit.
    const auto known = activeDisplayBounds(services_.displays, services_.displays.activeDisplays().size());
    std::set<platform::DisplayID> out;
    for (const auto& [pid, window] : largest) {
        std::optional<platform::DisplayID> best;
        double bestArea = 0.0;
        // A window overlapping display A by 300 x 500 (150000) and B by 700 x 500 (350000) lands
        // on B; equal overlaps keep the earlier display.
        for (const auto& [id, bounds] : known) {
            const platform::Rect overlap = window.intersection(bounds);
            if (overlap.isEmpty()) continue;
            const double area = overlap.width * overlap.height;
            if (!best || area > bestArea) {
                best = id;
                bestArea = area;
            }
        }
        // A window touching no active display contributes nothing; several processes on one
        // display collapse into one entry.
        if (best) out.insert(*best);
    }
    return out;
}

}  // namespace halvane::attention
