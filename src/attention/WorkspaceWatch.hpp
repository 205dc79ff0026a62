#pragma once
// WorkspaceWatch: how the monitors that follow the frontmost application learn that they should look
// again: an observer of the window server's workspace events (an application activated, ...) and a
// repeating poll on a strand, for the changes that announce no event (focus moving between windows of one
// application, a window dragged, the overview opening). Both call the owner's evaluation only while the
// owner lives: they hold it weakly and do nothing once it is gone. The poll ticks on the multiples of its
// interval (rt::Scheduler::aligned), so that it shares its wake-ups with the other polls of the desk.
//
// start() first removes what an earlier start installed; stop() and the destructor remove both. A failed
// observer registration leaves the poll alone to catch up. Used on the main strand; the window server
// must outlive the watch.

#include <memory>
#include <optional>

#include "platform/WindowServer.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Scheduler.hpp"

namespace halvane::attention {

class WorkspaceWatch {
public:
    explicit WorkspaceWatch(platform::WindowServer& windows) : windows_(windows) {}
    ~WorkspaceWatch() { stop(); }
    WorkspaceWatch(const WorkspaceWatch&) = delete;
    WorkspaceWatch& operator=(const WorkspaceWatch&) = delete;

    // Calls `evaluate` on `owner` for each workspace event (only for `onlyEvent` when given) and every
    // `interval` on `strand`.
    template <class Owner>
    void start(const std::weak_ptr<Owner>& owner, void (Owner::*evaluate)(), rt::Strand& strand,
               rt::Duration interval, rt::Duration tolerance,
               std::optional<platform::WorkspaceEvent> onlyEvent = std::nullopt) {
        install(strand, interval, tolerance, onlyEvent, [owner, evaluate] {
            if (auto self = owner.lock()) ((*self).*evaluate)();
        });
    }
    void stop();

private:
    void install(rt::Strand& strand, rt::Duration interval, rt::Duration tolerance,
                 std::optional<platform::WorkspaceEvent> onlyEvent, rt::Job evaluate);

    platform::WindowServer& windows_;
    platform::WindowServer::ObserverToken observer_ = platform::WindowServer::kInvalidObserver;
    rt::Timer poll_;
};

}  // namespace halvane::attention
