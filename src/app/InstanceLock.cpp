/*
 * Takes the single-instance lock through the bundle support's helpers and turns a failed attempt
 * into one line of text for the user.
 */
#include "app/InstanceLock.hpp"

#include <unistd.h>

#include "bundle/InstanceLock.hpp"

namespace halvane::app {

std::optional<std::filesystem::path> InstanceLock::standardPath(std::string& error) {
    return bundle::instanceLockPath(error);
}

std::optional<InstanceLock> InstanceLock::acquire(const std::filesystem::path& file, std::string& error,
                                                  bool* heldElsewhere) {
    if (heldElsewhere) *heldElsewhere = false;
    std::string reason;
    const int fd = bundle::acquireInstanceLock(file, reason);
    if (fd >= 0) return InstanceLock(fd);
    // A failed attempt is told apart by asking whether the file is locked right now. If it is,
    // another instance is running; otherwise the reason from the attempt itself is reported.
    if (bundle::isInstanceLockHeld(file)) {
        if (heldElsewhere) *heldElsewhere = true;
        error = "Halvane is already running in this session (" + file.string() + " is locked)";
    } else {
        error = "cannot take the single-instance lock: " + reason;
    }
    return std::nullopt;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace halvane::app
