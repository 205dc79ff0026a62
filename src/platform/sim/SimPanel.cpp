/*
 * A simulated built-in panel brightness service. One mutex guards the level, the failure codes and
 * the call counters. The overrides check the display ID before the configured failure code, so an
 * unknown display gets ENODEV even while a failure is set. The stored level changes only on a
 * successful set.
 */
#include "platform/sim/SimPanel.hpp"

#include <cerrno>

namespace halvane::platform::sim {

SimPanel::SimPanel(std::uint32_t builtInDisplayID, float level) : builtIn_(builtInDisplayID), level_(level) {}

void SimPanel::setService(Service service) {
    std::lock_guard lock(mutex_);
    service_ = std::move(service);
}

void SimPanel::setLevel(float level) {
    std::lock_guard lock(mutex_);
    level_ = level;
}

float SimPanel::level() const {
    std::lock_guard lock(mutex_);
    return level_;
}

void SimPanel::failGets(int code) {
    std::lock_guard lock(mutex_);
    getFailure_ = code;
}

void SimPanel::failSets(int code) {
    std::lock_guard lock(mutex_);
    setFailure_ = code;
}

int SimPanel::openCalls() const {
    std::lock_guard lock(mutex_);
    return openCalls_;
}

int SimPanel::getCalls() const {
    std::lock_guard lock(mutex_);
    return getCalls_;
}

std::vector<float> SimPanel::setCalls() const {
    std::lock_guard lock(mutex_);
    return setCalls_;
}

PanelBrightness::Service SimPanel::open() {
    std::lock_guard lock(mutex_);
    ++openCalls_;
    return service_;
}

bool SimPanel::canChangeBrightness(std::uint32_t displayID) {
    std::lock_guard lock(mutex_);
    return displayID == builtIn_;
}

int SimPanel::getBrightness(std::uint32_t displayID, float& level) {
    std::lock_guard lock(mutex_);
    // Counted before any check, so refused and failing gets are included.
    ++getCalls_;
    if (displayID != builtIn_) return ENODEV;
    if (getFailure_ != 0) return getFailure_;
    level = level_;
    return 0;
}

int SimPanel::setBrightness(std::uint32_t displayID, float level) {
    std::lock_guard lock(mutex_);
    // Logged before the checks, so setCalls() also lists levels that were refused or failed and
    // never stored.
    setCalls_.push_back(level);
    if (displayID != builtIn_) return ENODEV;
    if (setFailure_ != 0) return setFailure_;
    level_ = level;
    return 0;
}

}  // namespace halvane::platform::sim
