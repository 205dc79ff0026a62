// The IIO light-sensor backend against fake sysfs trees.

#include <gtest/gtest.h>

#include <optional>

#include "platform/linux/LinuxAmbientLight.hpp"
#include "platform/support/FakeSysfs.hpp"

using namespace halvane;
using platform::LinuxAmbientLight;
using Reader = platform::AmbientLight::Reader;

namespace {
const std::string kIio = "/sys/bus/iio/devices/";
}  // namespace

TEST(LinuxAmbientLight, NoSensor) {
    fakes::FakeSysfs tree;
    tree.file(kIio + "iio:device0/in_accel_x_raw", "12\n");
    LinuxAmbientLight sensor(tree.sysfs());
    EXPECT_FALSE(sensor.isAvailable());
    EXPECT_EQ(sensor.readLux(Reader::primary), std::nullopt);
    EXPECT_EQ(sensor.readLux(Reader::fallback), std::nullopt);
    EXPECT_FALSE(LinuxAmbientLight(fakes::FakeSysfs().sysfs()).isAvailable());
}

TEST(LinuxAmbientLight, ProcessedValueAndScaledRawValue) {
    fakes::FakeSysfs tree;
    tree.file(kIio + "iio:device0/in_accel_x_raw", "12\n")
        .file(kIio + "iio:device1/in_illuminance_input", "123.5\n")
        .file(kIio + "iio:device1/in_illuminance_raw", "200\n")
        .file(kIio + "iio:device1/in_illuminance_scale", "0.5\n")
        .file(kIio + "iio:device1/in_illuminance_offset", "10\n");
    LinuxAmbientLight sensor(tree.sysfs());
    EXPECT_TRUE(sensor.isAvailable());
    EXPECT_EQ(sensor.readLux(Reader::primary), 123.5);
    EXPECT_EQ(sensor.readLux(Reader::fallback), 105.0);  // (200 + 10) x 0.5
}

TEST(LinuxAmbientLight, SensorsInNumericOrderAndUnusableValuesSkipped) {
    fakes::FakeSysfs tree;
    tree.file(kIio + "iio:device2/in_illuminance0_input", "-4\n")  // not an illuminance
        .file(kIio + "iio:device2/in_illuminance0_raw", "garbage\n")
        .file(kIio + "iio:device10/in_illuminance0_input", "80\n")
        .file(kIio + "iio:device10/in_illuminance0_raw", "33\n");  // no scale: raw is lux
    LinuxAmbientLight sensor(tree.sysfs());
    EXPECT_EQ(sensor.readLux(Reader::primary), 80.0);
    EXPECT_EQ(sensor.readLux(Reader::fallback), 33.0);

    tree.file(kIio + "iio:device3/in_illuminance_input", "15\n");
    EXPECT_EQ(sensor.readLux(Reader::primary), 15.0);
}

// A sensor that only reports light intensity in its own units (IIO intensity channels, counts rather than
// lux) is no light sensor for the program: the lux-based rules would read nonsense from it.
TEST(LinuxAmbientLight, VendorUnitsAreNotLux) {
    fakes::FakeSysfs tree;
    tree.file(kIio + "iio:device0/in_intensity_both_raw", "4711\n")
        .file(kIio + "iio:device0/in_intensity_ir_raw", "300\n")
        .file(kIio + "iio:device0/in_intensity_scale", "1\n");
    LinuxAmbientLight sensor(tree.sysfs());
    EXPECT_FALSE(sensor.isAvailable());
    EXPECT_EQ(sensor.readLux(Reader::primary), std::nullopt);
    EXPECT_EQ(sensor.readLux(Reader::fallback), std::nullopt);
}
