/*
 * Holds the out-of-line parts of spawning, joining and sleeping. A spawned task runs inside a root
 * coroutine that the runtime tracks. That root logs any escaping exception and signals a
 * SpawnState whose waiters are join awaiters. A sleep shares a SleepState with a timer job and a
 * cancel callback, and both hold it only weakly. An atomic flag decides which of the timer, the
 * cancellation or the awaiter's destruction claims the wake-up, so the coroutine resumes at most
 * once.
 */
#include "runtime/Task.hpp"

#include <algorithm>

#include "runtime/Log.hpp"

namespace halvane::rt {

namespace detail {

// Runs from the Finish guard in runDetached when the root ends. Waiters are moved out under the
// lock and woken after it, so a waker that resumes inline and queries the handle again cannot
// block on this mutex.
void SpawnState::finish() {
    std::vector<std::pair<std::uint64_t, Job>> toWake;
    {
        std::lock_guard lock(mutex);
        done = true;
        toWake.swap(waiters);
    }
    for (auto& [id, wake] : toWake) wake();
}

// Rethrowing inside try recovers the exception's type. A std::exception is logged with its what()
// text, and anything else without detail.
void Detached::promise_type::unhandled_exception() noexcept {
    static const Log log("runtime");
    try {
        throw;
    } catch (const std::exception& e) {
        log.error("task ended with an uncaught exception: %s", e.what());
    } catch (...) {
        log.error("task ended with an uncaught exception");
    }
}

// Runs when the frame is freed, at completion or by destroy(). runtime is null until startDetached
// sets it, so a frame that was never started skips untrackRoot.
Detached::promise_type::~promise_type() {
    if (runtime) runtime->untrackRoot(std::coroutine_handle<promise_type>::from_promise(*this));
}

void startDetached(Strand& strand, std::coroutine_handle<Detached::promise_type> handle, CancelToken token) {
    handle.promise().token = std::move(token);
    handle.promise().runtime = &strand.runtime();
    if (!strand.runtime().trackRoot(handle)) {
        // Spawned after the runtime's shutdown (by a destructor): it would never run.
        handle.destroy();
        return;
    }
    // The first resume is posted, so the task starts behind jobs already queued on the strand. It
    // marks itself as the current task for isCancelled().
    strand.post([handle] {
        setCurrentTask(&handle.promise());
        handle.resume();
    });
}

// The timer and cancel callbacks hold weak pointers, so once the awaiter drops the state a late
// callback finds nothing to resume.
struct SleepState {
    std::atomic<bool> done{false};
    bool elapsed = false;
    std::coroutine_handle<> handle;
    std::shared_ptr<Strand> strand;
    CancelToken token;
    TimerId timer = 0;
    std::uint64_t cancelCallback = 0;
};

}  // namespace detail

bool TaskHandle::isDone() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->done;
}

bool TaskHandle::JoinAwaiter::await_ready() const {
    if (!state) return true;
    std::lock_guard lock(state->mutex);
    return state->done;
}

// The waker resumes the awaiter by posting to the strand it was on, or inline on the finishing
// thread when it had none.
void TaskHandle::JoinAwaiter::await_suspend(std::coroutine_handle<> handle) {
    Strand* here = Strand::current();
    std::shared_ptr<Strand> home = here ? here->shared_from_this() : nullptr;
    Job wake = [home, handle] {
        if (home) {
            home->post([handle] { handle.resume(); });
        } else {
            handle.resume();
        }
    };
    {
        std::lock_guard lock(state->mutex);
        if (!state->done) {
            // Ids start at 1, so an id of 0 in the destructor means the awaiter never registered.
            id = state->nextWaiter++;
            state->waiters.emplace_back(id, std::move(wake));
            return;
        }
    }
    // The task finished between await_ready and here: wake without holding the lock (an inline resume
    // may ask the handle again).
    wake();
}

// Drops the registration when the awaiter is destroyed before the task finishes. After finish()
// has swapped the list out, nothing matches.
TaskHandle::JoinAwaiter::~JoinAwaiter() {
    if (!state || id == 0) return;
    std::lock_guard lock(state->mutex);
    std::erase_if(state->waiters, [this](auto& w) { return w.first == id; });
}

SleepAwaiter::~SleepAwaiter() {
    // Destroyed while still suspended (the runtime is being torn down): unhook from token and timer.
    if (!state_ || state_->done.exchange(true)) return;
    if (state_->token) state_->token->removeCallback(state_->cancelCallback);
    state_->strand->runtime().cancelTimer(state_->timer);
}

// An already-cancelled task does not suspend, and the sleep reports false.
bool SleepAwaiter::await_ready() {
    if (isCancelled()) {
        readyResult_ = false;
        return true;
    }
    return false;
}

void SleepAwaiter::suspend(std::coroutine_handle<> handle, CancelToken token) {
    Strand* here = Strand::current();
    if (!here) std::terminate();  // sleeping needs a strand to wake on
    auto state = std::make_shared<detail::SleepState>();
    state->handle = handle;
    state->strand = here->shared_from_this();
    state->token = token;
    state_ = state;
    Runtime& runtime = here->runtime();
    std::weak_ptr<detail::SleepState> weak = state;
    state->timer = runtime.scheduleAt(*here, deadline_, Duration::zero(), [weak] {
        auto s = weak.lock();
        if (!s || s->done.exchange(true)) return;
        if (s->token) s->token->removeCallback(s->cancelCallback);
        s->elapsed = true;
        s->handle.resume();
    });
    if (token) {
        // The cancel callback runs on the cancelling thread, so it posts the resume to the strand.
        // If the token is already cancelled, onCancel runs this at once and cancels the timer just
        // scheduled.
        state->cancelCallback = token->onCancel([weak] {
            auto s = weak.lock();
            if (!s || s->done.exchange(true)) return;
            s->strand->runtime().cancelTimer(s->timer);
            s->elapsed = false;
            s->strand->post([s] { s->handle.resume(); });
        });
    }
}

// state_ exists only after suspending; otherwise readyResult_ applies.
bool SleepAwaiter::await_resume() const { return state_ ? state_->elapsed : readyResult_; }

SleepAwaiter sleepUntil(TimePoint deadline) { return SleepAwaiter(deadline); }

SleepAwaiter sleepFor(Duration d) {
    Runtime* runtime = Runtime::current();
    // Reads the current runtime's clock when there is one, else the system clock.
    TimePoint now = runtime ? runtime->now() : SystemClock::instance().now();
    if (d < Duration::zero()) d = Duration::zero();
    // Negative durations become zero and the deadline saturates, so sleepFor(Duration::max())
    // yields TimePoint::max() instead of overflowing.
    return SleepAwaiter(addSaturating(now, d));
}

}  // namespace halvane::rt
