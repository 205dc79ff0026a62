/*
 * Polls a process id, through an injectable clock, pause and probe, until the process is gone or a
 * time limit passes.
 */
#include "updater/ParentWait.hpp"

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <string>

#include "updater/Logger.hpp"

namespace halvane::updater {

ParentWaitDeps systemParentWaitDeps() {
    return {
        [] { return std::chrono::steady_clock::now(); },
        [](std::chrono::milliseconds d) {
            timespec ts{static_cast<time_t>(d.count() / 1000), static_cast<long>((d.count() % 1000) * 1000000)};
            // nanosleep writes the unslept remainder back into ts, so an interrupted pause resumes
            // for what is left; 200 ms becomes {0 s, 200000000 ns}.
            while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
            }
        },
        [](pid_t pid) { return ::kill(pid, 0) == 0 ? 0 : errno; },
    };
}

bool waitForParentExit(pid_t pid, Logger& logger, const ParentWaitDeps& deps, std::chrono::milliseconds limit) {
    logger.log("Waiting for parent PID " + std::to_string(pid) + " to exit (max 60s)...");
    const auto deadline = deps.now() + limit;
    while (deps.now() < deadline) {
        const int error = deps.probe(pid);
        // EPERM means the process exists but cannot be signalled, so waiting goes on; any other
        // error, such as ESRCH, means it is gone.
        if (error != 0 && error != EPERM) {
            logger.log("Parent exited.");
            return true;
        }
        deps.sleep(kParentProbeInterval);
    }
    logger.log("WARNING: parent still alive after 60s \u2014 proceeding anyway.");
    return false;
}

}  // namespace halvane::updater
