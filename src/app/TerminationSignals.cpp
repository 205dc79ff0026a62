#include "app/TerminationSignals.hpp"

#include <pthread.h>
#include <signal.h>

namespace halvane::app {

namespace {
sigset_t terminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}
}  // namespace

void TerminationSignals::block() {
    const sigset_t set = terminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
    block();
    thread_ = std::thread([this] {
        const sigset_t set = terminationSet();
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) continue;
            if (stopping_.load()) return;
            if (onSignal_) onSignal_(signal);
        }
    });
}

TerminationSignals::~TerminationSignals() {
    stopping_.store(true);
    // A signal aimed at the thread itself wakes its sigwait() (it is blocked, so it stays pending for it).
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
}

}  // namespace halvane::app
