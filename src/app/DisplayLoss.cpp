/*
 * Turns a lost X display into a single end of the process. The constructor makes report() the X11
 * connections' lost handler. report() posts end() to the main strand at most once, and end() logs,
 * runs the last words and calls the exit function.
 */
#include "app/DisplayLoss.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/linux/X11Connection.hpp"
#include "runtime/Log.hpp"

namespace halvane::app {

namespace {

const rt::Log& log() {
    static const rt::Log l("app");
    return l;
}

void exitWithoutHandlers(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace

DisplayLoss::DisplayLoss(rt::Runtime& runtime, std::string displayName, ExitProcess exitProcess)
    : runtime_(runtime),
      displayName_(std::move(displayName)),
      exitProcess_(exitProcess ? std::move(exitProcess) : ExitProcess(&exitWithoutHandlers)) {
    log();  // made now, not first during the end
    platform::X11Connection::setLostHandler([this](const std::string&) { report(); });
}

DisplayLoss::~DisplayLoss() {
    platform::X11Connection::setLostHandler({});
}

void DisplayLoss::setLastWords(std::function<void()> work) { lastWords_ = std::move(work); }

void DisplayLoss::report() {
    if (reported_.exchange(true)) return;
    // The posted job holds only a weak pointer to self_, so if this object is destroyed first,
    // lock() fails and end() is never called.
    std::weak_ptr<DisplayLoss*> weak = self_;
    runtime_.mainStrand().post([weak] {
        if (auto self = weak.lock()) (*self)->end();
    });
}

void DisplayLoss::end() {
    if (ended_.exchange(true)) return;
    reported_ = true;
    log().error("X display %{public}s went away: quitting", displayName_.c_str());
    if (lastWords_) lastWords_();
    exitProcess_(kExitStatus);
}

}  // namespace halvane::app
