#pragma once
// For tests of backends whose threads deliver to the real main loop: runs the loop until a condition
// holds, checking it every 2 ms, for at most `limit` of real time (a bound for a broken backend, not a
// wait the test relies on).

#include <chrono>
#include <functional>

#include "runtime/RealRuntime.hpp"

namespace halvane::fakes {

inline bool runUntil(rt::RealRuntime& runtime, const std::function<bool()>& done,
                     std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    if (done()) return true;
    bool ok = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    rt::TimerId timer = 0;
    std::function<void()> check = [&] {
        if (done()) {
            ok = true;
            runtime.quit();
        } else if (std::chrono::steady_clock::now() > deadline) {
            runtime.quit();
        } else {
            timer = runtime.scheduleAt(runtime.mainStrand(), runtime.now() + std::chrono::milliseconds(2),
                                       rt::Duration::zero(), check);
        }
    };
    timer = runtime.scheduleAt(runtime.mainStrand(), runtime.now(), rt::Duration::zero(), check);
    runtime.run();
    runtime.cancelTimer(timer);
    return ok;
}

// Runs the main strand's jobs queued so far.
inline void runQueued(rt::RealRuntime& runtime) {
    runtime.mainStrand().post([&runtime] { runtime.quit(); });
    runtime.run();
}

}  // namespace halvane::fakes
