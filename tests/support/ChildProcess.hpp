#pragma once
// What the private test servers (Xvfb, dbus-daemon) share to start and end their process.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace halvane::fakes {

// The program's path on $PATH (resolved before forking: the child may not allocate); empty when absent.
std::string findProgram(const std::string& name);

// Forks and executes `program` with `args` (args[0] included), stdin/stdout/stderr on /dev/null and
// `childFd` (> 2) standing for `fd` in the child (no descriptor is passed when `fd` is -1). The
// environment is this process's with `environment` ("NAME=value") added or replacing. The kernel ends the
// child when this process dies without running its destructors (a crash, a test timeout). -1 when fork
// fails.
pid_t startChild(const std::string& program, std::vector<std::string> args, int fd, int childFd,
                 const std::vector<std::string>& environment = {});
// Runs a program to its end (at most 30 s); its exit status, or -1.
int runChild(const std::string& program, std::vector<std::string> args,
             const std::vector<std::string>& environment = {});

// Reads one line (without the line feed) from `fd` within `timeout`; false on time-out, end of file or
// error, or when the line grows beyond `maxLength`.
bool readLine(int fd, std::chrono::milliseconds timeout, std::string* line, std::size_t maxLength = 4096);

// Waits at most `timeout` for the process to exit (pidfd), then reaps it; false when it is still running.
bool waitForExit(pid_t pid, std::chrono::milliseconds timeout);

// SIGTERM, then SIGKILL after 5 s; reaps it.
void stopChild(pid_t pid);

}  // namespace halvane::fakes
