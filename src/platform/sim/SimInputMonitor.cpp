/*
 * Simulates input monitors. Registrations live in a shared State under one mutex, keyed by
 * increasing tokens, and post() turns a test's event into one strand job per matching monitor.
 * Each job holds State weakly and looks its token up again when it runs. If the monitor is
 * destroyed or the registration is removed first, the job does nothing.
 */
#include "platform/sim/SimInputMonitor.hpp"

#include <vector>

namespace halvane::platform::sim {

struct SimInputMonitor::State {
    struct Monitor {
        bool global = true;
        InputEventMask mask = 0;
        std::shared_ptr<Handler> handler;
    };
    mutable std::mutex mutex;
    std::map<MonitorToken, Monitor> monitors;
    // Tokens start at 1 and are never reused after a removal.
    MonitorToken nextToken = 1;
    bool unsupported = false;
};

SimInputMonitor::SimInputMonitor(rt::Strand& deliveryStrand)
    : state_(std::make_shared<State>()), strand_(deliveryStrand.weak_from_this()) {}

SimInputMonitor::~SimInputMonitor() = default;

InputMonitor::MonitorToken SimInputMonitor::addGlobalMonitor(InputEventMask mask, Handler handler) {
    return add(true, mask, std::move(handler));
}

InputMonitor::MonitorToken SimInputMonitor::addLocalMonitor(InputEventMask mask, Handler handler) {
    return add(false, mask, std::move(handler));
}

InputMonitor::MonitorToken SimInputMonitor::add(bool global, InputEventMask mask, Handler handler) {
    std::lock_guard lock(state_->mutex);
    // A refused registration uses up no token.
    if (state_->unsupported) return kInvalidMonitor;
    const MonitorToken token = state_->nextToken++;
    state_->monitors.emplace(token,
                             State::Monitor{global, mask, std::make_shared<Handler>(std::move(handler))});
    return token;
}

void SimInputMonitor::removeMonitor(MonitorToken token) {
    std::shared_ptr<Handler> doomed;  // released after the lock: its captures may call back
    std::lock_guard lock(state_->mutex);
    auto it = state_->monitors.find(token);
    if (it == state_->monitors.end()) return;
    doomed = std::move(it->second.handler);
    state_->monitors.erase(it);
}

void SimInputMonitor::post(InputEventKind kind, Target target) {
    auto strand = strand_.lock();
    // Without a live strand the event is dropped.
    if (!strand) return;
    // otherApplication events reach global monitors; ownApplication events reach local ones.
    const bool global = target == Target::otherApplication;
    std::vector<MonitorToken> tokens;
    {
        std::lock_guard lock(state_->mutex);
        // Tokens are collected under the lock and jobs are posted after it is released, so
        // strand->post never runs with the mutex held.
        for (const auto& [token, monitor] : state_->monitors) {
            if (monitor.global == global && maskContains(monitor.mask, kind)) tokens.push_back(token);
        }
    }
    for (MonitorToken token : tokens) {
        strand->post([weakState = std::weak_ptr<State>(state_), token, kind] {
            auto state = weakState.lock();
            if (!state) return;
            std::shared_ptr<Handler> handler;
            {
                std::lock_guard lock(state->mutex);
                auto it = state->monitors.find(token);
                if (it == state->monitors.end()) return;
                // The handler is copied out, so a removal during the call cannot destroy it, and
                // it runs without the lock.
                handler = it->second.handler;
            }
            if (*handler) (*handler)(InputEvent{kind});
        });
    }
}

void SimInputMonitor::setUnsupported(bool unsupported) {
    std::lock_guard lock(state_->mutex);
    state_->unsupported = unsupported;
}

std::size_t SimInputMonitor::globalMonitorCount() const {
    std::lock_guard lock(state_->mutex);
    std::size_t n = 0;
    // Counts by scanning all registrations; there is no separate counter.
    for (const auto& [token, monitor] : state_->monitors) n += monitor.global ? 1 : 0;
    return n;
}

std::size_t SimInputMonitor::localMonitorCount() const {
    std::lock_guard lock(state_->mutex);
    std::size_t n = 0;
    for (const auto& [token, monitor] : state_->monitors) n += monitor.global ? 0 : 1;
    return n;
}

}  // namespace halvane::platform::sim
