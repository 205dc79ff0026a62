#pragma once
// SimSession, SimAudioOutput, SimPowerAssertions, SimAppearance: the simulated desk's session, sound
// output, power assertions and appearance. Tests script the state and post the events; observers are
// called through jobs on the strand given at construction (seen after runUntilIdle() on the virtual
// runtime). Thread-safe.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Appearance.hpp"
#include "platform/AudioOutput.hpp"
#include "platform/ObserverList.hpp"
#include "platform/PowerAssertions.hpp"
#include "platform/Session.hpp"

namespace halvane::platform::sim {

class SimSession final : public Session {
public:
    explicit SimSession(rt::Strand& deliveryStrand) : observers_(deliveryStrand) {}

    ObserverToken addObserver(Observer observer) override { return observers_.add(std::move(observer)); }
    void removeObserver(ObserverToken token) override { observers_.remove(token); }

    // The service announces an event.
    void post(SessionEvent event) { observers_.notify(event); }
    std::size_t observerCount() const { return observers_.size(); }

private:
    ObserverList<SessionEvent> observers_;
};

class SimAudioOutput final : public AudioOutput {
public:
    explicit SimAudioOutput(rt::Strand& deliveryStrand) : listeners_(deliveryStrand) {}

    std::optional<std::string> defaultOutputDevice() const override;
    std::optional<AudioTransport> transport(const std::string& device) const override;
    ListenerToken addDefaultOutputListener(Listener listener) override { return listeners_.add(std::move(listener)); }
    void removeListener(ListenerToken token) override { listeners_.remove(token); }

    // A device and its transport (nullopt: the transport cannot be read).
    void addDevice(const std::string& device, std::optional<AudioTransport> transport);
    // Makes `device` the default output silently (nullopt: none).
    void setDefaultOutputSilently(std::optional<std::string> device);
    // Makes `device` the default output and tells the listeners.
    void switchDefaultOutput(std::optional<std::string> device);
    std::size_t listenerCount() const { return listeners_.size(); }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> default_;
    std::map<std::string, std::optional<AudioTransport>> devices_;
    ObserverList<> listeners_;
};

class SimPowerAssertions final : public PowerAssertions {
public:
    std::optional<PowerAssertionsByProcess> assertionsByProcess() const override;

    // nullopt: the list cannot be read.
    void setAssertions(std::optional<PowerAssertionsByProcess> assertions);
    // One display-sleep assertion held by `pid` (level as given).
    void hold(ProcessID pid, std::optional<std::int64_t> level = 1);
    void clear();
    int reads() const;

private:
    mutable std::mutex mutex_;
    std::optional<PowerAssertionsByProcess> assertions_ = PowerAssertionsByProcess{};
    mutable int reads_ = 0;
};

class SimAppearance final : public Appearance {
public:
    explicit SimAppearance(rt::Strand& deliveryStrand) : observers_(deliveryStrand) {}

    bool isDark() const override;
    ObserverToken addObserver(Observer observer) override { return observers_.add(std::move(observer)); }
    void removeObserver(ObserverToken token) override { observers_.remove(token); }

    // The user switches the desktop's appearance; observers are told.
    void setDark(bool dark);
    std::size_t observerCount() const { return observers_.size(); }

private:
    mutable std::mutex mutex_;
    bool dark_ = false;
    ObserverList<> observers_;
};

}  // namespace halvane::platform::sim
