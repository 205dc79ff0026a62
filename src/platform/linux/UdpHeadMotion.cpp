/*
 * Receives head-tracker poses as UDP datagrams on a loopback port and hands them, rate-limited, to
 * a strand. The state shared by the reader and the strand sits in a reference-counted Shared
 * object. drain() reads the socket and passes each valid pose to accept(), which stores it as the
 * latest and posts at most one deliverLatest() job to the strand. deliverLatest() either calls the
 * sample handler or sets a timer for when kMinSampleInterval has passed. checkSilence() turns a
 * long enough gap into a disconnect. Either a reader thread (readerLoop) or the caller through
 * pump() drives drain() and checkSilence(). bind() must succeed before any of this runs.
 */
#include "platform/linux/UdpHeadMotion.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/linux/HeadTrackerDatagram.hpp"
#include "runtime/Log.hpp"
#include "runtime/Scheduler.hpp"

namespace halvane::platform {

namespace {

const rt::Log kLog("headMotion");

// One drain reads at most this many datagrams before the silence is checked again.
constexpr int kMaxDatagramsPerDrain = 256;
// Room for one byte more than a valid datagram; the kernel reports the true length anyway (MSG_TRUNC).
constexpr std::size_t kReceiveBufferSize = kHeadTrackerDatagramSize + 16;

bool isLoopback(const sockaddr_in& from, socklen_t length) {
    return length >= sizeof(sockaddr_in) && from.sin_family == AF_INET &&
           (ntohl(from.sin_addr.s_addr) >> 24) == 127;
}

}  // namespace

// Owned jointly by the object and the reader thread, so the thread may outlive nothing it uses.
// Jobs and timers hold only weak pointers to it.
struct UdpHeadMotion::Shared : std::enable_shared_from_this<UdpHeadMotion::Shared> {
    std::weak_ptr<rt::Strand> strand;
    const rt::Clock* clock = nullptr;
    int fd = -1;      // set on the delivery strand before the reader starts
    int wakeFd = -1;  // ends the reader
    // Atomic because drain() counts on the reader thread while rejectedCount() reads on another.
    std::atomic<std::uint64_t> rejected{0};

    std::mutex mutex;  // guards the members down to the next comment
    std::optional<HeadMotionAttitude> latest;  // accepted, not yet delivered
    bool deliveryQueued = false;               // a delivery job or its retry timer is pending
    std::optional<rt::TimePoint> lastDatagramAt;
    bool connected = false;
    std::shared_ptr<ConnectionHandler> onConnect;
    std::shared_ptr<ConnectionHandler> onDisconnect;

    // Delivery strand only.
    std::shared_ptr<SampleHandler> handler;
    // Set by startUpdates and cleared by stopUpdates. Connection reports do not depend on it.
    bool active = false;
    std::optional<rt::TimePoint> lastDelivery;
    rt::Timer retryTimer;

    // Reads what the socket holds without blocking. Returns {datagrams read, datagrams accepted}.
    std::pair<std::size_t, std::size_t> drain() {
        std::size_t read = 0;
        std::size_t accepted = 0;
        std::uint8_t buffer[kReceiveBufferSize];
        for (int i = 0; i < kMaxDatagramsPerDrain; ++i) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            // With MSG_TRUNC the return value is the datagram's real length even when the buffer
            // was too small. An oversized datagram therefore fails the exact-size test below
            // instead of being parsed cut short.
            const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC,
                                         reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 0) {
                // A retried EINTR still uses up one of the kMaxDatagramsPerDrain iterations, so a
                // drain always ends.
                if (errno == EINTR) continue;
                break;  // EAGAIN: nothing more; any other error: try again at the next wake-up
            }
            ++read;
            std::optional<HeadMotionAttitude> attitude;
            if (isLoopback(from, fromLength) && static_cast<std::size_t>(n) == kHeadTrackerDatagramSize) {
                attitude = parseHeadTrackerDatagram(std::span<const std::uint8_t>(buffer, kHeadTrackerDatagramSize));
            }
            if (!attitude) {
                rejected.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            accept(*attitude);
            ++accepted;
        }
        return {read, accepted};
    }

    // Only the newest pose is kept, so poses that arrive before a delivery replace one another.
    // Handlers are copied under the lock and called after it is released, so a handler may call
    // setConnectionHandlers without deadlocking.
    void accept(const HeadMotionAttitude& attitude) {
        std::shared_ptr<ConnectionHandler> connectHandler;
        bool postDelivery = false;
        {
            std::lock_guard lock(mutex);
            latest = attitude;
            lastDatagramAt = clock->now();
            if (!connected) {
                connected = true;
                connectHandler = onConnect;
            }
            if (!deliveryQueued) {
                deliveryQueued = true;
                postDelivery = true;
            }
        }
        if (connectHandler) (*connectHandler)();
        if (!postDelivery) return;
        auto target = strand.lock();
        if (!target) return;
        std::weak_ptr<Shared> weak = weak_from_this();
        // The job holds a weak pointer, so a job that runs after the object is gone does nothing.
        target->post([weak] {
            if (auto self = weak.lock()) self->deliverLatest();
        });
    }

    // On the delivery strand: hands the latest pose to the handler, or waits until the minimum interval
    // since the last delivery has passed.
    void deliverLatest() {
        HeadMotionAttitude pose;
        {
            std::lock_guard lock(mutex);
            if (!latest) {
                deliveryQueued = false;
                return;
            }
            const rt::TimePoint now = clock->now();
            // For example, with the last delivery at 100 ms and now at 112 ms, the timer fires 8
            // ms later at 120 ms. deliveryQueued stays true meanwhile, so accept() posts nothing
            // more.
            if (lastDelivery && now - *lastDelivery < kMinSampleInterval) {
                auto target = strand.lock();
                if (!target) return;
                std::weak_ptr<Shared> weak = weak_from_this();
                retryTimer = rt::Scheduler::oneShot(*target, *lastDelivery + kMinSampleInterval - now, [weak] {
                    if (auto self = weak.lock()) self->deliverLatest();
                });
                return;  // still queued: the reader posts nothing more meanwhile
            }
            pose = *latest;
            latest.reset();
            deliveryQueued = false;
            lastDelivery = now;
        }
        // The copy keeps the handler alive while it runs, even if it calls stopUpdates and resets
        // the member.
        std::shared_ptr<SampleHandler> current = handler;  // the handler may stop the updates
        if (active && current) (*current)(HeadMotionSample{pose}, std::nullopt);
    }

    // Reports a silence of kSilenceTimeout. Returns how long the connection may still stay silent, or
    // nothing while disconnected.
    std::optional<rt::Duration> checkSilence() {
        std::shared_ptr<ConnectionHandler> disconnectHandler;
        std::optional<rt::Duration> left;
        {
            std::lock_guard lock(mutex);
            if (!connected || !lastDatagramAt) return std::nullopt;
            const rt::Duration silent = clock->now() - *lastDatagramAt;
            // For example, a last datagram 2.4 s ago leaves 0.6 s. At 3 s or more the connection
            // flips to disconnected once, and later calls return nothing until accept() connects
            // again.
            if (silent >= kSilenceTimeout) {
                connected = false;
                disconnectHandler = onDisconnect;
            } else {
                left = kSilenceTimeout - silent;
            }
        }
        if (disconnectHandler) (*disconnectHandler)();
        return left;
    }

    void readerLoop() {
        for (;;) {
            int timeoutMs = -1;
            if (auto left = checkSilence()) {
                // Rounding up keeps poll from waking just before the timeout. For example, 0.4 ms
                // left becomes 1 ms instead of 0, which would otherwise spin until the silence is
                // reached.
                timeoutMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*left).count());
            }
            pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            const int ready = ::poll(fds, 2, timeoutMs);
            if (ready < 0) {
                if (errno == EINTR) continue;
                kLog.error("Head tracker: waiting for datagrams failed: %s", std::strerror(errno));
                return;
            }
            // Any event on the eventfd, which the destructor writes, ends the thread.
            if (fds[1].revents != 0) return;
            if (fds[0].revents & POLLNVAL) return;
            if (fds[0].revents != 0) drain();
        }
    }
};

UdpHeadMotion::UdpHeadMotion(rt::Strand& deliveryStrand, std::uint16_t port, Mode mode)
    : mode_(mode), requestedPort_(port), shared_(std::make_shared<Shared>()) {
    shared_->strand = deliveryStrand.weak_from_this();
    shared_->clock = &deliveryStrand.runtime().clock();
    bind();
}

// The thread is woken and joined before the descriptors close, so it never polls a closed
// descriptor. Afterwards every Shared member belongs to this thread alone. Handlers are cleared so
// that queued jobs and timers holding Shared reach no user code.
UdpHeadMotion::~UdpHeadMotion() {
    if (reader_ && reader_->joinable()) {
        const std::uint64_t one = 1;
        while (::write(shared_->wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
        reader_->join();
    }
    if (shared_->wakeFd >= 0) ::close(shared_->wakeFd);
    if (shared_->fd >= 0) ::close(shared_->fd);
    shared_->fd = -1;
    shared_->active = false;
    shared_->handler.reset();
    shared_->retryTimer.cancel();
    // The connection handlers are guarded by the mutex, like everywhere else they are read or
    // written.
    std::lock_guard lock(shared_->mutex);
    shared_->onConnect.reset();
    shared_->onDisconnect.reset();
}

// Does nothing once a socket is bound, so isAvailable() can call it repeatedly. It is const but
// changes shared_, reader_ and bindFailureLogged_, which is why those are mutable or behind a
// pointer.
bool UdpHeadMotion::bind() const {
    if (shared_->fd >= 0) return true;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        kLog.error("Head tracker: no UDP socket: %s", std::strerror(errno));
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(requestedPort_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Said once per failing streak: availability is asked again at every start of tracking.
        if (!bindFailureLogged_) kLog.error("Head tracker: cannot listen on 127.0.0.1:%u: %s", static_cast<unsigned>(requestedPort_),
                   std::strerror(errno));
        bindFailureLogged_ = true;
        ::close(fd);
        return false;
    }
    // A success resets the streak, so the next failure is logged again.
    bindFailureLogged_ = false;
    shared_->fd = fd;
    if (mode_ == Mode::ownThread) {
        shared_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (shared_->wakeFd < 0) {
            kLog.error("Head tracker: no wake-up descriptor: %s", std::strerror(errno));
            ::close(fd);
            shared_->fd = -1;
            return false;
        }
        // The thread keeps the shared state alive for as long as it runs.
        reader_ = std::make_unique<std::thread>([shared = shared_] { shared->readerLoop(); });
    }
    // boundPort() asks the socket, so a requested port of 0 logs the port the kernel chose.
    kLog.info("Head tracker: listening on 127.0.0.1:%u", static_cast<unsigned>(boundPort()));
    return true;
}

bool UdpHeadMotion::isAvailable() const {
    return bind();
}

bool UdpHeadMotion::isActive() const {
    return shared_->active;
}

// The handler is stored in a shared_ptr so that deliverLatest() can keep its own reference while
// calling it.
void UdpHeadMotion::startUpdates(SampleHandler handler) {
    shared_->handler = std::make_shared<SampleHandler>(std::move(handler));
    shared_->active = true;
}

void UdpHeadMotion::stopUpdates() {
    shared_->active = false;
    shared_->handler.reset();
}

void UdpHeadMotion::setConnectionHandlers(ConnectionHandler onConnect, ConnectionHandler onDisconnect) {
    // An empty function is stored as nullptr, so the callers' null checks skip it.
    auto connect = onConnect ? std::make_shared<ConnectionHandler>(std::move(onConnect)) : nullptr;
    auto disconnect = onDisconnect ? std::make_shared<ConnectionHandler>(std::move(onDisconnect)) : nullptr;
    std::lock_guard lock(shared_->mutex);
    shared_->onConnect = std::move(connect);
    shared_->onDisconnect = std::move(disconnect);
}

std::uint16_t UdpHeadMotion::boundPort() const {
    if (shared_->fd < 0) return 0;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(shared_->fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

std::uint64_t UdpHeadMotion::rejectedCount() const {
    return shared_->rejected.load(std::memory_order_relaxed);
}

// Drains first and waits only when nothing was read. The second drain counts only accepted
// datagrams, since the read count is no longer used. Deliveries still run as jobs on the strand,
// not inside pump().
std::size_t UdpHeadMotion::pump(std::chrono::milliseconds timeout) {
    if (mode_ != Mode::manual || shared_->fd < 0) return 0;
    auto [read, accepted] = shared_->drain();
    if (read == 0 && timeout.count() > 0) {
        pollfd fds[1] = {{shared_->fd, POLLIN, 0}};
        int ready;
        do {
            ready = ::poll(fds, 1, static_cast<int>(timeout.count()));
        } while (ready < 0 && errno == EINTR);
        if (ready > 0) accepted += shared_->drain().second;
    }
    shared_->checkSilence();
    return accepted;
}

}  // namespace halvane::platform
