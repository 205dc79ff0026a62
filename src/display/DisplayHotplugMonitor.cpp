#include "display/DisplayHotplugMonitor.hpp"

#include <utility>

#include "ddc/Hardware.hpp"

namespace halvane::display {

DisplayHotplugMonitor::DisplayHotplugMonitor(rt::Strand& mainStrand, platform::DisplayServer& server)
    : mainStrand_(mainStrand), server_(server), self_(std::make_shared<DisplayHotplugMonitor*>(this)) {}

DisplayHotplugMonitor::~DisplayHotplugMonitor() {
    if (reconfigurationObserver_ != platform::DisplayServer::kInvalidObserver) {
        server_.removeObserver(reconfigurationObserver_);
    }
    if (screenParamsObserver_ != platform::DisplayServer::kInvalidObserver) {
        server_.removeObserver(screenParamsObserver_);
    }
    coalesceTimer_.cancel();
}

bool DisplayHotplugMonitor::isRelevant(std::uint32_t changeFlags) {
    if (changeFlags & platform::DisplayChange::beginConfiguration) return false;
    return (changeFlags & kRelevantFlags) != 0;
}

void DisplayHotplugMonitor::start() {
    // The port calls the observers on the main strand and never after removeObserver has returned there,
    // so they may refer to the monitor directly: the destructor removes them. Each registration is made
    // only while it is missing, so a call after a failed one retries just that one.
    if (!isRegistered_) {
        reconfigurationObserver_ = server_.addReconfigurationObserver(
            [this](platform::DisplayID, std::uint32_t changeFlags) { handleReconfiguration(changeFlags); });
        isRegistered_ = reconfigurationObserver_ != platform::DisplayServer::kInvalidObserver;
    }
    if (screenParamsObserver_ == platform::DisplayServer::kInvalidObserver) {
        screenParamsObserver_ = server_.addScreenParametersObserver([this] {
            ddc::Hardware::invalidateChannels();
            eventArrived();
        });
    }
}

void DisplayHotplugMonitor::handleReconfiguration(std::uint32_t changeFlags) {
    // Any change of the configuration may move displays between connectors and buses: the DDC/CI
    // helpers find the mapping afresh at their next transfer, without waiting for the burst to end.
    ddc::Hardware::invalidateChannels();
    if (!isRelevant(changeFlags)) return;
    eventArrived();
}

void DisplayHotplugMonitor::eventArrived() {
    if (mainStrand_.isCurrent()) {
        scheduleCoalesce();
        return;
    }
    // Timer and handler live on the main strand; a backend that calls elsewhere is handed over.
    mainStrand_.post([weak = std::weak_ptr<DisplayHotplugMonitor*>(self_)] {
        if (auto self = weak.lock()) (*self)->scheduleCoalesce();
    });
}

void DisplayHotplugMonitor::scheduleCoalesce() {
    // Replacing the timer cancels the pending one: every event restarts the wait.
    coalesceTimer_ = rt::Scheduler::oneShot(mainStrand_, kCoalesceDelay, [this] { fire(); });
}

void DisplayHotplugMonitor::fire() {
    // A copy: the handler may replace itself.
    if (std::function<void()> handler = onReconfigure) handler();
}

}  // namespace halvane::display
