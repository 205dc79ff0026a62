/*
 * Held answers park the alert's coroutine in waiter_ until answer() stores a button and resumes
 * it; otherwise the next scripted button, or 0, comes back at once.
 */
#include "platform/sim/SimAlerts.hpp"

namespace halvane::platform::sim {

bool SimAlerts::answer(std::size_t button) {
    if (!waiter_) return false;
    answer_ = button;
    std::exchange(waiter_, {}).resume();
    return true;
}

rt::Task<std::size_t> SimAlerts::runModal(Alert alert) {
    shown_.push_back(std::move(alert));
    if (hold_) co_return co_await Wait{*this};
    if (script_.empty()) co_return 0;
    std::size_t button = script_.front();
    script_.pop_front();
    co_return button;
}

}  // namespace halvane::platform::sim
