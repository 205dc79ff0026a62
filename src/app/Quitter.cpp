#include "app/Quitter.hpp"

#include <utility>

#include "runtime/Log.hpp"

namespace halvane::app {

Quitter::Quitter(rt::Runtime& runtime, HostLoop& host, std::function<rt::Task<void>()> willTerminate)
    : runtime_(runtime), host_(host), willTerminate_(std::move(willTerminate)) {}

void Quitter::request() {
    runtime_.mainStrand().post([this] {
        if (requested_) return;
        requested_ = true;
        rt::spawn(runtime_.mainStrand(), quit());
    });
}

void Quitter::run() {
    host_.run();
    if (done_) return;
    // The loop stopped before the orderly quit was over (or had begun): no main-strand job runs now.
    static const rt::Log log("app");
    log.notice("the event loop ended by itself: quitting in order");
    while (!done_) {
        request();
        host_.run();
    }
}

rt::Task<void> Quitter::quit() {
    co_await willTerminate_();
    done_ = true;
    host_.quit();
}

}  // namespace halvane::app
