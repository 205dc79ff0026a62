// The head-tracker listener in production mode: its own reader thread, a real main loop.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/linux/HeadTrackerDatagram.hpp"
#include "platform/linux/UdpHeadMotion.hpp"
#include "runtime/RealRuntime.hpp"

namespace halvane::platform {
namespace {

using namespace std::chrono_literals;

// Sends one pose from a fresh loopback socket; the ASSERT_GE here leaves only this helper.
void sendPose(std::uint16_t port, double yawDegrees) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto bytes = encodeHeadTrackerDatagram(0, 0, 0, yawDegrees, 0, 0);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
}

TEST(UdpHeadMotionThreaded, ReaderThreadDeliversOnTheMainLoop) {
    rt::RealRuntime runtime;
    auto motion = std::make_unique<UdpHeadMotion>(runtime.mainStrand(), 0);
    ASSERT_TRUE(motion->isAvailable());
    const std::uint16_t port = motion->boundPort();

    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<bool> connectOffMain{false};
    // The connection handler may run on another thread, so the flag is atomic; the test expects it
    // not to be the main thread.
    motion->setConnectionHandlers([&] { connectOffMain = std::this_thread::get_id() != mainThread; }, {});
    std::optional<HeadMotionAttitude> seen;
    bool onMainStrand = false;
    motion->startUpdates([&](const std::optional<HeadMotionSample>& sample, const std::optional<std::string>&) {
        // The sample handler must run on the main strand; it ends run() on the first sample.
        onMainStrand = runtime.mainStrand().isCurrent();
        if (sample) seen = sample->attitude;
        runtime.quit();
    });
    bool timedOut = false;
    // A 10 s guard on the main strand ends run() if no sample comes, so a lost datagram fails the
    // test instead of blocking it.
    const rt::TimerId guard = runtime.scheduleAt(runtime.mainStrand(), runtime.now() + 10s, rt::Duration::zero(), [&] {
        timedOut = true;
        runtime.quit();
    });
    sendPose(port, 45.0);
    runtime.run();
    // Cancelled once run() returns, so it cannot fire later.
    runtime.cancelTimer(guard);
    EXPECT_FALSE(timedOut);
    ASSERT_TRUE(seen);
    // 45 degrees arrives as π/4.
    EXPECT_DOUBLE_EQ(seen->yaw, std::numbers::pi / 4);
    EXPECT_TRUE(onMainStrand);
    EXPECT_TRUE(connectOffMain);

    // Stops cleanly while poses keep streaming in.
    std::atomic<bool> stop{false};
    // Floods the port from another thread while the listener is destroyed.
    std::thread sender([&] {
        while (!stop) sendPose(port, 10.0);
    });
    // Destroyed before the sender stops, so teardown happens with datagrams still arriving.
    motion.reset();
    stop = true;
    sender.join();
}

}  // namespace
}  // namespace halvane::platform
