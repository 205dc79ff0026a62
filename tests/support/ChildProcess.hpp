#pragma once
// What the private test servers (Xvfb, dbus-daemon) share to start and end their process.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace halvane::fakes {

// The program's path on $PATH (resolved before forking: the child may not allocate); empty when absent.
std::string findProgram(const std::string& name);

// This process's environment with `overrides` ("NAME=value") in place of the entries of the same names
// and every entry named in `removed` left out, each name once: the overrides come first, so that
// whatever reads the list (getenv takes the first match) sees them.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& overrides,
                                           const std::vector<std::string>& removed = {});

// Forks and executes `program` with `args` (args[0] included), stdin/stdout/stderr on /dev/null and
// `childFd` standing for `fd` in the child (no descriptor is passed when `fd` is -1); `childFd` may be 1 or
// 2 to catch the child's output. The environment is mergedEnvironment(environment, removed); the child
// starts with no signal blocked. The kernel ends the child when this process dies without running its
// destructors (a crash, a test timeout). -1 when fork fails.
pid_t startChild(const std::string& program, std::vector<std::string> args, int fd, int childFd,
                 const std::vector<std::string>& environment = {}, const std::vector<std::string>& removed = {});
// Runs a program to its end (at most 30 s); its exit status, or -1.
int runChild(const std::string& program, std::vector<std::string> args,
             const std::vector<std::string>& environment = {});

// Reads one line (without the line feed) from `fd` within `timeout`; false on time-out, end of file or
// error, or when the line grows beyond `maxLength`.
bool readLine(int fd, std::chrono::milliseconds timeout, std::string* line, std::size_t maxLength = 4096);

// Waits at most `timeout` for the process to exit (pidfd), then reaps it, its wait status in `status`
// when given; false when it is still running.
bool waitForExit(pid_t pid, std::chrono::milliseconds timeout, int* status = nullptr);

// SIGTERM, then SIGKILL after 5 s; reaps it.
void stopChild(pid_t pid);

}  // namespace halvane::fakes
