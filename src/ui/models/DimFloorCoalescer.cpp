/*
 * Runs one driver coroutine per display on the strand. submit either starts a driver or parks the
 * value in pending; the driver awaits the chain and then takes whatever value is parked, until
 * none waits. The state sits behind a shared pointer that the driver holds, so it outlives the
 * coalescer while a chain finishes.
 */
#include "ui/models/DimFloorCoalescer.hpp"

namespace halvane::ui {

DimFloorCoalescer::DimFloorCoalescer(rt::Strand& strand, Chain chain, Listed listed)
    : strand_(strand), state_(std::make_shared<State>()) {
    state_->chain = std::move(chain);
    state_->listed = std::move(listed);
}

DimFloorCoalescer::~DimFloorCoalescer() {
    // A running chain is not cut short (its store would be left half done); what waits is dropped.
    state_->pending.clear();
}

void DimFloorCoalescer::submit(display::DisplayID display, int floor) {
    if (!state_->listed(display)) return;
    if (running(display)) {
        // A later value overwrites an earlier one: 40, 45 and 50 submitted during one chain leave
        // only 50 for the next.
        state_->pending[display] = floor;
        return;
    }
    state_->running[display] = true;
    rt::spawn(strand_, drive(state_, display, floor));
}

bool DimFloorCoalescer::running(display::DisplayID display) const {
    auto it = state_->running.find(display);
    return it != state_->running.end() && it->second;
}

rt::Task<void> DimFloorCoalescer::drive(std::shared_ptr<State> state, display::DisplayID display, int floor) {
    // The guard clears the running flag on every way out of the coroutine, including an exception
    // from the chain.
    struct Done {
        State& s;
        display::DisplayID id;
        ~Done() { s.running[id] = false; }
    } done{*state, display};
    for (;;) {
        co_await state->chain(display, floor);
        auto it = state->pending.find(display);
        if (it == state->pending.end()) break;
        floor = it->second;
        state->pending.erase(it);
        // The listed check comes after the erase, so a parked value for a display that left the
        // list is dropped instead of driven.
        if (!state->listed(display)) break;
    }
}

}  // namespace halvane::ui
