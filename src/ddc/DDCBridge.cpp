// DDC/CI luminance of external monitors: DDCReadBrightness and DDCWriteBrightness.
//
// Each call asks the lookup for the display's channel (the lookup keeps its display-to-bus mapping; a
// failed transfer makes it find the mapping afresh), sends or exchanges one message and releases the
// channel. Kept between calls as well: which displays need the DDC/CI standard's longer pauses (Hardware). Every failure ends in 1 and at most one log line.

#include "ddc/DDCBridge.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "ddc/DDCWire.hpp"
#include "ddc/Hardware.hpp"
#include "runtime/Log.hpp"
#include "runtime/Runtime.hpp"

namespace halvane::ddc {

namespace {

using platform::I2CChannel;
using platform::I2CChannelLookup;
using platform::I2CStatus;

// A lookup describes at most this many online displays; later ones are not searched.
constexpr std::size_t kMaxDescribedDisplays = 16;
constexpr int kOk = 0;
constexpr int kFailed = 1;

// One online display as a channel lookup describes it.
struct DisplayInfo {
    std::uint32_t displayID = 0;
    std::string ioLocation;
    std::uint32_t vendorNumber = 0;
    std::uint32_t modelNumber = 0;
};

// HALVANE_NO_DDC=1: never touch a bus.
bool ddcDisabled() {
    const char* value = std::getenv("HALVANE_NO_DDC");
    return value && std::strcmp(value, "1") == 0;
}

int getOnlineDisplayInfos(I2CChannelLookup* lookup, std::vector<DisplayInfo>& infos) {
    infos.clear();
    if (!lookup) return 0;
    for (const auto& display : lookup->onlineDisplays()) {
        if (infos.size() == kMaxDescribedDisplays) break;
        if (display.location.empty()) continue;  // a display without a location is not described
        infos.push_back({display.displayID, display.location, display.vendorNumber, display.modelNumber});
    }
    return static_cast<int>(infos.size());
}

std::unique_ptr<I2CChannel> getDisplayAVService(I2CChannelLookup& lookup, const DisplayInfo& info) {
    I2CChannelLookup::Display display{info.displayID, info.ioLocation, info.vendorNumber, info.modelNumber};
    return lookup.channelFor(display);
}

// The external DDC/CI channel of a display: 0 and the channel when found, 1 otherwise.
int getAVServiceForDisplayID(std::uint32_t displayID, std::unique_ptr<I2CChannel>& channel) {
    auto lookup = Hardware::channelLookup();
    std::vector<DisplayInfo> infos;
    const int count = getOnlineDisplayInfos(lookup.get(), infos);
    if (count <= 0) {
        rt::logPlain("[Halvane/DDC] getOnlineDisplayInfos returned %d displays for lookup of %u", count,
                     displayID);
        return kFailed;
    }
    auto match = std::find_if(infos.begin(), infos.end(),
                              [&](const DisplayInfo& info) { return info.displayID == displayID; });
    if (match == infos.end()) {
        rt::logPlain("[Halvane/DDC] display %u not found among %d enumerated displays", displayID, count);
        return kFailed;
    }
    rt::logPlainDebug("[Halvane/DDC] matched display %u (vendor=%u model=%u) ioLocation=%s", match->displayID,
                      match->vendorNumber, match->modelNumber, match->ioLocation.c_str());
    channel = getDisplayAVService(*lookup, *match);
    if (!channel) {
        rt::logPlain("[Halvane/DDC] getDisplayAVService returned NULL for display %u", displayID);
        return kFailed;
    }
    return kOk;
}

// The pauses of one display's transfers.
struct Timing {
    rt::Duration beforeWrite;
    rt::Duration beforeRead;
};
constexpr Timing kShortTiming{kPause, kPause};
constexpr Timing kStandardTiming{kStandardWriteDelay, kStandardReplyDelay};

Timing timingFor(std::uint32_t displayID) {
    return Hardware::usesStandardTiming(displayID) ? kStandardTiming : kShortTiming;
}

// Sends the message; when the channel accepts it, sends it once more and returns the second result.
I2CStatus performDDCWrite(I2CChannel& channel, const DDCPacket& packet, const Timing& timing) {
    rt::blockingSleep(timing.beforeWrite);
    I2CStatus status = channel.write(packet.dataAddress, packet.message());
    if (status != platform::kI2COk) return status;
    rt::blockingSleep(timing.beforeWrite);
    return channel.write(packet.dataAddress, packet.message());
}

// Reads a Get-VCP reply into the reply area (layout in DDCWire.hpp).
I2CStatus performDDCRead(I2CChannel& channel, DDCReply& reply, const Timing& timing) {
    reply.fill(0);
    rt::blockingSleep(timing.beforeRead);
    std::span<std::uint8_t> bytes(reply.data() + kReplyFirstByte, kReplyLength - kReplyFirstByte);
    I2CStatus status = channel.read(bytes);
    if (status == platform::kI2COk) reply[0] = kChipReadAddress;
    return status;
}

// How one request-and-reply exchange ended.
enum class Exchange {
    ok,
    requestFailed,  // the monitor did not take the request (asleep, no device): longer pauses do not help
    replyFailed,    // the read failed or its reply was rejected: a monitor with strict timing may answer later
    unsupported,    // a valid answer: the monitor has no luminance control
};

Exchange exchangeDDC(I2CChannel& channel, std::uint32_t displayID, const Timing& timing, VCPValue& value) {
    DDCPacket packet = createDDCPacket(kLuminance);
    prepareDDCRead(packet);
    I2CStatus status = performDDCWrite(channel, packet, timing);
    if (status != platform::kI2COk) {
        rt::logPlain("[Halvane/DDC] read prelude write failed: IOReturn=0x%08x", status);
        return Exchange::requestFailed;
    }
    DDCReply reply;
    status = performDDCRead(channel, reply, timing);
    if (status != platform::kI2COk) {
        rt::logPlain("[Halvane/DDC] read failed: IOReturn=0x%08x", status);
        return Exchange::replyFailed;
    }
    if (ReplyCheck check = checkVCPReply(reply, kLuminance); check != ReplyCheck::ok) {
        // A reply that is not a well-formed luminance answer is no level at all.
        rt::logPlain("[Halvane/DDC] read reply rejected display=%u: %s, reply=%s", displayID, toString(check),
                     replyHex(reply).c_str());
        return check == ReplyCheck::unsupported ? Exchange::unsupported : Exchange::replyFailed;
    }
    value = convertI2CtoDDC(reply);
    return Exchange::ok;
}

int readBrightness(std::uint32_t displayID, std::int32_t* level) {
    if (!level) return kFailed;
    if (ddcDisabled()) {
        rt::logPlainDebug("[Halvane/DDC] HALVANE_NO_DDC=1: not reading display %u", displayID);
        return kFailed;
    }
    std::unique_ptr<I2CChannel> channel;
    if (getAVServiceForDisplayID(displayID, channel) != kOk) return kFailed;

    VCPValue value;
    const bool standard = Hardware::usesStandardTiming(displayID);
    Exchange result = exchangeDDC(*channel, displayID, standard ? kStandardTiming : kShortTiming, value);
    if (result == Exchange::replyFailed && !standard) {
        // Once more with the standard's pauses; a monitor that answers only then keeps them.
        rt::logPlain("[Halvane/DDC] retrying display=%u with the standard timing", displayID);
        result = exchangeDDC(*channel, displayID, kStandardTiming, value);
        if (result == Exchange::ok) {
            rt::logPlain("[Halvane/DDC] display=%u answers with the standard timing; keeping it", displayID);
            Hardware::setUsesStandardTiming(displayID);
        }
    }
    channel.reset();
    // A transfer that failed on the bus may have gone to a bus that no longer is this display's.
    if (result == Exchange::requestFailed || result == Exchange::replyFailed) Hardware::invalidateChannels();

    if (result != Exchange::ok) return kFailed;
    std::optional<int> percent = luminancePercent(value);
    if (!percent) return kFailed;
    rt::logPlainDebug("[Halvane/DDC] read brightness display=%u cur=%d max=%d -> %d%%", displayID,
                      static_cast<int>(value.current), static_cast<int>(value.maximum), *percent);
    *level = *percent;
    return kOk;
}

int writeBrightness(std::uint32_t displayID, std::int32_t requested) {
    if (ddcDisabled()) {
        rt::logPlainDebug("[Halvane/DDC] HALVANE_NO_DDC=1: not writing display %u", displayID);
        return kFailed;
    }
    std::unique_ptr<I2CChannel> channel;
    if (getAVServiceForDisplayID(displayID, channel) != kOk) return kFailed;

    // Levels are percents: a value outside 0...100 never reaches the monitor as a raw 16-bit number.
    const std::int32_t value = std::clamp<std::int32_t>(requested, 0, 100);
    DDCPacket packet = createDDCPacket(kLuminance);
    prepareDDCWrite(packet, static_cast<std::uint16_t>(value));
    I2CStatus status = performDDCWrite(*channel, packet, timingFor(displayID));
    channel.reset();

    if (status != platform::kI2COk) {
        rt::logPlain("[Halvane/DDC] write brightness=%d display=%u failed: IOReturn=0x%08x", value, displayID,
                     status);
        Hardware::invalidateChannels();  // the display may sit on another bus now
        return kFailed;
    }
    rt::logPlainDebug("[Halvane/DDC] write brightness=%d display=%u ok", value, displayID);
    return kOk;
}

}  // namespace

}  // namespace halvane::ddc

// Nothing may throw across the C boundary: an unexpected error of a backend is a failed call.
extern "C" int DDCReadBrightness(uint32_t displayID, int32_t* level) {
    try {
        return halvane::ddc::readBrightness(displayID, level);
    } catch (const std::exception& e) {
        halvane::rt::logPlain("[Halvane/DDC] read display=%u failed: %s", displayID, e.what());
    } catch (...) {
        halvane::rt::logPlain("[Halvane/DDC] read display=%u failed: unknown error", displayID);
    }
    return 1;
}

extern "C" int DDCWriteBrightness(uint32_t displayID, int32_t value) {
    try {
        return halvane::ddc::writeBrightness(displayID, value);
    } catch (const std::exception& e) {
        halvane::rt::logPlain("[Halvane/DDC] write display=%u failed: %s", displayID, e.what());
    } catch (...) {
        halvane::rt::logPlain("[Halvane/DDC] write display=%u failed: unknown error", displayID);
    }
    return 1;
}
