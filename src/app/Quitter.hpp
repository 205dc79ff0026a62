#pragma once
// Quitter: the program's orderly quit, once: the application's will-terminate handler, then the host loop
// ends. request() may come from any thread (the signal watcher, the --seconds timer) and any number of
// times.
//
// run() runs the host loop until that quit is done. Qt's loop can also end by itself: the session manager
// tells the program to die when the user logs out, and Qt quits its loop. The orderly quit then runs on the
// same loop started again, so logging out restores the gamma tables, removes the overlays and hands a
// waiting update over like any other quit.
//
// Threads: construct and run() on the main thread; request() from any.

#include <functional>

#include "app/HostLoop.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Task.hpp"

namespace halvane::app {

class Quitter {
public:
    Quitter(rt::Runtime& runtime, HostLoop& host, std::function<rt::Task<void>()> willTerminate);
    Quitter(const Quitter&) = delete;
    Quitter& operator=(const Quitter&) = delete;

    void request();
    void run();

private:
    rt::Task<void> quit();

    rt::Runtime& runtime_;
    HostLoop& host_;
    std::function<rt::Task<void>()> willTerminate_;
    bool requested_ = false;  // main strand
    bool done_ = false;       // main strand
};

}  // namespace halvane::app
