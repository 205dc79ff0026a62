/*
 * Checks the time-of-day helpers and the two monitors built on them. circadianTarget maps a minute
 * of the day to a level between a trough and a peak, ramping over 30 minutes centred on the day
 * start and on the night start. scheduleIsNight says whether a minute falls outside the day span.
 * CircadianClock and DayNightMonitor re-read settings on each tick and publish the target and the
 * night flag.
 */
#include "attention/TimeOfDay.hpp"

#include <gtest/gtest.h>

#include "attention/support/Desk.hpp"
#include "platform/sim/SimSession.hpp"
#include "runtime/DefaultsStore.hpp"
#include "settings/SettingsKeys.hpp"

namespace halvane::attention {
namespace {

using testing::Recorder;
namespace keys = settings::keys;

// Gives minutes since midnight; for example, hm(7, 15) = 435.
constexpr int hm(int h, int m) { return h * 60 + m; }

TEST(CircadianTargetTest, WorkedValuesWithTheDefaults) {
    // With day at 07:00 (420) and night at 21:00 (1260), the morning ramp runs from 06:45 to
    // 07:15. At 07:00 it is half way, 20 + 80 / 2 = 60. At 07:14 it is 29/30 of the way, 20 +
    // 77.3, which rounds to 97. The evening ramp mirrors this from 20:45 to 21:15.
    const std::vector<std::pair<int, int>> rows = {
        {hm(6, 44), 20}, {hm(6, 45), 20},  {hm(7, 0), 60},   {hm(7, 14), 97}, {hm(7, 15), 100},
        {hm(12, 0), 100}, {hm(20, 45), 100}, {hm(21, 0), 60}, {hm(21, 15), 20}, {hm(3, 0), 20},
    };
    for (auto [minute, expected] : rows) {
        SCOPED_TRACE(minute);
        EXPECT_EQ(circadianTarget(minute, 420, 1260, 100, 20), expected);
    }
}

TEST(CircadianTargetTest, RampsAcrossMidnightAndInverted) {
    struct Row {
        const char* name;
        int m, d, n;
        std::int64_t peak, trough;
        std::optional<int> expected;
    };
    // A day start of 5 runs the morning ramp from 23:50 to 00:20, across midnight. With trough 100
    // above peak 20 the ramp runs downward, and night sits at 100. Equal peak and trough yield no
    // target at all.
    const std::vector<Row> rows = {
        {"day start 00:05, 23:50 is the ramp start", hm(23, 50), 5, 1260, 100, 20, 20},
        {"day start 00:05, 00:05 the midpoint", 5, 5, 1260, 100, 20, 60},
        {"day start 00:05, 00:20 the peak", 20, 5, 1260, 100, 20, 100},
        {"trough above peak: the morning ramp goes down", hm(7, 0), 420, 1260, 20, 100, 60},
        {"trough above peak: night is the trough", hm(3, 0), 420, 1260, 20, 100, 100},
        {"peak equals trough: none", hm(12, 0), 420, 1260, 50, 50, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(circadianTarget(r.m, r.d, r.n, r.peak, r.trough), r.expected);
    }
}

TEST(CircadianTargetTest, OverlappingRampsAndEqualStartsKeepTheNightDark) {
    struct Row {
        const char* name;
        int m, d, n;
        int expected;
    };
    // With day at 420 and night at 440, 07:10 is 25 minutes into the morning ramp: 20 + 80 * 25/30
    // ≈ 86.7, giving 87. 07:15 is 10 minutes into the evening ramp: 100 - 80 * 10/30 ≈ 73.3,
    // giving 73. 07:20 is the evening midpoint, 60.
    const std::vector<Row> rows = {
        // Night 20 minutes after day (07:00 / 07:20): ramps 06:45-07:15 and 07:05-07:35 overlap.
        {"overlap: the morning ramp wins where both apply", hm(7, 10), 420, 440, 87},
        {"overlap: evening ramp after the morning one", hm(7, 20), 420, 440, 60},
        {"overlap: deep night", hm(3, 0), 420, 440, 20},
        {"overlap: afternoon is night by the schedule", hm(15, 0), 420, 440, 20},
        {"overlap: the evening ramp inside the morning one", hm(7, 15), 420, 440, 73},
        {"equal starts: night all day", hm(15, 0), 420, 420, 20},
        {"equal starts: night all night", hm(3, 0), 420, 420, 20},
        {"night before day, no overlap: afternoon is night", hm(15, 0), 1200, 300, 20},
        {"night before day, no overlap: after midnight is day", hm(1, 0), 1200, 300, 100},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(circadianTarget(r.m, r.d, r.n, 100, 20), r.expected);
    }
}

TEST(CircadianTargetTest, MinutesAreTakenModuloADay) {
    // Minutes wrap into 0..1439, so -60 gives 1380 and -4321 gives 1439. interpolate clamps its
    // fraction to 0..1.
    EXPECT_EQ(normalisedMinutes(-60), 1380);
    EXPECT_EQ(normalisedMinutes(1440 + 420), 420);
    EXPECT_EQ(normalisedMinutes(-1440 * 3 - 1), 1439);
    EXPECT_EQ(interpolate(20, 100, -0.5), 20);
    EXPECT_EQ(interpolate(20, 100, 7.0), 100);
    EXPECT_EQ(interpolate(0, 1, 0.5), 1);   // half away from zero
    EXPECT_EQ(interpolate(0, -1, 0.5), -1);
}

TEST(ScheduleTest, NightTable) {
    struct Row {
        int m, d, n;
        bool night;
    };
    // The day span runs from the day start, inclusive, to the night start, exclusive, and may wrap
    // past midnight, as with 20:00 to 05:00. Equal starts leave no day at all.
    const std::vector<Row> rows = {
        {hm(12, 0), 420, 1260, false}, {hm(7, 0), 420, 1260, false}, {hm(21, 0), 420, 1260, true},
        {hm(6, 59), 420, 1260, true},  {hm(3, 0), 1200, 300, false}, {hm(12, 0), 1200, 300, true},
        {hm(12, 0), 420, 420, true},   {0, 0, 1439, false},          {1439, 0, 1439, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.m);
        EXPECT_EQ(scheduleIsNight(r.m, r.d, r.n), r.night);
    }
}

struct ClockDesk {
    rt::VirtualRuntime rt;
    std::unique_ptr<rt::DefaultsStore> defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings{*defaults};
    platform::sim::SimAppearance appearance{rt.mainStrand()};
    int minute = hm(12, 0);
    // The clock function returns the mutable minute field, which stays at noon unless a test
    // changes it.
    MinuteOfDayFn now = [this] { return minute; };
};

TEST(CircadianClockTest, AssignsEveryMinuteAndReadsSettingsEachTime) {
    ClockDesk desk;
    auto clock = std::make_shared<CircadianClock>(desk.rt, desk.settings, desk.now);
    Recorder<std::optional<int>> published(clock->target().stream());
    clock->startMonitoring();
    desk.rt.advance(CircadianClock::kInterval);
    desk.defaults->set(keys::circadianDayStartMinutes, std::int64_t{-60});  // 23:00, normalised
    desk.defaults->set(keys::circadianNightStartMinutes, std::int64_t{1440 + 600});  // 10:00
    desk.rt.advance(CircadianClock::kInterval);
    desk.defaults->set(keys::circadianPeak, std::int64_t{20});
    desk.rt.advance(CircadianClock::kInterval);
    // After the replayed empty value, start gives 100 and the first tick repeats it. Next, -60
    // normalises to 23:00 and 2040 to 10:00, so noon falls in the night and the tick gives the
    // trough, 20. Raising nothing but setting the peak to 20 then leaves no target.
    EXPECT_EQ(published.values,
              (std::vector<std::optional<int>>{std::nullopt, 100, 100, 20, std::nullopt}));
}

TEST(DayNightMonitorTest, SourcesAndChanges) {
    ClockDesk desk;
    // The monitor starts with the system appearance as its source.
    auto monitor = std::make_shared<DayNightMonitor>(desk.rt, desk.settings, desk.appearance, desk.now);
    Recorder<bool> published(monitor->isNight().stream());
    monitor->startMonitoring();
    EXPECT_FALSE(monitor->isNight().get());

    desk.appearance.setDark(true);  // the source is the system: flips at once
    desk.rt.runUntilIdle();
    EXPECT_TRUE(monitor->isNight().get());

    desk.defaults->set(keys::dayNightSource, std::string("schedule"));
    // recompute applies the new source straight away, without waiting for a tick.
    monitor->recompute();  // noon by the schedule
    EXPECT_FALSE(monitor->isNight().get());
    desk.defaults->set(keys::circadianNightStartMinutes, std::int64_t{420});  // equal starts
    // Equal starts make the schedule say night all day, which the next interval picks up.
    desk.rt.advance(DayNightMonitor::kInterval);
    EXPECT_TRUE(monitor->isNight().get());

    desk.defaults->set(keys::dayNightSource, std::string("Schedule"));  // unrecognised: the system
    // The system is now light while the schedule still says night, so false shows the system is
    // the source.
    desk.appearance.setDark(false);
    desk.rt.runUntilIdle();
    EXPECT_FALSE(monitor->isNight().get());
    // The first false is the replayed value; start added no repeat of it.
    EXPECT_EQ(published.values, (std::vector<bool>{false, true, false, true, false}));

    // Stopping removes the appearance observer.
    monitor->stopMonitoring();
    EXPECT_EQ(desk.appearance.observerCount(), 0u);
}

}  // namespace
}  // namespace halvane::attention
