#include "platform/linux/X11Connection.hpp"

#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
// Xlibint.h declares the per-connection error hook (XESetError) and defines min/max macros, which would
// break the standard library: it comes last and the macros go.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace halvane::platform {

// The connections the hooks answer for, and the process-wide I/O error handler. The registry's mutex is
// recursive because Xlib calls the handlers on the thread that made the failing request, which may be the
// one closing a connection under that mutex.
struct X11ErrorHandlers {
    static std::recursive_mutex& mutex() {
        static std::recursive_mutex m;
        return m;
    }
    static std::map<Display*, X11Connection*>& connections() {
        static std::map<Display*, X11Connection*> c;
        return c;
    }
    // Connections of others (the toolkit's), with their display names and whether their loss was told.
    struct Adopted {
        std::string name;
        bool told = false;
    };
    static std::map<Display*, Adopted>& adopted() {
        static std::map<Display*, Adopted> a;
        return a;
    }
    // The lost handler; its mutex is held while it runs, so that replacing it waits for a running call.
    static std::mutex& lostMutex() {
        static std::mutex m;
        return m;
    }
    static std::function<void(const std::string&)>& lostHandler() {
        static std::function<void(const std::string&)> h;
        return h;
    }
    static inline XIOErrorHandler previousIOError = nullptr;
    static inline XErrorHandler previousError = nullptr;

    static void installProcessHandlers() {
        static std::once_flag once;
        std::call_once(once, [] { takeOver(); });
    }

    // Ours in force; what they replace (unless it is ours) serves the connections that are not ours.
    static void takeOver() {
        std::lock_guard lock(mutex());
        const XIOErrorHandler io = XSetIOErrorHandler(&onIOError);
        if (io != &onIOError) previousIOError = io;
        const XErrorHandler error = XSetErrorHandler(&onErrorWithEvents);
        if (error != &onErrorWithEvents) previousError = error;
    }

    static void tellLost(const std::string& name) {
        std::lock_guard lock(lostMutex());
        if (lostHandler()) lostHandler()(name);
    }

    static X11Connection* find(Display* display) {
        std::lock_guard lock(mutex());
        auto it = connections().find(display);
        return it == connections().end() ? nullptr : it->second;
    }

    static void count(X11Connection& connection, int errorCode) {
        connection.lastErrorCode_.store(errorCode, std::memory_order_release);
        connection.errorCount_.fetch_add(1, std::memory_order_acq_rel);
    }

    // The connection's own error hook, for errors seen while waiting for a reply: a non-zero return tells
    // Xlib the error is handled.
    static int onError(Display* display, xError* error, XExtCodes*, int* returnCode) {
        *returnCode = 0;
        X11Connection* connection = find(display);
        if (!connection) return 0;
        count(*connection, error->errorCode);
        return 1;
    }

    // Errors read together with events (XPending, XNextEvent) never reach the hook: Xlib hands them to the
    // process-wide handler, whose default ends the process. Ours are counted; every other connection's go
    // to the handler installed before.
    static int onErrorWithEvents(Display* display, XErrorEvent* error) {
        if (X11Connection* connection = find(display)) {
            count(*connection, error->error_code);
            return 0;
        }
        if (isAdopted(display)) return 0;
        return previousError ? previousError(display, error) : 0;
    }

    static bool isAdopted(Display* display) {
        std::lock_guard lock(mutex());
        return adopted().contains(display);
    }

    // Returning from here makes Xlib call the connection's exit handler (onLost, onAdoptedLost) instead
    // of exit().
    static int onIOError(Display* display) {
        if (find(display)) return 0;
        std::string name;
        {
            std::lock_guard lock(mutex());
            auto it = adopted().find(display);
            if (it == adopted().end()) return previousIOError ? previousIOError(display) : 0;
            if (it->second.told) return 0;
            it->second.told = true;
            name = it->second.name;
        }
        tellLost(name);
        return 0;
    }

    static void onLost(Display*, void* connection) {
        static_cast<X11Connection*>(connection)->markLost();
    }
    static void onAdoptedLost(Display*, void*) {}
};

void X11Connection::setLostHandler(std::function<void(const std::string& displayName)> handler) {
    std::function<void(const std::string&)> old;  // released outside the lock
    std::lock_guard lock(X11ErrorHandlers::lostMutex());
    old = std::exchange(X11ErrorHandlers::lostHandler(), std::move(handler));
}

void X11Connection::takeOverProcessHandlers() {
    X11ErrorHandlers::takeOver();
}

void X11Connection::adoptDisplay(_XDisplay* display, const std::string& name) {
    if (!display) return;
    {
        std::lock_guard lock(X11ErrorHandlers::mutex());
        X11ErrorHandlers::adopted()[display] = X11ErrorHandlers::Adopted{name, false};
    }
    XSetIOErrorExitHandler(display, &X11ErrorHandlers::onAdoptedLost, nullptr);
}

void X11Connection::forgetDisplay(_XDisplay* display) {
    std::lock_guard lock(X11ErrorHandlers::mutex());
    X11ErrorHandlers::adopted().erase(display);
}

void X11Connection::markLost() {
    if (lost_.exchange(true, std::memory_order_acq_rel)) return;
    X11ErrorHandlers::tellLost(name_);
}

std::string X11Connection::displayNameFromEnvironment() {
    const char* name = std::getenv("DISPLAY");
    return name ? std::string(name) : std::string();
}

std::unique_ptr<X11Connection> X11Connection::open(const std::string& name, std::string* error) {
    auto fail = [&](std::string reason) -> std::unique_ptr<X11Connection> {
        if (error) *error = std::move(reason);
        return nullptr;
    };
    if (name.empty()) return fail("no X display: $DISPLAY is not set");
    X11ErrorHandlers::installProcessHandlers();
    Display* display = XOpenDisplay(name.c_str());
    if (!display) return fail("cannot open X display \"" + name + "\"");
    std::unique_ptr<X11Connection> connection(new X11Connection(display, name));
    {
        std::lock_guard lock(X11ErrorHandlers::mutex());
        X11ErrorHandlers::connections()[display] = connection.get();
    }
    XSetIOErrorExitHandler(display, &X11ErrorHandlers::onLost, connection.get());
    if (XExtCodes* codes = XAddExtension(display)) {
        XESetError(display, codes->extension, &X11ErrorHandlers::onError);
    }

    int eventBase = 0;
    int errorBase = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase) &&
        XRRQueryVersion(display, &connection->randrMajor_, &connection->randrMinor_)) {
        connection->randrEventBase_ = eventBase;
    }
    return connection;
}

X11Connection::X11Connection(_XDisplay* display, std::string name)
    : display_(display), name_(std::move(name)), root_(DefaultRootWindow(display)) {}

X11Connection::~X11Connection() {
    // Same order as a failing request that reaches a handler: the connection, then the registry.
    std::lock_guard lock(mutex_);
    std::lock_guard registry(X11ErrorHandlers::mutex());
    if (isLost()) {
        // Xlib may still count a reader inside the broken connection, and XCloseDisplay then waits for it
        // forever. The connection is left as it is: a lost server costs one small allocation, kept
        // reachable here.
        static std::vector<Display*> abandoned;
        abandoned.push_back(display_);
    } else {
        XCloseDisplay(display_);
    }
    X11ErrorHandlers::connections().erase(display_);
}

int X11Connection::fd() const {
    return ConnectionNumber(display_);
}

bool X11Connection::ErrorTrap::check() {
    if (!connection_.isLost()) XSync(connection_.display(), False);
    return clean();
}

bool X11Connection::hasRandr(int major, int minor) const {
    if (randrEventBase_ < 0) return false;
    return randrMajor_ > major || (randrMajor_ == major && randrMinor_ >= minor);
}

}  // namespace halvane::platform
