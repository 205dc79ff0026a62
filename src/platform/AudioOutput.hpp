#pragma once
// AudioOutput: the port to the system's default audio output: which device it is, how that device is
// attached, and a listener for changes of the default output.
//
// Devices are named by the backend's own stable string (the sound server's sink name on Linux); an empty
// name never names a device. defaultOutputDevice() answers nullopt when there is no default output or it
// cannot be read; transport() answers nullopt when the device's transport cannot be read.
//
// Threads: every call happens on the main strand and answers at once (a backend whose server answers
// asynchronously keeps its last known answers). Listeners are called on the strand the backend was given
// at construction (the main strand), never inside addDefaultOutputListener, each time the default output
// may have changed (another device, or the same device attached differently); receivers compare what they
// read. After removeListener returns (called on that strand) the listener is not called again.
//
// Unsupported backends (no sound server): no default output, registrations that succeed and never fire.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace halvane::platform {

enum class AudioTransport {
    builtIn,
    usb,
    hdmi,  // HDMI or DisplayPort audio of a display
    bluetooth,
    bluetoothLowEnergy,
    virtualDevice,  // a null sink, a network sink, a filter
    other,
};
const char* toString(AudioTransport transport);
inline constexpr bool isBluetooth(AudioTransport t) {
    return t == AudioTransport::bluetooth || t == AudioTransport::bluetoothLowEnergy;
}

class AudioOutput {
public:
    using ListenerToken = std::uint64_t;
    static constexpr ListenerToken kInvalidListener = 0;
    using Listener = std::function<void()>;

    virtual ~AudioOutput() = default;

    virtual std::optional<std::string> defaultOutputDevice() const = 0;
    virtual std::optional<AudioTransport> transport(const std::string& device) const = 0;

    virtual ListenerToken addDefaultOutputListener(Listener listener) = 0;
    virtual void removeListener(ListenerToken token) = 0;
};

}  // namespace halvane::platform
