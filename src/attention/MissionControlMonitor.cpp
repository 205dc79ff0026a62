/*
 * Keeps isOverlayActive_ equal to the window server's answer about the overview, refreshed both by
 * workspace events and by a fixed poll through the shared WorkspaceWatch.
 */
#include "attention/MissionControlMonitor.hpp"

#include "attention/MonitorLifetime.hpp"

namespace halvane::attention {

MissionControlMonitor::MissionControlMonitor(rt::Runtime& runtime, platform::WindowServer& windows)
    : runtime_(runtime), windowServer_(windows), watch_(windows) {}

void MissionControlMonitor::startMonitoring() {
    // Taken before stopping, so an unowned monitor throws with its watch untouched.
    std::weak_ptr<MissionControlMonitor> weak = weakOwner(*this, "MissionControlMonitor");
    stopMonitoring();
    evaluate();
    // Every workspace event (activation, deactivation, workspace change) only asks for a fresh look.
    watch_.start(weak, &MissionControlMonitor::evaluate, runtime_.mainStrand(), kPollInterval,
                 kPollTolerance);
}

void MissionControlMonitor::stopMonitoring() {
    watch_.stop();
}

// Nothing is cached: each call asks afresh, so a missed event is made up for by the next poll.
void MissionControlMonitor::evaluate() {
    isOverlayActive_.set(windowServer_.isOverviewShowing());
}

}  // namespace halvane::attention
