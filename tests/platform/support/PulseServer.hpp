#pragma once
// PulseServer: a private PulseAudio server for the tests of the sound-output backend. It runs in a
// private temporary folder (HOME and XDG_RUNTIME_DIR point there, both D-Bus addresses at nothing, so it
// touches no desktop, bus or user file), with no default modules, the native protocol on a private socket
// and the null sinks the test asks for. Started daemonised: the start returns once the server accepts
// clients. It ends with the object, and on its own 30 s after its last client left if the test dies.
//
// pactl() runs the sound server's command-line client against it (set-default-sink, load-module, ...).

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "support/TempFolder.hpp"

namespace halvane::fakes {

class PulseServer {
public:
    struct Sink {
        std::string name;
        std::string properties;  // "device.bus=bluetooth device.api=bluez5"
    };

    static std::unique_ptr<PulseServer> start(std::string* error, const std::vector<Sink>& sinks);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // "unix:/tmp/.../native"
    std::string address() const;
    // Runs pactl with these arguments against the server; true when it succeeded.
    bool pactl(std::vector<std::string> args) const;
    static std::string nullSinkArguments(const Sink& sink);
    void stop();

private:
    PulseServer() = default;
    std::vector<std::string> environment() const;

    testing::TempFolder folder_{"halvane-pulse"};
    pid_t pid_ = -1;
};

}  // namespace halvane::fakes
