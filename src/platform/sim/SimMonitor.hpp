#pragma once
// SimMonitor: a simulated external monitor's DDC/CI receiver at I2C address 0x37, answering the real wire
// format byte for byte (frames in ddc/DDCWire.hpp; this model encodes them on its own, as a monitor
// would):
//   - Get VCP request  51 82 01 FC CHK  -> the next read returns 6E 88 02 RC FC 00 MH ML SH SL CHK
//     (RC 00 with maximum and current value for luminance, RC 01 "unsupported" for any other feature or
//     when luminance support is switched off);
//   - Set VCP command  51 84 03 10 VH VL CHK -> luminance = min(value, maximum);
//   - a read with nothing to say (no request pending) returns the null message 6E 80 BE;
//   - a message with a bad length byte or checksum, or a data address other than 0x51, is ignored.
// Bytes a read asks for beyond the frame are 0.
//
// Every transfer goes into a transaction log with the virtual time it happened at (from the injected
// clock); the log keeps the latest kTransactionLogLimit entries.
//
// Fault modes, each counted in transfers from now on:
//   refuseWrites(n) / refuseReads(n)  the next n writes / reads fail with EIO (nothing is processed)
//   setIgnoreSets(on)                 Set commands are accepted on the bus but change nothing
//   garbleReplies(n)                  the next n replies have one value byte flipped (bad checksum)
//   zeroReplies(n)                    the next n reads return only zero bytes (the monitor did not answer)
//   setUnavailableUntil(t)            before time t every transfer fails with ENXIO (monitor asleep)
//   setMinimumReplyDelay(d)           strict timing: a read sooner than d after the request gets the null
//                                     message (the DDC/CI standard asks hosts to wait 40 ms)
//
// Thread-safe; the clock must outlive the monitor.

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/I2CChannel.hpp"
#include "runtime/Clock.hpp"

namespace halvane::platform::sim {

class SimMonitor {
public:
    struct Transaction {
        enum class Kind { write, read };
        Kind kind = Kind::write;
        rt::TimePoint time;
        std::vector<std::uint8_t> bytes;  // write: data address then message; read: the bytes returned
        I2CStatus status = kI2COk;
    };
    static constexpr std::size_t kTransactionLogLimit = 4096;

    explicit SimMonitor(const rt::Clock& clock, std::uint16_t luminance = 50, std::uint16_t maximum = 100);

    // The wire: what an I2C channel to this monitor does.
    I2CStatus write(std::uint8_t dataAddress, std::span<const std::uint8_t> message);
    I2CStatus read(std::span<std::uint8_t> reply);

    // State.
    void setLuminance(std::uint16_t current, std::uint16_t maximum);
    std::uint16_t luminance() const;
    std::uint16_t maximum() const;
    void setLuminanceSupported(bool supported);

    // Faults.
    void refuseWrites(int count = 1);
    void refuseReads(int count = 1);
    void setIgnoreSets(bool ignore);
    void garbleReplies(int count = 1);
    void zeroReplies(int count = 1);
    void setUnavailableUntil(rt::TimePoint until);
    void setMinimumReplyDelay(rt::Duration delay);

    // Transaction log.
    std::vector<Transaction> transactions() const;
    void clearTransactions();

private:
    void record(Transaction::Kind kind, std::span<const std::uint8_t> bytes, I2CStatus status);
    void handleMessage(std::span<const std::uint8_t> message);
    std::vector<std::uint8_t> replyFor(std::uint8_t feature) const;

    const rt::Clock& clock_;
    mutable std::mutex mutex_;
    std::uint16_t luminance_;
    std::uint16_t maximum_;
    bool luminanceSupported_ = true;

    std::optional<std::uint8_t> pendingFeature_;  // a Get request waiting for its read
    rt::TimePoint requestTime_{};

    int refuseWrites_ = 0;
    int refuseReads_ = 0;
    bool ignoreSets_ = false;
    int garbleReplies_ = 0;
    int zeroReplies_ = 0;
    rt::TimePoint unavailableUntil_{};
    rt::Duration minimumReplyDelay_{0};

    std::deque<Transaction> log_;
};

}  // namespace halvane::platform::sim
