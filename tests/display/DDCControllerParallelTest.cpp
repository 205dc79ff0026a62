// DDC/CI transfers of different monitors run at once, each on its monitor's bus worker: the pauses of one
// monitor never hold back another's writes, while one monitor's operations stay strictly in order and one
// monitor never carries two transfers at once.

#include <gtest/gtest.h>

#include "display/support/BrightnessDesk.hpp"

namespace halvane::display {
namespace {

using testing::BrightnessDesk;
using namespace std::chrono_literals;

constexpr DisplayID kMonitor = BrightnessDesk::kMonitor;
constexpr DisplayID kSecond = BrightnessDesk::kSecondMonitor;

class ParallelTest : public ::testing::Test {
protected:
    ParallelTest() {
        desk.run(desk.controller->writeBrightness(80, kMonitor));
        desk.run(desk.controller->writeBrightness(60, kSecond));
        desk.rt.advance(3s);  // past the read-back checks
        desk.monitor->clearTransactions();
        desk.secondMonitor->clearTransactions();
        desk.origin = desk.rt.now();
    }

    // Successive transfers of one monitor never overlap: each starts at least one pause after the last.
    static void expectOneTransferAtATime(const platform::sim::SimMonitor& monitor) {
        const auto transactions = monitor.transactions();
        for (std::size_t i = 1; i < transactions.size(); ++i) {
            EXPECT_GE(transactions[i].time - transactions[i - 1].time, 10ms) << "transfer " << i;
        }
    }

    BrightnessDesk desk;
};

TEST_F(ParallelTest, AMonitorOnTheStandardsSlowTimingDoesNotSlowAnothersRamp) {
    ddc::Hardware::setUsesStandardTiming(kSecond);  // 100 ms per write
    desk.run(desk.controller->rampBrightness(20, kMonitor, 1.5));
    desk.run(desk.controller->rampBrightness(20, kSecond, 1.5));
    desk.rt.advance(2s);

    // Monitor 1: one write every 100 ms, each on the wire 10 ms after it starts, as when ramping alone.
    const auto first = desk.wireWrites(*desk.monitor);
    ASSERT_EQ(first.size(), 15u);
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_NEAR(first[i].atMs, 10.0 + 100.0 * i, 1e-6) << i;
    EXPECT_EQ(first.back().value, 20);
    // Monitor 2 ramps at the same time (its 100 ms writes fill its 100 ms steps) and ends on time too.
    const auto second = desk.wireWrites(*desk.secondMonitor);
    ASSERT_EQ(second.size(), 15u);
    EXPECT_NEAR(second.front().atMs, 50.0, 1e-6);
    EXPECT_NEAR(second.back().atMs, 1450.0, 1e-6);
    EXPECT_EQ(second.back().value, 20);
    expectOneTransferAtATime(*desk.monitor);
    expectOneTransferAtATime(*desk.secondMonitor);
}

TEST_F(ParallelTest, ASlowReadOfOneMonitorDoesNotHoldBackAWriteToAnother) {
    ddc::Hardware::setUsesStandardTiming(kMonitor);
    auto reading = rt::spawn(desk.rt.mainStrand(), desk.controller->readBrightnessFromHardware(kMonitor));
    auto writing = rt::spawn(desk.rt.mainStrand(), desk.controller->writeBrightness(30, kSecond));
    desk.rt.runUntil([&] { return writing.isDone(); });
    EXPECT_NEAR(desk.nowMs(), 20.0, 1e-6) << "the write waited for the other monitor's read";
    EXPECT_FALSE(reading.isDone());
    desk.rt.runUntil([&] { return reading.isDone(); });
    EXPECT_NEAR(desk.nowMs(), 140.0, 1e-6);  // 50 + 50 + 40 ms of the standard's pauses
}

TEST_F(ParallelTest, OneMonitorsOperationsRunInTheOrderTheyWereAsked) {
    auto first = rt::spawn(desk.rt.mainStrand(), desk.controller->writeBrightness(50, kMonitor));
    auto second = rt::spawn(desk.rt.mainStrand(), desk.controller->writeBrightness(40, kMonitor));
    std::optional<int> cached;
    auto ask = [&]() -> rt::Task<void> { cached = co_await desk.controller->cachedBrightness(kMonitor); };
    auto asking = ask();
    rt::spawn(desk.rt.mainStrand(), std::move(asking));
    desk.rt.advance(1s);
    EXPECT_EQ(cached, 40) << "the cached level was read while the writes asked before it were on the bus";
    EXPECT_EQ(desk.wireValues(*desk.monitor), (std::vector<int>{50, 40}));
    expectOneTransferAtATime(*desk.monitor);
}

TEST_F(ParallelTest, ForgettingADisplayWaitsForItsWriteOnTheBus) {
    auto writing = rt::spawn(desk.rt.mainStrand(), desk.controller->writeBrightness(30, kSecond));
    auto pruning = rt::spawn(desk.rt.mainStrand(), desk.controller->pruneDisplays({kMonitor}));
    desk.rt.advance(1s);
    EXPECT_EQ(desk.cached(kSecond), std::nullopt) << "the write's level outlived the pruning that came after it";
    EXPECT_EQ(desk.cached(kMonitor), 80);
}

}  // namespace
}  // namespace halvane::display
