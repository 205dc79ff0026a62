#pragma once
// LinuxI2CChannel: a DDC/CI channel over an i2c-dev node (/dev/i2c-N), the Linux I2CChannel.
//
// The node is opened at the first transfer and closed when the channel is destroyed, so a descriptor is
// held for one transaction only. On opening, the channel takes the exclusive advisory lock (flock
// LOCK_EX) on the node that other DDC/CI tools take too, so that their transactions and ours take turns,
// waiting at most kLockWait for it; then it binds the descriptor to the monitor's address 0x37 with
// I2C_SLAVE. It never uses I2C_SLAVE_FORCE: EBUSY (a kernel driver owns the address) is a failure.
//
// write() sends the data address followed by the message in one write(); read() returns what read()
// gives, which on Linux starts with the first byte after the address (the monitor's 0x6E). A short
// transfer is EIO. System calls go through the injected Syscalls, so tests can stand a fake device in.

#include <memory>
#include <string>

#include "platform/I2CChannel.hpp"
#include "platform/linux/Syscalls.hpp"
#include "runtime/Time.hpp"

namespace halvane::platform {

class LinuxI2CChannel final : public I2CChannel {
public:
    // How long a transaction waits for another program's lock on the bus, and how often it retries.
    static constexpr rt::Duration kLockWait = std::chrono::seconds(1);
    static constexpr rt::Duration kLockRetry = std::chrono::milliseconds(10);

    explicit LinuxI2CChannel(std::string devicePath, std::shared_ptr<Syscalls> syscalls = Syscalls::system());
    ~LinuxI2CChannel() override;
    LinuxI2CChannel(const LinuxI2CChannel&) = delete;
    LinuxI2CChannel& operator=(const LinuxI2CChannel&) = delete;

    I2CStatus write(std::uint8_t dataAddress, std::span<const std::uint8_t> message) override;
    I2CStatus read(std::span<std::uint8_t> reply) override;

    const std::string& devicePath() const { return path_; }

private:
    I2CStatus ensureOpen();

    std::string path_;
    std::shared_ptr<Syscalls> sys_;
    int fd_ = -1;
};

}  // namespace halvane::platform
