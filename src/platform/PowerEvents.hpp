#pragma once
// PowerEvents: the system is about to sleep, and it woke up; with a way to hold sleep back briefly while
// the pre-sleep work runs (the displays are brought back to their lit levels before the machine sleeps,
// so that they do not wake up dark).
//
// Contract:
// - observe() installs one observer; its handlers run on the main strand. The returned Subscription
//   removes it; no handler runs after the Subscription is cancelled on the main strand.
// - willSleep receives a SleepHold. While any hold of this sleep is unreleased the backend keeps sleep
//   waiting, within what the system grants (on Linux logind's InhibitDelayMaxSec, 5 s by default);
//   release() (or destroying the hold) lets it proceed. Releasing twice is harmless.
// - didWake follows the wake-up; a didWake without a willSleep before it can happen (a backend that
//   missed the sleep, or was started while the system slept) and must be handled.
// - A backend that cannot watch the system (no system bus, no logind) delivers nothing and says so in
//   its log once; the program runs on without sleep handling.
//
// Linux: logind's PrepareForSleep signal, accepted only from the current owner of org.freedesktop.login1,
// with a "delay" inhibitor lock on "sleep" taken at start, released when the hold is released, and
// taken again after wake.

#include <functional>
#include <memory>

#include "runtime/Subscription.hpp"

namespace halvane::platform {

class SleepHold {
public:
    SleepHold() = default;
    explicit SleepHold(std::function<void()> release);
    ~SleepHold();
    SleepHold(SleepHold&&) noexcept = default;
    SleepHold& operator=(SleepHold&& other) noexcept;
    SleepHold(const SleepHold&) = delete;
    SleepHold& operator=(const SleepHold&) = delete;

    // Lets the system go on to sleep. Only the first call of all copies sharing one hold acts.
    void release();
    bool isReleased() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

class PowerEvents {
public:
    struct Observer {
        std::function<void(std::shared_ptr<SleepHold> hold)> willSleep;
        std::function<void()> didWake;
    };

    virtual ~PowerEvents() = default;
    [[nodiscard]] virtual rt::Subscription observe(Observer observer) = 0;
};

}  // namespace halvane::platform
