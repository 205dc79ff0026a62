/*
 * Helpers that let test fakes run an external program as a child process. startChild builds argv
 * and the environment before fork, moves one descriptor to a chosen number in the child, silences
 * the standard streams and makes the child die with this process. readLine collects an
 * announcement the child writes to that descriptor. waitForExit and stopChild end and reap the
 * child, and runChild combines start and wait for programs that run to completion.
 */
#include "support/ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

extern char** environ;

namespace halvane::fakes {

namespace {
// The grace period that stopChild and runChild give a process to exit after a signal before moving
// on.
constexpr auto kExitWait = std::chrono::seconds(5);
}

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    // Splits PATH on ':' and treats an empty entry as the current directory. For example,
    // "/usr/bin::/bin" tries "/usr/bin/name", then "./name", then "/bin/name".
    std::string directories = path && *path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // Using <= instead of < also tries the empty segment after a trailing ':'.
    while (start <= directories.size()) {
        const std::size_t end = std::min(directories.find(':', start), directories.size());
        const std::string directory = directories.substr(start, end - start);
        const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& overrides,
                                           const std::vector<std::string>& removed) {
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    // The list of names starts out as the removed names. An override whose name is removed is
    // therefore dropped, and a repeated override keeps only its first entry. For example,
    // overrides {"A=1","A=2"}, removed {"B"} and an environment of {"A=0","B=x","C=y"} give
    // {"A=1","C=y"}.
    std::vector<std::string> names = removed;
    std::vector<std::string> variables;
    for (const auto& entry : overrides) {
        const std::string name = nameOf(entry);
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        names.push_back(name);
        variables.push_back(entry);
    }
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        if (std::find(names.begin(), names.end(), nameOf(entry)) == names.end()) variables.push_back(entry);
    }
    return variables;
}

pid_t startChild(const std::string& program, std::vector<std::string> args, int fd, int childFd,
                 const std::vector<std::string>& environment, const std::vector<std::string>& removed) {
    std::vector<char*> argv;
    // The pointers point into the by-value `args`, which outlives the execve in this function.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The environment, built before forking.
    std::vector<std::string> variables = mergedEnvironment(environment, removed);
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    // Above the child's descriptor number and the standard ones, so that neither the standard descriptors'
    // dup2 nor the child's maps a descriptor onto itself or overwrites it before it is passed.
    const int high = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, std::max(childFd + 1, STDERR_FILENO + 1));
    // A failed dup ends the call before any fork, with -1 as for a failed fork.
    if (fd >= 0 && high < 0) return -1;
    sigset_t noSignals;
    sigemptyset(&noSignals);
    // This is captured before the fork. If this process dies between fork and prctl, the death
    // signal is never armed, and the child sees a different parent and exits.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on. The blocked signals of the forking thread (a test of
        // the termination signals blocks them) would stay blocked across execve: the child would not end on
        // stopChild's SIGTERM.
        ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        // dup2 clears close-on-exec on the copies it makes, so only the original /dev/null
        // descriptor and `high` close at execve, leaving 0, 1, 2 and childFd open in the program.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(null, STDOUT_FILENO) < 0 ||
            ::dup2(null, STDERR_FILENO) < 0 || (high >= 0 && ::dup2(high, childFd) < 0)) {
            ::_exit(127);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    // The parent's copy is no longer needed, and the caller still owns `fd`.
    if (high >= 0) ::close(high);
    return pid;
}

int runChild(const std::string& program, std::vector<std::string> args, const std::vector<std::string>& environment) {
    // No descriptor is passed (-1), so the 3 is never used.
    const pid_t pid = startChild(program, std::move(args), -1, 3, environment);
    if (pid < 0) return -1;
    int status = 0;
    if (!waitForExit(pid, std::chrono::seconds(30), &status)) {
        ::kill(pid, SIGKILL);
        waitForExit(pid, kExitWait, &status);
    }
    // A process ended by a signal gives -1, not an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool readLine(int fd, std::chrono::milliseconds timeout, std::string* line, std::size_t maxLength) {
    line->clear();
    // The remaining time is worked out again on each pass, so the EINTR retries and the empty
    // polls never extend past the deadline.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        if (ready == 0) continue;
        char c;
        // One byte at a time, so nothing after the line feed is taken from the descriptor.
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (c == '\n') return true;
        // A line of exactly maxLength bytes followed by '\n' passes. With maxLength 4, "abcd\n"
        // returns true and "abcde" fails at the 'e'.
        if (line->size() >= maxLength) return false;
        line->push_back(c);
    }
}

bool waitForExit(pid_t pid, std::chrono::milliseconds timeout, int* status) {
    // The pidfd becomes readable when the process exits. If pidfd_open or poll fails, there is no
    // time limit and waitpid blocks until the process exits.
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
    int ended = 0;
    while (::waitpid(pid, &ended, 0) < 0 && errno == EINTR) {
    }
    if (status) *status = ended;
    return true;
}

void stopChild(pid_t pid) {
    // Skips -1 from a failed start and 0, for which kill would signal this whole process group.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (!waitForExit(pid, kExitWait)) {
        ::kill(pid, SIGKILL);
        waitForExit(pid, kExitWait);
    }
}

}  // namespace halvane::fakes
