#pragma once
// Cancellation tokens and the "current task" of the running coroutine.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace halvane::rt {

// Shared by a spawned task and every sub-task it awaits. Cancelling is cooperative: the task keeps running
// but isCancelled() turns true and sleeps wake at once. Thread-safe.
class CancelState {
public:
    void cancel();
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    // Registers a callback run once on cancellation (on the cancelling thread). When already cancelled it
    // runs at once and 0 is returned.
    std::uint64_t onCancel(std::function<void()> callback);
    void removeCallback(std::uint64_t id);

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, std::function<void()>> callbacks_;
};
using CancelToken = std::shared_ptr<CancelState>;

namespace detail {

// State common to every coroutine promise of the runtime.
struct PromiseBase {
    CancelToken token;
};

PromiseBase* currentTask();
void setCurrentTask(PromiseBase* task);

}  // namespace detail

// True when the task running on this thread has been cancelled (false outside a task).
bool isCancelled();
// The token of the task running on this thread (null outside a task).
CancelToken currentCancelToken();

}  // namespace halvane::rt
