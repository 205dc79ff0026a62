#pragma once
// runOffStrand: runs a blocking job (an external tool, a deep file check) on a thread of its own and
// resumes the awaiting task on its own strand with the job's result, so the strand keeps serving other
// work meanwhile. The job must not touch state of the strand; it gets what it needs by value. Must be
// awaited on a strand whose runtime outlives the job.

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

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

}  // namespace detail

template <class T>
rt::Task<T> runOffStrand(std::function<T()> job) {
    detail::OffStrandAwaiter<T> awaiter{std::move(job)};
    T value = co_await awaiter;
    co_return value;
}

}  // namespace halvane::update
