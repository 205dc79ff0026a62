#include "updater/UpdaterFlow.hpp"

#include <unistd.h>

#include "bundle/BundleSeal.hpp"
#include "bundle/FileTree.hpp"
#include "updater/BundleSwap.hpp"
#include "updater/Logger.hpp"
#include "updater/SwapPlan.hpp"
#include "updater/UpdaterArgs.hpp"

namespace halvane::updater {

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
    waitForParentExit(args->parentPid, logger, env.parentWait);

    const SwapPlan plan = resolveSwapPlan(args->mountedApp, args->installPath, logger);
    SwapOptions options;
    options.tools = env.tools;
    // The new bundle must be sealed by the same key as the one installed now (when that one is sealed).
    std::string ignored;
    if (auto identity = bundle::readSealIdentity(args->installPath, ignored)) options.anchorKey = identity->publicKeyHex;
    const bool ok = swapBundle(args->mountedApp, plan.target, logger, options);
    detachDMG(env.tools, args->mountPoint, logger);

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
        relaunch(env.tools, plan.target, logger);
        logger.log("Update completed successfully.");
        return kExitSuccess;
    }
    logger.log("Update FAILED. Relaunching previous version.");
    logger.log("Relaunching " + args->installPath);
    relaunch(env.tools, args->installPath, logger);
    return kExitSwapFailed;
}

}  // namespace halvane::updater
