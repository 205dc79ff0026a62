#pragma once
// X11Client: an X11Connection (which keeps X errors and a lost server from ending the process) plus what
// the window-server and input backends read through it: cached atoms and bounded property reads.
//
// One thread uses a client: the X11 backends open one for the queries they answer on the main strand and
// one for their event reader, so no connection is shared between threads. The one exception is the hot-key
// registrar, whose grabs and events must share a connection: it holds lock() around every use.
//
// Property reads are bounded: the caller says how many items or bytes it accepts, and only that much is
// fetched from the server (window properties are set by other clients: untrusted input). Every read
// answers nullopt once the connection is lost.

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/linux/X11Connection.hpp"

namespace halvane::platform {

class X11Client {
  public:
    // Connects to `displayName` (":1"); nullptr, with the reason logged, when the name is empty or the
    // server cannot be reached.
    static std::unique_ptr<X11Client> open(const std::string& displayName);

    Display* display() const { return connection_->display(); }
    ::Window root() const { return connection_->rootWindow(); }
    // The connection's socket, for poll().
    int fd() const { return connection_->fd(); }
    // False once the connection broke.
    bool alive() const { return !connection_->isLost(); }
    // For a client that two threads take turns on (an event reader and the main strand): held around
    // every use of the connection.
    std::unique_lock<std::mutex> lock() const { return connection_->lock(); }

    // The connection's XCB side, for batches of pipelined requests (used by the same thread as the rest).
    // Requests made there report their errors with their replies, never to the Xlib error handlers.
    xcb_connection_t* xcb() const;
    // After work on the XCB side: marks the connection lost when XCB found it broken. Returns alive().
    bool checkXcb();

    // The atom of a name, interned once and cached (None when the connection is lost).
    Atom atom(std::string_view name);
    // The name of an atom, cached; empty when the server does not know it.
    const std::string& atomName(Atom atom);

    // A format-32 property of one of the given types (XA_CARDINAL, XA_WINDOW, ...), at most maxItems
    // values. nullopt when absent, of another type or format, or unreadable.
    std::optional<std::vector<std::uint32_t>> numbers(::Window window, Atom property,
                                                      std::initializer_list<Atom> types,
                                                      std::size_t maxItems);
    // A format-32 ATOM list property, at most maxItems atoms.
    std::optional<std::vector<Atom>> atoms(::Window window, Atom property, std::size_t maxItems);

    struct Text {
        std::string bytes;
        Atom type = None;
    };
    // A format-8 property of any type, at most maxBytes bytes (a longer value is cut there).
    std::optional<Text> text(::Window window, Atom property, std::size_t maxBytes);

    // Waits until the server has handled every request sent so far. False when any request whose error
    // had not arrived yet failed, or the connection is lost.
    bool sync();

  private:
    explicit X11Client(std::unique_ptr<X11Connection> connection) : connection_(std::move(connection)) {}

    std::unique_ptr<X11Connection> connection_;
    std::unordered_map<std::string, Atom> atomsByName_;
    std::unordered_map<Atom, std::string> namesByAtom_;
};

}  // namespace halvane::platform
