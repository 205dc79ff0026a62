#include "platform/linux/X11EventReader.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace halvane::platform {

X11EventReader::X11EventReader(int fd, Drain drain, Mode mode)
    : fd_(fd), drain_(std::move(drain)), mode_(mode) {
    if (mode_ != Mode::ownThread) return;
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) return;  // no thread: the events are not read, the queries still work
    thread_ = std::thread([this] { run(); });
}

X11EventReader::~X11EventReader() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        // The counter cannot overflow with one write; a failed write would leave the thread waiting, so
        // retry on EINTR.
        while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void X11EventReader::run() {
    // Events may already sit in Xlib's queue (read while the connection was set up).
    if (drain_() == Drained::connectionLost) return;
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if (fds[0].revents & POLLNVAL) return;
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && drain_() == Drained::connectionLost) return;
    }
}

bool X11EventReader::readFor(std::chrono::milliseconds timeout) {
    if (mode_ != Mode::manual) return false;
    const Drained queued = drain_();
    if (queued != Drained::nothing) return queued == Drained::events;
    pollfd fds[1] = {{fd_, POLLIN, 0}};
    int ready;
    do {
        ready = ::poll(fds, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    return drain_() == Drained::events;
}

}  // namespace halvane::platform
