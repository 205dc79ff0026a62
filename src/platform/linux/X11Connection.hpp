#pragma once
// X11Connection: one Xlib connection to a named X display, with what every X11 backend needs of
// it: X errors that never end the process.
//
// Opening
// -------
// open(name) connects to the display `name` (":0", ":1.0"). An empty name is refused with a clear error
// instead of being handed to Xlib, which would read $DISPLAY itself: only displayNameFromEnvironment()
// reads the environment, so a test that passes the name of its own Xvfb can never reach a real desktop.
//
// Threads
// -------
// Xlib does its own locking (libX11 1.8 initialises threads by default), but our backends do not rely on
// it: each connection is used by one thread at a time, through lock(). A backend that needs to block on
// its event stream (a reader thread) opens a connection of its own for that, so requests made from other
// threads never wait behind it.
//
// Errors
// ------
// Xlib's default handlers end the process on any protocol error (a CRTC or window that vanished between
// two requests) and on a lost connection.
// - Protocol errors of a connection are counted on it (errorCount(), ErrorTrap) and never end the
//   process. Those seen while waiting for a reply (every request with a reply, and XSync) are taken by a
//   hook of that connection alone (an Xlib extension error hook), so other code replacing the
//   process-wide handler changes nothing for them. Xlib offers that hook nothing for errors read together
//   with events (XPending, XNextEvent: the error of a request without a reply that was not synced); those
//   go to the process-wide error handler, which the first open() installs: it counts them for our
//   connections and hands every other one to the handler installed before it.
// - A lost connection (the server went away) goes through the process-wide I/O error handler first: the
//   first open() installs one that returns for our connections and hands every other one to the handler
//   installed before it. The connection is then marked lost, every later request on it fails at once,
//   and the process lives on.
// - A toolkit that connects after us (Qt's xcb platform) installs process-wide handlers of its own, whose
//   I/O error handler ends the process from whichever thread met the broken socket.
//   takeOverProcessHandlers() puts ours back in force; adoptDisplay() makes the toolkit's own Xlib
//   connection one whose loss is reported and never ends the process inside Xlib.
// - Whoever should hear that the server went away (the program, to end in order) sets a lost handler: it
//   is called once per connection, ours or adopted, on the thread that found it broken.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct _XDisplay;  // Xlib's Display

namespace halvane::platform {

class X11Connection {
public:
    // Opens a connection to the display `name`; nullptr (and a reason in *error) when the name is empty or
    // the server cannot be reached.
    static std::unique_ptr<X11Connection> open(const std::string& name, std::string* error = nullptr);
    // $DISPLAY, or empty when it is not set.
    static std::string displayNameFromEnvironment();

    // Process-wide. Called with the display's name each time a connection breaks (once per connection),
    // on the thread that found it, possibly inside Xlib with that connection's lock held: it must only
    // hand the news on. Empty: nobody is told. Returns once no call of the previous handler runs.
    static void setLostHandler(std::function<void(const std::string& displayName)> handler);
    // Puts this class's process-wide error and I/O error handlers (back) in force, keeping the ones they
    // replace for the connections that are not ours. Call it after a toolkit has made its connection.
    static void takeOverProcessHandlers();
    // An Xlib connection someone else made and keeps (the toolkit's): its loss goes to the lost handler,
    // and Xlib returns from the failing call instead of ending the process. Forget it with
    // forgetDisplay() before it is closed.
    static void adoptDisplay(_XDisplay* display, const std::string& name);
    static void forgetDisplay(_XDisplay* display);

    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    _XDisplay* display() const { return display_; }
    unsigned long rootWindow() const { return root_; }
    int fd() const;
    const std::string& name() const { return name_; }

    // Held while the connection is used; one thread at a time.
    std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }

    // True once the connection to the server broke; it never comes back.
    bool isLost() const { return lost_.load(std::memory_order_acquire); }
    // Marks the connection lost without touching it, when its server is known to be gone (its socket
    // reached its end): Xlib's own recovery from a broken connection leaves the connection in a state
    // where some later calls never return, so callers that can tell first keep Xlib out of it.
    void markLost();
    // Protocol errors received on this connection so far, and the code of the last one.
    std::uint64_t errorCount() const { return errorCount_.load(std::memory_order_acquire); }
    int lastErrorCode() const { return lastErrorCode_.load(std::memory_order_acquire); }

    // Notes the error count; check() waits for the server to handle everything sent so far (XSync) and
    // tells whether it all went through without an error and without losing the connection. Use it
    // with the connection locked.
    class ErrorTrap {
    public:
        explicit ErrorTrap(X11Connection& connection)
            : connection_(connection), start_(connection.errorCount()) {}
        bool check();
        // Like check() but without the round trip: only errors that already arrived count.
        bool clean() const { return !connection_.isLost() && connection_.errorCount() == start_; }

    private:
        X11Connection& connection_;
        std::uint64_t start_;
    };

    // RandR: whether the server has it at least at the given version, and its event base (valid when it
    // has it). Answered once at open.
    bool hasRandr(int major, int minor) const;
    int randrEventBase() const { return randrEventBase_; }

private:
    X11Connection(_XDisplay* display, std::string name);
    friend struct X11ErrorHandlers;

    _XDisplay* display_;
    std::string name_;
    unsigned long root_ = 0;
    mutable std::mutex mutex_;
    std::atomic<bool> lost_{false};
    std::atomic<std::uint64_t> errorCount_{0};
    std::atomic<int> lastErrorCode_{0};
    int randrMajor_ = 0;
    int randrMinor_ = 0;
    int randrEventBase_ = -1;
};

}  // namespace halvane::platform
