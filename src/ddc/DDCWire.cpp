/*
 * Builds the Get-VCP request and Set-VCP command bytes into a packet, then checks and decodes the
 * reply area a transport fills. A caller makes a packet with createDDCPacket, then calls
 * prepareDDCRead or prepareDDCWrite, which write the message bytes and set `length` so that
 * message() spans exactly them. For a read, checkVCPReply classifies the reply, and only an `ok`
 * result carries a value for convertI2CtoDDC, which reads the value bytes without checking them.
 * luminancePercent turns that value into a percentage, and replyHex formats the reply bytes for
 * log lines.
 */
#include "ddc/DDCWire.hpp"

#include <algorithm>
#include <cstdio>

namespace halvane::ddc {

namespace {
// Reply indexes in the reply area.
constexpr std::size_t kReplySource = 1;
constexpr std::size_t kReplyLengthByte = 2;
constexpr std::size_t kReplyOpcode = 3;
constexpr std::size_t kReplyResult = 4;
constexpr std::size_t kReplyFeature = 5;
constexpr std::size_t kReplyMaxHigh = 7;
constexpr std::size_t kReplyCurrentHigh = 9;
constexpr std::size_t kReplyChecksum = 11;
// 0x88: the length flag plus the 8 message bytes that follow the length byte and come before the
// checksum.
constexpr std::uint8_t kReplyLengthValue = kLengthFlag | 8;  // opcode, RC, feature, type, 4 value bytes
constexpr std::uint8_t kResultNoError = 0x00;
constexpr std::uint8_t kResultUnsupported = 0x01;
}  // namespace

const char* toString(ReplyCheck check) {
    switch (check) {
        case ReplyCheck::ok: return "ok";
        case ReplyCheck::noAnswer: return "no answer (all-zero reply)";
        case ReplyCheck::nullMessage: return "null message (busy or unsupported)";
        case ReplyCheck::sourceAddress: return "wrong source address";
        case ReplyCheck::lengthByte: return "wrong length byte";
        case ReplyCheck::checksum: return "bad checksum";
        case ReplyCheck::opcode: return "not a Get VCP reply";
        case ReplyCheck::unsupported: return "feature unsupported";
        case ReplyCheck::resultCode: return "error result code";
        case ReplyCheck::featureCode: return "reply for another feature";
    }
    return "?";
}

// The chip write address and the data address are always folded in first. For 82 01 10 with 0x51:
// 6E^51=3F, ^82=BD, ^01=BC, ^10=AC, which is the AC of the header's request frame.
std::uint8_t requestChecksum(std::span<const std::uint8_t> bytes, std::uint8_t dataAddress) {
    std::uint8_t sum = kChipWriteAddress ^ dataAddress;
    for (std::uint8_t b : bytes) sum ^= b;
    return sum;
}

DDCPacket createDDCPacket(std::uint8_t featureCode) {
    DDCPacket packet;
    // The data area is zeroed, so any bytes past `length` stay 0 whichever message is prepared
    // later.
    packet.data.fill(0);
    packet.dataAddress = kDataAddress;
    packet.featureCode = featureCode;
    packet.length = 0;
    return packet;
}

void prepareDDCRead(DDCPacket& packet) {
    packet.data[0] = kLengthFlag | 2;
    packet.data[1] = kGetVCPOpcode;
    packet.data[2] = packet.featureCode;
    // The checksum covers the length byte, the opcode and the feature code, and lands at index 3,
    // the fourth of the four bytes sent.
    packet.data[3] = requestChecksum({packet.data.data(), 3}, packet.dataAddress);
    // The length is fixed by the message type: a checksum byte of 0 is still sent.
    packet.length = kGetVCPRequestLength;
}

void prepareDDCWrite(DDCPacket& packet, std::uint16_t value) {
    packet.data[0] = kLengthFlag | 4;
    packet.data[1] = kSetVCPOpcode;
    packet.data[2] = packet.featureCode;
    // The value goes out big-endian: 0x0150 becomes VH 0x01, VL 0x50.
    packet.data[3] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    packet.data[4] = static_cast<std::uint8_t>(value & 0xFF);
    packet.data[5] = requestChecksum({packet.data.data(), 5}, packet.dataAddress);
    packet.length = kSetVCPCommandLength;
}

ReplyCheck checkVCPReply(const DDCReply& reply, std::uint8_t featureCode) {
    const auto first = reply.begin() + kReplyFirstByte;
    const auto last = reply.begin() + kReplyLength;
    // Only indexes 1 to 11 count; index 0 is never examined, so a reply area that holds nothing
    // but the read address still reads as no answer.
    if (std::all_of(first, last, [](std::uint8_t b) { return b == 0; })) return ReplyCheck::noAnswer;
    // This runs before the length check, because a null message's bare length flag 0x80 would
    // otherwise be reported as a wrong length byte.
    if (reply[kReplySource] == kChipWriteAddress && reply[kReplyLengthByte] == kLengthFlag) {
        return ReplyCheck::nullMessage;
    }
    if (reply[kReplySource] != kChipWriteAddress) return ReplyCheck::sourceAddress;
    if (reply[kReplyLengthByte] != kReplyLengthValue) return ReplyCheck::lengthByte;
    std::uint8_t sum = kReplyChecksumSeed;
    // XOR over indexes 1 to 10, seeded with 0x50; the checksum at index 11 must equal it.
    for (std::size_t i = kReplySource; i < kReplyChecksum; ++i) sum ^= reply[i];
    if (sum != reply[kReplyChecksum]) return ReplyCheck::checksum;
    if (reply[kReplyOpcode] != kGetVCPReplyOpcode) return ReplyCheck::opcode;
    // Result code 0x01 is told apart from every other non-zero code. Both checks run only after
    // the checksum has passed, so a corrupted frame reports `checksum` rather than a misleading
    // result.
    if (reply[kReplyResult] == kResultUnsupported) return ReplyCheck::unsupported;
    if (reply[kReplyResult] != kResultNoError) return ReplyCheck::resultCode;
    if (reply[kReplyFeature] != featureCode) return ReplyCheck::featureCode;
    return ReplyCheck::ok;
}

VCPValue convertI2CtoDDC(const DDCReply& reply) {
    VCPValue v;
    // Each value is two bytes, high then low: 0x00 0x64 gives 100.
    v.maximum = static_cast<std::uint16_t>((reply[kReplyMaxHigh] << 8) | reply[kReplyMaxHigh + 1]);
    v.current = static_cast<std::uint16_t>((reply[kReplyCurrentHigh] << 8) | reply[kReplyCurrentHigh + 1]);
    return v;
}

std::optional<int> luminancePercent(VCPValue value) {
    if (value.maximum == 0) return std::nullopt;
    const unsigned max = value.maximum;
    // Adding max/2 before dividing rounds half up: current 2 and maximum 3 give (200+1)/3 = 67,
    // and 37 of 100 give 37. A current above the maximum (120 of 100) is clamped to 100. The
    // widest product, 65535*100, fits in unsigned.
    const unsigned level = (static_cast<unsigned>(value.current) * 100u + max / 2u) / max;
    return static_cast<int>(std::min(level, 100u));
}

std::string replyHex(const DDCReply& reply) {
    std::string out;
    // Holds two hex digits plus the terminating NUL.
    char byte[4];
    for (std::size_t i = kReplyFirstByte; i < kReplyLength; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", reply[i]);
        // The space goes only between bytes, so the 11 bytes give 32 characters with no trailing
        // separator.
        if (!out.empty()) out.push_back(' ');
        out += byte;
    }
    return out;
}

}  // namespace halvane::ddc
