/*
 * Wires one evaluation job both to a workspace-event observer and to an aligned repeating poll.
 */
#include "attention/WorkspaceWatch.hpp"

namespace halvane::attention {

void WorkspaceWatch::install(rt::Strand& strand, rt::Duration interval, rt::Duration tolerance,
                             std::optional<platform::WorkspaceEvent> onlyEvent, rt::Job evaluate) {
    stop();
    // The observer lambda copies evaluate before it is moved into the poll, so both hold a working
    // job.
    observer_ = windows_.addWorkspaceObserver([onlyEvent, evaluate](platform::WorkspaceEvent event) {
        if (!onlyEvent || event == *onlyEvent) evaluate();
    });
    poll_ = rt::Scheduler::aligned(strand, interval, std::move(evaluate), tolerance);
}

void WorkspaceWatch::stop() {
    if (observer_ != platform::WindowServer::kInvalidObserver) {
        windows_.removeObserver(observer_);
        observer_ = platform::WindowServer::kInvalidObserver;
    }
    poll_.cancel();
}

}  // namespace halvane::attention
