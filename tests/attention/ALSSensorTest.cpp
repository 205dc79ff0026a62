/*
 * Tests the ambient-light sensor wrapper on a virtual clock with a scripted reader. The first
 * reading is published unsmoothed. Later readings feed an average that keeps 0.7 of the old value
 * and takes 0.3 of the new raw one. A value is published only when it differs from the last
 * published one by at least 1 lux and at least 2 % of it. A failed read publishes nothing once and
 * restarts the average, an unavailable sensor is never read, and destroying the sensor object
 * stops its timer.
 */
#include "attention/ALSSensor.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "attention/support/Desk.hpp"
#include "runtime/VirtualRuntime.hpp"

namespace halvane::attention {
namespace {

using testing::Recorder;

// A scripted sensor: each read takes the next value (nullopt: the read fails); the last one repeats.
struct ScriptedSensor {
    bool available = true;
    std::deque<std::optional<double>> readings;
    int reads = 0;

    // The last entry is never popped, so it repeats on every later read; readings must not be
    // empty when a read happens.
    ALSSensor::Readers readers() {
        return {[this] { return available; },
                [this](double* lux) {
                    ++reads;
                    std::optional<double> v = readings.front();
                    if (readings.size() > 1) readings.pop_front();
                    if (!v) return false;
                    *lux = *v;
                    return true;
                }};
    }
};

struct SensorDesk {
    rt::VirtualRuntime rt;
    ScriptedSensor sensor;
    // Declared after sensor, so the readers capture a sensor that already exists; the lambdas hold
    // a pointer into this desk, which therefore must not be copied or moved.
    std::shared_ptr<ALSSensor> als = std::make_shared<ALSSensor>(rt, sensor.readers());
};

TEST(ALSSensorTest, FirstReadingIsPublishedAtOnceAndUnsmoothed) {
    SensorDesk desk;
    desk.sensor.readings = {500.0};
    desk.als->startMonitoring();
    desk.rt.runUntilIdle();  // no time passes
    EXPECT_TRUE(desk.als->isAvailable().get());
    EXPECT_EQ(desk.als->lux().get(), 500.0);
}

TEST(ALSSensorTest, PublicationThresholdIsOneLuxAndTwoPercent) {
    struct Row {
        const char* name;
        double published;
        double smoothedTarget;  // the smoothed value the next read produces
        bool publishes;
    };
    // Second row traced: the raw reads are 1000, then (1020 - 700) / 0.3 ≈ 1066.67, and 0.7 * 1000
    // + 0.3 * 1066.67 = 1020, which is 20 above 1000 and so exactly 2 %.
    const std::vector<Row> rows = {
        {"15 below 2 % of 1000", 1000.0, 1015.0, false},
        {"20 is 2 % of 1000", 1000.0, 1020.0, true},
        {"down by 20 from 1000", 1000.0, 980.0, true},
        {"0.9 exceeds 2 % of 10 but not 1 lux", 10.0, 10.9, false},
        {"1 lux from 10", 10.0, 11.0, true},
        {"1 lux from 0", 0.0, 1.0, true},
        {"0.5 from 0", 0.0, 0.5, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SensorDesk desk;
        // raw = (target - 0.7 * published) / 0.3 makes the average land on the target.
        desk.sensor.readings = {row.published, (row.smoothedTarget - 0.7 * row.published) / 0.3};
        desk.als->startMonitoring();
        desk.rt.runUntilIdle();
        ASSERT_EQ(desk.als->lux().get(), row.published);
        // One interval is one more read, the one whose average is the row's target.
        desk.rt.advance(ALSSensor::kReadInterval);
        ASSERT_TRUE(desk.als->lux().get());
        if (row.publishes) {
            EXPECT_NEAR(*desk.als->lux().get(), row.smoothedTarget, 1e-9);
        } else {
            EXPECT_EQ(*desk.als->lux().get(), row.published);
        }
    }
}

TEST(ALSSensorTest, SmoothingGoesOnBetweenPublications) {
    SensorDesk desk;
    desk.sensor.readings = {10.0, 10.5};
    desk.als->startMonitoring();
    desk.rt.runUntilIdle();
    desk.rt.advance(ALSSensor::kReadInterval * 3);  // 10.15, 10.255, 10.3285: all under 1 lux from 10
    EXPECT_EQ(desk.als->lux().get(), 10.0);
    // No read failed, so the average carries on from 10.3285 rather than restarting at 12.
    desk.sensor.readings = {12.0};
    desk.rt.advance(ALSSensor::kReadInterval);  // 10.82995: still under
    EXPECT_EQ(desk.als->lux().get(), 10.0);
    desk.rt.advance(ALSSensor::kReadInterval);  // the average kept advancing: 11.180965
    ASSERT_TRUE(desk.als->lux().get());
    EXPECT_NEAR(*desk.als->lux().get(), 11.180965, 1e-9);
}

TEST(ALSSensorTest, AFailedReadClearsOnceAndTheNextReadingStartsAfresh) {
    SensorDesk desk;
    desk.sensor.readings = {1000.0, std::nullopt, std::nullopt, 40.0};
    // The leading nullopt is the value held when recording starts. The two failed reads add only
    // one more nullopt, and 40 is then published as is, not averaged with 1000.
    Recorder<std::optional<double>> published(desk.als->lux().stream());
    desk.als->startMonitoring();
    desk.rt.runUntilIdle();
    // Three intervals cover both failing reads and the read of 40.
    desk.rt.advance(ALSSensor::kReadInterval * 3);
    EXPECT_EQ(published.values, (std::vector<std::optional<double>>{std::nullopt, 1000.0, std::nullopt, 40.0}));
}

TEST(ALSSensorTest, WithoutASensorLuxIsNoneAndNothingIsRead) {
    SensorDesk desk;
    desk.sensor.available = false;
    desk.sensor.readings = {300.0};
    Recorder<std::optional<double>> lux(desk.als->lux().stream());
    Recorder<bool> available(desk.als->isAvailable().stream());
    desk.als->startMonitoring();
    // Availability is checked before each read, so five intervals pass without a single read.
    desk.rt.advance(ALSSensor::kReadInterval * 5);
    EXPECT_EQ(desk.sensor.reads, 0);
    EXPECT_EQ(lux.values, (std::vector<std::optional<double>>{std::nullopt, std::nullopt}));  // sent again
    EXPECT_EQ(available.values, (std::vector<bool>{false, false}));
}

TEST(ALSSensorTest, TheTimerStopsWithTheSensorObject) {
    SensorDesk desk;
    desk.sensor.readings = {300.0};
    desk.als->startMonitoring();
    desk.rt.advance(ALSSensor::kReadInterval * 2);
    const int reads = desk.sensor.reads;
    // Dropping the only shared_ptr destroys the sensor; the read count must not move after this.
    desk.als.reset();
    desk.rt.advance(ALSSensor::kReadInterval * 5);
    EXPECT_EQ(desk.sensor.reads, reads);
}

}  // namespace
}  // namespace halvane::attention
