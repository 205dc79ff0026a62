#include "attention/MissionControlMonitor.hpp"

#include <stdexcept>

namespace halvane::attention {

MissionControlMonitor::MissionControlMonitor(rt::Runtime& runtime, platform::WindowServer& windows)
    : runtime_(runtime), windowServer_(windows), watch_(windows) {}

void MissionControlMonitor::startMonitoring() {
    std::weak_ptr<MissionControlMonitor> weak = weak_from_this();
    if (weak.expired()) {
        throw std::logic_error("MissionControlMonitor must be owned by a std::shared_ptr before it starts");
    }
    stopMonitoring();
    evaluate();
    // Every workspace event (activation, deactivation, workspace change) only asks for a fresh look.
    watch_.start(weak, &MissionControlMonitor::evaluate, runtime_.mainStrand(), kPollInterval,
                 kPollTolerance);
}

void MissionControlMonitor::stopMonitoring() {
    watch_.stop();
}

void MissionControlMonitor::evaluate() {
    isOverlayActive_.set(windowServer_.isOverviewShowing());
}

}  // namespace halvane::attention
