#pragma once
// The single-instance lock of the program: an advisory lock (flock) on a file of the user's own,
// "$XDG_RUNTIME_DIR/halvane/instance.lock" (or "instance.lock" in the private temporary folder when the
// session has no runtime folder). The program holds it for its whole life; the kernel drops it when the
// process ends, so a crash never leaves a stale lock. The update helper only asks whether it is held, to
// relaunch the program only when no instance runs.

#include <filesystem>
#include <optional>
#include <string>

namespace halvane::bundle {

std::optional<std::filesystem::path> instanceLockPath(std::string& error);

// Takes the lock; returns the descriptor to keep open, or -1 (held by another process, or an error; see
// `error`).
int acquireInstanceLock(const std::filesystem::path& lockFile, std::string& error);

// Whether another process holds the lock now.
bool isInstanceLockHeld(const std::filesystem::path& lockFile);

}  // namespace halvane::bundle
