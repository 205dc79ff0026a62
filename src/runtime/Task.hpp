#pragma once
// Lazy coroutine tasks.
//
//  - `Task<T>` does nothing until awaited. `co_await task` starts it on the awaiter's thread; when it
//    finishes, the awaiter resumes on the strand it was on when it awaited (the task may have hopped to
//    other strands meanwhile). Exceptions propagate through co_await. An awaited task shares its awaiter's
//    cancellation token.
//  - `spawn(strand, task)` starts an unstructured task on a strand with a fresh token and returns a
//    TaskHandle that can cancel it or be awaited with join().
//  - `co_await sleepFor(d)` / `sleepUntil(t)` suspend on the runtime's clock and wake at once when the task
//    is cancelled; they return true only when the whole time elapsed.
//  - `isCancelled()` tells a task whether it was cancelled.
//
// Tasks that are still suspended when their runtime is destroyed are destroyed with it.

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/Runtime.hpp"
#include "runtime/TaskContext.hpp"

namespace halvane::rt {

template <class T = void>
class Task;

namespace detail {

// Wraps every awaitable of a runtime coroutine so that the coroutine is the "current task" again
// whenever it resumes (isCancelled() reads it).
template <class Aw>
struct Tracked {
    Aw awaitable;
    PromiseBase* promise;
    bool await_ready() { return awaitable.await_ready(); }
    template <class H>
    decltype(auto) await_suspend(H handle) {
        return awaitable.await_suspend(handle);
    }
    decltype(auto) await_resume() {
        setCurrentTask(promise);
        return awaitable.await_resume();
    }
};

struct TrackingPromise : PromiseBase {
    template <class A>
    Tracked<A> await_transform(A&& awaitable) {
        return Tracked<A>{std::forward<A>(awaitable), this};
    }
};

struct TaskPromiseBase : TrackingPromise {
    std::coroutine_handle<> continuation;
    std::shared_ptr<Strand> home;  // where the awaiter resumes
    std::exception_ptr exception;

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> handle) noexcept {
            auto& promise = handle.promise();
            std::coroutine_handle<> continuation = promise.continuation;
            if (!continuation) return std::noop_coroutine();
            std::shared_ptr<Strand> home = std::move(promise.home);
            if (!home || home.get() == Strand::current()) return continuation;
            // Nothing of this frame may be touched after the post: the awaiter may destroy it at once.
            home->post([continuation] { continuation.resume(); });
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { exception = std::current_exception(); }
};

template <class P>
void linkChild(TaskPromiseBase& child, std::coroutine_handle<P> caller) {
    child.continuation = caller;
    Strand* here = Strand::current();
    child.home = here ? here->shared_from_this() : nullptr;
    if constexpr (std::is_base_of_v<PromiseBase, P>) child.token = caller.promise().token;
    if (!child.token) child.token = std::make_shared<CancelState>();
    setCurrentTask(&child);
}

}  // namespace detail

namespace detail {

// Ownership of the coroutine frame and the awaiting protocol, common to Task<T> and Task<void>.
template <class Promise>
class TaskBase {
public:
    TaskBase(TaskBase&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    TaskBase& operator=(TaskBase&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    ~TaskBase() {
        if (handle_) handle_.destroy();
    }

    bool await_ready() const noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> caller) {
        linkChild(handle_.promise(), caller);
        return handle_;
    }

protected:
    explicit TaskBase(std::coroutine_handle<Promise> handle) : handle_(handle) {}
    Promise& promise() { return handle_.promise(); }
    void rethrowIfFailed() {
        if (promise().exception) std::rethrow_exception(promise().exception);
    }

private:
    std::coroutine_handle<Promise> handle_;
};

template <class TaskType>
struct PromiseReturning : TaskPromiseBase {
    TaskType get_return_object() {
        return TaskType(std::coroutine_handle<typename TaskType::promise_type>::from_promise(
            static_cast<typename TaskType::promise_type&>(*this)));
    }
};

template <class T, class TaskType>
struct ValuePromise : PromiseReturning<TaskType> {
    std::optional<T> value;
    template <class U>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
};

template <class TaskType>
struct VoidPromise : PromiseReturning<TaskType> {
    void return_void() noexcept {}
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task : public detail::TaskBase<detail::ValuePromise<T, Task<T>>> {
public:
    using promise_type = detail::ValuePromise<T, Task<T>>;

    T await_resume() {
        this->rethrowIfFailed();
        return std::move(*this->promise().value);
    }

private:
    friend struct detail::PromiseReturning<Task>;
    explicit Task(std::coroutine_handle<promise_type> handle) : detail::TaskBase<promise_type>(handle) {}
};

template <>
class [[nodiscard]] Task<void> : public detail::TaskBase<detail::VoidPromise<Task<void>>> {
public:
    using promise_type = detail::VoidPromise<Task<void>>;

    void await_resume() { rethrowIfFailed(); }

private:
    friend struct detail::PromiseReturning<Task>;
    explicit Task(std::coroutine_handle<promise_type> handle) : detail::TaskBase<promise_type>(handle) {}
};

// ---------------------------------------------------------------------------------------------------
// spawn and TaskHandle

namespace detail {

struct SpawnState {
    CancelToken token = std::make_shared<CancelState>();
    std::mutex mutex;
    bool done = false;
    std::uint64_t nextWaiter = 1;
    std::vector<std::pair<std::uint64_t, Job>> waiters;

    void finish();
};

struct Detached {
    struct promise_type : TrackingPromise {
        Runtime* runtime = nullptr;
        Detached get_return_object() { return Detached{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept;
        ~promise_type();
    };
    std::coroutine_handle<promise_type> handle;
};

void startDetached(Strand& strand, std::coroutine_handle<Detached::promise_type> handle, CancelToken token);

template <class T>
Detached runDetached(Task<T> task, std::shared_ptr<SpawnState> state) {
    struct Finish {
        std::shared_ptr<SpawnState>& state;
        ~Finish() { state->finish(); }
    } finish{state};
    co_await std::move(task);
}

}  // namespace detail

class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::SpawnState> state) : state_(std::move(state)) {}

    // Asks the task to stop: isCancelled() turns true and its sleeps wake at once. Safe from any thread.
    void cancel() const {
        if (state_) state_->token->cancel();
    }
    bool isCancelled() const { return state_ && state_->token->isCancelled(); }
    bool isDone() const;
    bool valid() const { return state_ != nullptr; }

    // `co_await handle.join()` waits until the task has finished; resumes on the awaiter's strand.
    struct JoinAwaiter {
        std::shared_ptr<detail::SpawnState> state;
        std::uint64_t id = 0;
        bool await_ready() const;
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept {}
        ~JoinAwaiter();
    };
    JoinAwaiter join() const { return JoinAwaiter{state_}; }

private:
    std::shared_ptr<detail::SpawnState> state_;
};

// Starts `task` on `strand` (queued behind the strand's pending jobs) with a fresh cancellation token.
template <class T>
TaskHandle spawn(Strand& strand, Task<T> task) {
    auto state = std::make_shared<detail::SpawnState>();
    detail::Detached root = detail::runDetached(std::move(task), state);
    detail::startDetached(strand, root.handle, state->token);
    return TaskHandle(state);
}

// ---------------------------------------------------------------------------------------------------
// Sleeping

namespace detail {
struct SleepState;
}

class SleepAwaiter {
public:
    explicit SleepAwaiter(TimePoint deadline) : deadline_(deadline) {}
    SleepAwaiter(SleepAwaiter&&) noexcept = default;
    ~SleepAwaiter();
    bool await_ready();
    template <class P>
    void await_suspend(std::coroutine_handle<P> handle) {
        CancelToken token;
        if constexpr (std::is_base_of_v<detail::PromiseBase, P>) token = handle.promise().token;
        suspend(handle, std::move(token));
    }
    bool await_resume() const;

private:
    void suspend(std::coroutine_handle<> handle, CancelToken token);
    TimePoint deadline_;
    bool readyResult_ = false;
    std::shared_ptr<detail::SleepState> state_;
};

// Must be awaited from a task running on a strand.
SleepAwaiter sleepUntil(TimePoint deadline);
SleepAwaiter sleepFor(Duration d);

}  // namespace halvane::rt
