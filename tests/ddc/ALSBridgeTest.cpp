// The ambient-light functions over the simulated sensor: availability, the reader chosen by the first
// success and kept for good.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ddc/DDCBridge.h"
#include "ddc/Hardware.hpp"
#include "platform/sim/SimLightSensor.hpp"

using namespace halvane;
using platform::sim::SimLightSensor;
using Reader = platform::AmbientLight::Reader;

namespace {

class ALSBridgeTest : public ::testing::Test {
protected:
    void SetUp() override { ddc::Hardware::setLightSensor(sensor); }
    void TearDown() override { ddc::Hardware::reset(); }
    // SetUp installs this sensor and TearDown resets the hardware, so each test starts with no
    // reader chosen.
    std::shared_ptr<SimLightSensor> sensor = std::make_shared<SimLightSensor>(std::nullopt);
};

}  // namespace

TEST_F(ALSBridgeTest, AvailabilityAndMissingPointer) {
    EXPECT_TRUE(ALSIsAvailable());
    sensor->setAvailable(false);
    EXPECT_FALSE(ALSIsAvailable());
    sensor->setAvailable(true);
    sensor->setLux(Reader::primary, 10.0);
    // A null output pointer fails before any reading, so the primary reader's count stays at zero.
    EXPECT_FALSE(ALSReadLux(nullptr));
    EXPECT_EQ(sensor->reads(Reader::primary), 0);

    // With no sensor installed, both functions report failure.
    ddc::Hardware::setLightSensor(nullptr);
    double lux = -1;
    EXPECT_FALSE(ALSIsAvailable());
    EXPECT_FALSE(ALSReadLux(&lux));
}

TEST_F(ALSBridgeTest, ThePrimaryReaderOnceChosenIsKeptEvenWhenItFails) {
    sensor->setLux(Reader::primary, 320.0);
    sensor->setLux(Reader::fallback, 99.0);
    double lux = -1;
    ASSERT_TRUE(ALSReadLux(&lux));
    EXPECT_DOUBLE_EQ(lux, 320.0);

    // The chosen primary now has no reading, so the call fails, lux stays untouched and the
    // fallback is still never read.
    sensor->setLux(Reader::primary, std::nullopt);
    lux = -1;
    EXPECT_FALSE(ALSReadLux(&lux));
    EXPECT_EQ(lux, -1);
    EXPECT_EQ(sensor->reads(Reader::fallback), 0);
}

TEST_F(ALSBridgeTest, NothingIsChosenUntilAReaderSucceeds) {
    double lux = -1;
    EXPECT_FALSE(ALSReadLux(&lux));
    // With no readings set, one failed call tries each reader once and chooses neither.
    EXPECT_EQ(sensor->reads(Reader::primary), 1);
    EXPECT_EQ(sensor->reads(Reader::fallback), 1);

    // Values that are no illuminance do not count as a success.
    sensor->setLux(Reader::primary, -3.0);
    sensor->setLux(Reader::fallback, std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(ALSReadLux(&lux));

    sensor->setLux(Reader::fallback, 45.5);
    ASSERT_TRUE(ALSReadLux(&lux));
    EXPECT_DOUBLE_EQ(lux, 45.5);
    sensor->setLux(Reader::primary, 500.0);  // the fallback stays chosen
    ASSERT_TRUE(ALSReadLux(&lux));
    EXPECT_DOUBLE_EQ(lux, 45.5);
    // The primary was read once in each of the three calls before the fallback was chosen and
    // never after, so only the chosen reader is read.
    EXPECT_EQ(sensor->reads(Reader::primary), 3);

    // A new sensor starts afresh.
    ddc::Hardware::setLightSensor(sensor);
    ASSERT_TRUE(ALSReadLux(&lux));
    EXPECT_DOUBLE_EQ(lux, 500.0);
}
