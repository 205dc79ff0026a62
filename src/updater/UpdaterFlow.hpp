#pragma once
// The helper's run from start to exit: log, wait for the program to exit, plan, swap, detach the image,
// relaunch. Exit status 0 when the swap succeeded (the new bundle was relaunched), 1 when it failed (the
// previous one was relaunched), 64 for an invalid command line (nothing done, no log file).

#include <string>
#include <vector>

#include "updater/ParentWait.hpp"
#include "updater/ToolRunner.hpp"

namespace halvane::updater {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitSwapFailed = 1;
inline constexpr int kExitUsage = 64;

struct UpdaterEnvironment {
    UpdaterTools tools;
    ParentWaitDeps parentWait = systemParentWaitDeps();
    int errorFd = 2;
};

int runUpdater(const std::vector<std::string>& argv, const UpdaterEnvironment& env);

}  // namespace halvane::updater
