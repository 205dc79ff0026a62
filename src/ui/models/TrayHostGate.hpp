#pragma once
// When the tray icon may be made, without a toolkit.
//
// Qt decides once per process, when the first tray icon is made, whether it is a StatusNotifierItem: only
// when a StatusNotifierWatcher is on the session bus and says a host is registered; the answer is kept for
// the life of the process. A panel that registers its host a moment after the program started would never
// get the icon. So the icon waits for a host, at most kLongestWait, but only while one may still come:
//
//   session bus   watcher              XEmbed tray   the icon
//   none          -                    any           at once
//   there         with a host          any           at once
//   there         without a host       any           waits (the panel is starting and will register)
//   there         none                 there         at once, in the XEmbed tray (no panel of that kind)
//   there         none                 none          waits (at login the panel may still be starting)
//
// A wait ends when a host registers, when an XEmbed tray appears while no watcher is there, or after
// kLongestWait with whatever the toolkit finds then.
//
// The owner feeds what it sees of the bus and of the X tray selection and the end of the wait; the first
// event that allows the icon returns true, once.

#include <chrono>
#include <optional>

namespace halvane::ui {

enum class TrayHostEvent {
    noSessionBus,     // the session bus cannot be reached
    watcherMissing,   // nobody owns the watcher's name
    noHost,           // a watcher without a registered host
    hostRegistered,   // a watcher says a host is registered (its property, or its signal)
    xembedTray,       // an XEmbed tray owns the system tray selection
    noXEmbedTray,     // nobody owns it (or the desktop is not X11)
    waitOver,         // kLongestWait has passed since the wait began
};

class TrayHostGate {
public:
    static constexpr std::chrono::seconds kLongestWait{30};

    // True exactly when this event makes the icon now (at most once in the gate's life).
    bool observe(TrayHostEvent event);

    bool isOpen() const { return openedBy_.has_value(); }
    // What made the icon: a host, an XEmbed tray without a watcher, the end of the wait, or no bus at all.
    std::optional<TrayHostEvent> openedBy() const { return openedBy_; }
    // True while the gate waits for a host (the owner keeps the wait's timer then).
    bool isWaiting() const { return waiting_; }
    // True while the bus has no watcher (the owner looks for an XEmbed tray then).
    bool watcherMissing() const { return watcherMissing_; }

private:
    bool open(TrayHostEvent by);

    std::optional<TrayHostEvent> openedBy_;
    bool waiting_ = false;
    bool watcherMissing_ = false;
    bool xembedTray_ = false;
};

}  // namespace halvane::ui
