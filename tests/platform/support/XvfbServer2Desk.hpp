#pragma once
// XvfbServer2Desk: what a test of the X11 window-server and input backends plays on its private Xvfb.
// No window manager runs there, so the test is the window manager: it creates client windows, sets
// their EWMH properties and those of the root window itself, and can take the window manager's
// redirection of the root window to see the requests a backend sends (client messages, raises).
//
// The connection is an X11Connection, so a test whose server goes away does not end the process. Waits
// are bounded and block on the connection's socket only; nothing sleeps.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.hpp"
#include "platform/linux/X11Connection.hpp"

namespace halvane::fakes {

class XvfbServer2Desk {
  public:
    static std::unique_ptr<XvfbServer2Desk> open(const std::string& displayName) {
        auto connection = platform::X11Connection::open(displayName);
        if (!connection) return nullptr;
        return std::unique_ptr<XvfbServer2Desk>(new XvfbServer2Desk(std::move(connection)));
    }

    Display* display() const { return connection_->display(); }
    ::Window root() const { return connection_->rootWindow(); }
    bool isLost() const { return connection_->isLost(); }
    // Protocol errors this connection received so far (they never end the test).
    std::uint64_t errorCount() const { return connection_->errorCount(); }

    Atom atom(const char* name) { return XInternAtom(display(), name, False); }

    // A top-level window at (x, y) in root coordinates, mapped unless told otherwise.
    ::Window createWindow(platform::Rect frame, bool map = true, bool overrideRedirect = false) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = overrideRedirect ? True : False;
        const ::Window window =
            XCreateWindow(display(), root(), static_cast<int>(frame.x), static_cast<int>(frame.y),
                          static_cast<unsigned>(frame.width), static_cast<unsigned>(frame.height), 0,
                          CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        if (map) XMapWindow(display(), window);
        return window;
    }

    void setNumbers(::Window window, const char* property, Atom type,
                    const std::vector<unsigned long>& values) {
        XChangeProperty(display(), window, atom(property), type, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values.data()),
                        static_cast<int>(values.size()));
    }
    void setWindows(::Window window, const char* property, const std::vector<unsigned long>& values) {
        setNumbers(window, property, XA_WINDOW, values);
    }
    void setCardinals(::Window window, const char* property, const std::vector<unsigned long>& values) {
        setNumbers(window, property, XA_CARDINAL, values);
    }
    void setAtoms(::Window window, const char* property, const std::vector<std::string>& names) {
        std::vector<unsigned long> atoms;
        for (const auto& name : names) atoms.push_back(atom(name.c_str()));
        setNumbers(window, property, XA_ATOM, atoms);
    }
    void setText(::Window window, const char* property, const char* type, const std::string& bytes) {
        XChangeProperty(display(), window, atom(property), atom(type), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    }
    void setWmClass(::Window window, const std::string& instance, const std::string& className) {
        setText(window, "WM_CLASS", "STRING", instance + '\0' + className + '\0');
    }

    // Plays a running window manager: its own unmapped window, named on the root window and by itself in
    // _NET_SUPPORTING_WM_CHECK. Destroying the returned window is the window manager dying.
    ::Window announceWindowManager() {
        const ::Window check = createWindow({-10, -10, 1, 1}, /*map=*/false, /*overrideRedirect=*/true);
        setWindows(check, "_NET_SUPPORTING_WM_CHECK", {check});
        setWindows(root(), "_NET_SUPPORTING_WM_CHECK", {check});
        return check;
    }

    // Waits until the server has handled everything sent so far.
    void sync() { XSync(display(), False); }

    // Acts as the window manager: receives the requests other clients make of top-level windows.
    void redirectRoot() {
        XSelectInput(display(), root(), SubstructureRedirectMask | SubstructureNotifyMask);
        sync();
    }

    // The first event for which `matches` holds, waiting at most `timeout` on the socket; events before
    // it are dropped.
    std::optional<XEvent> waitForEvent(const std::function<bool(const XEvent&)>& matches,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            while (!isLost() && XPending(display()) > 0) {
                XEvent event;
                XNextEvent(display(), &event);
                if (matches(event)) return event;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (isLost() || left.count() <= 0) return std::nullopt;
            pollfd fd{connection_->fd(), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left.count()));
        }
    }

  private:
    explicit XvfbServer2Desk(std::unique_ptr<platform::X11Connection> connection)
        : connection_(std::move(connection)) {}

    std::unique_ptr<platform::X11Connection> connection_;
};

}  // namespace halvane::fakes
