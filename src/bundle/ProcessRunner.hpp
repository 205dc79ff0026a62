#pragma once
// Starting the small tools of updates: always by absolute path with an argument list (execve/posix_spawn,
// never a shell, never a PATH search), standard output and standard error into one pipe, standard input and the
// environment inherited.
//
// runProcess reads the pipe to its end and then waits for the tool, so a tool that writes more than a
// pipe holds never blocks. The bounds hold until the tool has ended, also once it has closed its output and
// goes on running. With a time-out, a tool (and the process group it leads) still running at the deadline
// is killed, and the result says so. With `stop`, a tool is not started once the flag is true, and a tool
// still running when it turns true is asked to end (SIGTERM to its process group), given `grace` to do so
// (a tool that undoes its work on SIGTERM, as the image tool's attach does, gets to), then killed like one
// at its time-out; the result says stopped, with the status and output the tool ended with. While a stop
// flag is given the flag is looked at every kStopPoll. A tool starts with no signal blocked and SIGTERM,
// SIGINT and SIGHUP at their defaults, whatever its caller does with them. A tool started by runProcess
// gets the parent-death signal (SIGKILL): when its caller dies, even by SIGKILL, the tool dies with it.
// launchDetached starts a program in a session of its own with its standard streams on /dev/null and does
// not wait for it.
//
// Thread-safe; blocking. Nothing throws.

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace halvane::bundle {

struct ToolResult {
    // The exit status; 128 + the signal for a tool ended by a signal; -1 when the tool could not be started
    // (then `startError` says why), was stopped before it started, or was killed (at the time-out, or at the
    // end of the stop grace).
    int status = -1;
    // Standard output and standard error as written (not trimmed; empty when not valid UTF-8).
    std::string output;
    std::string startError;
    bool timedOut = false;
    // The stop flag turned true before the tool ended (or before it started: then status -1, nothing run).
    bool stopped = false;
};

inline constexpr std::chrono::seconds kStopGrace{15};
inline constexpr std::chrono::milliseconds kStopPoll{50};

ToolResult runProcess(const std::string& path, const std::vector<std::string>& args,
                      std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                      const std::atomic<bool>* stop = nullptr,
                      std::chrono::milliseconds grace = kStopGrace);

// Starts `path` detached (new session, standard streams on /dev/null); "" on success, else the reason.
std::string launchDetached(const std::string& path, const std::vector<std::string>& args);

// Whether `text` is valid UTF-8.
bool isValidUtf8(const std::string& text);

}  // namespace halvane::bundle
