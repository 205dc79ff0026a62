#pragma once
// Running blocking work off the awaiting task's strand, so the strand keeps serving other work meanwhile.
// A job must not touch state of the strand; it gets what it needs by value.
//
// runStoppableOffStrand(job, dropped): runs `job` on a thread of its own and resumes the awaiting task on its
// strand with the job's result. The thread belongs to the awaiting task. `stop` turns true when the task is
// cancelled, and when the task is destroyed before it has taken the result (its runtime shuts down as the
// program quits): then the job is stopped and waited for, and nothing is posted to the strand, so no job
// outlives its task or the runtime. The job looks at `stop` between its steps and returns early once it
// turns true (waiting on it with stop.wait(false) works too).
// `dropped`, when given, receives a result the job made but the task never took (it went away first), on
// the thread that destroys the task, once the job has ended: a result that stands for something made (a
// mount point) is released there.
//
// runOffStrand(job, dropped): the same for a job that cannot be stopped (a clean-up that must finish): a
// task destroyed meanwhile waits for it, so such a job must be bounded (an external tool with a time-out).

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "runtime/Runtime.hpp"
#include "runtime/Task.hpp"

namespace halvane::update {

namespace detail {

struct StopState {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    bool abandoned = false;  // the awaiting task went away: post nothing

    void requestStop() {
        stop.store(true, std::memory_order_release);
        stop.notify_all();
    }
};

template <class T>
struct StoppableAwaiter {
    std::function<T(const std::atomic<bool>&)> job;
    std::function<void(T)> dropped;
    rt::CancelToken token;
    std::shared_ptr<StopState> state = std::make_shared<StopState>();
    std::shared_ptr<std::optional<T>> result = std::make_shared<std::optional<T>>();
    std::thread worker;
    std::uint64_t cancelCallback = 0;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        rt::Strand* here = rt::Strand::current();
        if (here == nullptr) throw std::logic_error("runStoppableOffStrand must be awaited on a strand");
        if (token) cancelCallback = token->onCancel([state = state] { state->requestStop(); });
        worker = std::thread([job = std::move(job), state = state, result = result, strand = here->shared_from_this(), handle] {
            result->emplace(job(state->stop));
            std::lock_guard lock(state->mutex);
            if (!state->abandoned) strand->post([handle] { handle.resume(); });
        });
    }
    T await_resume() {
        forgetToken();
        T value = std::move(**result);
        result->reset();
        return value;
    }
    ~StoppableAwaiter() {
        forgetToken();
        if (!worker.joinable()) return;
        {
            std::lock_guard lock(state->mutex);
            state->abandoned = true;
        }
        state->requestStop();
        worker.join();
        // Made, but never taken (the answer was posted to a runtime that shut down, or not at all).
        if (*result && dropped) dropped(std::move(**result));
    }
    void forgetToken() {
        if (token && cancelCallback != 0) token->removeCallback(std::exchange(cancelCallback, 0));
    }
};

}  // namespace detail

template <class T>
rt::Task<T> runStoppableOffStrand(std::function<T(const std::atomic<bool>& stop)> job, std::function<void(T)> dropped = {}) {
    detail::StoppableAwaiter<T> awaiter{std::move(job), std::move(dropped), rt::currentCancelToken()};
    T value = co_await awaiter;
    co_return value;
}

template <class T>
rt::Task<T> runOffStrand(std::function<T()> job, std::function<void(T)> dropped = {}) {
    std::function<T(const std::atomic<bool>&)> unstoppable = [job = std::move(job)](const std::atomic<bool>&) { return job(); };
    T value = co_await runStoppableOffStrand(std::move(unstoppable), std::move(dropped));
    co_return value;
}

}  // namespace halvane::update
