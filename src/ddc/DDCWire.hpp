#pragma once
// The DDC/CI wire format of the whole system: the Get-VCP request, the Set-VCP command, the Get-VCP reply
// and their checksums, for the one feature the system uses (0x10, luminance, of the VESA Monitor Control
// Command Set). Pure functions on byte buffers; the transport that moves them is in DDCBridge.cpp.
//
// Frames (hex), as they go over the wire after the chip address:
//   host -> monitor   51 82 01 10 AC                 Get VCP 0x10 (request)
//   host -> monitor   51 84 03 10 VH VL CHK          Set VCP 0x10 to VH:VL
//   monitor -> host   6E 88 02 RC 10 TP MH ML SH SL CHK   Get VCP reply (max MH:ML, current SH:SL)
//   monitor -> host   6E 80 BE                       null message: "nothing to say" (busy, or unsupported)
// A request checksum is the XOR of 0x6E, 0x51 and the message bytes; a reply checksum is the XOR of 0x50
// (the host's address as DDC/CI writes it for replies) and every reply byte before the checksum.
//
// Reply buffer layout: the reply bytes are placed from index 1 of a zero-filled 256-byte area (index 0
// holds the read address 0x6F, which the bus sends and the device never repeats), so that the maximum is
// at indexes 7-8, the current value at 9-10 and the checksum at 11.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "runtime/Time.hpp"

namespace halvane::ddc {

inline constexpr std::uint8_t kChipAddress = 0x37;       // 7-bit address of the monitor's receiver
inline constexpr std::uint8_t kChipWriteAddress = 0x6E;  // 0x37 << 1: write
inline constexpr std::uint8_t kChipReadAddress = 0x6F;   // 0x37 << 1 | 1: read
inline constexpr std::uint8_t kDataAddress = 0x51;       // host source address, first byte after the chip's
inline constexpr std::uint8_t kReplyChecksumSeed = 0x50;
inline constexpr std::uint8_t kLuminance = 0x10;

inline constexpr std::uint8_t kGetVCPOpcode = 0x01;
inline constexpr std::uint8_t kGetVCPReplyOpcode = 0x02;
inline constexpr std::uint8_t kSetVCPOpcode = 0x03;
inline constexpr std::uint8_t kLengthFlag = 0x80;

inline constexpr std::size_t kBufferSize = 256;
inline constexpr std::size_t kGetVCPRequestLength = 4;  // 82 01 10 CHK
inline constexpr std::size_t kSetVCPCommandLength = 6;  // 84 03 10 VH VL CHK
// Bytes of a Get-VCP reply area: the read address plus the 11 reply bytes.
inline constexpr std::size_t kReplyLength = 12;
inline constexpr std::size_t kReplyFirstByte = 1;

// Sleep before every channel write and every channel read. Shorter than the 40-50 ms the DDC/CI standard
// asks for; most monitors answer within it.
inline constexpr rt::Duration kPause = std::chrono::milliseconds(10);
// The DDC/CI standard's own pauses: at least 40 ms between a Get request and the read of its reply, 50 ms
// after a Set (or a request) before the next message. A monitor that keeps strictly to them fails reads
// with kPause; it is read again with these and keeps them from then on.
inline constexpr rt::Duration kStandardReplyDelay = std::chrono::milliseconds(40);
inline constexpr rt::Duration kStandardWriteDelay = std::chrono::milliseconds(50);

// One message to the monitor: the message bytes at the start of a zero-filled data area, then the data
// address. `length` is the number of message bytes to send (fixed per message type).
struct DDCPacket {
    std::array<std::uint8_t, kBufferSize> data{};
    std::uint8_t dataAddress = kDataAddress;
    std::uint8_t featureCode = 0;
    std::size_t length = 0;

    std::span<const std::uint8_t> message() const { return {data.data(), length}; }
};

using DDCReply = std::array<std::uint8_t, kBufferSize>;

struct VCPValue {
    std::uint16_t maximum = 0;
    std::uint16_t current = 0;
    bool operator==(const VCPValue&) const = default;
};

// What a reply's bytes say about it; only `ok` replies carry a value.
enum class ReplyCheck {
    ok,
    noAnswer,       // every byte 0: the monitor did not answer
    nullMessage,    // 6E 80 ..: busy, or the feature is not supported
    sourceAddress,  // first byte is not the monitor's address 0x6E
    lengthByte,     // not 0x88
    checksum,
    opcode,         // not the Get-VCP reply opcode 0x02
    unsupported,    // result code 0x01: the monitor does not support the feature
    resultCode,     // any other non-zero result code
    featureCode,    // a reply for another feature
};
const char* toString(ReplyCheck check);

// XOR of 0x6E, the data address and the bytes.
std::uint8_t requestChecksum(std::span<const std::uint8_t> bytes, std::uint8_t dataAddress = kDataAddress);

// A zero-filled packet for a feature, data address 0x51.
DDCPacket createDDCPacket(std::uint8_t featureCode);
// Writes the Get-VCP request bytes for the packet's feature.
void prepareDDCRead(DDCPacket& packet);
// Writes the Set-VCP command bytes for the packet's feature and the 16-bit value.
void prepareDDCWrite(DDCPacket& packet, std::uint16_t value);

// Checks a reply area (layout above) against the DDC/CI reply frame for `featureCode`.
ReplyCheck checkVCPReply(const DDCReply& reply, std::uint8_t featureCode);
// Maximum (indexes 7-8) and current value (9-10), big-endian. Examines no other byte.
VCPValue convertI2CtoDDC(const DDCReply& reply);
// The current value in percent of the maximum, rounded half up and clamped to 0...100; nullopt for a
// maximum of 0.
std::optional<int> luminancePercent(VCPValue value);

// Lower-case hex of the reply bytes (indexes 1-11), for log lines: "6e 88 02 ...".
std::string replyHex(const DDCReply& reply);

}  // namespace halvane::ddc
