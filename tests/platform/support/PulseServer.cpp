/*
 * Starts a private PulseAudio daemon in the object's temporary folder and ends it later. start()
 * builds the pulseaudio command line with a native-protocol socket and one null-sink module per
 * requested sink, runs it daemonised under environment(), then reads the daemon's process ID from
 * the pid file under the pulse runtime path. stop() and the destructor signal that ID, while
 * pactl() reaches the server through address().
 */
#include "platform/support/PulseServer.hpp"

#include <csignal>
#include <fstream>

#include "support/ChildProcess.hpp"

namespace halvane::fakes {

std::string PulseServer::nullSinkArguments(const Sink& sink) {
    // The properties are single-quoted so that a list with spaces, such as "device.bus=bluetooth
    // device.api=bluez5", stays one sink_properties value.
    return "sink_name=" + sink.name + " sink_properties='" + sink.properties + "'";
}

std::vector<std::string> PulseServer::environment() const {
    const std::string home = folder_.path().string();
    return {"HOME=" + home, "XDG_RUNTIME_DIR=" + home, "XDG_CONFIG_HOME=" + home + "/config",
            "PULSE_RUNTIME_PATH=" + home + "/pulse", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home + "/no-bus",
            "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + home + "/no-bus", "PULSE_SERVER=" + address()};
}

std::string PulseServer::address() const { return "unix:" + (folder_.path() / "native").string(); }

std::unique_ptr<PulseServer> PulseServer::start(std::string* error, const std::vector<Sink>& sinks) {
    auto fail = [&](const std::string& reason) -> std::unique_ptr<PulseServer> {
        if (error) *error = reason;
        return nullptr;
    };
    const std::string program = findProgram("pulseaudio");
    if (program.empty()) return fail("pulseaudio is not installed");
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<PulseServer> server(new PulseServer());
    std::vector<std::string> args{"pulseaudio", "-n", "--daemonize=yes", "--use-pid-file=yes",
                                  "--exit-idle-time=30", "--disallow-exit=no", "--disable-shm=yes",
                                  "--log-target=stderr",
                                  "-L", "module-native-protocol-unix socket=" + (server->folder_.path() / "native").string() +
                                            " auth-anonymous=1"};
    for (const Sink& sink : sinks) {
        args.push_back("-L");
        args.push_back("module-null-sink " + nullSinkArguments(sink));
    }
    // The daemonising parent exits once the server is up.
    if (runChild(program, args, server->environment()) != 0) return fail("pulseaudio did not start");
    std::ifstream pidFile(server->folder_.path() / "pulse" / "pid");
    pid_t pid = -1;
    // A missing, unreadable or non-positive ID fails the start; the server object is then
    // destroyed with pid_ still -1, so its stop() signals nothing.
    if (!(pidFile >> pid) || pid <= 0) return fail("pulseaudio wrote no process ID");
    server->pid_ = pid;
    return server;
}

bool PulseServer::pactl(std::vector<std::string> args) const {
    const std::string program = findProgram("pactl");
    if (program.empty()) return false;
    // For {"set-default-sink", "a"} the command becomes pactl -s unix:<folder>/native
    // set-default-sink a.
    args.insert(args.begin(), {"pactl", "-s", address()});
    return runChild(program, args, environment()) == 0;
}

void PulseServer::stop() {
    // A second stop(), such as the destructor's after an explicit one, does nothing.
    if (pid_ <= 0) return;
    // Not our child (it was daemonised): end it and wait for its socket to close through pidfd.
    ::kill(pid_, SIGTERM);
    // SIGKILL goes out only when waitForExit reports no exit within 5 s.
    if (!waitForExit(pid_, std::chrono::seconds(5))) ::kill(pid_, SIGKILL);
    pid_ = -1;
}

PulseServer::~PulseServer() { stop(); }

}  // namespace halvane::fakes
