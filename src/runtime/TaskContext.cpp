/*
 * Implements the one-shot cancellation flag with its callback registry, and the per-thread pointer
 * to the running task's promise that isCancelled() and currentCancelToken() read.
 */
#include "runtime/TaskContext.hpp"

#include <vector>

namespace halvane::rt {

void CancelState::cancel() {
    std::map<std::uint64_t, std::function<void()>> callbacks;
    {
        std::lock_guard lock(mutex_);
        // The exchange under the lock makes a second cancel() return at once. Callbacks run after
        // the lock is released, so they may call onCancel or removeCallback.
        if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
        callbacks.swap(callbacks_);
    }
    for (auto& [id, callback] : callbacks) callback();
}

std::uint64_t CancelState::onCancel(std::function<void()> callback) {
    {
        std::lock_guard lock(mutex_);
        // Checking the flag under the same mutex as cancel() means a callback is either swapped
        // out and run by cancel() or run here, never lost.
        if (!cancelled_.load(std::memory_order_acquire)) {
            std::uint64_t id = nextId_++;
            callbacks_.emplace(id, std::move(callback));
            return id;
        }
    }
    callback();
    // Ids start at 1, so removeCallback(0) erases nothing.
    return 0;
}

void CancelState::removeCallback(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    callbacks_.erase(id);
}

namespace detail {
namespace {
thread_local PromiseBase* tCurrentTask = nullptr;
}
PromiseBase* currentTask() { return tCurrentTask; }
void setCurrentTask(PromiseBase* task) { tCurrentTask = task; }
}  // namespace detail

bool isCancelled() {
    auto* task = detail::currentTask();
    return task && task->token && task->token->isCancelled();
}

CancelToken currentCancelToken() {
    auto* task = detail::currentTask();
    return task ? task->token : nullptr;
}

}  // namespace halvane::rt
