/*
 * Implements three simulated desk services, each keeping its state behind its own mutex so that
 * tests on one thread and the program on others can use it together. The audio output keeps a map
 * of devices to transports and a default device. The power assertions keep an optional per-process
 * list and count every read of it. The appearance keeps one dark flag. Only switchDefaultOutput
 * and setDark tell anyone of a change, and both do so after their lock is released.
 */
#include "platform/sim/SimSession.hpp"

namespace halvane::platform::sim {

std::optional<std::string> SimAudioOutput::defaultOutputDevice() const {
    std::lock_guard lock(mutex_);
    return default_;
}

std::optional<AudioTransport> SimAudioOutput::transport(const std::string& device) const {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(device);
    // An unknown device and a known device whose transport was added as nullopt both answer
    // nullopt.
    return it == devices_.end() ? std::nullopt : it->second;
}

void SimAudioOutput::addDevice(const std::string& device, std::optional<AudioTransport> transport) {
    std::lock_guard lock(mutex_);
    devices_[device] = transport;
}

void SimAudioOutput::setDefaultOutputSilently(std::optional<std::string> device) {
    std::lock_guard lock(mutex_);
    default_ = std::move(device);
}

void SimAudioOutput::switchDefaultOutput(std::optional<std::string> device) {
    setDefaultOutputSilently(std::move(device));
    // setDefaultOutputSilently has already released the lock here, so listeners run without it.
    listeners_.notify();
}

std::optional<PowerAssertionsByProcess> SimPowerAssertions::assertionsByProcess() const {
    std::lock_guard lock(mutex_);
    // Counted under the same lock as the copy, so reads() matches the number of queries made.
    ++reads_;
    return assertions_;
}

void SimPowerAssertions::setAssertions(std::optional<PowerAssertionsByProcess> assertions) {
    std::lock_guard lock(mutex_);
    assertions_ = std::move(assertions);
}

void SimPowerAssertions::hold(ProcessID pid, std::optional<std::int64_t> level) {
    std::lock_guard lock(mutex_);
    // Also revives a list that setAssertions(nullopt) made unreadable: it becomes an empty map
    // before the entry is added.
    if (!assertions_) assertions_.emplace();
    (*assertions_)[pid].push_back({kPreventUserIdleDisplaySleep, level});
}

void SimPowerAssertions::clear() {
    std::lock_guard lock(mutex_);
    // An empty, readable list, not nullopt.
    assertions_ = PowerAssertionsByProcess{};
}

int SimPowerAssertions::reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

bool SimAppearance::isDark() const {
    std::lock_guard lock(mutex_);
    return dark_;
}

void SimAppearance::setDark(bool dark) {
    {
        // Scoped so the lock is dropped before observers are told.
        std::lock_guard lock(mutex_);
        dark_ = dark;
    }
    observers_.notify();
}

}  // namespace halvane::platform::sim
