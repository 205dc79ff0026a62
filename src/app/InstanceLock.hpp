#pragma once
// InstanceLock: one running instance per user session. The lock is the program's single-instance lock of
// the bundle support (bundle/InstanceLock.hpp: an exclusive flock() on "$XDG_RUNTIME_DIR/halvane/
// instance.lock", or in the private temporary folder), the one the update helper asks about before it
// relaunches the program. The kernel drops it when the process ends, however it ends.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace halvane::app {

class InstanceLock {
public:
    // The lock file (its folder made and checked); nothing, with the reason in `error`, when there is none.
    static std::optional<std::filesystem::path> standardPath(std::string& error);

    // Takes the lock. Nothing, with a one-line reason in `error`, when another process holds it or the file
    // cannot be opened; `heldElsewhere` tells the two apart.
    static std::optional<InstanceLock> acquire(const std::filesystem::path& file, std::string& error,
                                               bool* heldElsewhere = nullptr);

    InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    InstanceLock& operator=(InstanceLock&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    InstanceLock(const InstanceLock&) = delete;
    ~InstanceLock();

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace halvane::app
