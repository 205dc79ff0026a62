/*
 * Simulates a monitor on the I2C wire. write() takes framed messages addressed with kHostAddress.
 * handleMessage() checks their length and checksum, then either stores a pending Get VCP request
 * or applies a luminance Set VCP. read() answers the pending request with a frame built by
 * replyFor(). Test switches can make the device unavailable, refuse transfers, ignore sets, or
 * zero or garble replies; every transfer is logged with its time under the same mutex as the
 * state.
 */
#include "platform/sim/SimMonitor.hpp"

#include <algorithm>
#include <cerrno>

namespace halvane::platform::sim {

namespace {
constexpr std::uint8_t kHostAddress = 0x51;
constexpr std::uint8_t kMonitorAddress = 0x6E;
constexpr std::uint8_t kReplyChecksumSeed = 0x50;
constexpr std::uint8_t kLengthFlag = 0x80;
constexpr std::uint8_t kGetVCP = 0x01;
constexpr std::uint8_t kGetVCPReply = 0x02;
constexpr std::uint8_t kSetVCP = 0x03;
constexpr std::uint8_t kLuminance = 0x10;
constexpr std::uint8_t kResultOk = 0x00;
constexpr std::uint8_t kResultUnsupported = 0x01;
constexpr std::uint8_t kTypeSetParameter = 0x00;
}  // namespace

SimMonitor::SimMonitor(const rt::Clock& clock, std::uint16_t luminance, std::uint16_t maximum)
    : clock_(clock), luminance_(std::min(luminance, maximum)), maximum_(maximum) {}

I2CStatus SimMonitor::write(std::uint8_t dataAddress, std::span<const std::uint8_t> message) {
    std::lock_guard lock(mutex_);
    // The log keeps the data address in front of the message bytes.
    std::vector<std::uint8_t> wire;
    wire.push_back(dataAddress);
    wire.insert(wire.end(), message.begin(), message.end());

    // Unavailability is checked first and does not use up refused writes.
    if (clock_.now() < unavailableUntil_) {
        record(Transaction::Kind::write, wire, ENXIO);
        return ENXIO;
    }
    if (refuseWrites_ > 0) {
        --refuseWrites_;
        record(Transaction::Kind::write, wire, EIO);
        return EIO;
    }
    record(Transaction::Kind::write, wire, kI2COk);
    if (dataAddress == kHostAddress) {
        handleMessage(message);
    } else {
        // A write to any other data address drops a pending request.
        pendingFeature_.reset();
    }
    return kI2COk;
}

void SimMonitor::handleMessage(std::span<const std::uint8_t> message) {
    // Any host message, even a malformed one, cancels the previous request.
    pendingFeature_.reset();
    if (message.empty() || !(message[0] & kLengthFlag)) return;
    // The low seven bits give the payload length; a frame is the length byte, the payload and a
    // checksum, so length + 2 bytes.
    const std::size_t length = message[0] & 0x7F;
    if (message.size() < length + 2) return;  // truncated: no checksum byte
    std::uint8_t sum = kMonitorAddress ^ kHostAddress;
    // Example: Get VCP for luminance is {0x82, 0x01, 0x10, c}, and c must be kMonitorAddress ^
    // kHostAddress ^ 0x82 ^ 0x01 ^ 0x10 = 0xAC.
    for (std::size_t i = 0; i < length + 1; ++i) sum ^= message[i];
    if (sum != message[length + 1] || length == 0) return;

    const std::uint8_t opcode = message[1];
    if (opcode == kGetVCP && length == 2) {
        pendingFeature_ = message[2];
        // This time starts the minimum reply delay that read() waits for.
        requestTime_ = clock_.now();
    } else if (opcode == kSetVCP && length == 4) {
        if (message[2] != kLuminance || !luminanceSupported_ || ignoreSets_) return;
        // The value is big-endian: 0x01, 0x2C gives 300, which is stored as 100 if the maximum is
        // 100.
        const std::uint16_t value = static_cast<std::uint16_t>((message[3] << 8) | message[4]);
        luminance_ = std::min(value, maximum_);
    }
}

std::vector<std::uint8_t> SimMonitor::replyFor(std::uint8_t feature) const {
    // Any feature other than luminance, or luminance while unsupported, answers kResultUnsupported
    // with zero maximum and current.
    const bool supported = feature == kLuminance && luminanceSupported_;
    const std::uint16_t max = supported ? maximum_ : 0;
    const std::uint16_t cur = supported ? luminance_ : 0;
    std::vector<std::uint8_t> frame{kMonitorAddress,
                                    static_cast<std::uint8_t>(kLengthFlag | 8),
                                    kGetVCPReply,
                                    supported ? kResultOk : kResultUnsupported,
                                    feature,
                                    kTypeSetParameter,
                                    static_cast<std::uint8_t>(max >> 8),
                                    static_cast<std::uint8_t>(max & 0xFF),
                                    static_cast<std::uint8_t>(cur >> 8),
                                    static_cast<std::uint8_t>(cur & 0xFF)};
    // The checksum covers every byte from the address on, so the finished frame is eleven bytes.
    std::uint8_t sum = kReplyChecksumSeed;
    for (std::uint8_t b : frame) sum ^= b;
    frame.push_back(sum);
    return frame;
}

I2CStatus SimMonitor::read(std::span<std::uint8_t> reply) {
    std::lock_guard lock(mutex_);
    // Zeroed first, so a reply buffer longer than the frame ends in zeros.
    std::fill(reply.begin(), reply.end(), 0);
    if (clock_.now() < unavailableUntil_) {
        record(Transaction::Kind::read, {}, ENXIO);
        return ENXIO;
    }
    if (refuseReads_ > 0) {
        --refuseReads_;
        record(Transaction::Kind::read, {}, EIO);
        return EIO;
    }

    std::vector<std::uint8_t> frame;
    if (zeroReplies_ > 0) {
        // A zeroed reply leaves the buffer all zeros yet still reports success.
        --zeroReplies_;
    } else if (pendingFeature_ && clock_.now() - requestTime_ >= minimumReplyDelay_) {
        frame = replyFor(*pendingFeature_);
        if (garbleReplies_ > 0) {
            --garbleReplies_;
            frame[7] ^= 0x5A;  // low byte of the maximum; the checksum no longer matches
        }
    } else {
        // A null reply is the length flag with no payload, followed by its checksum.
        const std::uint8_t nullLength = kLengthFlag;
        frame = {kMonitorAddress, nullLength,
                 static_cast<std::uint8_t>(kReplyChecksumSeed ^ kMonitorAddress ^ nullLength)};
    }
    // Reset on each successful path, so one request gets one answer.
    pendingFeature_.reset();
    std::copy_n(frame.begin(), std::min(frame.size(), reply.size()), reply.begin());
    // The whole buffer is logged, including the zero padding.
    record(Transaction::Kind::read, reply, kI2COk);
    return kI2COk;
}

void SimMonitor::record(Transaction::Kind kind, std::span<const std::uint8_t> bytes, I2CStatus status) {
    log_.push_back({kind, clock_.now(), std::vector<std::uint8_t>(bytes.begin(), bytes.end()), status});
    // Only the newest kTransactionLogLimit entries are kept; every caller already holds the mutex.
    if (log_.size() > kTransactionLogLimit) log_.pop_front();
}

void SimMonitor::setLuminance(std::uint16_t current, std::uint16_t maximum) {
    std::lock_guard lock(mutex_);
    // The maximum is set first, so the current value is clamped against the new maximum.
    maximum_ = maximum;
    luminance_ = std::min(current, maximum);
}

std::uint16_t SimMonitor::luminance() const {
    std::lock_guard lock(mutex_);
    return luminance_;
}

std::uint16_t SimMonitor::maximum() const {
    std::lock_guard lock(mutex_);
    return maximum_;
}

void SimMonitor::setLuminanceSupported(bool supported) {
    std::lock_guard lock(mutex_);
    luminanceSupported_ = supported;
}

void SimMonitor::refuseWrites(int count) {
    std::lock_guard lock(mutex_);
    // Negative counts become zero.
    refuseWrites_ = std::max(count, 0);
}

void SimMonitor::refuseReads(int count) {
    std::lock_guard lock(mutex_);
    refuseReads_ = std::max(count, 0);
}

void SimMonitor::setIgnoreSets(bool ignore) {
    std::lock_guard lock(mutex_);
    ignoreSets_ = ignore;
}

void SimMonitor::garbleReplies(int count) {
    std::lock_guard lock(mutex_);
    garbleReplies_ = std::max(count, 0);
}

void SimMonitor::zeroReplies(int count) {
    std::lock_guard lock(mutex_);
    zeroReplies_ = std::max(count, 0);
}

void SimMonitor::setUnavailableUntil(rt::TimePoint until) {
    std::lock_guard lock(mutex_);
    unavailableUntil_ = until;
}

void SimMonitor::setMinimumReplyDelay(rt::Duration delay) {
    std::lock_guard lock(mutex_);
    minimumReplyDelay_ = delay;
}

std::vector<SimMonitor::Transaction> SimMonitor::transactions() const {
    std::lock_guard lock(mutex_);
    return {log_.begin(), log_.end()};
}

void SimMonitor::clearTransactions() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

}  // namespace halvane::platform::sim
