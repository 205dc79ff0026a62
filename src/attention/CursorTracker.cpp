#include "attention/CursorTracker.hpp"

#include <utility>

#include "attention/MonitorLifetime.hpp"

namespace halvane::attention {

using platform::InputMonitor;

CursorTracker::CursorTracker(rt::Runtime& runtime, platform::DisplayServer& displays,
                             platform::InputMonitor& input)
    : runtime_(runtime), displays_(displays), input_(input) {}

CursorTracker::~CursorTracker() {
    stopTracking();
}

void CursorTracker::startTracking() {
    std::weak_ptr<CursorTracker> weak = weakOwner(*this, "CursorTracker");
    stopTracking();

    globalMonitor_ = input_.addGlobalMonitor(kPointerMask, [weak](const platform::InputEvent&) {
        if (auto self = weak.lock()) self->queueEvaluation();
    });
    localMonitor_ = input_.addLocalMonitor(kPointerMask, [weak](const platform::InputEvent&) {
        if (auto self = weak.lock()) self->queueEvaluation();
    });
    keyMonitor_ = input_.addGlobalMonitor(kKeyMask, [weak](const platform::InputEvent&) {
        if (auto self = weak.lock()) self->keyActivitySubject_.send(std::monostate{});
    });
    queueEvaluation();
}

void CursorTracker::stopTracking() {
    for (InputMonitor::MonitorToken* token : {&globalMonitor_, &localMonitor_, &keyMonitor_}) {
        if (*token != InputMonitor::kInvalidMonitor) input_.removeMonitor(*token);
        *token = InputMonitor::kInvalidMonitor;
    }
}

void CursorTracker::queueEvaluation() {
    // Moves that arrive before the queued evaluation runs join it.
    if (pendingMoves_++ > 0) return;
    runtime_.mainStrand().post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->evaluateCursorPosition();
    });
}

void CursorTracker::evaluateCursorPosition() {
    const int moves = std::exchange(pendingMoves_, 0);
    // Pointer and display bounds share the global top-left space of the display server, so no flip is
    // needed. Without a main display there is no arrangement to place the pointer in.
    if (!displays_.mainDisplay()) {
        currentDisplayID_.set(std::nullopt);
        return;
    }
    const platform::Point point = displays_.pointerLocation();
    const std::optional<platform::DisplayID> display = displays_.displayAt(point);
    if (display) {
        for (int i = 0; i < moves; ++i) {
            activitySubject_.send(*display);
            positionSubject_.send(point);
        }
    }
    currentDisplayID_.set(display);  // publishes only on change
}

}  // namespace halvane::attention
