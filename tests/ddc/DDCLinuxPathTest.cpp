// DDCReadBrightness and DDCWriteBrightness through the Linux lookup and i2c-dev channel, with a fake sysfs
// tree and a fake /dev/i2c-N backed by a simulated monitor: the whole path a real monitor takes.

#include <gtest/gtest.h>

#include <linux/i2c-dev.h>

#include "ddc/DDCBridge.h"
#include "ddc/Hardware.hpp"
#include "platform/linux/LinuxI2CLookup.hpp"
#include "platform/support/FakeI2CDevice.hpp"
#include "platform/support/FakeSysfs.hpp"
#include "runtime/Log.hpp"
#include "runtime/VirtualRuntime.hpp"

using namespace halvane;
using namespace std::chrono_literals;

TEST(DDCLinuxPath, ReadAndWriteReachTheMonitorOnItsConnectorsBus) {
    ::unsetenv("HALVANE_NO_DDC");
    rt::VirtualRuntime runtime;
    fakes::FakeSysfs tree;
    tree.connector("card0-DP-1", "connected", "i2c-6").connector("card0-eDP-1", "connected", "i2c-2");
    auto monitor = std::make_shared<platform::sim::SimMonitor>(runtime.clock(), 64, 100);
    auto sys = std::make_shared<fakes::FakeI2CSyscalls>();
    sys->addDevice(tree.at("/dev/i2c-6").string(), monitor);
    auto connectors = std::make_shared<fakes::FakeDisplayConnectors>(std::vector<platform::DisplayConnector>{
        {1, "eDP-1", 0x0DAE, 1}, {2, "DP-1", 0x10AC, 2}});
    ddc::Hardware::setChannelLookup(std::make_shared<platform::LinuxI2CLookup>(connectors, tree.sysfs(), sys));
    rt::LogCapture capture(&runtime.clock());
    const rt::TimePoint t0 = runtime.now();

    std::int32_t level = -1;
    ASSERT_EQ(DDCReadBrightness(2, &level), 0);
    EXPECT_EQ(level, 64);
    EXPECT_EQ(sys->callNames(),
              (std::vector<std::string>{"open", "flock", "ioctl", "write", "write", "read", "flock", "close"}));
    EXPECT_EQ(sys->calls[2], (fakes::FakeI2CSyscalls::Call{"ioctl", {}, I2C_SLAVE, 0x37}));
    EXPECT_EQ(sys->calls[5].arg, 11u);  // the reply after the address byte
    EXPECT_EQ(sys->openDescriptors(), 0u);

    ASSERT_EQ(DDCWriteBrightness(2, 30), 0);
    EXPECT_EQ(monitor->luminance(), 30);
    EXPECT_EQ(runtime.now() - t0, 50ms);  // 30 ms of pauses for the read, 20 for the write

    // The built-in panel's bus is never opened.
    capture.clear();
    sys->calls.clear();
    EXPECT_EQ(DDCWriteBrightness(1, 30), 1);
    EXPECT_TRUE(sys->calls.empty());
    EXPECT_EQ(capture.messages("process").back(), "[Halvane/DDC] getDisplayAVService returned NULL for display 1");
    ddc::Hardware::reset();
}

// The display-to-bus mapping is found once and kept: it is found afresh after the display configuration
// changed (the hot-plug monitor invalidates it) or after a transfer failed on the bus it names.
class DDCLinuxPathCache : public ::testing::Test {
protected:
    DDCLinuxPathCache() {
        ::unsetenv("HALVANE_NO_DDC");
        tree.connector("card0-DP-1", "connected", "i2c-4").connector("card0-DP-2", "connected", "i2c-9");
        sys->addDevice(tree.at("/dev/i2c-4").string(), first);
        sys->addDevice(tree.at("/dev/i2c-9").string(), second);
        ddc::Hardware::setChannelLookup(lookup);
    }
    ~DDCLinuxPathCache() override { ddc::Hardware::reset(); }

    // The monitor moved: display 2 now sits on the connector of the other bus.
    void moveDisplayToTheSecondBus() { connectors->set({{2, "DP-2", 0x10AC, 2}}); }

    rt::VirtualRuntime runtime;
    fakes::FakeSysfs tree;
    std::shared_ptr<platform::sim::SimMonitor> first = std::make_shared<platform::sim::SimMonitor>(runtime.clock(), 50, 100);
    std::shared_ptr<platform::sim::SimMonitor> second = std::make_shared<platform::sim::SimMonitor>(runtime.clock(), 50, 100);
    std::shared_ptr<fakes::FakeI2CSyscalls> sys = std::make_shared<fakes::FakeI2CSyscalls>();
    std::shared_ptr<fakes::FakeDisplayConnectors> connectors = std::make_shared<fakes::FakeDisplayConnectors>(
        std::vector<platform::DisplayConnector>{{2, "DP-1", 0x10AC, 2}});
    std::shared_ptr<platform::LinuxI2CLookup> lookup =
        std::make_shared<platform::LinuxI2CLookup>(connectors, tree.sysfs(), sys);
};

TEST_F(DDCLinuxPathCache, TheMappingIsKeptUntilTheConfigurationChanges) {
    ASSERT_EQ(DDCWriteBrightness(2, 30), 0);
    moveDisplayToTheSecondBus();
    ASSERT_EQ(DDCWriteBrightness(2, 40), 0);
    EXPECT_EQ(first->luminance(), 40) << "kept: nothing said the configuration changed";
    EXPECT_EQ(second->luminance(), 50);

    ddc::Hardware::invalidateChannels();  // what the hot-plug monitor does on a configuration change
    ASSERT_EQ(DDCWriteBrightness(2, 60), 0);
    EXPECT_EQ(second->luminance(), 60);
    EXPECT_EQ(first->luminance(), 40);
}

TEST_F(DDCLinuxPathCache, AFailedTransferHasTheMappingFoundAfresh) {
    ASSERT_EQ(DDCWriteBrightness(2, 30), 0);
    moveDisplayToTheSecondBus();
    first->setUnavailableUntil(runtime.now() + std::chrono::hours(1));  // nothing answers on the old bus
    EXPECT_EQ(DDCWriteBrightness(2, 40), 1);
    ASSERT_EQ(DDCWriteBrightness(2, 45), 0);
    EXPECT_EQ(second->luminance(), 45);
    std::int32_t level = -1;
    ASSERT_EQ(DDCReadBrightness(2, &level), 0);
    EXPECT_EQ(level, 45);
}
