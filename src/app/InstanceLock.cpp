#include "app/InstanceLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace halvane::app {

std::optional<std::filesystem::path> InstanceLock::standardPath() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || !*dir || dir[0] != '/') return std::nullopt;
    return std::filesystem::path(dir) / "halvane.lock";
}

std::optional<InstanceLock> InstanceLock::acquire(const std::filesystem::path& file, std::string& error,
                                                  bool* heldElsewhere) {
    if (heldElsewhere) *heldElsewhere = false;
    // Never follow a link planted in place of the lock file.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = "cannot open the lock file " + file.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            if (heldElsewhere) *heldElsewhere = true;
            error = "Halvane is already running in this session (" + file.string() + " is locked)";
        } else {
            error = "cannot lock " + file.string() + ": " + std::strerror(err);
        }
        return std::nullopt;
    }
    // The holder's process ID, for whoever looks.
    if (::ftruncate(fd, 0) == 0) {
        const std::string pid = std::to_string(::getpid()) + "\n";
        [[maybe_unused]] auto written = ::write(fd, pid.data(), pid.size());
    }
    return InstanceLock(fd);
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace halvane::app
