// The i2c-dev channel against a fake device: the calls it makes and in which order, the lock, the
// address, the bytes, and every failure.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/file.h>

#include "platform/linux/LinuxI2CChannel.hpp"
#include "platform/support/FakeI2CDevice.hpp"
#include "runtime/VirtualRuntime.hpp"

using namespace halvane;
using namespace std::chrono_literals;
using Call = fakes::FakeI2CSyscalls::Call;
using Bytes = std::vector<std::uint8_t>;

namespace {

const std::string kDevice = "/dev/i2c-4";
// Four payload bytes. write sends them after the byte given as its first argument, five bytes in
// all.
const Bytes kGetLuminance{0x82, 0x01, 0x10, 0xAC};

class LinuxI2CChannelTest : public ::testing::Test {
protected:
    void SetUp() override { sys->addDevice(kDevice, monitor); }
    // Failures are reported as the errno value itself, cast to I2CStatus.
    platform::I2CStatus status(int err) { return static_cast<platform::I2CStatus>(err); }

    rt::VirtualRuntime runtime;
    std::shared_ptr<platform::sim::SimMonitor> monitor = std::make_shared<platform::sim::SimMonitor>(runtime.clock(), 40, 100);
    // The fake records every system call and routes transfers to monitor.
    std::shared_ptr<fakes::FakeI2CSyscalls> sys = std::make_shared<fakes::FakeI2CSyscalls>();
};

}  // namespace

TEST_F(LinuxI2CChannelTest, OneTransactionOpensLocksBindsTransfersAndReleases) {
    {
        platform::LinuxI2CChannel channel(kDevice, sys);
        EXPECT_TRUE(sys->calls.empty());  // nothing is opened before the first transfer
        EXPECT_EQ(channel.write(0x51, kGetLuminance), platform::kI2COk);
        Bytes reply(11);
        EXPECT_EQ(channel.read(reply), platform::kI2COk);
        EXPECT_EQ(reply, (Bytes{0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x28, 0xE8}));
    }
    // This is checked after the inner block, once the channel is destroyed. One open serves both
    // the write and the read, and the lock is exclusive and non-blocking. The bound address is
    // 0x37, while 0x51 travels as the first data byte. The lock is released before the descriptor
    // is closed.
    const std::vector<Call> expected{
        {"open", kDevice, 0, static_cast<unsigned long>(O_RDWR | O_CLOEXEC | O_NOCTTY)},
        {"flock", {}, 0, static_cast<unsigned long>(LOCK_EX | LOCK_NB)},
        {"ioctl", {}, I2C_SLAVE, 0x37},
        {"write", {}, 0, 5},
        {"read", {}, 0, 11},
        {"flock", {}, 0, static_cast<unsigned long>(LOCK_UN)},
        {"close", {}, 0, 0},
    };
    EXPECT_EQ(sys->calls, expected);
    EXPECT_EQ(sys->openDescriptors(), 0u);
    EXPECT_EQ(monitor->transactions().at(0).bytes, (Bytes{0x51, 0x82, 0x01, 0x10, 0xAC}));
}

TEST_F(LinuxI2CChannelTest, WaitsForAnotherProgramsLockThenGivesUp) {
    // Three refusals before the lock is granted cost 30ms of virtual time, which is 10ms per
    // retry.
    sys->flockBusyCount = 3;
    {
        platform::LinuxI2CChannel channel(kDevice, sys);
        const auto t0 = runtime.now();
        EXPECT_EQ(channel.write(0x51, kGetLuminance), platform::kI2COk);
        EXPECT_EQ(runtime.now() - t0, 30ms);
    }
    sys->calls.clear();
    // A negative count keeps the lock busy for good. The channel waits kLockWait, returns
    // EWOULDBLOCK and still closes the device.
    sys->flockBusyCount = -1;
    platform::LinuxI2CChannel channel(kDevice, sys);
    const auto t0 = runtime.now();
    EXPECT_EQ(channel.write(0x51, kGetLuminance), status(EWOULDBLOCK));
    EXPECT_EQ(runtime.now() - t0, platform::LinuxI2CChannel::kLockWait);
    EXPECT_EQ(sys->callNames().back(), "close");
    EXPECT_EQ(sys->openDescriptors(), 0u);
    EXPECT_TRUE(monitor->transactions().size() == 1u);  // only the first channel's write got through
}

TEST_F(LinuxI2CChannelTest, Failures) {
    struct Row {
        const char* name;
        std::function<void(fakes::FakeI2CSyscalls&)> fault;
        bool writing;
        platform::I2CStatus expected;
    };
    const Row rows[] = {
        {"noDevice", [](auto& s) { s.openError = ENOENT; }, true, ENOENT},
        {"permission", [](auto& s) { s.openError = EACCES; }, true, EACCES},
        {"addressOwnedByADriver", [](auto& s) { s.ioctlError = EBUSY; }, true, EBUSY},
        {"shortWrite", [](auto& s) { s.shortWrite = true; }, true, EIO},
        {"readError", [](auto& s) { s.readError = EREMOTEIO; }, false, EREMOTEIO},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh fake for each row, so one row's fault cannot leak into the next; all rows share
        // the monitor.
        auto fresh = std::make_shared<fakes::FakeI2CSyscalls>();
        fresh->addDevice(kDevice, monitor);
        row.fault(*fresh);
        {
            platform::LinuxI2CChannel channel(kDevice, fresh);
            Bytes reply(11);
            // The read row reads without writing first.
            EXPECT_EQ(row.writing ? channel.write(0x51, kGetLuminance) : channel.read(reply), row.expected);
        }
        EXPECT_EQ(fresh->openDescriptors(), 0u);
        // No path, not even EBUSY from a driver owning the address, falls back to forcing the
        // address.
        for (const auto& call : fresh->calls) EXPECT_NE(call.request, static_cast<unsigned long>(I2C_SLAVE_FORCE));
    }

    // A device that answers nothing: ENXIO from the monitor passes through.
    monitor->setUnavailableUntil(runtime.now() + 1s);
    platform::LinuxI2CChannel channel(kDevice, sys);
    EXPECT_EQ(channel.write(0x51, kGetLuminance), status(ENXIO));
}
