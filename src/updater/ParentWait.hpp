#pragma once
// Waiting for the program to exit before its bundle is replaced: the parent is probed with signal 0 at once
// and then every 0.2 s; a probe failing with anything but EPERM means the process is gone. After 60 s the
// helper logs a warning and goes on anyway.
//
// The clock, the pause and the probe are injectable so that tests can run the whole wait without sleeping.

#include <sys/types.h>

#include <chrono>
#include <functional>

namespace halvane::updater {

class Logger;

inline constexpr std::chrono::seconds kParentWaitLimit{60};
inline constexpr std::chrono::milliseconds kParentProbeInterval{200};

struct ParentWaitDeps {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
    // 0 when the signal-0 probe succeeds, else its errno.
    std::function<int(pid_t)> probe;
};

ParentWaitDeps systemParentWaitDeps();

// True when the parent exited, false when the limit passed first.
bool waitForParentExit(pid_t pid, Logger& logger, const ParentWaitDeps& deps = systemParentWaitDeps(),
                       std::chrono::milliseconds limit = kParentWaitLimit);

}  // namespace halvane::updater
