/*
 * Tests the UDP head-tracker listener and its datagram codec on virtual time. A datagram is 48
 * bytes, six little-endian doubles (x, y, z, yaw, pitch, roll in degrees).
 * parseHeadTrackerDatagram turns a valid one into radians, and encodeHeadTrackerDatagram builds
 * one, so tests send real packets over loopback. The fixture runs the listener in manual mode:
 * pump reads what the loopback sender wrote, then the runtime runs the queued deliveries. That
 * lets tests check the rate limit, the connection events around silence and the ordering of stop
 * at exact virtual times.
 */
#include "platform/linux/UdpHeadMotion.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "platform/linux/HeadTrackerDatagram.hpp"
#include "runtime/VirtualRuntime.hpp"

namespace halvane::platform {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Converts degrees to radians for comparing delivered angles.
constexpr double kDeg = std::numbers::pi / 180.0;

// The position is fixed at (1, -2, 30); only the angles vary between tests.
Bytes datagram(double yawDegrees, double pitchDegrees = 0.0, double rollDegrees = 0.0) {
    const auto bytes = encodeHeadTrackerDatagram(1.0, -2.0, 30.0, yawDegrees, pitchDegrees, rollDegrees);
    return Bytes(bytes.begin(), bytes.end());
}

TEST(HeadTrackerDatagram, DecodesLittleEndianDegreesToRadians) {
    // yaw 90, pitch -45, roll 180, written out byte by byte (IEEE 754, little-endian).
    const Bytes bytes = {
        0, 0, 0, 0, 0, 0, 0, 0,                 // x 0
        0, 0, 0, 0, 0, 0, 0xF0, 0x3F,           // y 1.0
        0, 0, 0, 0, 0, 0, 0, 0xC0,              // z -2.0
        0, 0, 0, 0, 0, 0x80, 0x56, 0x40,        // yaw 90.0
        0, 0, 0, 0, 0, 0x80, 0x46, 0xC0,        // pitch -45.0
        0, 0, 0, 0, 0, 0x80, 0x66, 0x40,        // roll 180.0
    };
    const auto attitude = parseHeadTrackerDatagram(bytes);
    ASSERT_TRUE(attitude);
    EXPECT_DOUBLE_EQ(attitude->yaw, std::numbers::pi / 2);   // right is positive, as ours
    EXPECT_DOUBLE_EQ(attitude->pitch, -std::numbers::pi / 4);  // up is positive, as ours
    EXPECT_DOUBLE_EQ(attitude->roll, std::numbers::pi);
    const auto encoded = encodeHeadTrackerDatagram(0.0, 1.0, -2.0, 90.0, -45.0, 180.0);
    // Encoding the same values gives back the exact bytes, so the codec round-trips here.
    EXPECT_EQ(Bytes(encoded.begin(), encoded.end()), bytes);
}

TEST(HeadTrackerDatagram, RejectsAnythingButSixFiniteNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A valid 48-byte datagram that the malformed rows are cut from or grown from.
    Bytes good = datagram(10.0);
    const struct {
        const char* name;
        Bytes bytes;
    } rows[] = {
        {"empty", {}},
        {"47 bytes", Bytes(good.begin(), good.end() - 1)},
        {"49 bytes", [&] { Bytes b = good; b.push_back(0); return b; }()},
        {"96 bytes (two poses)", [&] { Bytes b = good; b.insert(b.end(), good.begin(), good.end()); return b; }()},
        {"NaN yaw", datagram(nan)},
        {"infinite roll", datagram(0.0, 0.0, inf)},
        {"NaN position", [nan] { auto a = encodeHeadTrackerDatagram(nan, 0, 0, 0, 0, 0); return Bytes(a.begin(), a.end()); }()},
        {"yaw beyond a full turn", datagram(360.5)},
    };
    // Any length but 48, a non-finite value in any field (position included), or a yaw past ±360
    // degrees is refused.
    for (const auto& row : rows) EXPECT_FALSE(parseHeadTrackerDatagram(row.bytes)) << row.name;
    // The limits themselves are accepted: yaw -360 and pitch 90.
    EXPECT_TRUE(parseHeadTrackerDatagram(datagram(-360.0, 90.0, 0.0)));
}

// A delivered attitude, with the virtual time its handler ran.
struct Received {
    rt::TimePoint at;
    HeadMotionAttitude attitude;
};

// The listener in manual mode on a free loopback port, on virtual time.
class UdpHeadMotionTest : public ::testing::Test {
protected:
    UdpHeadMotionTest() {
        // A separate socket that plays the tracker; it is closed in the destructor.
        sender_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        motion.setConnectionHandlers([this] { events.push_back("connected"); },
                                     [this] { events.push_back("disconnected"); });
    }
    ~UdpHeadMotionTest() override { ::close(sender_); }

    void startUpdates() {
        motion.startUpdates([this](const std::optional<HeadMotionSample>& sample,
                                   const std::optional<std::string>& error) {
            // An ASSERT inside the lambda returns only from the lambda, but the failure is still
            // recorded for the test.
            ASSERT_FALSE(error);
            ASSERT_TRUE(sample && sample->attitude);
            received.push_back({rt.now(), *sample->attitude});
        });
    }

    void send(const Bytes& bytes, std::uint16_t port = 0) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        // Port 0 means the listener's own bound port.
        to.sin_port = htons(port ? port : motion.boundPort());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::sendto(sender_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(bytes.size()));
    }

    // Reads what was just sent (there is something to read: no real wait) and runs what is due.
    std::size_t pump() {
        // Waits up to 1 s for data, but the datagram is already queued, so it returns at once; the
        // result counts accepted datagrams only.
        const std::size_t accepted = motion.pump(1000ms);
        rt.runUntilIdle();
        return accepted;
    }

    rt::VirtualRuntime rt;
    // Port 0 lets the system pick a free port, which boundPort reads back.
    UdpHeadMotion motion{rt.mainStrand(), 0, UdpHeadMotion::Mode::manual};
    std::vector<Received> received;
    std::vector<std::string> events;
    rt::TimePoint t0 = rt.now();

private:
    int sender_ = -1;
};

TEST_F(UdpHeadMotionTest, ListensOnLoopbackAndDeliversSamplesInRadians) {
    ASSERT_TRUE(motion.isAvailable());
    ASSERT_NE(motion.boundPort(), 0);
    startUpdates();
    send(datagram(30.0, -15.0, 5.0));
    EXPECT_EQ(pump(), 1u);
    ASSERT_EQ(received.size(), 1u);
    // 30, -15 and 5 degrees arrive as the same angles in radians, with no sign changed.
    EXPECT_DOUBLE_EQ(received[0].attitude.yaw, 30.0 * kDeg);
    EXPECT_DOUBLE_EQ(received[0].attitude.pitch, -15.0 * kDeg);
    EXPECT_DOUBLE_EQ(received[0].attitude.roll, 5.0 * kDeg);
    EXPECT_EQ(events, (std::vector<std::string>{"connected"}));
}

TEST_F(UdpHeadMotionTest, MalformedDatagramsAreDroppedAndCounted) {
    startUpdates();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Bytes good = datagram(10.0);
    // 47 bytes: one short of a full datagram.
    send(Bytes(good.begin(), good.begin() + 47));  // short
    Bytes longer = good;
    longer.push_back(0x42);
    send(longer);                                   // long
    send(datagram(nan));                            // NaN
    send({});                                       // empty
    EXPECT_EQ(pump(), 0u);
    // All four are counted as rejected, and none reaches the handler or pump's count.
    EXPECT_EQ(motion.rejectedCount(), 4u);
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(events.empty()) << "garbage does not count as a tracker";
    send(good);
    EXPECT_EQ(pump(), 1u);
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(UdpHeadMotionTest, AtMostFiftySamplesASecondAndTheLatestIsNotLost) {
    startUpdates();
    send(datagram(1.0));
    // The first sample goes out at once, at t0, and starts the 20 ms spacing that allows at most
    // 50 samples per second.
    pump();  // delivered at once
    rt.advance(5ms);
    send(datagram(2.0));
    send(datagram(3.0));
    // Both arrive at t0 + 5 ms, inside the 20 ms window, so neither is delivered yet.
    pump();  // too soon: held
    ASSERT_EQ(received.size(), 1u);
    rt.advanceTo(t0 + 20ms - 1ns);
    EXPECT_EQ(received.size(), 1u);
    // At exactly t0 + 20 ms the held pose goes out, and it is the later of the two (3 degrees),
    // which replaced the earlier one.
    rt.advanceTo(t0 + 20ms);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_DOUBLE_EQ(received[1].attitude.yaw, 3.0 * kDeg) << "the latest pose of the burst";

    // A tracker sending 200 poses a second for one second.
    received.clear();
    const rt::TimePoint t1 = rt.now();
    // A pose every 5 ms; each advanceTo fires any due delivery before that step's pose is sent,
    // and the delivery carries the latest pose held.
    for (int i = 1; i <= 200; ++i) {
        rt.advanceTo(t1 + i * 5ms);
        send(datagram(static_cast<double>(i) / 10.0));
        pump();
    }
    rt.advance(20ms);
    // One every 20 ms from t1 + 20 ms to t1 + 1 s, then the last pose, held since t1 + 1 s.
    EXPECT_EQ(received.size(), 51u);
    for (std::size_t i = 1; i < received.size(); ++i) EXPECT_GE(received[i].at - received[i - 1].at, 20ms);
    // Pose 200 is 200 / 10 = 20 degrees.
    EXPECT_DOUBLE_EQ(received.back().attitude.yaw, 20.0 * kDeg);
}

TEST_F(UdpHeadMotionTest, ConnectedOnTheFirstDatagramDisconnectedAfterThreeSecondsOfSilence) {
    send(datagram(0.0));
    pump();
    rt.advance(1s);
    // A datagram while already connected raises no second connected event.
    send(datagram(0.0));  // still connected: no second event
    pump();
    const rt::TimePoint last = rt.now();
    rt.advanceTo(last + 3s - 1ns);
    // A pump with zero wait is what checks for silence here; 1 ns before 3 s after the last
    // datagram, the listener still counts as connected.
    motion.pump(0ms);
    EXPECT_EQ(events, (std::vector<std::string>{"connected"}));
    rt.advanceTo(last + 3s);
    // At exactly 3 s of silence, disconnected fires.
    motion.pump(0ms);
    EXPECT_EQ(events, (std::vector<std::string>{"connected", "disconnected"}));
    // A further check reports nothing new, so disconnected comes only once.
    motion.pump(0ms);
    send(datagram(0.0));
    pump();
    // The next valid datagram reconnects.
    EXPECT_EQ(events, (std::vector<std::string>{"connected", "disconnected", "connected"}));
}

TEST_F(UdpHeadMotionTest, ConnectionsAreReportedWithoutUpdatesAndStopEndsSamples) {
    send(datagram(0.0));
    pump();
    EXPECT_EQ(events, (std::vector<std::string>{"connected"}));
    // Connection events come without startUpdates, but samples are delivered only once updates
    // start.
    EXPECT_FALSE(motion.isActive());
    EXPECT_TRUE(received.empty());

    startUpdates();
    EXPECT_TRUE(motion.isActive());
    rt.advance(1s);
    send(datagram(5.0));
    motion.pump(1000ms);  // the delivery is queued on the strand...
    motion.stopUpdates();  // ...and the stop comes first
    rt.runUntilIdle();
    EXPECT_TRUE(received.empty());
    EXPECT_FALSE(motion.isActive());
}

TEST_F(UdpHeadMotionTest, APortInUseIsUnavailableUntilItIsFree) {
    // Holds the port so the second listener cannot bind it.
    auto taken = std::make_unique<UdpHeadMotion>(rt.mainStrand(), 0, UdpHeadMotion::Mode::manual);
    const std::uint16_t port = taken->boundPort();
    UdpHeadMotion second(rt.mainStrand(), port, UdpHeadMotion::Mode::manual);
    EXPECT_FALSE(second.isAvailable());
    // While its bind fails, the listener reports no port.
    EXPECT_EQ(second.boundPort(), 0);
    taken.reset();
    // Once the port is free, calling isAvailable alone is enough for the second listener to bind
    // it.
    EXPECT_TRUE(second.isAvailable());
    EXPECT_EQ(second.boundPort(), port);
}

}  // namespace
}  // namespace halvane::platform
