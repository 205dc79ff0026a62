/*
 * Scripted power events whose state sits in one shared State. Posted tasks, holds and
 * subscriptions reach it only through weak pointers, so any of them that outlives the object does
 * nothing. Generation counters keep stale actors away: cancelling an older subscription does not
 * remove a newer observer, and releasing an earlier sleep's hold does not clear held or releasedAt
 * for a later sleep. held is set synchronously in sleep(), so isSleepHeld() is already true before
 * the posted announcement runs.
 */
#include "platform/sim/SimPowerEvents.hpp"

namespace halvane::platform::sim {

struct SimPowerEvents::State {
    std::uint64_t observerGeneration = 0;
    std::optional<Observer> observer;
    bool held = false;
    std::optional<rt::TimePoint> releasedAt;
    std::uint64_t sleepGeneration = 0;
};

SimPowerEvents::SimPowerEvents(rt::Runtime& runtime) : runtime_(runtime), state_(std::make_shared<State>()) {}

SimPowerEvents::~SimPowerEvents() = default;

rt::Subscription SimPowerEvents::observe(Observer observer) {
    auto generation = ++state_->observerGeneration;
    state_->observer = std::move(observer);
    std::weak_ptr<State> weak = state_;
    return rt::Subscription([weak, generation] {
        // Only the subscription that installed the current observer can reset it.
        if (auto state = weak.lock(); state && state->observerGeneration == generation) state->observer.reset();
    });
}

void SimPowerEvents::sleep() {
    auto generation = ++state_->sleepGeneration;
    state_->held = true;
    state_->releasedAt.reset();
    std::weak_ptr<State> weak = state_;
    rt::Runtime* runtime = &runtime_;
    runtime_.mainStrand().post([weak, generation, runtime] {
        auto state = weak.lock();
        if (!state) return;
        auto hold = std::make_shared<SleepHold>([weak, generation, runtime] {
            auto state = weak.lock();
            // The hold of an earlier sleep released late is ignored here.
            if (!state || state->sleepGeneration != generation) return;
            state->held = false;
            state->releasedAt = runtime->now();
        });
        if (state->observer && state->observer->willSleep) {
            // The callback is copied before the call, so the observer may be replaced or cancelled
            // from inside it.
            auto willSleep = state->observer->willSleep;
            willSleep(std::move(hold));
        }
        // With no observer the hold is dropped here, which releases it.
    });
}

void SimPowerEvents::wake() {
    std::weak_ptr<State> weak = state_;
    runtime_.mainStrand().post([weak] {
        auto state = weak.lock();
        if (!state || !state->observer || !state->observer->didWake) return;
        // Copied for the same reason as willSleep above.
        auto didWake = state->observer->didWake;
        didWake();
    });
}

bool SimPowerEvents::isObserved() const { return state_->observer.has_value(); }
bool SimPowerEvents::isSleepHeld() const { return state_->held; }
std::optional<rt::TimePoint> SimPowerEvents::lastReleaseAt() const { return state_->releasedAt; }

}  // namespace halvane::platform::sim
