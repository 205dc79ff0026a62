#include "bundle/ProcessRunner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace halvane::bundle {

namespace {

struct SpawnActions {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attr{};
    SpawnActions() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnActions() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

std::vector<char*> argvOf(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

bool isValidUtf8(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

ToolResult runProcess(const std::string& path, const std::vector<std::string>& args,
                      std::optional<std::chrono::milliseconds> timeout, const std::atomic<bool>* stop,
                      std::chrono::milliseconds grace) {
    ToolResult result;
    auto stopRequested = [stop] { return stop != nullptr && stop->load(std::memory_order_acquire); };
    if (stopRequested()) {
        result.stopped = true;
        return result;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.startError = std::strerror(errno);
        return result;
    }
    // Carries the errno of a failed exec back to the caller; closed by a successful exec.
    int execFds[2];
    if (::pipe2(execFds, O_CLOEXEC) != 0) {
        result.startError = std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return result;
    }
    // fork + exec rather than posix_spawn, for the parent-death signal: a tool must not outlive a caller
    // killed outright (a helper killed at logout must not leave its copier writing). Everything the child
    // needs is made before the fork; the child calls only async-signal-safe functions.
    auto argv = argvOf(path, args);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The caller's blocked or ignored termination signals (the program leaves them to a watcher thread;
        // whoever started it may have ignored them) are not the tool's: a tool asked to stop must receive
        // SIGTERM, and a shell can only trap a signal that was not ignored when it started.
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::signal(signal, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // the caller is already gone
        // Its own process group, so that a time-out ends whatever the tool started as well.
        ::setpgid(0, 0);
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::execve(path.c_str(), argv.data(), environ);
        const int code = errno;
        [[maybe_unused]] auto n = ::write(execFds[1], &code, sizeof code);
        ::_exit(127);
    }
    const int forkError = pid < 0 ? errno : 0;
    ::close(fds[1]);
    ::close(execFds[1]);
    int execError = forkError;
    if (pid > 0) {
        int code = 0;
        ssize_t n;
        while ((n = ::read(execFds[0], &code, sizeof code)) < 0 && errno == EINTR) {
        }
        if (n == static_cast<ssize_t>(sizeof code)) execError = code;
    }
    ::close(execFds[0]);
    if (execError != 0) {
        ::close(fds[0]);
        if (pid > 0) waitFor(pid);
        result.startError = std::strerror(execError);
        return result;
    }

    // The tool's end, to wait on once its output has ended: a tool may close its output and go on running,
    // and the deadline, the stop flag and the grace still hold then. Without pidfds (kernels before 5.3)
    // the tool is looked at every kStopPoll instead.
    const int toolFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    auto toolEnded = [pid] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    };

    using Clock = std::chrono::steady_clock;
    const auto deadline = timeout ? std::optional(Clock::now() + *timeout) : std::nullopt;
    std::optional<Clock::time_point> graceEnd;  // once stopped: the tool is killed at this point
    bool killNow = false;
    bool outputOpen = true;
    std::string bytes;
    char buf[8192];
    for (;;) {
        const auto now = Clock::now();
        if (!result.stopped && stopRequested()) {
            // Asked to end: its process group gets SIGTERM, and a while to finish.
            result.stopped = true;
            graceEnd = now + grace;
            ::kill(-pid, SIGTERM);
        }
        if (!outputOpen && toolEnded()) break;
        std::optional<Clock::time_point> end = deadline;
        if (graceEnd && (!end || *graceEnd < *end)) end = graceEnd;
        int waitMs = -1;
        if (end) {
            if (now >= *end) {
                result.timedOut = deadline && now >= *deadline;
                killNow = true;
                break;
            }
            waitMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*end - now).count());
        }
        const bool lookEachPoll = (stop != nullptr && !result.stopped) || (!outputOpen && toolFd < 0);
        if (lookEachPoll && (waitMs < 0 || waitMs > kStopPoll.count())) waitMs = static_cast<int>(kStopPoll.count());
        pollfd p{outputOpen ? fds[0] : toolFd, POLLIN, 0};
        const int pr = ::poll(&p, p.fd >= 0 ? 1 : 0, waitMs);
        if (pr < 0) {
            if (errno == EINTR) continue;
            killNow = true;  // cannot wait any more: the tool must not outlive its bounds
            break;
        }
        if (pr == 0 || !outputOpen) continue;  // a deadline, the stop flag or the tool's end: looked at on top
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            bytes.clear();  // a read error counts as no output
            outputOpen = false;
        } else if (n == 0) {
            outputOpen = false;
        } else {
            bytes.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fds[0]);
    if (toolFd >= 0) ::close(toolFd);
    if (killNow) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
    const int status = waitFor(pid);
    result.status = killNow ? -1 : status;
    result.output = isValidUtf8(bytes) ? std::move(bytes) : std::string();
    return result;
}

std::string launchDetached(const std::string& path, const std::vector<std::string>& args) {
    SpawnActions sa;
    posix_spawn_file_actions_addopen(&sa.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&sa.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&sa.actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSID);
    auto argv = argvOf(path, args);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &sa.actions, &sa.attr, argv.data(), environ);
    if (rc != 0) return std::strerror(rc);
    return {};
}

}  // namespace halvane::bundle
