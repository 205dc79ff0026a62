#pragma once
// One helper at a time per install path. Two helpers swapping the same bundle at once would share the
// staging and backup folders beside it and pull each other's folders out from under their copies, so the
// helper holds an exclusive lock beside the install path ("<folder>/.<name>.update-lock", an advisory
// flock on a file of the user's own) from before it looks at the installed bundle until it exits. The
// kernel drops the lock with the process, so a helper killed at any moment never leaves it held. The lock
// file itself stays: removing it would let a waiting helper lock a file that no longer has the name.
//
// A helper that finds the lock held waits for it, up to a bound, polling; past the bound it gives up
// without touching anything.

#include <chrono>
#include <string>

#include "updater/ParentWait.hpp"

namespace halvane::updater {

class Logger;

// Long enough for another helper to copy, check and swap a large bundle.
inline constexpr std::chrono::seconds kSwapLockWait{120};
inline constexpr std::chrono::milliseconds kSwapLockPoll{100};

std::string swapLockPath(const std::string& installPath);

class SwapLock {
public:
    SwapLock() = default;
    ~SwapLock();
    SwapLock(const SwapLock&) = delete;
    SwapLock& operator=(const SwapLock&) = delete;

    // Takes the lock on `lockFile`, waiting at most `limit` while another process holds it (the clock and
    // the pause of `deps`). False with a logged reason when it cannot be had.
    bool acquire(const std::string& lockFile, Logger& logger, const ParentWaitDeps& deps,
                 std::chrono::milliseconds limit = kSwapLockWait);
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace halvane::updater
