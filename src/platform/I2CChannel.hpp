#pragma once
// I2CChannel: the DDC/CI channel to one external monitor, held for one transaction (a request and its
// reply, or one command sent twice) and released by destroying it.
//
// Address: a channel only ever talks to the monitor's DDC/CI receiver at the 7-bit I2C address 0x37
// (0x6E to write, 0x6F to read on the wire). No call takes another address, so nothing above this port
// can point a channel at another device on the bus.
//
// Bytes:
// - write(dataAddress, message) puts `dataAddress` (the DDC/CI host source address, 0x51) on the wire
//   after the chip address, followed by exactly the bytes of `message` (length byte, opcode, arguments,
//   checksum). The backend neither adds nor drops bytes.
// - read(reply) fills `reply` with the bytes the monitor sends after the chip address, so reply[0] is the
//   monitor's source address (0x6E in a DDC/CI reply). The caller places them wherever its own frame
//   layout needs them.
//
// Results are an I2CStatus: 0 when the bus accepted the whole transfer, else the errno of the call that
// failed (EIO for a short transfer, ENXIO when nothing answered, EBUSY when a kernel driver owns the
// address, EWOULDBLOCK when another program kept the bus locked too long). A successful write only means
// the monitor took the bytes, not that it acted on them.
//
// Timing: calls block the calling thread for the bus traffic (about a millisecond per transfer); the
// pauses DDC/CI asks for between transfers are the caller's. Thread: one channel is used by one thread at
// a time (the display's bus worker); different channels are used from different threads at once.
//
// Unsupported backends hand out no channel at all (see I2CChannelLookup).

#include <cstdint>
#include <span>

namespace halvane::platform {

using I2CStatus = std::uint32_t;
inline constexpr I2CStatus kI2COk = 0;

// 7-bit I2C address of a monitor's DDC/CI receiver: the only address a channel talks to.
inline constexpr std::uint8_t kDDCChipAddress = 0x37;

class I2CChannel {
public:
    virtual ~I2CChannel() = default;

    virtual I2CStatus write(std::uint8_t dataAddress, std::span<const std::uint8_t> message) = 0;
    virtual I2CStatus read(std::span<std::uint8_t> reply) = 0;
};

}  // namespace halvane::platform
