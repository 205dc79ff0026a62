/*
 * Starts a private dbus-daemon for tests. It writes a permissive bus configuration into the
 * daemon's own folder, with a unix socket beside it, and runs the daemon in the foreground with
 * its address printed to descriptor 3, which is the write end of a pipe. start reads that one line
 * and keeps it as the address, and the destructor terminates and reaps the process. BusEnvironment
 * then points the session or system bus variable at that address and puts back the earlier value,
 * or removes the variable, when it is destroyed.
 */
#include "support/DbusDaemon.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "support/ChildProcess.hpp"

namespace halvane::fakes {

namespace {

// The first number above the standard descriptors, given to the daemon as --print-address=3.
constexpr int kChildAddressFd = 3;

// The policy lets any user own any name and send or receive calls and signals, with replies and
// errors allowed only when requested.
std::string configuration(DbusDaemon::Kind kind, const std::string& socket) {
    return std::string(
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>") +
           (kind == DbusDaemon::Kind::session ? "session" : "system") +
           "</type>\n"
           "  <listen>unix:path=" + socket + "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <allow own=\"*\"/>\n"
           "    <allow send_type=\"method_call\"/>\n"
           "    <allow send_type=\"signal\"/>\n"
           "    <allow send_requested_reply=\"true\" send_type=\"method_return\"/>\n"
           "    <allow send_requested_reply=\"true\" send_type=\"error\"/>\n"
           "    <allow receive_type=\"method_call\"/>\n"
           "    <allow receive_type=\"signal\"/>\n"
           "    <allow receive_requested_reply=\"true\" receive_type=\"method_return\"/>\n"
           "    <allow receive_requested_reply=\"true\" receive_type=\"error\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

}  // namespace

std::unique_ptr<DbusDaemon> DbusDaemon::start(std::string* error, Kind kind, std::chrono::milliseconds timeout) {
    // On every failure the partly built daemon is destroyed when it goes out of scope, and its
    // destructor runs stop.
    auto fail = [&](const std::string& reason) -> std::unique_ptr<DbusDaemon> {
        if (error) *error = reason;
        return nullptr;
    };
    const std::string program = findProgram("dbus-daemon");
    if (program.empty()) return fail("dbus-daemon is not installed");

    std::unique_ptr<DbusDaemon> daemon(new DbusDaemon(kind));
    const std::string config = (daemon->folder_.path() / "bus.conf").string();
    {
        // The stream is closed at the end of this block, before the daemon reads the file.
        std::ofstream out(config);
        out << configuration(kind, (daemon->folder_.path() / "bus").string());
        if (!out) return fail("cannot write the bus configuration");
    }

    int fds[2];
    // Close-on-exec keeps both ends out of the child, except the write end that startChild places
    // on descriptor 3.
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail("pipe failed");
    // --nofork keeps the recorded pid as the daemon's own, so stopChild signals the right process.
    daemon->pid_ = startChild(program,
                              {"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile",
                               "--print-address=" + std::to_string(kChildAddressFd)},
                              fds[1], kChildAddressFd);
    ::close(fds[1]);
    if (daemon->pid_ < 0) {
        ::close(fds[0]);
        return fail("cannot start dbus-daemon (fork failed)");
    }
    std::string address;
    const bool announced = readLine(fds[0], timeout, &address);
    ::close(fds[0]);
    // rfind at position 0 checks for the "unix:" prefix.
    if (!announced || address.rfind("unix:", 0) != 0) return fail("dbus-daemon did not announce its address");
    daemon->address_ = address;
    return daemon;
}

void DbusDaemon::stop() {
    stopChild(pid_);
    // With pid -1, a later stop, such as the one in the destructor after an explicit stop, does
    // nothing, because stopChild returns for pid <= 0.
    pid_ = -1;
}

DbusDaemon::~DbusDaemon() { stop(); }

BusEnvironment::BusEnvironment(const DbusDaemon& daemon)
    : variable_(daemon.kind() == DbusDaemon::Kind::session ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SYSTEM_BUS_ADDRESS") {
    // Saved only when the variable is set, so the destructor can tell whether to restore it or
    // remove it.
    if (const char* old = std::getenv(variable_)) previous_ = old;
    ::setenv(variable_, daemon.address().c_str(), 1);
}

BusEnvironment::~BusEnvironment() {
    if (previous_) {
        ::setenv(variable_, previous_->c_str(), 1);
    } else {
        ::unsetenv(variable_);
    }
}

}  // namespace halvane::fakes
