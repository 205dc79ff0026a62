#pragma once
// UdpHeadMotion: head attitude on Linux, from a desktop head tracker that sends the head-tracker network
// format (HeadTrackerDatagram.hpp) to a UDP port of this machine.
//
// - Listens on 127.0.0.1 only, on the port given (the setting "headTrackerUdpPort", default
//   kDefaultPort): poses from other machines never reach it, and a datagram whose sender is not a
//   loopback address is dropped as well.
// - Accepts only datagrams of exactly 48 bytes holding finite numbers (angles within +-360 degrees);
//   anything else is dropped and counted (rejectedCount).
// - Converts to radians and the system's sign convention.
// - Delivers at most one sample per kMinSampleInterval (50 samples a second): a pose that arrives sooner
//   is held, and the latest held pose goes out when the interval has passed, so the last pose of a burst
//   is never lost.
// - Connection: "connected" on the first accepted datagram after silence, "disconnected" once
//   kSilenceTimeout has passed without an accepted datagram. Both are reported while updates are
//   stopped too (the socket stays open for the life of the object).
// - Available when the port could be bound; a port taken by another program leaves it unavailable and
//   each isAvailable() tries again.
//
// Threads: the socket is read by a small thread of its own (Mode::ownThread) that never touches the
// program's state: it hands the latest pose to the delivery strand (one queued job at a time) and calls
// the connection handlers itself. In Mode::manual (tests) there is no thread: pump() reads and checks the
// silence on the calling thread, with time from the delivery strand's clock (virtual time in tests).
// Everything else follows the HeadMotion port: called on the delivery strand, samples delivered there.
// The destructor (on the delivery strand) joins the thread; jobs still queued do nothing afterwards.

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform/HeadMotion.hpp"
#include "runtime/Runtime.hpp"

namespace halvane::platform {

class UdpHeadMotion final : public HeadMotion {
public:
    static constexpr std::uint16_t kDefaultPort = 4242;
    static constexpr rt::Duration kMinSampleInterval = std::chrono::milliseconds(20);
    static constexpr rt::Duration kSilenceTimeout = std::chrono::seconds(3);

    enum class Mode { ownThread, manual };

    // Binds 127.0.0.1:port (0: any free port, for tests) at once.
    UdpHeadMotion(rt::Strand& deliveryStrand, std::uint16_t port, Mode mode = Mode::ownThread);
    ~UdpHeadMotion() override;
    UdpHeadMotion(const UdpHeadMotion&) = delete;
    UdpHeadMotion& operator=(const UdpHeadMotion&) = delete;

    // --- HeadMotion ---
    bool isAvailable() const override;
    bool isActive() const override;
    void startUpdates(SampleHandler handler) override;
    void stopUpdates() override;
    void setConnectionHandlers(ConnectionHandler onConnect, ConnectionHandler onDisconnect) override;

    // The port bound, or 0 while unbound.
    std::uint16_t boundPort() const;
    // Datagrams dropped so far (wrong size, non-finite or implausible values, foreign sender).
    std::uint64_t rejectedCount() const;

    // Manual mode: reads the datagrams that are there (waiting up to `timeout` for one when none is),
    // then reports silence when it has lasted kSilenceTimeout. Returns the datagrams accepted.
    std::size_t pump(std::chrono::milliseconds timeout);

    struct Shared;

private:
    bool bind() const;

    Mode mode_;
    std::uint16_t requestedPort_;
    std::shared_ptr<Shared> shared_;
    mutable std::unique_ptr<std::thread> reader_;
    mutable bool bindFailureLogged_ = false;
};

}  // namespace halvane::platform
