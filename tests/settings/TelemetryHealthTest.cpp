/*
 * Tests TelemetryHealth, a pair of counters (DDC write failures and software fallbacks) that live
 * as 64-bit integers in a DefaultsStore under the "telemetry." keys. Each record call adds one to
 * a stored value, and drain returns both values and sets them back to zero. The tests check the
 * zeros written on first use, values that are not a count reading as zero, the ceiling at
 * INT64_MAX, the counts surviving a reload of a file-backed store, no lost increments while
 * another thread drains, and the single shared instance.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

#include "runtime/DefaultsStore.hpp"
#include "settings/TelemetryHealth.hpp"

using halvane::rt::DefaultsStore;
using halvane::rt::Value;
using halvane::settings::TelemetryHealth;
using Counts = TelemetryHealth::Counts;

TEST(TelemetryHealth, FreshDomainDrainsZeroAndStoresZero) {
    auto defaults = DefaultsStore::inMemory();
    TelemetryHealth health(*defaults);
    EXPECT_EQ(health.drain(), (Counts{0, 0}));
    // A drain on an empty store still writes both keys, as integer zeros.
    EXPECT_EQ(defaults->object("telemetry.ddcWriteFailures"), Value(std::int64_t{0}));
    EXPECT_EQ(defaults->object("telemetry.softwareFallbacks"), Value(std::int64_t{0}));
}

TEST(TelemetryHealth, CountsUntilDrained) {
    auto defaults = DefaultsStore::inMemory();
    TelemetryHealth health(*defaults);
    for (int i = 0; i < 3; ++i) health.recordDDCWriteFailure();
    health.recordSoftwareFallback();
    EXPECT_EQ(health.drain(), (Counts{3, 1}));
    EXPECT_EQ(health.drain(), (Counts{0, 0}));
}

// The stored -5 counts as zero, so one record drains as 1, and the string "lots" drains as 0.
TEST(TelemetryHealth, StoredValuesThatAreNoCountReadAsZero) {
    auto defaults = DefaultsStore::inMemory();
    TelemetryHealth health(*defaults);
    defaults->set("telemetry.ddcWriteFailures", Value(-5));
    defaults->set("telemetry.softwareFallbacks", Value("lots"));
    health.recordDDCWriteFailure();
    EXPECT_EQ(health.drain(), (Counts{1, 0}));
    // One more record at INT64_MAX must leave INT64_MAX in place.
    defaults->set("telemetry.ddcWriteFailures", Value(INT64_MAX));
    health.recordDDCWriteFailure();
    EXPECT_EQ(health.drain().ddcWriteFailures, INT64_MAX) << "stops instead of wrapping";
}

TEST(TelemetryHealth, CountersSurviveARestartOfTheStore) {
    // The process id in the directory name keeps parallel runs apart, and remove_all clears what
    // an earlier run left behind.
    const auto dir =
        std::filesystem::temp_directory_path() / ("halvane-telemetry-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    const auto file = dir / "preferences.json";
    {
        auto defaults = DefaultsStore::atPath(file);
        TelemetryHealth health(*defaults);
        health.recordDDCWriteFailure();
        health.recordDDCWriteFailure();
        health.recordSoftwareFallback();
        // The flush writes the counts to the file before the store goes out of scope, so the next
        // store reads 2 and 1.
        defaults->flush();
    }
    {
        auto defaults = DefaultsStore::atPath(file);
        TelemetryHealth health(*defaults);
        EXPECT_EQ(health.drain(), (Counts{2, 1}));
        // This flush saves the zeros the drain wrote, which the third block checks.
        defaults->flush();
    }
    {
        auto defaults = DefaultsStore::atPath(file);
        TelemetryHealth health(*defaults);
        EXPECT_EQ(health.drain(), (Counts{0, 0})) << "the drain was persisted too";
    }
    std::filesystem::remove_all(dir);
}

TEST(TelemetryHealth, IncrementsDuringDrainsAreNeverLost) {
    auto defaults = DefaultsStore::inMemory();
    TelemetryHealth health(*defaults);
    constexpr int kPerThread = 2000;
    std::atomic<bool> done{false};
    // All three threads wait here, so the drains overlap the increments.
    std::latch start(3);
    // Only the drainer writes to this, and the main thread reads it only after join.
    Counts drained;
    std::thread drainer([&] {
        start.arrive_and_wait();
        while (!done.load()) {
            const Counts c = health.drain();
            drained.ddcWriteFailures += c.ddcWriteFailures;
            drained.softwareFallbacks += c.softwareFallbacks;
        }
    });
    std::thread ddc([&] {
        start.arrive_and_wait();
        for (int i = 0; i < kPerThread; ++i) health.recordDDCWriteFailure();
    });
    std::thread fallback([&] {
        start.arrive_and_wait();
        for (int i = 0; i < kPerThread; ++i) health.recordSoftwareFallback();
    });
    ddc.join();
    fallback.join();
    done = true;
    drainer.join();
    // Picks up increments made after the drainer's last drain, so the two sums must each reach
    // exactly 2000.
    const Counts rest = health.drain();
    EXPECT_EQ(drained.ddcWriteFailures + rest.ddcWriteFailures, kPerThread);
    EXPECT_EQ(drained.softwareFallbacks + rest.softwareFallbacks, kPerThread);
}

TEST(TelemetryHealth, SharedIsOneInstanceOnTheStandardStore) {
    // Resets the standard store so the expected 1 starts from zero, and resets it again at the end
    // so this count does not carry into other tests.
    DefaultsStore::standard().resetToMemoryForTesting();
    EXPECT_EQ(&TelemetryHealth::shared(), &TelemetryHealth::shared());
    TelemetryHealth::shared().recordSoftwareFallback();
    EXPECT_EQ(DefaultsStore::standard().object("telemetry.softwareFallbacks"), Value(std::int64_t{1}));
    EXPECT_EQ(TelemetryHealth::shared().drain(), (Counts{0, 1}));
    DefaultsStore::standard().resetToMemoryForTesting();
}
