#pragma once
// Runs a task to its end on a real runtime's main loop (for tests that talk to a real local server).

#include <optional>

#include "runtime/RealRuntime.hpp"
#include "runtime/Task.hpp"

namespace halvane::testing {

template <class T>
rt::Task<void> storeThenQuit(rt::RealRuntime& runtime, rt::Task<T> task, std::optional<T>& out) {
    out.emplace(co_await std::move(task));
    runtime.quit();
}

inline rt::Task<void> runThenQuit(rt::RealRuntime& runtime, rt::Task<void> task) {
    co_await std::move(task);
    runtime.quit();
}

template <class T>
T runOnLoop(rt::RealRuntime& runtime, rt::Task<T> task) {
    std::optional<T> out;
    rt::spawn(runtime.mainStrand(), storeThenQuit(runtime, std::move(task), out));
    runtime.run();
    return std::move(*out);
}

inline void runOnLoop(rt::RealRuntime& runtime, rt::Task<void> task) {
    rt::spawn(runtime.mainStrand(), runThenQuit(runtime, std::move(task)));
    runtime.run();
}

}  // namespace halvane::testing
