#pragma once
// DisplayLoss: the one way the program ends when its X server goes away (the session ended, the server
// crashed). Whoever notices first reports it: an X backend's reader thread, a request made on the main
// strand, the X11 connections' lost handler, or Qt's own connection on the main thread. The end then runs
// once, on the main thread:
//   1. the error line "X display <name> went away: quitting";
//   2. the last words (the preferences written out, this run's crash-report session closed);
//   3. exit status 1, without the process's exit handlers.
// Nothing else of the orderly quit runs: the gamma tables and the overlay windows went with the server.
// The exit handlers are skipped on purpose: other threads (X readers, the DDC workers, the sound server's
// loop) still run, and the libraries' exit handlers (Qt's, Xlib's) would tear down what those threads use.
//
// While it lives it is the X11 connections' lost handler.
//
// Threads: construct, destroy, setLastWords() and end() on the main thread; report() from any thread.

#include <atomic>
#include <functional>
#include <string>

#include "runtime/Runtime.hpp"

namespace halvane::app {

class DisplayLoss {
public:
    using ExitProcess = std::function<void(int status)>;
    static constexpr int kExitStatus = 1;

    // `exitProcess` ends the process (empty: standard output and error flushed, then _Exit); it must
    // not return, except in tests.
    DisplayLoss(rt::Runtime& runtime, std::string displayName, ExitProcess exitProcess = {});
    ~DisplayLoss();
    DisplayLoss(const DisplayLoss&) = delete;
    DisplayLoss& operator=(const DisplayLoss&) = delete;

    // What must be done before the process ends; replaces what was set before (empty: nothing).
    void setLastWords(std::function<void()> work);
    // Any thread: the display went away; end() runs on the main strand soon.
    void report();
    // Main thread: the end (once; a second call does nothing).
    void end();

    bool hasEnded() const { return ended_.load(); }

private:
    rt::Runtime& runtime_;
    std::string displayName_;
    ExitProcess exitProcess_;
    std::function<void()> lastWords_;
    std::atomic<bool> reported_{false};
    std::atomic<bool> ended_{false};
    // Lets a report posted to the main strand find out that this object is gone.
    std::shared_ptr<DisplayLoss*> self_ = std::make_shared<DisplayLoss*>(this);
};

}  // namespace halvane::app
