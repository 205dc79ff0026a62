#pragma once
// SimAlerts: answers alerts from a script. Each alert shown takes the next scripted answer (a button
// index), or the first button when the script is empty; every alert is recorded. An answer can also be
// held back (holdAnswers) until the test releases it with answer(), to show what waits for the user.

#include <coroutine>
#include <deque>
#include <optional>

#include "platform/Alerts.hpp"

namespace halvane::platform::sim {

class SimAlerts final : public Alerts {
public:
    void scriptAnswer(std::size_t button) { script_.push_back(button); }
    void holdAnswers(bool hold) { hold_ = hold; }
    // Answers the alert that is waiting (when answers are held); resumes its task on this call.
    bool answer(std::size_t button);
    bool isWaiting() const { return static_cast<bool>(waiter_); }
    const std::vector<Alert>& shown() const { return shown_; }

    rt::Task<std::size_t> runModal(Alert alert) override;

private:
    struct Wait {
        SimAlerts& alerts;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { alerts.waiter_ = h; }
        std::size_t await_resume() const { return *alerts.answer_; }
    };
    std::deque<std::size_t> script_;
    std::vector<Alert> shown_;
    bool hold_ = false;
    std::coroutine_handle<> waiter_;
    std::optional<std::size_t> answer_;
};

}  // namespace halvane::platform::sim
