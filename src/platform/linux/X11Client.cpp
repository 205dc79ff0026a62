/*
 * Wraps an X11Connection with cached atom lookups and size-bounded window-property reads. atom()
 * and atomName() fill two maps that mirror each other, so each name or atom reaches the server at
 * most once. numbers() and text() each make one XGetWindowProperty request limited by the caller's
 * bound, then check type and format before copying. atoms() builds on numbers(). Every operation
 * checks alive(), both before and after talking to the server, and answers None, empty or nullopt
 * once the connection is lost.
 */
#include "platform/linux/X11Client.hpp"

#include <algorithm>

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>

#include "runtime/Log.hpp"

namespace halvane::platform {

namespace {

// Frees what XGetWindowProperty returned.
struct XFreeDeleter {
    void operator()(unsigned char* data) const {
        if (data) XFree(data);
    }
};

}  // namespace

// The log is a function-local static, made on first use.
std::unique_ptr<X11Client> X11Client::open(const std::string& displayName) {
    static const rt::Log log("x11");
    std::string error;
    auto connection = X11Connection::open(displayName, &error);
    if (!connection) {
        log.error("%{public}s", error.c_str());
        return nullptr;
    }
    return std::unique_ptr<X11Client>(new X11Client(std::move(connection)));
}

// XInternAtom is called with only_if_exists False, so it creates the atom when the name is new.
// The second alive() check catches a connection lost during that call, and nothing is cached then.
Atom X11Client::atom(std::string_view name) {
    std::string key(name);
    if (auto it = atomsByName_.find(key); it != atomsByName_.end()) return it->second;
    if (!alive()) return None;
    const Atom value = XInternAtom(display(), key.c_str(), False);
    if (value == None || !alive()) return None;
    atomsByName_.emplace(key, value);
    namesByAtom_.emplace(value, std::move(key));
    return value;
}

// Returns references into namesByAtom_, which this class only ever adds to, or into a static empty
// string. The references therefore stay valid for the client's lifetime.
const std::string& X11Client::atomName(Atom value) {
    static const std::string empty;
    if (value == None) return empty;
    if (auto it = namesByAtom_.find(value); it != namesByAtom_.end()) return it->second;
    if (!alive()) return empty;
    char* name = XGetAtomName(display(), value);
    if (!name) return empty;
    std::string text(name);
    XFree(name);
    atomsByName_.emplace(text, value);
    return namesByAtom_.emplace(value, std::move(text)).first->second;
}

std::optional<std::vector<std::uint32_t>> X11Client::numbers(::Window window, Atom property,
                                                             std::initializer_list<Atom> types,
                                                             std::size_t maxItems) {
    if (!alive() || window == None || property == None || maxItems == 0) return std::nullopt;
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* raw = nullptr;
    // The length argument counts 32-bit units, so asking for maxItems makes the server send at
    // most that many items.
    const int status =
        XGetWindowProperty(display(), window, property, 0, static_cast<long>(maxItems), False,
                           AnyPropertyType, &actualType, &actualFormat, &count, &remaining, &raw);
    // Taken over before any check, so the reply is freed on every return path.
    std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
    if (status != Success || !alive() || actualType == None || actualFormat != 32) return std::nullopt;
    if (std::find(types.begin(), types.end(), actualType) == types.end()) return std::nullopt;
    // Format-32 items arrive as longs, whatever the width of long.
    const auto* items = reinterpret_cast<const unsigned long*>(data.get());
    std::vector<std::uint32_t> out;
    out.reserve(std::min<unsigned long>(count, maxItems));
    for (unsigned long i = 0; i < count && i < maxItems; ++i)
        out.push_back(static_cast<std::uint32_t>(items[i]));
    return out;
}

std::optional<std::vector<Atom>> X11Client::atoms(::Window window, Atom property, std::size_t maxItems) {
    auto values = numbers(window, property, {XA_ATOM}, maxItems);
    if (!values) return std::nullopt;
    return std::vector<Atom>(values->begin(), values->end());
}

std::optional<X11Client::Text> X11Client::text(::Window window, Atom property, std::size_t maxBytes) {
    if (!alive() || window == None || property == None || maxBytes == 0) return std::nullopt;
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* raw = nullptr;
    // The request length counts 4-byte units, rounded up. For example, maxBytes 10 asks for 3
    // units, up to 12 bytes, and the copy below cuts the result to 10.
    const long longs = static_cast<long>((maxBytes + 3) / 4);
    const int status = XGetWindowProperty(display(), window, property, 0, longs, False, AnyPropertyType,
                                          &actualType, &actualFormat, &count, &remaining, &raw);
    std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
    if (status != Success || !alive() || actualType == None || actualFormat != 8) return std::nullopt;
    Text out;
    out.type = actualType;
    // An existing but empty property gives a Text with empty bytes and its type, not nullopt.
    if (data && count > 0) {
        out.bytes.assign(reinterpret_cast<const char*>(data.get()), std::min<std::size_t>(count, maxBytes));
    }
    return out;
}

xcb_connection_t* X11Client::xcb() const {
    return XGetXCBConnection(display());
}

// XCB errors do not reach the Xlib side, so a broken XCB connection is carried over to the
// X11Connection by hand here.
bool X11Client::checkXcb() {
    if (alive() && xcb_connection_has_error(xcb())) connection_->markLost();
    return alive();
}

// The result is whatever the trap's check reports for the requests made while it was in scope.
bool X11Client::sync() {
    X11Connection::ErrorTrap trap(*connection_);
    return trap.check();
}

}  // namespace halvane::platform
