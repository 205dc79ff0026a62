// DDCReadBrightness and DDCWriteBrightness against simulated monitors, through the same transport a real
// device takes: lookup, channel, the paused double send, the reply read and its checks, the log lines.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ddc/DDCBridge.h"
#include "ddc/Hardware.hpp"
#include "platform/sim/SimI2CLookup.hpp"
#include "platform/sim/SimMonitor.hpp"
#include "runtime/Log.hpp"
#include "runtime/VirtualRuntime.hpp"

using namespace halvane;
using namespace std::chrono_literals;
using platform::sim::SimI2CLookup;
using platform::sim::SimMonitor;
using Kind = SimMonitor::Transaction::Kind;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The bytes the bridge sends to ask for brightness; the same request goes out twice before each
// reply is read.
const Bytes kGetRequest{0x51, 0x82, 0x01, 0x10, 0xAC};
constexpr std::uint32_t kDisplay = 7;
// A value no read produces, so a test can tell that a failing call left its output alone.
constexpr std::int32_t kUntouched = -12345;

class DDCBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("HALVANE_NO_DDC");
        // Display 7 is at location DP-1 with vendor 0x10AC and model 0xA0B1, which the match line
        // prints in decimal as 4268 and 41137; it is wired to the simulated monitor.
        lookup->add({kDisplay, "DP-1", 0x10AC, 0xA0B1, monitor});
        ddc::Hardware::setChannelLookup(lookup);
        // Transaction times and elapsed() are measured from this point on the virtual clock.
        t0 = runtime.now();
    }
    void TearDown() override {
        ddc::Hardware::reset();
        ::unsetenv("HALVANE_NO_DDC");
    }

    std::vector<std::string> lines() const { return capture.messages("process"); }
    rt::Duration elapsed() const { return runtime.now() - t0; }

    rt::VirtualRuntime runtime;
    std::shared_ptr<SimI2CLookup> lookup = std::make_shared<SimI2CLookup>();
    // The monitor starts at luminance 37 with a maximum of 100, so a plain read reports 37
    // percent.
    std::shared_ptr<SimMonitor> monitor = std::make_shared<SimMonitor>(runtime.clock(), 37, 100);
    rt::LogCapture capture{&runtime.clock()};
    rt::TimePoint t0;
};

// The line logged each time a lookup finds display 7.
const std::string kMatched = "[Halvane/DDC] matched display 7 (vendor=4268 model=41137) ioLocation=DP-1";

}  // namespace

TEST_F(DDCBridgeTest, ReadSendsTheRequestTwiceWithPausesThenReadsTheReply) {
    std::int32_t level = kUntouched;
    ASSERT_EQ(DDCReadBrightness(kDisplay, &level), 0);
    EXPECT_EQ(level, 37);

    // The request is written at 10 ms and again at 20 ms, each after a 10 ms pause, and the reply
    // is read at 30 ms.
    auto tx = monitor->transactions();
    ASSERT_EQ(tx.size(), 3u);
    EXPECT_EQ(tx[0].kind, Kind::write);
    EXPECT_EQ(tx[0].time - t0, 10ms);
    EXPECT_EQ(tx[0].bytes, kGetRequest);
    EXPECT_EQ(tx[1].kind, Kind::write);
    EXPECT_EQ(tx[1].time - t0, 20ms);
    EXPECT_EQ(tx[1].bytes, kGetRequest);
    EXPECT_EQ(tx[2].kind, Kind::read);
    EXPECT_EQ(tx[2].time - t0, 30ms);
    EXPECT_EQ(tx[2].bytes, (Bytes{0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x25, 0xE5}));
    EXPECT_EQ(elapsed(), 30ms);

    EXPECT_EQ(lines(), (std::vector<std::string>{kMatched,
                                                 "[Halvane/DDC] read brightness display=7 cur=37 max=100 -> 37%"}));
}

TEST_F(DDCBridgeTest, ReadConvertsAgainstTheMonitorsMaximum) {
    monitor->setLuminance(128, 255);
    std::int32_t level = kUntouched;
    ASSERT_EQ(DDCReadBrightness(kDisplay, &level), 0);
    // 128 of a maximum of 255 is 50.2 percent, reported as 50.
    EXPECT_EQ(level, 50);
    EXPECT_EQ(lines().back(), "[Halvane/DDC] read brightness display=7 cur=128 max=255 -> 50%");
}

TEST_F(DDCBridgeTest, WriteSendsTheCommandTwiceWithPauses) {
    ASSERT_EQ(DDCWriteBrightness(kDisplay, 50), 0);
    // The monitor takes the level 50 as sent, which equals the percent because the maximum here is
    // 100.
    EXPECT_EQ(monitor->luminance(), 50);

    const Bytes command{0x51, 0x84, 0x03, 0x10, 0x00, 0x32, 0x9A};
    auto tx = monitor->transactions();
    ASSERT_EQ(tx.size(), 2u);
    EXPECT_EQ(tx[0].time - t0, 10ms);
    EXPECT_EQ(tx[0].bytes, command);
    EXPECT_EQ(tx[1].time - t0, 20ms);
    EXPECT_EQ(tx[1].bytes, command);
    EXPECT_EQ(elapsed(), 20ms);
    EXPECT_EQ(lines(), (std::vector<std::string>{kMatched, "[Halvane/DDC] write brightness=50 display=7 ok"}));
}

TEST_F(DDCBridgeTest, WriteClampsTheLevelToPercent) {
    struct Row {
        std::int32_t requested;
        std::uint16_t onMonitor;
        std::uint8_t low, checksum;
    };
    // The maximum is 300, yet each clamped level lands on the monitor unchanged: a request above
    // 100 becomes 100, not 300.
    monitor->setLuminance(50, 300);
    // -5 is raised to 0; 250 and 70000 are cut to 100. 70000 does not fit in 16 bits, so it has to
    // be clamped before it is packed, or it would not land at 100.
    for (Row row : {Row{-5, 0, 0x00, 0xA8}, Row{250, 100, 0x64, 0xCC}, Row{70000, 100, 0x64, 0xCC}}) {
        SCOPED_TRACE(row.requested);
        // Transactions and log are cleared for each row, so at(0) and back() see only this row's
        // write.
        monitor->clearTransactions();
        capture.clear();
        ASSERT_EQ(DDCWriteBrightness(kDisplay, row.requested), 0);
        EXPECT_EQ(monitor->luminance(), row.onMonitor);
        EXPECT_EQ(monitor->transactions().at(0).bytes, (Bytes{0x51, 0x84, 0x03, 0x10, 0x00, row.low, row.checksum}));
        EXPECT_EQ(lines().back(),
                  "[Halvane/DDC] write brightness=" + std::to_string(row.onMonitor) + " display=7 ok");
    }
}

TEST_F(DDCBridgeTest, RefusedFirstSendMakesNoSecondSendAndNoRead) {
    // With the first write refused, a read stops after that single write; 10 ms pass for its
    // pause.
    monitor->refuseWrites(1);
    std::int32_t level = kUntouched;
    EXPECT_EQ(DDCReadBrightness(kDisplay, &level), 1);
    EXPECT_EQ(level, kUntouched);
    auto tx = monitor->transactions();
    ASSERT_EQ(tx.size(), 1u);
    EXPECT_EQ(tx[0].kind, Kind::write);
    EXPECT_EQ(elapsed(), 10ms);
    EXPECT_EQ(lines(), (std::vector<std::string>{kMatched, "[Halvane/DDC] read prelude write failed: IOReturn=0x00000005"}));

    monitor->clearTransactions();
    capture.clear();
    monitor->refuseWrites(1);
    EXPECT_EQ(DDCWriteBrightness(kDisplay, 60), 1);
    EXPECT_EQ(monitor->transactions().size(), 1u);
    // The refused write leaves the monitor at its starting 37.
    EXPECT_EQ(monitor->luminance(), 37);
    EXPECT_EQ(lines().back(), "[Halvane/DDC] write brightness=60 display=7 failed: IOReturn=0x00000005");
}

// Each fault leaves the output untouched and ends in 1. A failed reply read or a rejected reply is tried
// once more with the standard's pauses (so the faults below last two exchanges); a request the monitor
// refuses, or an "unsupported" answer, is not.
namespace {
// One fault case: how to set it up on the monitor, the log lines expected after the match line,
// and the total number of transactions.
struct ReadFaultRow {
    const char* name;
    std::function<void(SimMonitor&, rt::TimePoint now)> fault;
    std::vector<std::string> lines;  // after the match line; exact, or a prefix when it ends with '*'
    std::size_t transactions;
};
// Lets gtest name a row in failure messages instead of dumping its bytes.
void PrintTo(const ReadFaultRow& row, std::ostream* os) { *os << row.name; }
const std::string kRetry = "[Halvane/DDC] retrying display=7 with the standard timing";
}  // namespace

class DDCBridgeReadFault : public DDCBridgeTest, public ::testing::WithParamInterface<ReadFaultRow> {};

// Applies the row's fault, then checks the failed read, the transaction count and each log line,
// matching only a prefix where the expected line ends in '*'.
TEST_P(DDCBridgeReadFault, FailsWithoutALevel) {
    const auto& row = GetParam();
    row.fault(*monitor, runtime.now());
    std::int32_t level = kUntouched;
    EXPECT_EQ(DDCReadBrightness(kDisplay, &level), 1);
    EXPECT_EQ(level, kUntouched);
    EXPECT_EQ(monitor->transactions().size(), row.transactions);
    auto all = lines();
    ASSERT_EQ(all.size(), row.lines.size() + 1);
    EXPECT_EQ(all[0], kMatched);
    for (std::size_t i = 0; i < row.lines.size(); ++i) {
        const std::string& expected = row.lines[i];
        if (expected.ends_with('*')) {
            EXPECT_TRUE(all[i + 1].starts_with(expected.substr(0, expected.size() - 1))) << all[i + 1];
        } else {
            EXPECT_EQ(all[i + 1], expected);
        }
    }
    // A retry that also fails does not switch the display to the standard timing.
    EXPECT_FALSE(ddc::Hardware::usesStandardTiming(kDisplay));
}

// A count of six is two exchanges of three transactions, the first try and its retry. The sleeping
// monitor refuses the first write with a different code, so nothing else runs and there is no
// retry. An unsupported feature is rejected after one exchange of three, also without a retry.
INSTANTIATE_TEST_SUITE_P(
    Rows, DDCBridgeReadFault,
    ::testing::Values(
        ReadFaultRow{"readRefused", [](SimMonitor& m, auto) { m.refuseReads(2); },
                     {"[Halvane/DDC] read failed: IOReturn=0x00000005", kRetry,
                      "[Halvane/DDC] read failed: IOReturn=0x00000005"},
                     6},
        ReadFaultRow{"monitorAsleep", [](SimMonitor& m, rt::TimePoint now) { m.setUnavailableUntil(now + 1s); },
                     {"[Halvane/DDC] read prelude write failed: IOReturn=0x00000006"}, 1},
        ReadFaultRow{"garbledReply", [](SimMonitor& m, auto) { m.garbleReplies(2); },
                     {"[Halvane/DDC] read reply rejected display=7: bad checksum, reply=6e 88 02 00 10 00 00 3e 00 25 e5",
                      kRetry, "[Halvane/DDC] read reply rejected display=7: bad checksum, reply=*"},
                     6},
        ReadFaultRow{"allZeroReply", [](SimMonitor& m, auto) { m.zeroReplies(2); },
                     {"[Halvane/DDC] read reply rejected display=7: no answer (all-zero reply), reply=*", kRetry,
                      "[Halvane/DDC] read reply rejected display=7: no answer (all-zero reply), reply=*"},
                     6},
        ReadFaultRow{"unsupportedFeature", [](SimMonitor& m, auto) { m.setLuminanceSupported(false); },
                     {"[Halvane/DDC] read reply rejected display=7: feature unsupported, reply=*"}, 3},
        // Slower than even the standard asks.
        ReadFaultRow{"stricterThanTheStandard", [](SimMonitor& m, auto) { m.setMinimumReplyDelay(45ms); },
                     {"[Halvane/DDC] read reply rejected display=7: null message (busy or unsupported), "
                      "reply=6e 80 be 00 00 00 00 00 00 00 00",
                      kRetry, "[Halvane/DDC] read reply rejected display=7: null message*"},
                     6}),
    [](const auto& info) { return info.param.name; });

// A monitor that needs the 40 ms the DDC/CI standard asks for answers the null message after 10 ms: it is
// read again with the standard's pauses and keeps them; a compliant monitor keeps the short ones.
TEST_F(DDCBridgeTest, AStrictTimingMonitorIsReadWithTheStandardPausesFromThenOn) {
    // 40 ms is longer than the short 10 ms pause but no longer than the standard's 40 ms wait, so
    // the first exchange fails and the retry succeeds.
    monitor->setMinimumReplyDelay(40ms);
    std::int32_t level = kUntouched;
    ASSERT_EQ(DDCReadBrightness(kDisplay, &level), 0);
    EXPECT_EQ(level, 37);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           kMatched,
                           "[Halvane/DDC] read reply rejected display=7: null message (busy or unsupported), "
                           "reply=6e 80 be 00 00 00 00 00 00 00 00",
                           kRetry, "[Halvane/DDC] display=7 answers with the standard timing; keeping it",
                           "[Halvane/DDC] read brightness display=7 cur=37 max=100 -> 37%"}));
    // 10 + 10 + 10 ms, then 50 + 50 + 40 ms.
    EXPECT_EQ(elapsed(), 170ms);
    // The switch is remembered for the display and applies to the reads and writes that follow.
    EXPECT_TRUE(ddc::Hardware::usesStandardTiming(kDisplay));

    // From now on: one exchange with the standard's pauses, and writes that pause 50 ms.
    monitor->clearTransactions();
    const rt::TimePoint start = runtime.now();
    ASSERT_EQ(DDCReadBrightness(kDisplay, &level), 0);
    auto tx = monitor->transactions();
    ASSERT_EQ(tx.size(), 3u);
    // With the standard pauses, the writes go out at 50 and 100 ms and the reply is read 40 ms
    // later, at 140 ms.
    EXPECT_EQ(tx[0].time - start, 50ms);
    EXPECT_EQ(tx[1].time - start, 100ms);
    EXPECT_EQ(tx[2].time - start, 140ms);
    monitor->clearTransactions();
    const rt::TimePoint writeStart = runtime.now();
    ASSERT_EQ(DDCWriteBrightness(kDisplay, 60), 0);
    tx = monitor->transactions();
    ASSERT_EQ(tx.size(), 2u);
    EXPECT_EQ(tx[0].time - writeStart, 50ms);
    EXPECT_EQ(tx[1].time - writeStart, 100ms);
    EXPECT_EQ(monitor->luminance(), 60);

    // Another lookup (a new desk) starts every display with the short pauses again.
    ddc::Hardware::setChannelLookup(lookup);
    EXPECT_FALSE(ddc::Hardware::usesStandardTiming(kDisplay));
}

// A ramp makes a lookup and a transfer per step: those lines are debug, so the default log stays quiet.
// Failures, the retry with the standard timing and the switch to it stay at the default level.
TEST_F(DDCBridgeTest, PerTransferLinesAreDebugAndFailuresAndTimingChangesAreNot) {
    // Four calls: a write that succeeds, a read that succeeds, a refused write, and a read that
    // needs the retry; their lines are then split by level.
    std::int32_t level = kUntouched;
    ASSERT_EQ(DDCWriteBrightness(kDisplay, 40), 0);
    ASSERT_EQ(DDCReadBrightness(kDisplay, &level), 0);
    monitor->refuseWrites(1);
    EXPECT_EQ(DDCWriteBrightness(kDisplay, 45), 1);
    monitor->setMinimumReplyDelay(40ms);
    ASSERT_EQ(DDCReadBrightness(kDisplay, &level), 0);

    std::vector<std::string> quiet, loud;
    for (const auto& record : capture.records()) {
        if (record.category != "process") continue;
        (record.level == rt::LogLevel::debug ? quiet : loud).push_back(record.message);
    }
    // Each of the four calls logs one match line at debug, including the failing write; the
    // successful transfers' lines are debug as well.
    EXPECT_EQ(quiet, (std::vector<std::string>{
                         kMatched, "[Halvane/DDC] write brightness=40 display=7 ok", kMatched,
                         "[Halvane/DDC] read brightness display=7 cur=40 max=100 -> 40%", kMatched, kMatched,
                         "[Halvane/DDC] read brightness display=7 cur=40 max=100 -> 40%"}));
    EXPECT_EQ(loud, (std::vector<std::string>{
                        "[Halvane/DDC] write brightness=45 display=7 failed: IOReturn=0x00000005",
                        "[Halvane/DDC] read reply rejected display=7: null message (busy or unsupported), "
                        "reply=6e 80 be 00 00 00 00 00 00 00 00",
                        kRetry, "[Halvane/DDC] display=7 answers with the standard timing; keeping it"}));
}

TEST_F(DDCBridgeTest, ACompliantMonitorKeepsTheShortPauses) {
    std::int32_t level = kUntouched;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(DDCReadBrightness(kDisplay, &level), 0);
    // Three reads of three 10 ms pauses each take 90 ms, and the display never switches timing.
    EXPECT_EQ(elapsed(), 90ms);
    EXPECT_FALSE(ddc::Hardware::usesStandardTiming(kDisplay));
}

TEST_F(DDCBridgeTest, AWellFormedReplyWithMaximumZeroFailsSilently) {
    monitor->setLuminance(0, 0);
    std::int32_t level = kUntouched;
    // A maximum of 0 leaves no percent to compute, so the read fails and logs nothing after the
    // match line.
    EXPECT_EQ(DDCReadBrightness(kDisplay, &level), 1);
    EXPECT_EQ(level, kUntouched);
    EXPECT_EQ(lines(), std::vector<std::string>{kMatched});
}

TEST_F(DDCBridgeTest, AMonitorThatWakesUpAnswersTheNextCall) {
    monitor->setUnavailableUntil(runtime.now() + 500ms);
    std::int32_t level = kUntouched;
    // The monitor is unavailable for 500 ms; after the clock is advanced by that much, the next
    // read succeeds.
    EXPECT_EQ(DDCReadBrightness(kDisplay, &level), 1);
    runtime.advance(500ms);
    EXPECT_EQ(DDCReadBrightness(kDisplay, &level), 0);
    EXPECT_EQ(level, 37);
}

// The channel accepting a Set is all a write reports; a monitor that ignores it shows up on read-back.
TEST_F(DDCBridgeTest, IgnoredSetStillReportsOkAndReadBackShowsTheOldLevel) {
    // The monitor accepts the Set but keeps its level, so the write reports 0 and the read-back
    // still returns 37.
    monitor->setIgnoreSets(true);
    EXPECT_EQ(DDCWriteBrightness(kDisplay, 80), 0);
    std::int32_t level = kUntouched;
    ASSERT_EQ(DDCReadBrightness(kDisplay, &level), 0);
    EXPECT_EQ(level, 37);
}

TEST_F(DDCBridgeTest, LookupFailures) {
    std::int32_t level = kUntouched;

    // Not online.
    EXPECT_EQ(DDCReadBrightness(99, &level), 1);
    // The count in the message is of displays the lookup could describe, here only display 7.
    EXPECT_EQ(lines(), std::vector<std::string>{"[Halvane/DDC] display 99 not found among 1 enumerated displays"});

    // Online without an external channel (a built-in panel).
    capture.clear();
    // Display 8 is described but has no monitor, so the lookup matches it and then finds no
    // channel for it.
    lookup->add({8, "eDP-1", 0x0DAE, 0x1234, nullptr});
    EXPECT_EQ(DDCWriteBrightness(8, 50), 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "[Halvane/DDC] matched display 8 (vendor=3502 model=4660) ioLocation=eDP-1",
                           "[Halvane/DDC] getDisplayAVService returned NULL for display 8"}));

    // No display can be described, and no lookup installed at all.
    capture.clear();
    lookup->clear();
    // A display without a location is not described, so this lookup counts none.
    lookup->add({9, "", 1, 2, monitor});  // online but without a location
    EXPECT_EQ(DDCReadBrightness(9, &level), 1);
    // Having no lookup installed gives the same message as a lookup that describes nothing.
    ddc::Hardware::setChannelLookup(nullptr);
    EXPECT_EQ(DDCWriteBrightness(kDisplay, 50), 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "[Halvane/DDC] getOnlineDisplayInfos returned 0 displays for lookup of 9",
                           "[Halvane/DDC] getOnlineDisplayInfos returned 0 displays for lookup of 7"}));

    EXPECT_EQ(level, kUntouched);
    EXPECT_TRUE(monitor->transactions().empty());
    // No transaction and no time passed, because every lookup failure returns before any pause.
    EXPECT_EQ(runtime.now(), t0);  // no pause without a channel
}

TEST_F(DDCBridgeTest, OnlyTheFirstSixteenDescribedDisplaysAreSearched) {
    lookup->clear();
    // Display 100 has no location, so it does not count toward the sixteen.
    lookup->add({100, "", 0, 0, monitor});  // not described: does not count
    for (std::uint32_t id = 1; id <= 17; ++id) lookup->add({id, "DP-" + std::to_string(id), 0, 0, monitor});
    std::int32_t level = kUntouched;
    // Display 16 is the sixteenth described display and is found; display 17 lies past the limit.
    EXPECT_EQ(DDCReadBrightness(16, &level), 0);
    capture.clear();
    EXPECT_EQ(DDCReadBrightness(17, &level), 1);
    EXPECT_EQ(lines(), std::vector<std::string>{"[Halvane/DDC] display 17 not found among 16 enumerated displays"});
}

TEST_F(DDCBridgeTest, MissingOutputFailsAtOnce) {
    // A null output fails before the lookup, so there is no log line and no channel is opened.
    EXPECT_EQ(DDCReadBrightness(kDisplay, nullptr), 1);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(lookup->channelsOpened(), 0);
}

TEST_F(DDCBridgeTest, KillSwitchTouchesNoBus) {
    ::setenv("HALVANE_NO_DDC", "1", 1);
    std::int32_t level = kUntouched;
    // With the variable set to 1, both calls refuse before any lookup and each logs why.
    EXPECT_EQ(DDCReadBrightness(kDisplay, &level), 1);
    EXPECT_EQ(DDCWriteBrightness(kDisplay, 50), 1);
    EXPECT_EQ(level, kUntouched);
    EXPECT_EQ(lookup->channelsOpened(), 0);
    EXPECT_TRUE(monitor->transactions().empty());
    EXPECT_EQ(lines(), (std::vector<std::string>{"[Halvane/DDC] HALVANE_NO_DDC=1: not reading display 7",
                                                 "[Halvane/DDC] HALVANE_NO_DDC=1: not writing display 7"}));

    ::setenv("HALVANE_NO_DDC", "0", 1);  // only "1" switches DDC off
    // Any other value, here 0, leaves DDC on.
    EXPECT_EQ(DDCReadBrightness(kDisplay, &level), 0);
}
