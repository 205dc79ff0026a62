/*
 * Finds and takes the program's single-instance lock. instanceLockPath picks a checked private
 * folder for the lock file, and acquireInstanceLock opens the file and takes an exclusive
 * non-blocking flock whose descriptor the caller keeps. isInstanceLockHeld probes the file with a
 * shared lock that is released at once.
 */
#include "bundle/InstanceLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "bundle/PrivateTemp.hpp"

namespace halvane::bundle {

namespace fs = std::filesystem;

std::optional<fs::path> instanceLockPath(std::string& error) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        const fs::path folder = fs::path(runtime) / "halvane";
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            error = folder.string() + ": " + std::strerror(errno);
            return std::nullopt;
        }
        if (!checkPrivateFolder(folder, error)) return std::nullopt;
        return folder / "instance.lock";
    }
    auto folder = privateTempFolder(error);
    if (!folder) return std::nullopt;
    return *folder / "instance.lock";
}

int acquireInstanceLock(const fs::path& lockFile, std::string& error) {
    // There is no O_EXCL: the file is reused across runs and only the flock marks ownership.
    // O_NOFOLLOW refuses a link planted at the name.
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = lockFile.string() + ": " + std::strerror(errno);
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? "another instance is running" : lockFile.string() + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

bool isInstanceLockHeld(const fs::path& lockFile) {
    const int fd = ::open(lockFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // Only EWOULDBLOCK counts as held; a shared lock that is granted is released when the
    // descriptor is closed below.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

}  // namespace halvane::bundle
