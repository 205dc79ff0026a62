/*
 * Replaces an installed bundle by path operations alone. swapBundle first runs
 * recoverInterruptedSwap to settle what a killed earlier run left. It then copies into
 * "<target>.new" and checks the seal and runnable parts there. Only after that does it touch the
 * target, by an atomic exchange or by two renames through "<target>.old". Every path is derived
 * from the trimmed target, so backupPath, stagingPath and the checks agree on one spelling.
 */
#include "updater/BundleSwap.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bundle/BundleSeal.hpp"
#include "bundle/DiskImage.hpp"
#include "bundle/FileTree.hpp"
#include "updater/Logger.hpp"

namespace halvane::updater {

namespace {

// Drops trailing slashes but keeps a lone "/": "/opt/A.app//" gives "/opt/A.app", so ".old" or
// ".new" is appended to the name itself.
std::string trimSlashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

int exchange(const std::string& a, const std::string& b) {
    // Raw renameat2 with RENAME_EXCHANGE swaps both names in one atomic step, so the target path
    // is never empty. Both paths must exist; the result is 0, or -1 with errno set.
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE));
}

void step(const SwapOptions& o, SwapStep s) {
    if (o.onStep) o.onStep(s);
}

// Deletes a staging folder after a failure; its errors are logged, not hidden.
void discardStaging(const std::string& staging, Logger& logger) {
    std::string error;
    if (!bundle::removeTree(staging, error)) logger.log("ERROR: rollback could not remove " + staging + ": " + error);
}

}  // namespace

std::string backupPath(const std::string& target) { return trimSlashes(target) + ".old"; }
std::string stagingPath(const std::string& target) { return trimSlashes(target) + ".new"; }

void recoverInterruptedSwap(const std::string& targetIn, Logger& logger) {
    const std::string target = trimSlashes(targetIn);
    const std::string backup = backupPath(target);
    // A missing target beside a backup is what the two-rename path leaves when killed between
    // moving the target aside and moving staging in; renaming the backup back restores the
    // previous bundle.
    if (!bundle::pathExists(target) && bundle::pathExists(backup)) {
        if (::rename(backup.c_str(), target.c_str()) == 0) {
            logger.log("Restored " + target + " from " + backup + ", left by an interrupted update.");
        } else {
            logger.log("ERROR: could not restore " + target + " from " + backup + ": " + std::strerror(errno));
        }
    }
    if (bundle::pathExists(backup)) {
        std::string error;
        // The backup is deleted only when the installed target passes this seal check; otherwise
        // it is kept and a warning logged.
        if (bundle::verifySeal(target).ok()) {
            bundle::removeTree(backup, error);
        } else {
            logger.log("WARNING: keeping " + backup + ": the bundle at " + target + " is not complete.");
        }
    }
}

std::string missingRunnablePart(const std::string& bundlePath) {
    const std::string parts[] = {"Contents/MacOS/" + executableName(bundlePath),
                                 std::string("Contents/Helpers/") + bundle::kImageToolName};
    for (const std::string& part : parts) {
        const std::string file = bundlePath + "/" + part;
        struct stat st {};
        // lstat does not follow links, so a symbolic link at either path counts as missing, as
        // does a file without the owner execute bit.
        if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0) return part;
    }
    return {};
}

bool swapBundle(const std::string& source, const std::string& targetIn, Logger& logger, const SwapOptions& options) {
    const std::string target = trimSlashes(targetIn);
    const std::string backup = backupPath(target);
    const std::string staging = stagingPath(target);
    logger.log("Swapping bundle: " + source + " \u2192 " + target);
    if (options.anchorKey.empty()) {
        logger.log("ERROR: no seal key to check the new bundle against. Aborting update to keep the existing app intact.");
        return false;
    }

    // 1. What an interrupted run may have left.
    recoverInterruptedSwap(target, logger);

    // 2. Copy into the staging folder and check it there.
    std::string error;
    // A staging folder left by a half-done copy is removed first, so the copy goes into an empty
    // folder. If removeTree succeeded and mkdir failed, error is still empty and errno from mkdir
    // gives the reason.
    if (!bundle::removeTree(staging, error) || ::mkdir(staging.c_str(), 0755) != 0) {
        if (error.empty()) error = std::strerror(errno);
        logger.log("Could not move existing bundle aside: " + error + ". Aborting update to keep the existing app intact.");
        return false;
    }
    step(options, SwapStep::copyStarting);
    const int status = copyBundle(options.tools, source, staging, logger);
    if (status != 0) {
        logger.log("ditto failed with status " + std::to_string(status) + ". Attempting rollback.");
        discardStaging(staging, logger);
        return false;
    }
    step(options, SwapStep::copied);
    const auto seal = bundle::verifySeal(staging, options.anchorKey);
    if (!seal.ok()) {
        logger.log("ERROR: the copied bundle at " + staging + " fails its seal check: " + seal.detail + ". Attempting rollback.");
        discardStaging(staging, logger);
        return false;
    }
    // A bundle that could not be started, or could not detach the next update's image, is no update.
    if (const std::string missing = missingRunnablePart(staging); !missing.empty()) {
        logger.log("ERROR: the copied bundle at " + staging + " has no executable " + missing + ". Attempting rollback.");
        discardStaging(staging, logger);
        return false;
    }
    removeQuarantine(staging, logger);

    // 3. Put it in place.
    if (!bundle::pathExists(target)) {
        // With no installed bundle there is nothing to keep, so one plain rename installs staging;
        // no exchanged, movedAside or oldDeleting step is reported on this path.
        if (::rename(staging.c_str(), target.c_str()) != 0) {
            logger.log("ERROR: could not move " + staging + " to " + target + ": " + std::strerror(errno));
            discardStaging(staging, logger);
            return false;
        }
        return true;
    }
    bool exchanged = false;
    if (!options.forceTwoRenames) {
        if (exchange(staging, target) == 0) {
            exchanged = true;
        } else if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            logger.log("Could not move existing bundle aside: " + std::string(std::strerror(errno)) +
                       ". Aborting update to keep the existing app intact.");
            discardStaging(staging, logger);
            return false;
        }
    }
    if (exchanged) {
        step(options, SwapStep::exchanged);
    } else {
        // A kill after this rename leaves no target, which the next recoverInterruptedSwap repairs
        // from the backup.
        if (::rename(target.c_str(), backup.c_str()) != 0) {
            logger.log("Could not move existing bundle aside: " + std::string(std::strerror(errno)) +
                       ". Aborting update to keep the existing app intact.");
            discardStaging(staging, logger);
            return false;
        }
        step(options, SwapStep::movedAside);
        if (::rename(staging.c_str(), target.c_str()) != 0) {
            logger.log("ERROR: could not move " + staging + " to " + target + ": " + std::strerror(errno) + ". Attempting rollback.");
            if (::rename(backup.c_str(), target.c_str()) != 0)
                logger.log("ERROR: rollback could not move " + backup + " back to " + target + ": " + std::strerror(errno));
            discardStaging(staging, logger);
            return false;
        }
    }

    // 4. The installed bundle is complete: the old copy can go.
    step(options, SwapStep::oldDeleting);
    // After an exchange the old bundle sits at the staging path; after two renames it sits at the
    // backup path. A leftover is cleared by the next swap's staging removal or recovery step.
    bundle::removeTree(exchanged ? staging : backup, error);
    return true;
}

}  // namespace halvane::updater
