#pragma once
// Running blocking work off the awaiting task's strand, so the strand keeps serving other work meanwhile.
// A job must not touch state of the strand; it gets what it needs by value.
//
// runOffStrand(job): runs `job` on a thread of its own and resumes the awaiting task on its strand with the
// job's result. For jobs that cannot be stopped (an external tool bounded by its own time-out). Must be
// awaited on a strand whose runtime outlives the job.
//
// runStoppableOffStrand(job): the same for a job that looks at `stop` between its steps and returns early
// once it turns true (waiting on it with stop.wait(false) works too). `stop` turns true when the awaiting
// task is cancelled, and when the task is destroyed before the job has ended (its runtime shuts down as
// the program quits): then the job is stopped and waited for, its result dropped, and nothing is posted
// to the strand, so the job never outlives the runtime.

#include <atomic>
#include <coroutine>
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

template <class T>
struct OffStrandAwaiter {
    std::function<T()> job;
    std::shared_ptr<std::optional<T>> result = std::make_shared<std::optional<T>>();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        rt::Strand* here = rt::Strand::current();
        if (here == nullptr) throw std::logic_error("runOffStrand must be awaited on a strand");
        std::thread([job = std::move(job), result = result, strand = here->shared_from_this(), handle]() mutable {
            result->emplace(job());
            strand->post([handle] { handle.resume(); });
        }).detach();
    }
    T await_resume() { return std::move(**result); }
};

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
        return std::move(**result);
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
    }
    void forgetToken() {
        if (token && cancelCallback != 0) token->removeCallback(std::exchange(cancelCallback, 0));
    }
};

}  // namespace detail

template <class T>
rt::Task<T> runOffStrand(std::function<T()> job) {
    detail::OffStrandAwaiter<T> awaiter{std::move(job)};
    T value = co_await awaiter;
    co_return value;
}

template <class T>
rt::Task<T> runStoppableOffStrand(std::function<T(const std::atomic<bool>& stop)> job) {
    detail::StoppableAwaiter<T> awaiter{std::move(job), rt::currentCancelToken()};
    T value = co_await awaiter;
    co_return value;
}

}  // namespace halvane::update
