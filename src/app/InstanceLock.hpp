#pragma once
// InstanceLock: one running instance per user session. The lock is an exclusive flock() on a file in
// $XDG_RUNTIME_DIR ("halvane.lock"); the kernel drops it when the process ends, however it ends.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace halvane::app {

class InstanceLock {
public:
    // $XDG_RUNTIME_DIR/halvane.lock; nothing when the variable is unset, empty or not absolute.
    static std::optional<std::filesystem::path> standardPath();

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
