#include "updater/UpdaterFlow.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "bundle/BundleSeal.hpp"
#include "bundle/FileTree.hpp"
#include "updater/BundleSwap.hpp"
#include "updater/Logger.hpp"
#include "updater/SwapLock.hpp"
#include "updater/SwapPlan.hpp"
#include "updater/UpdaterArgs.hpp"

namespace halvane::updater {

namespace {

using Identity = std::pair<dev_t, ino_t>;

std::optional<Identity> identityOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

// The installed bundle this helper was started to replace: the folder at the install path, or the one an
// interrupted swap moved aside (which the recovery puts back).
std::optional<Identity> installedIdentity(const std::string& installPath) {
    if (auto id = identityOf(installPath)) return id;
    return identityOf(backupPath(installPath));
}

// Under the swap lock: puts back what an interrupted run left, then decides whether this helper may swap
// at all. Empty: go on, with `anchor` set; else the reason for refusing (nothing has been changed).
std::string readyToSwap(const UpdaterArgs& args, const std::optional<Identity>& before, Logger& logger, std::string& anchor) {
    recoverInterruptedSwap(args.installPath, logger);
    if (installedIdentity(args.installPath) != before) {
        return "the bundle at " + args.installPath + " was replaced while this helper waited (another update installed it)";
    }
    std::string error;
    const auto identity = bundle::readSealIdentity(args.installPath, error);
    if (!identity) {
        return "no readable seal at " + args.installPath + " (" + error + "), so no update can be checked against it";
    }
    anchor = identity->publicKeyHex;
    return {};
}

}  // namespace

int runUpdater(const std::vector<std::string>& argv, const UpdaterEnvironment& env) {
    const auto args = parseArgs(argv);
    if (!args) {
        static const char message[] = "HalvaneUpdater: missing required arguments\n";
        [[maybe_unused]] auto n = ::write(env.errorFd, message, sizeof message - 1);
        return kExitUsage;
    }
    Logger logger(args->logPath, env.errorFd);
    logger.log("HalvaneUpdater starting. parentPID=" + std::to_string(args->parentPid) + " mounted=" + args->mountedApp +
               " install=" + args->installPath);
    UpdaterTools tools = env.tools;
    tools.imageTool = stageImageTool(env.tools.imageTool, logger);
    const auto before = installedIdentity(args->installPath);
    waitForParentExit(args->parentPid, logger, env.parentWait);

    const SwapPlan plan = resolveSwapPlan(args->mountedApp, args->installPath, logger);
    // Held to the end: no other helper touches this install path while this one swaps and relaunches.
    SwapLock lock;
    bool ok = false;
    if (lock.acquire(swapLockPath(args->installPath), logger, env.parentWait, env.lockWait)) {
        if (env.onStep) env.onStep(SwapStep::locked);
        SwapOptions options;
        options.tools = tools;
        options.onStep = env.onStep;
        // The new bundle must be sealed by the same key as the one installed now.
        if (const std::string refusal = readyToSwap(*args, before, logger, options.anchorKey); !refusal.empty()) {
            logger.log("ERROR: " + refusal + ". Nothing was changed.");
        } else {
            ok = swapBundle(args->mountedApp, plan.target, logger, options);
        }
    }
    detachDMG(tools, args->mountPoint, logger);
    discardStagedImageTool(tools.imageTool, env.tools.imageTool);

    if (ok) {
        if (plan.previousBundle) {
            std::string error;
            if (bundle::removeTree(*plan.previousBundle, error)) {
                logger.log("Removed previous bundle at " + *plan.previousBundle + ".");
            } else {
                logger.log("WARNING: could not remove previous bundle at " + *plan.previousBundle + ": " + error +
                           ". Both copies are now installed.");
            }
        }
        logger.log("Relaunching " + plan.target);
        relaunch(tools, plan.target, logger);
        logger.log("Update completed successfully.");
        return kExitSuccess;
    }
    logger.log("Update FAILED. Relaunching previous version.");
    logger.log("Relaunching " + args->installPath);
    relaunch(tools, args->installPath, logger);
    return kExitSwapFailed;
}

}  // namespace halvane::updater
