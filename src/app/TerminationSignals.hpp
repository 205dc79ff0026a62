#pragma once
// TerminationSignals: SIGTERM, SIGINT and SIGHUP become an orderly quit. block() must run on the main
// thread before any other thread starts, so every thread inherits the blocked mask; the watcher's own
// thread then takes each of these signals with sigwait() and calls the handler there (not in a signal
// handler: it may post to a strand). The destructor ends the thread.

#include <atomic>
#include <functional>
#include <thread>

namespace halvane::app {

class TerminationSignals {
public:
    // Blocks the three signals in the calling thread (and every thread it starts later).
    static void block();

    // `onSignal` gets the signal number, on the watcher's thread, for each signal that arrives.
    explicit TerminationSignals(std::function<void(int signal)> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    std::function<void(int)> onSignal_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace halvane::app
