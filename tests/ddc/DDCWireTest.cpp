// The DDC/CI wire format: request and command bytes, reply checks and the conversion to percent.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <vector>

#include "ddc/DDCWire.hpp"

using namespace halvane::ddc;

namespace {

// Copies the packet's outgoing message into a vector so that gtest can compare it with an expected
// byte list and print both on failure.
std::vector<std::uint8_t> sent(const DDCPacket& p) { return {p.message().begin(), p.message().end()}; }

// A reply area (read address at 0, the reply from 1) with a correct checksum unless told otherwise.
DDCReply reply(std::uint16_t max, std::uint16_t cur, std::uint8_t rc = 0x00, std::uint8_t feature = 0x10,
               std::uint8_t opcode = 0x02) {
    // Zero-initialising the whole reply area means every byte after index 11 stays 0.
    DDCReply r{};
    // Index 0 holds the read address, and the eleven reply bytes fill indices 1 to 10 here, with
    // the checksum placed at index 11. Max and cur are stored high byte first.
    const std::uint8_t bytes[] = {0x6F, 0x6E, 0x88, opcode, rc, feature, 0x00,
                                  static_cast<std::uint8_t>(max >> 8), static_cast<std::uint8_t>(max),
                                  static_cast<std::uint8_t>(cur >> 8), static_cast<std::uint8_t>(cur)};
    // The checksum starts from 0x50 and XORs bytes 1 to 10, so index 0 is left out. For max 100
    // and cur 50 the result is 0xF2, which is the last byte the replyHex test expects.
    std::uint8_t sum = 0x50;
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        r[i] = bytes[i];
        if (i >= 1) sum ^= bytes[i];
    }
    // The checksum is written after the loop. Tests that corrupt a byte afterwards therefore leave
    // it stale on purpose.
    r[11] = sum;
    return r;
}

}  // namespace

TEST(DDCWire, GetVCPRequestBytes) {
    DDCPacket p = createDDCPacket(kLuminance);
    prepareDDCRead(p);
    EXPECT_EQ(sent(p), (std::vector<std::uint8_t>{0x82, 0x01, 0x10, 0xAC}));
    // The read packet's data address is checked along with the request bytes.
    EXPECT_EQ(p.dataAddress, 0x51);
}

namespace {
struct SetRow {
    const char* name;
    std::uint16_t value;
    std::vector<std::uint8_t> bytes;
};
// Gives gtest the row name to print instead of dumping the struct's raw contents.
void PrintTo(const SetRow& row, std::ostream* os) { *os << row.name; }
}  // namespace

class DDCWireSet : public ::testing::TestWithParam<SetRow> {};

// Six bytes go out for every value, also when the checksum happens to be 0 (value 0x00A8).
TEST_P(DDCWireSet, SetVCPCommandBytes) {
    DDCPacket p = createDDCPacket(kLuminance);
    prepareDDCWrite(p, GetParam().value);
    EXPECT_EQ(sent(p), GetParam().bytes);
    // Every byte of data from index 6 onward must stay zero, so a write leaves nothing behind past
    // the six bytes it sends.
    EXPECT_TRUE(std::all_of(p.data.begin() + 6, p.data.end(), [](auto b) { return b == 0; }));
}

// Each row's name becomes the test name, so a failure names the case, for example
// Rows/DDCWireSet.SetVCPCommandBytes/highByte.
INSTANTIATE_TEST_SUITE_P(Rows, DDCWireSet,
                         ::testing::Values(SetRow{"level50", 50, {0x84, 0x03, 0x10, 0x00, 0x32, 0x9A}},
                                           SetRow{"level0", 0, {0x84, 0x03, 0x10, 0x00, 0x00, 0xA8}},
                                           SetRow{"level100", 100, {0x84, 0x03, 0x10, 0x00, 0x64, 0xCC}},
                                           SetRow{"checksumZero", 0x00A8, {0x84, 0x03, 0x10, 0x00, 0xA8, 0x00}},
                                           SetRow{"highByte", 0x1234, {0x84, 0x03, 0x10, 0x12, 0x34, 0x8E}}),
                         [](const auto& info) { return info.param.name; });

namespace {
struct PercentRow {
    const char* name;
    std::uint16_t max;
    std::uint16_t cur;
    std::optional<int> percent;
};
void PrintTo(const PercentRow& row, std::ostream* os) { *os << row.name; }
}  // namespace

class DDCWirePercent : public ::testing::TestWithParam<PercentRow> {};

TEST_P(DDCWirePercent, ReplyToPercent) {
    const auto& row = GetParam();
    DDCReply r = reply(row.max, row.cur);
    ASSERT_EQ(checkVCPReply(r, kLuminance), ReplyCheck::ok);
    // The decoded value must equal the max and cur that reply() wrote high byte first.
    EXPECT_EQ(convertI2CtoDDC(r), (VCPValue{row.max, row.cur}));
    EXPECT_EQ(luminancePercent(convertI2CtoDDC(r)), row.percent);
}

// The expected values fit rounding half up, with the current value capped at the maximum. Max 200
// with cur 1 is 0.5 percent and is expected as 1. Cur 150 over max 100 is expected as 100. A max
// of 0 gives no percent at all.
INSTANTIATE_TEST_SUITE_P(Rows, DDCWirePercent,
                         ::testing::Values(PercentRow{"max100cur37", 100, 37, 37},
                                           PercentRow{"max255cur128", 255, 128, 50},  // (12800 + 127) / 255
                                           PercentRow{"max3cur1", 3, 1, 33},
                                           PercentRow{"max0", 0, 5, std::nullopt},
                                           PercentRow{"currentAboveMax", 100, 150, 100},
                                           PercentRow{"fullScale16bit", 65535, 65535, 100},
                                           PercentRow{"halfRoundsUp", 200, 1, 1},
                                           PercentRow{"zero", 1, 0, 0}),
                         [](const auto& info) { return info.param.name; });

namespace {
struct CheckRow {
    const char* name;
    DDCReply reply;
    ReplyCheck expected;
};
void PrintTo(const CheckRow& row, std::ostream* os) { *os << row.name; }
// Takes the reply by value, so the original is untouched, and overwrites one byte without
// recomputing the checksum.
DDCReply corrupted(DDCReply r, std::size_t index, std::uint8_t value) {
    r[index] = value;
    return r;
}
}  // namespace

class DDCWireCheck : public ::testing::TestWithParam<CheckRow> {};

TEST_P(DDCWireCheck, ClassifiesReplies) { EXPECT_EQ(checkVCPReply(GetParam().reply, kLuminance), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Rows, DDCWireCheck,
    ::testing::Values(CheckRow{"valid", reply(100, 37), ReplyCheck::ok},
                      CheckRow{"allZero", DDCReply{}, ReplyCheck::noAnswer},
                      CheckRow{"nullMessage", corrupted(corrupted(corrupted(DDCReply{}, 1, 0x6E), 2, 0x80), 3, 0xBE),
                               ReplyCheck::nullMessage},
                      CheckRow{"wrongSource", corrupted(reply(100, 37), 1, 0x6A), ReplyCheck::sourceAddress},
                      CheckRow{"wrongLength", corrupted(reply(100, 37), 2, 0x87), ReplyCheck::lengthByte},
                      CheckRow{"garbledValue", corrupted(reply(100, 37), 8, 0x3E), ReplyCheck::checksum},
                      CheckRow{"garbledChecksum", corrupted(reply(100, 37), 11, 0x00), ReplyCheck::checksum},
                      CheckRow{"otherOpcode", reply(100, 37, 0x00, 0x10, 0x07), ReplyCheck::opcode},
                      CheckRow{"unsupported", reply(0, 0, 0x01), ReplyCheck::unsupported},
                      CheckRow{"errorResult", reply(100, 37, 0x02), ReplyCheck::resultCode},
                      CheckRow{"otherFeature", reply(100, 37, 0x00, 0x12), ReplyCheck::featureCode}),
    [](const auto& info) { return info.param.name; });

TEST(DDCWire, ReplyHexShowsTheElevenReplyBytes) {
    // Index 0 is not shown. Bytes 1 to 11 are printed as two-digit lowercase hex separated by
    // spaces, ending with the checksum 0xF2.
    EXPECT_EQ(replyHex(reply(100, 50)), "6e 88 02 00 10 00 00 64 00 32 f2");
}
