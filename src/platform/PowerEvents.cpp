/*
 * Implements SleepHold as a one-shot release callback kept in shared state under a mutex, so that
 * the first release(), explicit or from the destructor, runs it and every later one does nothing.
 */
#include "platform/PowerEvents.hpp"

#include <mutex>

namespace halvane::platform {

struct SleepHold::State {
    std::mutex mutex;
    std::function<void()> release;
};

SleepHold::SleepHold(std::function<void()> release) : state_(std::make_shared<State>()) {
    state_->release = std::move(release);
}

SleepHold::~SleepHold() { release(); }

// Releases the hold this object had before taking the other's state; the moved-from object ends
// empty, so its own destructor releases nothing.
SleepHold& SleepHold::operator=(SleepHold&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

// The callback is moved out under the lock and called after the lock is dropped, so a callback
// that calls release() or isReleased() does not block on the mutex.
void SleepHold::release() {
    if (!state_) return;
    std::function<void()> release;
    {
        std::lock_guard lock(state_->mutex);
        release = std::move(state_->release);
        state_->release = nullptr;
    }
    if (release) release();
}

bool SleepHold::isReleased() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return !state_->release;
}

}  // namespace halvane::platform
