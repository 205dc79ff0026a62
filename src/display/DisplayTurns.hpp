#pragma once
// DisplayTurns: the order in which the brightness controller's operations touch each display.
//
// The controller keeps its state on one strand but no longer blocks it for DDC/CI transfers: a transfer
// runs on the display's bus worker while the strand goes on with other displays. An operation therefore
// suspends in the middle, and two operations on one display must still not interleave. Each operation
// takes the display's turn first and holds it until it ends:
//   - take(display): one display's turn. Turns of different displays are held at once.
//   - takeAll(): every display's turn (operations that walk all displays: pruning, clearing the fallback
//     paths, writing gamma originals back).
// Turns are granted in the order they were asked for: a request waits while an earlier one (granted or
// waiting) conflicts with it, so one display's operations run strictly in arrival order, and an operation
// on all displays waits for those asked before it and holds back those asked after it.
//
// Every call is made on the owner's strand; a waiting request resumes there. Destroying the object while
// requests wait is not allowed (the owner's operations keep their owner alive).

#include <coroutine>
#include <cstdint>
#include <list>
#include <optional>
#include <utility>

#include "platform/DisplayServer.hpp"
#include "runtime/Runtime.hpp"

namespace halvane::display {

class DisplayTurns {
public:
    using DisplayID = platform::DisplayID;

    explicit DisplayTurns(rt::Strand& strand) : strand_(strand) {}
    DisplayTurns(const DisplayTurns&) = delete;
    DisplayTurns& operator=(const DisplayTurns&) = delete;

    // A granted turn; released when destroyed.
    class Turn {
    public:
        Turn() = default;
        Turn(Turn&& other) noexcept : owner_(other.owner_), id_(other.id_) { other.owner_ = nullptr; }
        Turn& operator=(Turn&& other) noexcept;
        ~Turn() { release(); }
        void release();

    private:
        friend class DisplayTurns;
        Turn(DisplayTurns* owner, std::uint64_t id) : owner_(owner), id_(id) {}
        DisplayTurns* owner_ = nullptr;
        std::uint64_t id_ = 0;
    };

    class Awaiter {
    public:
        Awaiter(DisplayTurns& owner, std::optional<DisplayID> display) : owner_(&owner), display_(display) {}
        Awaiter(Awaiter&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), display_(other.display_), id_(other.id_) {}
        Awaiter(const Awaiter&) = delete;
        Awaiter& operator=(const Awaiter&) = delete;
        ~Awaiter();

        bool await_ready();
        void await_suspend(std::coroutine_handle<> handle);
        Turn await_resume();

    private:
        DisplayTurns* owner_;
        std::optional<DisplayID> display_;
        std::uint64_t id_ = 0;
    };

    Awaiter take(DisplayID display) { return Awaiter(*this, display); }
    Awaiter takeAll() { return Awaiter(*this, std::nullopt); }

    // Requests granted or waiting (for tests).
    std::size_t pending() const { return requests_.size(); }

private:
    struct Request {
        std::uint64_t id = 0;
        std::optional<DisplayID> display;  // none: every display
        bool granted = false;
        std::coroutine_handle<> waiter;    // set while it waits
    };

    static bool conflicts(const Request& a, const Request& b) {
        return !a.display || !b.display || *a.display == *b.display;
    }
    std::uint64_t enqueue(std::optional<DisplayID> display);
    bool isGranted(std::uint64_t id) const;
    void release(std::uint64_t id);
    void grantWaiting();

    rt::Strand& strand_;
    std::list<Request> requests_;  // in arrival order
    std::uint64_t nextId_ = 1;
};

}  // namespace halvane::display
