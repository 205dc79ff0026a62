#pragma once
// PulseAudioOutput: the AudioOutput port from the sound server through libpulse (PulseAudio, or
// PipeWire's pulse server). Devices are sink names; the default output is the server's default sink.
//
// A threaded main loop of libpulse keeps a copy of what matters: the default sink's name and each sink's
// transport, read at connection and again after every server or sink event (subscription). Queries on the
// main strand answer from that copy. When a refresh finds the default output or its transport changed,
// the listeners are told on the delivery strand (the hop from the loop's thread goes through ObserverList).
// A server that is not there, or is lost (restarted, PipeWire replacing PulseAudio), is tried again (never
// started by us) after 2 s, then after twice as long each time, at most every 60 s, until a connection
// is made; meanwhile there is no default output. A desk without a sound server so costs next to nothing.
//
// The transport of a sink comes from its properties (transportFromProperties): Bluetooth by
// "device.bus" = "bluetooth" or a "device.api" of bluez, Low Energy when the Bluetooth profile is an LE
// Audio one ("bap..."); USB, HDMI / DisplayPort, built-in (PCI, platform) from the bus and profile; a sink
// without a device ("device.class" abstract or filter, no bus) is virtual.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/AudioOutput.hpp"
#include "platform/ObserverList.hpp"

struct pa_threaded_mainloop;
struct pa_context;

namespace halvane::platform {

AudioTransport transportFromProperties(const std::map<std::string, std::string>& properties);

class PulseAudioOutput final : public AudioOutput {
public:
    static constexpr std::chrono::seconds kFirstRetryDelay{2};
    static constexpr std::chrono::seconds kLongestRetryDelay{60};
    // The wait before the next connection attempt after `failedAttempts` (1, 2, ...) failed in a row.
    static std::chrono::seconds retryDelay(int failedAttempts);

    // Connects to `server` ("unix:/path"; empty: the user's default server). nullptr when the library
    // cannot start its loop; a server that is not there yet is tried again later.
    static std::unique_ptr<PulseAudioOutput> connect(rt::Strand& deliveryStrand, const std::string& server = {});
    ~PulseAudioOutput() override;
    PulseAudioOutput(const PulseAudioOutput&) = delete;
    PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;

    std::optional<std::string> defaultOutputDevice() const override;
    std::optional<AudioTransport> transport(const std::string& device) const override;
    ListenerToken addDefaultOutputListener(Listener listener) override { return listeners_.add(std::move(listener)); }
    void removeListener(ListenerToken token) override { listeners_.remove(token); }

    // Whether the first complete picture of the server has arrived (for tests and diagnostics).
    bool isReady() const;
    // How many refreshes have completed (for tests: a change is in once this grows).
    int refreshCount() const;

private:
    struct Loop;
    PulseAudioOutput(rt::Strand& deliveryStrand, std::string server);

    ObserverList<> listeners_;
    std::unique_ptr<Loop> loop_;
};

}  // namespace halvane::platform
