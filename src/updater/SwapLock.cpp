/*
 * Derives a per-install lock file name and takes an exclusive flock on it, polling with the
 * injected clock and pause until a deadline. The descriptor is kept in fd_, so the lock lasts as
 * long as the SwapLock object or the process.
 */
#include "updater/SwapLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "updater/Logger.hpp"

namespace halvane::updater {

std::string swapLockPath(const std::string& installPath) {
    std::string p = installPath;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const auto slash = p.rfind('/');
    // "/Apps/H.app/" gives "/Apps/.H.app.update-lock"; "H.app" gives "./.H.app.update-lock";
    // "/H.app" gives folder "" and so "/.H.app.update-lock".
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "" : p.substr(0, slash));
    const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    return folder + "/." + name + ".update-lock";
}

SwapLock::~SwapLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool SwapLock::acquire(const std::string& lockFile, Logger& logger, const ParentWaitDeps& deps, std::chrono::milliseconds limit) {
    // O_NOFOLLOW refuses a link as the last component, and the fstat check rejects a file that is
    // not regular or not owned by the effective user.
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        const std::string why = fd < 0 ? std::strerror(errno) : "not a plain file of this user's own";
        if (fd >= 0) ::close(fd);
        // Mostly a folder the user cannot write, where the bundle could not be moved aside either.
        logger.log("Could not move existing bundle aside: cannot open the update lock " + lockFile + ": " + why +
                   ". Aborting update to keep the existing app intact.");
        return false;
    }
    const auto deadline = deps.now() + limit;
    bool told = false;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            if (told) logger.log("The other update has finished.");
            return true;
        }
        // EWOULDBLOCK means another process holds the lock and EINTR an interruption; both keep
        // polling. The deadline is tested only after a failed try, so at least one attempt is
        // made.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            logger.log("ERROR: cannot take the update lock " + lockFile + ": " + std::strerror(errno) + ".");
            break;
        }
        if (deps.now() >= deadline) {
            logger.log("ERROR: another update of this bundle still runs after " +
                       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + "s; giving up.");
            break;
        }
        if (!told) {
            logger.log("Another update of this bundle is in progress; waiting for it to finish.");
            told = true;
        }
        deps.sleep(kSwapLockPoll);
    }
    ::close(fd);
    return false;
}

}  // namespace halvane::updater
