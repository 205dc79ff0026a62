#pragma once
// X11EventReader: reads the events of one X connection without blocking the main loop.
//
// The connection's owner gives a drain function that reads every event already queued or readable on
// its connection without blocking (XPending / XNextEvent), turns them into plain values and posts those
// to its strand. The reader calls it whenever the connection's socket has data:
// - Mode::ownThread (production): a small thread waits in poll() on the socket and a wake-up descriptor
//   and calls the drain on that thread. The connection must be used by that thread alone from then on
//   (each X11 backend keeps a second connection for the queries it answers on the main strand), so no
//   Xlib state is shared between threads. The thread ends when the drain reports the connection dead or
//   when the reader is destroyed.
// - Mode::manual (tests): no thread; readFor() waits on the socket for a bounded time and drains on the
//   calling thread, so tests on virtual time stay deterministic.

#include <chrono>
#include <functional>
#include <thread>

namespace halvane::platform {

class X11EventReader {
  public:
    // What a drain found.
    enum class Drained { nothing, events, connectionLost };
    // Reads what is there without blocking.
    using Drain = std::function<Drained()>;
    enum class Mode { ownThread, manual };

    X11EventReader(int fd, Drain drain, Mode mode);
    // Stops and joins the thread; the drain is not called after this returns.
    ~X11EventReader();
    X11EventReader(const X11EventReader&) = delete;
    X11EventReader& operator=(const X11EventReader&) = delete;

    // Manual mode only: drains what is queued; when that was nothing, waits at most `timeout` for the
    // socket to become readable and drains again. Returns whether any event was read. Always false in
    // thread mode.
    bool readFor(std::chrono::milliseconds timeout);

  private:
    void run();

    int fd_;
    Drain drain_;
    Mode mode_;
    int wakeFd_ = -1;
    std::thread thread_;
};

}  // namespace halvane::platform
