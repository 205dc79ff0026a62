/*
 * Starts Xvfb with -displayfd naming descriptor 3, handing startChild the write end of a pipe with
 * that number, then reads the announced line from the read end. The line must be digits only and
 * becomes ":N". The object exists before the read, so every later failure destroys it and stops
 * the child.
 */
#include "support/XvfbServer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "support/ChildProcess.hpp"

namespace halvane::fakes {

namespace {
// Descriptor number Xvfb is told to write its display to; passed to startChild with the pipe's
// write end.
constexpr int kChildDisplayFd = 3;
}  // namespace

std::unique_ptr<XvfbServer> XvfbServer::start(std::string* error, const std::string& screen,
                                              std::chrono::milliseconds timeout) {
    auto fail = [&](const std::string& reason) -> std::unique_ptr<XvfbServer> {
        if (error) *error = reason;
        return nullptr;
    };
    const std::string program = findProgram("Xvfb");
    if (program.empty()) return fail("Xvfb is not installed");
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail("pipe failed");
    const int readEnd = fds[0];
    const pid_t pid = startChild(program,
                                 {"Xvfb", "-displayfd", std::to_string(kChildDisplayFd), "-screen", "0", screen,
                                  "-nolisten", "tcp", "-noreset"},
                                 fds[1], kChildDisplayFd);
    ::close(fds[1]);
    if (pid < 0) {
        ::close(readEnd);
        return fail("cannot start Xvfb (fork failed)");
    }
    // Made now so that each failure below, returning nullptr, drops it and its destructor stops
    // the child.
    std::unique_ptr<XvfbServer> server(new XvfbServer(pid, {}));

    // The display number, then a line feed, once the server accepts connections.
    std::string number;
    const bool announced = readLine(readEnd, timeout, &number, 6);
    ::close(readEnd);
    if (!announced) return fail("Xvfb did not announce its display in time");
    // Digits are checked before emptiness: "99" gives ":99".
    if (number.find_first_not_of("0123456789") != std::string::npos) {
        return fail("Xvfb announced something else than a display number");
    }
    if (number.empty()) return fail("Xvfb announced no display number");
    server->displayName_ = ":" + number;
    return server;
}

// pid_ becomes -1 because the destructor calls stop() again.
void XvfbServer::stop() {
    stopChild(pid_);
    pid_ = -1;
}

XvfbServer::~XvfbServer() {
    stop();
}

}  // namespace halvane::fakes
