#pragma once
// Waiting for a file written by another process, without sleeping: the folder that holds the file is
// watched with inotify, and `done` is asked again after each change there.

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

namespace halvane::testing {

// True when `done` held within `timeout`.
inline bool waitForFileChange(const std::filesystem::path& file, const std::function<bool()>& done,
                              std::chrono::milliseconds timeout) {
    const int fd = ::inotify_init1(IN_CLOEXEC);
    if (fd < 0) return done();
    ::inotify_add_watch(fd, file.parent_path().c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool found = done();
    while (!found) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) > 0) {
            char buffer[4096];
            [[maybe_unused]] auto n = ::read(fd, buffer, sizeof buffer);
        }
        found = done();
    }
    ::close(fd);
    return found;
}

}  // namespace halvane::testing
