/*
 * Tracks per display when the user last interacted with it, when a window there last took focus,
 * and how many ordinary windows sit on it, and publishes these as a table together with which
 * display has focus and gaze. Cursor and focus streams, global input events and setGazedDisplay
 * stamp the times. A periodic poll recounts windows, and a periodic emit rebuilds the table from
 * the three maps. Callbacks hold the instance weakly, so they do nothing once it is gone.
 */
#include "attention/InteractionRecency.hpp"

#include <set>
#include <stdexcept>

#include "attention/MonitorLifetime.hpp"

namespace halvane::attention {

InteractionRecency::InteractionRecency(rt::Runtime& runtime, std::shared_ptr<CursorTracker> cursorTracker,
                                       std::shared_ptr<WindowFocusTracker> windowFocusTracker,
                                       const platform::WindowServer& windows,
                                       const platform::DisplayServer& displays, platform::InputMonitor& input,
                                       platform::ProcessID ownPID)
    : runtime_(runtime),
      windowServer_(windows),
      displays_(displays),
      input_(input),
      ownPID_(ownPID),
      cursorTracker_(std::move(cursorTracker)),
      windowFocusTracker_(std::move(windowFocusTracker)) {
    // Both trackers are required: a null one throws std::invalid_argument.
    if (!cursorTracker_ || !windowFocusTracker_) {
        throw std::invalid_argument("InteractionRecency needs a cursor tracker and a window focus tracker");
    }
}

InteractionRecency::~InteractionRecency() {
    // Cancels the subscriptions, the input monitor and both timers, so no callback outlives the
    // instance.
    stop();
}

void InteractionRecency::start() {
    std::weak_ptr<InteractionRecency> weak = weakOwner(*this, "InteractionRecency");
    // Stopping first lets start() be called again without doubling subscriptions, monitors or
    // timers.
    stop();

    // Because of removeDuplicates, only a move to another display stamps a time; repeated reports
    // of the same display do not refresh it.
    cancellables_.add(cursorTracker_->currentDisplayID().stream().removeDuplicates().sink(
        [weak](const std::optional<platform::DisplayID>& display) {
            auto self = weak.lock();
            if (!self) return;
            self->currentCursorDisplay_ = display;
            // A move to no display clears the current one but keeps the display's earlier stamp.
            if (display) self->lastInteractionAt_[*display] = self->runtime_.now();
        }));
    cancellables_.add(windowFocusTracker_->focusedWindowDisplayID().stream().removeDuplicates().sink(
        [weak](const std::optional<platform::DisplayID>& display) {
            auto self = weak.lock();
            if (!self) return;
            self->currentFocusedDisplay_ = display;
            if (display) {
                const rt::TimePoint now = self->runtime_.now();
                // A change of focused display stamps both the focus time and the interaction time
                // with one clock reading.
                self->lastFocusAt_[*display] = now;
                self->lastInteractionAt_[*display] = now;
            }
        }));
    startInputMonitors();
    startWindowPoll();
    startEmitTimer();
}

void InteractionRecency::stop() {
    cancellables_.cancelAll();
    stopInputMonitors();
    emitTimer_.cancel();
    windowPollTimer_.cancel();
}

void InteractionRecency::setGazedDisplay(std::optional<platform::DisplayID> displayID) {
    // Losing the gaze clears it without stamping anything.
    if (!displayID) {
        currentGazedDisplay_.reset();
        return;
    }
    // Reporting the same gazed display again does not restamp, so gaze earns credit only when it
    // arrives on a display.
    if (currentGazedDisplay_ == displayID) return;
    currentGazedDisplay_ = displayID;
    lastInteractionAt_[*displayID] = runtime_.now();
}

void InteractionRecency::startInputMonitors() {
    stopInputMonitors();
    std::weak_ptr<InteractionRecency> weak = weak_from_this();
    const auto token = input_.addGlobalMonitor(kInteractionMask, [weak](const platform::InputEvent&) {
        if (auto self = weak.lock()) self->creditInput();
    });
    // An invalid token is not kept, so with no monitor, input simply earns no credit.
    if (token != platform::InputMonitor::kInvalidMonitor) inputMonitors_.push_back(token);
}

void InteractionRecency::stopInputMonitors() {
    for (auto token : inputMonitors_) input_.removeMonitor(token);
    inputMonitors_.clear();
}

void InteractionRecency::creditInput() {
    // The focused window's display takes the credit even when the pointer rests on another display: the
    // keys typed go to the focused window.
    const std::optional<platform::DisplayID> display =
        currentFocusedDisplay_ ? currentFocusedDisplay_ : currentCursorDisplay_;
    if (display) lastInteractionAt_[*display] = runtime_.now();
}

void InteractionRecency::startWindowPoll() {
    // Counting at once means the first emit, which startEmitTimer runs right away, already has
    // counts.
    recountWindows();
    std::weak_ptr<InteractionRecency> weak = weak_from_this();
    windowPollTimer_ = rt::Scheduler::aligned(
        runtime_.mainStrand(), kWindowPollInterval,
        [weak] {
            if (auto self = weak.lock()) self->recountWindows();
        },
        kWindowPollTolerance);
}

void InteractionRecency::startEmitTimer() {
    std::weak_ptr<InteractionRecency> weak = weak_from_this();
    emitTimer_ = rt::Scheduler::aligned(
        runtime_.mainStrand(), kEmitInterval,
        [weak] {
            if (auto self = weak.lock()) self->emit();
        },
        kEmitTolerance);
    emit();
}

void InteractionRecency::recountWindows() {
    const auto list = windowServer_.onScreenWindows(platform::WindowListDetail::layout);
    // When the window list cannot be read, the counts are emptied, and the next table carries no
    // counts.
    if (!list) {
        windowCounts_.clear();
        return;
    }
    const auto known = activeDisplayBounds(displays_, kMaxPolledDisplays);
    std::map<platform::DisplayID, int> counts;
    // Each known display starts at zero, so a display with no windows still appears with a count
    // of 0.
    for (const auto& [id, bounds] : known) counts[id] = 0;
    for (const platform::WindowListEntry& entry : *list) {
        // Only normal-layer windows with finite bounds, owned by another process and at least the
        // minimum size are counted.
        if (entry.layer != platform::kNormalWindowLayer) continue;
        if (!isFinite(entry.bounds)) continue;
        if (entry.ownerPID && *entry.ownerPID == ownPID_) continue;
        if (entry.bounds.width < kMinimumCountedWidth || entry.bounds.height < kMinimumCountedHeight)
            continue;
        // A window is counted on the display holding its centre. For example, a window at x 1800
        // and 400 wide has its centre at 2000, on the display starting at 1920. break counts it
        // only once.
        const platform::Point centre{entry.bounds.midX(), entry.bounds.midY()};
        for (const auto& [id, bounds] : known) {
            if (bounds.contains(centre)) {
                ++counts[id];
                break;
            }
        }
    }
    windowCounts_ = std::move(counts);
}

void InteractionRecency::emit() {
    std::set<platform::DisplayID> ids;
    // The table covers every display found in any of the three maps. This class never erases the
    // two time maps, so a display once stamped keeps appearing.
    for (const auto& [id, at] : lastInteractionAt_) ids.insert(id);
    for (const auto& [id, at] : lastFocusAt_) ids.insert(id);
    for (const auto& [id, count] : windowCounts_) ids.insert(id);

    DisplayRecencyTable table;
    for (platform::DisplayID id : ids) {
        DisplayRecency record;
        record.displayID = id;
        if (auto it = lastInteractionAt_.find(id); it != lastInteractionAt_.end())
            record.lastInteractionAt = it->second;
        if (auto it = lastFocusAt_.find(id); it != lastFocusAt_.end()) record.lastFocusAt = it->second;
        if (auto it = windowCounts_.find(id); it != windowCounts_.end()) record.windowCount = it->second;
        // Focus and gaze are read live at emit time, not stamped.
        record.hasFocusedWindow = currentFocusedDisplay_ == id;
        record.isGazedAt = currentGazedDisplay_ == id;
        table.emplace(id, record);
    }
    recencySubject_.set(std::move(table));  // publishes only when the table differs
}

}  // namespace halvane::attention
