#pragma once
// The helper's run from start to exit: log, copy the image tool aside, note which bundle is installed, wait
// for the program to exit, plan, take the swap lock (SwapLock.hpp), put back what an interrupted run left,
// swap, detach the image, relaunch. Under the lock it refuses, changing nothing, when the installed bundle
// was replaced while it waited (another helper installed an update first) or when the install path holds
// no readable seal (an ordinary folder, say): the seal's key is what the new bundle is checked against,
// and without one there is nothing to check it against.
//
// Exit status 0 when the swap succeeded (the new bundle was relaunched), 1 when it failed (the previous one
// was relaunched), 64 for an invalid command line (nothing done, no log file).

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "updater/BundleSwap.hpp"
#include "updater/ParentWait.hpp"
#include "updater/SwapLock.hpp"
#include "updater/ToolRunner.hpp"

namespace halvane::updater {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitSwapFailed = 1;
inline constexpr int kExitUsage = 64;

struct UpdaterEnvironment {
    UpdaterTools tools;
    // Also the clock and pause of the wait for the swap lock.
    ParentWaitDeps parentWait = systemParentWaitDeps();
    std::chrono::milliseconds lockWait = kSwapLockWait;
    int errorFd = 2;
    // Tests: called at each step of the swap (to kill the helper there).
    std::function<void(SwapStep)> onStep;
};

int runUpdater(const std::vector<std::string>& argv, const UpdaterEnvironment& env);

}  // namespace halvane::updater
