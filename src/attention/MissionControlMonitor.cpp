#include "attention/MissionControlMonitor.hpp"

#include <stdexcept>

namespace halvane::attention {

MissionControlMonitor::MissionControlMonitor(rt::Runtime& runtime, platform::WindowServer& windows)
    : runtime_(runtime), windowServer_(windows) {}

MissionControlMonitor::~MissionControlMonitor() {
    stopMonitoring();
}

void MissionControlMonitor::startMonitoring() {
    std::weak_ptr<MissionControlMonitor> weak = weak_from_this();
    if (weak.expired()) {
        throw std::logic_error("MissionControlMonitor must be owned by a std::shared_ptr before it starts");
    }
    stopMonitoring();
    evaluate();
    // One observer stands for the three events (activation, deactivation, workspace change): each of
    // them only asks for a fresh evaluation.
    workspaceObserver_ = windowServer_.addWorkspaceObserver([weak](platform::WorkspaceEvent) {
        if (auto self = weak.lock()) self->evaluate();
    });
    pollTimer_ = rt::Scheduler::repeating(
        runtime_.mainStrand(), kPollInterval,
        [weak] {
            if (auto self = weak.lock()) self->evaluate();
        },
        kPollTolerance);
}

void MissionControlMonitor::stopMonitoring() {
    if (workspaceObserver_ != platform::WindowServer::kInvalidObserver) {
        windowServer_.removeObserver(workspaceObserver_);
        workspaceObserver_ = platform::WindowServer::kInvalidObserver;
    }
    pollTimer_.cancel();
}

void MissionControlMonitor::evaluate() {
    isOverlayActive_.set(windowServer_.isOverviewShowing());
}

}  // namespace halvane::attention
