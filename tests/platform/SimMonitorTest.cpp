// The simulated monitor on the wire: the Get-VCP reply bytes, the null message, Set handling, refused
// messages and the transaction log.

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "platform/sim/SimMonitor.hpp"
#include "runtime/VirtualRuntime.hpp"

using namespace halvane;
using namespace std::chrono_literals;
using platform::sim::SimMonitor;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Talks to the simulated monitor at the I2C level: send writes a message and reads back the
// 11-byte reply, expecting both calls to succeed.
class SimMonitorTest : public ::testing::Test {
protected:
    Bytes send(Bytes message) { return send(0x51, std::move(message)); }
    Bytes send(std::uint8_t dataAddress, Bytes message) {
        EXPECT_EQ(monitor.write(dataAddress, message), platform::kI2COk);
        return read();
    }
    Bytes read() {
        // Prefilled with 0xFF, so any byte a read leaves untouched shows up as 0xFF.
        Bytes reply(11, 0xFF);
        EXPECT_EQ(monitor.read(reply), platform::kI2COk);
        return reply;
    }

    rt::VirtualRuntime runtime;
    // Starts at luminance 50 with a maximum of 100, the two values the Get reply below reports.
    SimMonitor monitor{runtime.clock(), 50, 100};
};

// Checksum 0xAC is the XOR of 0x6E, the data address 0x51 and the three bytes before it: 0x6E^0x51
// = 0x3F, ^0x82 = 0xBD, ^0x01 = 0xBC, ^0x10 = 0xAC.
const Bytes kGetLuminance{0x82, 0x01, 0x10, 0xAC};
// Comes back when no reply is pending; its 0xBE is 0x50^0x6E^0x80, the same rule that gives the
// checksums of the replies.
const Bytes kNullMessage{0x6E, 0x80, 0xBE, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

TEST_F(SimMonitorTest, AnswersGetVCPWithMaximumAndCurrentValue) {
    // Bytes 6..7 hold the maximum 0x0064 = 100 and bytes 8..9 the current value 0x0032 = 50; the
    // last byte, 0xF2, is 0x50 XORed with the ten bytes before it.
    EXPECT_EQ(send(kGetLuminance), (Bytes{0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32, 0xF2}));
    // A reply is read once; then the monitor has nothing to say.
    EXPECT_EQ(read(), kNullMessage);
}

TEST_F(SimMonitorTest, UnsupportedFeaturesAnswerWithResultCodeOne) {
    // Built by the same XOR rule, so the request is well formed and only its feature code is
    // unknown.
    const std::uint8_t chk = 0x6E ^ 0x51 ^ 0x82 ^ 0x01 ^ 0x12;
    // Byte 3 carries result code 1 and the value bytes are zero; the checksum 0xA7 is again 0x50
    // XORed with the rest.
    EXPECT_EQ(send({0x82, 0x01, 0x12, chk}), (Bytes{0x6E, 0x88, 0x02, 0x01, 0x12, 0x00, 0, 0, 0, 0, 0xA7}));
    monitor.setLuminanceSupported(false);
    EXPECT_EQ(send(kGetLuminance)[3], 0x01);
}

TEST_F(SimMonitorTest, SetVCPChangesTheLuminanceOnlyForAValidMessage) {
    struct Row {
        const char* name;
        std::uint8_t dataAddress;
        Bytes message;
        std::uint16_t after;
    };
    // Every row after the first two has one defect; wrongDataAddress and wrongLengthByte carry
    // checksums that match their own bytes, so those rows show the address and the length byte are
    // checked on their own.
    const Row rows[] = {
        {"valid", 0x51, {0x84, 0x03, 0x10, 0x00, 0x32, 0x9A}, 50},
        {"aboveMaximumIsClamped", 0x51, {0x84, 0x03, 0x10, 0x01, 0x2C, 0x85}, 100},
        {"badChecksum", 0x51, {0x84, 0x03, 0x10, 0x00, 0x14, 0x00}, 70},
        // Value 0xA8 has checksum 0: a sender that stops at the last non-zero byte loses it.
        {"checksumByteDropped", 0x51, {0x84, 0x03, 0x10, 0x00, 0xA8}, 70},
        {"wrongDataAddress", 0x50, {0x84, 0x03, 0x10, 0x00, 0x32, 0x9B}, 70},
        {"wrongLengthByte", 0x51, {0x04, 0x03, 0x10, 0x00, 0x32, 0x1A}, 70},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Reset before each row, so a rejected message shows up as the value staying at 70.
        monitor.setLuminance(70, 100);
        // A rejected Set still succeeds on the bus; the unchanged luminance is the only sign.
        EXPECT_EQ(monitor.write(row.dataAddress, row.message), platform::kI2COk);
        EXPECT_EQ(monitor.luminance(), row.after);
    }
    // With Sets ignored, even the valid message from the first row leaves the value as it was.
    monitor.setIgnoreSets(true);
    monitor.write(0x51, Bytes{0x84, 0x03, 0x10, 0x00, 0x32, 0x9A});
    EXPECT_EQ(monitor.luminance(), 70);
}

TEST_F(SimMonitorTest, FaultModes) {
    // Fault counters apply to the next N calls and then lapse: two refused writes, then a write
    // succeeds.
    monitor.refuseWrites(2);
    EXPECT_EQ(monitor.write(0x51, kGetLuminance), static_cast<platform::I2CStatus>(EIO));
    EXPECT_EQ(monitor.write(0x51, kGetLuminance), static_cast<platform::I2CStatus>(EIO));
    EXPECT_EQ(monitor.write(0x51, kGetLuminance), platform::kI2COk);

    monitor.refuseReads(1);
    Bytes reply(11);
    EXPECT_EQ(monitor.read(reply), static_cast<platform::I2CStatus>(EIO));

    monitor.zeroReplies(1);
    // The reply is eleven zero bytes, seen through send's read.
    EXPECT_EQ(send(kGetLuminance), Bytes(11, 0));

    monitor.garbleReplies(1);
    // Garbling hits only the next reply: byte 7, the low byte of the maximum, differs once and is
    // correct again on the following Get.
    EXPECT_NE(send(kGetLuminance)[7], 0x64);
    EXPECT_EQ(send(kGetLuminance)[7], 0x64);

    monitor.setMinimumReplyDelay(40ms);
    EXPECT_EQ(monitor.write(0x51, kGetLuminance), platform::kI2COk);
    runtime.advance(39ms);
    // 39 ms after the write, the reply is not ready, so the null message comes back instead.
    EXPECT_EQ(read(), kNullMessage);
    EXPECT_EQ(monitor.write(0x51, kGetLuminance), platform::kI2COk);
    // This reply is read exactly 40 ms after its write, which meets the minimum delay.
    runtime.advance(40ms);
    EXPECT_EQ(read()[1], 0x88);
    monitor.setMinimumReplyDelay(0ms);

    // Until that virtual time, both writes and reads fail with ENXIO; at that instant itself the
    // monitor answers again.
    monitor.setUnavailableUntil(runtime.now() + 1s);
    EXPECT_EQ(monitor.write(0x51, kGetLuminance), static_cast<platform::I2CStatus>(ENXIO));
    EXPECT_EQ(monitor.read(reply), static_cast<platform::I2CStatus>(ENXIO));
    runtime.advance(1s);
    EXPECT_EQ(send(kGetLuminance)[1], 0x88);
}

TEST_F(SimMonitorTest, TransactionLogCarriesVirtualTimesAndWireBytes) {
    const auto t0 = runtime.now();
    monitor.write(0x51, kGetLuminance);
    runtime.advance(15ms);
    monitor.refuseReads(1);
    Bytes reply(11);
    monitor.read(reply);

    auto log = monitor.transactions();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, SimMonitor::Transaction::Kind::write);
    EXPECT_EQ(log[0].time, t0);
    // A write is logged with the data address in front of the message bytes.
    EXPECT_EQ(log[0].bytes, (Bytes{0x51, 0x82, 0x01, 0x10, 0xAC}));
    EXPECT_EQ(log[0].status, platform::kI2COk);
    EXPECT_EQ(log[1].kind, SimMonitor::Transaction::Kind::read);
    EXPECT_EQ(log[1].time, t0 + 15ms);
    EXPECT_EQ(log[1].status, static_cast<platform::I2CStatus>(EIO));

    // The log is bounded: after more reads than the limit, it holds exactly kTransactionLogLimit
    // entries.
    for (std::size_t i = 0; i < SimMonitor::kTransactionLogLimit + 10; ++i) monitor.read(reply);
    EXPECT_EQ(monitor.transactions().size(), SimMonitor::kTransactionLogLimit);
    monitor.clearTransactions();
    EXPECT_TRUE(monitor.transactions().empty());
}
