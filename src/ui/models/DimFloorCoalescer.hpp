#pragma once
// The dim-floor slider reports every step of a drag, and each floor change ends in a full reconcile of the
// orchestrator (which also cancels every idle countdown). This coalescer keeps one chain (store the floor,
// refresh the list, tell the coordinator) running per display at a time: values that arrive while a chain
// runs replace each other, and when the chain ends the latest one starts the next chain. A drag therefore
// gives at most two chains per display while it lasts, and the last value always lands.
//
// A value for a display that is no longer listed is dropped, also one still waiting for its chain. The
// coalescer's end lets a running chain finish and drops the values waiting; the chain's own captures must
// outlive it (they are the popover's long-lived services).

#include <functional>
#include <map>
#include <memory>

#include "display/DisplayState.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Task.hpp"

namespace halvane::ui {

class DimFloorCoalescer {
public:
    // The chain for one floor of one display; awaited to its end before the next starts.
    using Chain = std::function<rt::Task<void>(display::DisplayID, int)>;
    // Whether the display is still in the popover's list.
    using Listed = std::function<bool(display::DisplayID)>;

    DimFloorCoalescer(rt::Strand& strand, Chain chain, Listed listed);
    ~DimFloorCoalescer();
    DimFloorCoalescer(const DimFloorCoalescer&) = delete;
    DimFloorCoalescer& operator=(const DimFloorCoalescer&) = delete;

    // A floor the user chose (already within 0...100). Call on the strand.
    void submit(display::DisplayID display, int floor);

    // Whether a chain runs for the display.
    bool running(display::DisplayID display) const;

private:
    struct State {
        Chain chain;
        Listed listed;
        std::map<display::DisplayID, bool> running;
        std::map<display::DisplayID, int> pending;
    };
    static rt::Task<void> drive(std::shared_ptr<State> state, display::DisplayID display, int floor);

    rt::Strand& strand_;
    std::shared_ptr<State> state_;
};

}  // namespace halvane::ui
