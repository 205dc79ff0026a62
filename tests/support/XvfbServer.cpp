#include "support/XvfbServer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace halvane::fakes {

namespace {

constexpr int kChildDisplayFd = 3;
constexpr auto kExitWait = std::chrono::seconds(5);

// Waits at most `timeout` for the process to exit (pidfd), then reaps it; false when it is still running.
bool waitForExit(pid_t pid, std::chrono::milliseconds timeout) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd fd{pidfd, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&fd, 1, static_cast<int>(timeout.count()));
        } while (ready < 0 && errno == EINTR);
        ::close(pidfd);
        if (ready == 0) return false;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

// The program's path on $PATH (resolved before forking: the child may not allocate); empty when absent.
std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string directories = path && *path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= directories.size()) {
        const std::size_t end = std::min(directories.find(':', start), directories.size());
        const std::string directory = directories.substr(start, end - start);
        const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

}  // namespace

std::unique_ptr<XvfbServer> XvfbServer::start(std::string* error, const std::string& screen,
                                              std::chrono::milliseconds timeout) {
    auto fail = [&](const std::string& reason) -> std::unique_ptr<XvfbServer> {
        if (error) *error = reason;
        return nullptr;
    };
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail("pipe failed");
    const int readEnd = fds[0];
    // Above the child's descriptor number, so that the dup2 below never maps a descriptor onto itself.
    const int writeEnd = ::fcntl(fds[1], F_DUPFD_CLOEXEC, kChildDisplayFd + 1);
    ::close(fds[1]);
    if (writeEnd < 0) {
        ::close(readEnd);
        return fail("fcntl failed");
    }

    const std::string program = findProgram("Xvfb");
    if (program.empty()) {
        ::close(readEnd);
        ::close(writeEnd);
        return fail("Xvfb is not installed");
    }
    std::vector<std::string> args{"Xvfb", "-displayfd", std::to_string(kChildDisplayFd), "-screen", "0", screen,
                                  "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // fork and exec rather than posix_spawn, for the one thing spawn cannot do: have the kernel end the
    // server when this process dies without running its destructors (a crash, a test timeout).
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(null, STDOUT_FILENO) < 0 ||
            ::dup2(null, STDERR_FILENO) < 0 || ::dup2(writeEnd, kChildDisplayFd) < 0) {
            ::_exit(127);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(writeEnd);
    if (pid < 0) {
        ::close(readEnd);
        return fail("cannot start Xvfb (fork failed)");
    }
    std::unique_ptr<XvfbServer> server(new XvfbServer(pid, {}));

    // The display number, then a line feed, once the server accepts connections.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::close(readEnd);
            return fail("Xvfb did not announce its display in time");
        }
        pollfd fd{readEnd, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            ::close(readEnd);
            return fail("waiting for Xvfb failed");
        }
        if (ready == 0) continue;
        char c;
        const ssize_t n = ::read(readEnd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(readEnd);
            return fail("Xvfb exited before announcing its display");
        }
        if (c == '\n') break;
        if (c < '0' || c > '9' || number.size() > 5) {
            ::close(readEnd);
            return fail("Xvfb announced something else than a display number");
        }
        number.push_back(c);
    }
    ::close(readEnd);
    if (number.empty()) return fail("Xvfb announced no display number");
    server->displayName_ = ":" + number;
    return server;
}

void XvfbServer::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!waitForExit(pid_, kExitWait)) {
        ::kill(pid_, SIGKILL);
        waitForExit(pid_, kExitWait);
    }
    pid_ = -1;
}

XvfbServer::~XvfbServer() {
    stop();
}

}  // namespace halvane::fakes
