/*
 * Gives DDC/CI transfers a descriptor on an i2c-dev node, opened by the first transfer and kept
 * until the channel is destroyed. ensureOpen opens the node, takes the exclusive lock with bounded
 * retries and binds the DDC address; write and read call it before each transfer. The injected
 * Syscalls report failures as negative errno values, which the channel returns as I2CStatus.
 */
#include "platform/linux/LinuxI2CChannel.hpp"

#include <cerrno>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/file.h>
#include <vector>

#include "runtime/Runtime.hpp"

namespace halvane::platform {

LinuxI2CChannel::LinuxI2CChannel(std::string devicePath, std::shared_ptr<Syscalls> syscalls)
    : path_(std::move(devicePath)), sys_(std::move(syscalls)) {}

LinuxI2CChannel::~LinuxI2CChannel() {
    if (fd_ >= 0) {
        // The lock is released before the descriptor is closed.
        sys_->flock(fd_, LOCK_UN);
        sys_->close(fd_);
    }
}

I2CStatus LinuxI2CChannel::ensureOpen() {
    if (fd_ >= 0) return kI2COk;
    const int fd = sys_->open(path_, O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return static_cast<I2CStatus>(-fd);

    int result = sys_->flock(fd, LOCK_EX | LOCK_NB);
    // Retries every kLockRetry, about 100 times within kLockWait; any error other than EWOULDBLOCK
    // ends the wait at once.
    for (rt::Duration waited{0}; result == -EWOULDBLOCK && waited < kLockWait; waited += kLockRetry) {
        rt::blockingSleep(kLockRetry);
        result = sys_->flock(fd, LOCK_EX | LOCK_NB);
    }
    if (result == 0) {
        result = sys_->ioctl(fd, I2C_SLAVE, kDDCChipAddress);
        if (result > 0) result = 0;
    }
    // On failure the descriptor is closed and fd_ stays -1, so the next transfer tries opening
    // again.
    if (result < 0) {
        sys_->close(fd);
        return static_cast<I2CStatus>(-result);
    }
    fd_ = fd;
    return kI2COk;
}

I2CStatus LinuxI2CChannel::write(std::uint8_t dataAddress, std::span<const std::uint8_t> message) {
    if (I2CStatus status = ensureOpen(); status != kI2COk) return status;
    std::vector<std::uint8_t> frame;
    frame.reserve(message.size() + 1);
    frame.push_back(dataAddress);
    frame.insert(frame.end(), message.begin(), message.end());
    const ssize_t n = sys_->write(fd_, frame.data(), frame.size());
    if (n < 0) return static_cast<I2CStatus>(-n);
    return static_cast<std::size_t>(n) == frame.size() ? kI2COk : static_cast<I2CStatus>(EIO);
}

I2CStatus LinuxI2CChannel::read(std::span<std::uint8_t> reply) {
    if (I2CStatus status = ensureOpen(); status != kI2COk) return status;
    const ssize_t n = sys_->read(fd_, reply.data(), reply.size());
    if (n < 0) return static_cast<I2CStatus>(-n);
    return static_cast<std::size_t>(n) == reply.size() ? kI2COk : static_cast<I2CStatus>(EIO);
}

}  // namespace halvane::platform
