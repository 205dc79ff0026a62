#pragma once
// CursorTracker: which display holds the pointer, and the pointer and keyboard activity of the user.
//
// Published and sent, all on the main strand:
// - currentDisplayID: the display under the pointer; none before the first evaluation and whenever the
//   pointer lies on no display. Published only when it changes.
// - activitySubject: the pointer's display, once per evaluated pointer move that lands on a display,
//   whether or not the display changed.
// - positionSubject: the pointer position of that same move, in global display coordinates (top-left
//   origin, y downwards), sent right after the activity value.
// - keyActivitySubject: one empty value per key press or modifier change delivered to another
//   application (never which key).
//
// How: startTracking() installs a global and a local monitor for plain pointer moves (moves with a button
// held, clicks and scrolling are not watched) and a global monitor for key-down and modifier changes.
// A pointer move queues an evaluation on the main strand unless one is queued already, so the pointer is
// read and placed on a display at most once per main-loop turn however fast the device reports (a gaming
// mouse sends up to 1,000 moves a second). The evaluation reads the pointer position current when it
// runs and then sends, for each move it stands for, that display on activitySubject and that position on
// positionSubject: the streams keep one value per move. Start queues one evaluation too, so that the
// display is known before the pointer moves. Key presses in this program's own windows are not counted:
// only the global key monitor exists.
//
// Lifetime: owned by a std::shared_ptr (the monitor handlers and queued evaluations hold it weakly and do
// nothing once it is gone); used and destroyed on the main strand; the ports must outlive it.

#include <memory>
#include <optional>
#include <variant>

#include "platform/DisplayServer.hpp"
#include "platform/InputMonitor.hpp"
#include "runtime/Published.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Subject.hpp"

namespace halvane::attention {

class CursorTracker : public std::enable_shared_from_this<CursorTracker> {
public:
    // Plain pointer moves only.
    static constexpr platform::InputEventMask kPointerMask =
        platform::maskOf(platform::InputEventKind::pointerMoved);
    // Key presses and modifier changes.
    static constexpr platform::InputEventMask kKeyMask =
        platform::maskOf({platform::InputEventKind::keyDown, platform::InputEventKind::modifiersChanged});

    CursorTracker(rt::Runtime& runtime, platform::DisplayServer& displays, platform::InputMonitor& input);
    ~CursorTracker();
    CursorTracker(const CursorTracker&) = delete;
    CursorTracker& operator=(const CursorTracker&) = delete;

    // Stops first (a second start replaces the monitors), then installs the three monitors and queues one
    // evaluation. Throws std::logic_error when the tracker is not owned by a std::shared_ptr.
    void startTracking();
    // Removes the installed monitors. Evaluations already queued still run.
    void stopTracking();

    const rt::Published<std::optional<platform::DisplayID>>& currentDisplayID() const {
        return currentDisplayID_;
    }
    const rt::Subject<platform::DisplayID>& activitySubject() const { return activitySubject_; }
    const rt::Subject<platform::Point>& positionSubject() const { return positionSubject_; }
    const rt::Subject<std::monostate>& keyActivitySubject() const { return keyActivitySubject_; }

private:
    void queueEvaluation();
    void evaluateCursorPosition();

    rt::Runtime& runtime_;
    platform::DisplayServer& displays_;
    platform::InputMonitor& input_;

    // Moves (and starts) since the last evaluation; an evaluation is queued while this is above zero.
    int pendingMoves_ = 0;
    rt::Published<std::optional<platform::DisplayID>> currentDisplayID_{std::nullopt};
    platform::InputMonitor::MonitorToken globalMonitor_ = platform::InputMonitor::kInvalidMonitor;
    platform::InputMonitor::MonitorToken localMonitor_ = platform::InputMonitor::kInvalidMonitor;
    rt::Subject<platform::DisplayID> activitySubject_;
    rt::Subject<platform::Point> positionSubject_;
    rt::Subject<std::monostate> keyActivitySubject_;
    platform::InputMonitor::MonitorToken keyMonitor_ = platform::InputMonitor::kInvalidMonitor;
};

}  // namespace halvane::attention
