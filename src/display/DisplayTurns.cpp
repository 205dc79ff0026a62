#include "display/DisplayTurns.hpp"

#include <algorithm>

namespace halvane::display {

DisplayTurns::Turn& DisplayTurns::Turn::operator=(Turn&& other) noexcept {
    if (this != &other) {
        release();
        owner_ = std::exchange(other.owner_, nullptr);
        id_ = other.id_;
    }
    return *this;
}

void DisplayTurns::Turn::release() {
    if (auto* owner = std::exchange(owner_, nullptr)) owner->release(id_);
}

DisplayTurns::Awaiter::~Awaiter() {
    // A request that was never handed out as a Turn (its coroutine was destroyed while it waited, or the
    // resumption was dropped because the runtime shut down) is withdrawn.
    if (owner_ && id_ != 0) owner_->release(id_);
}

bool DisplayTurns::Awaiter::await_ready() {
    id_ = owner_->enqueue(display_);
    return owner_->isGranted(id_);
}

void DisplayTurns::Awaiter::await_suspend(std::coroutine_handle<> handle) {
    auto it = std::find_if(owner_->requests_.begin(), owner_->requests_.end(),
                           [&](const Request& r) { return r.id == id_; });
    it->waiter = handle;
}

DisplayTurns::Turn DisplayTurns::Awaiter::await_resume() {
    DisplayTurns* owner = std::exchange(owner_, nullptr);
    return Turn(owner, std::exchange(id_, 0));
}

std::uint64_t DisplayTurns::enqueue(std::optional<DisplayID> display) {
    Request request{nextId_++, display, true, {}};
    for (const Request& earlier : requests_) {
        if (conflicts(earlier, request)) {
            request.granted = false;
            break;
        }
    }
    requests_.push_back(request);
    return request.id;
}

bool DisplayTurns::isGranted(std::uint64_t id) const {
    auto it = std::find_if(requests_.begin(), requests_.end(), [&](const Request& r) { return r.id == id; });
    return it != requests_.end() && it->granted;
}

void DisplayTurns::release(std::uint64_t id) {
    std::erase_if(requests_, [&](const Request& r) { return r.id == id; });
    grantWaiting();
}

void DisplayTurns::grantWaiting() {
    for (auto it = requests_.begin(); it != requests_.end(); ++it) {
        if (it->granted) continue;
        const bool blocked =
            std::any_of(requests_.begin(), it, [&](const Request& earlier) { return conflicts(earlier, *it); });
        if (blocked) continue;
        it->granted = true;
        // Resumed by a job of its own: the releasing operation is still on the stack.
        if (auto waiter = std::exchange(it->waiter, {})) strand_.post([waiter] { waiter.resume(); });
    }
}

}  // namespace halvane::display
