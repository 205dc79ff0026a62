#pragma once
// When the tray icon may be made, without a toolkit.
//
// Qt decides once per process, when the first tray icon is made, whether it is a StatusNotifierItem: only
// when a StatusNotifierWatcher is on the session bus and says a host is registered; the answer is kept for
// the life of the process. A panel that registers its host a moment after the program started would never
// get the icon. So the icon is made only once a host is there, or, when none comes within kLongestWait,
// with whatever the toolkit finds then (the XEmbed tray). Without a session bus there is nothing to wait
// for: the icon is made at once.
//
// The owner feeds what it sees of the bus and the end of the wait; the first event that allows the icon
// returns true, once.

#include <chrono>
#include <optional>

namespace halvane::ui {

enum class TrayHostEvent {
    noSessionBus,     // the session bus cannot be reached
    watcherMissing,   // nobody owns the watcher's name
    noHost,           // a watcher without a registered host
    hostRegistered,   // a watcher says a host is registered (its property, or its signal)
    waitOver,         // kLongestWait has passed since the wait began
};

class TrayHostGate {
public:
    static constexpr std::chrono::seconds kLongestWait{30};

    // True exactly when this event makes the icon now (at most once in the gate's life).
    bool observe(TrayHostEvent event);

    bool isOpen() const { return openedBy_.has_value(); }
    // What made the icon: a host, the end of the wait, or no bus at all.
    std::optional<TrayHostEvent> openedBy() const { return openedBy_; }
    // True while the gate waits for a host (the owner keeps the wait's timer then).
    bool isWaiting() const { return waiting_; }

private:
    std::optional<TrayHostEvent> openedBy_;
    bool waiting_ = false;
};

}  // namespace halvane::ui
