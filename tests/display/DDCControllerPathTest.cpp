// The brightness controller's paths, reads and direct writes on the simulated desk: which path a display
// gets, what reads cost and cache, how a failed write falls back, forgetting displays and the probe line.

#include <gtest/gtest.h>

#include "display/GammaDimming.hpp"
#include "display/support/BrightnessDesk.hpp"

namespace halvane::display {
namespace {

using testing::BrightnessDesk;
using Path = BrightnessPath;
using platform::GammaError;
using platform::GammaTable;

// Short names for the desk's displays; the expected log lines below show kMonitor as display 1 and
// kPanel as display 3.
constexpr DisplayID kMonitor = BrightnessDesk::kMonitor;
constexpr DisplayID kSecondMonitor = BrightnessDesk::kSecondMonitor;
constexpr DisplayID kPanel = BrightnessDesk::kPanel;
constexpr DisplayID kVirtual = BrightnessDesk::kVirtual;
constexpr DisplayID kNoDDC = BrightnessDesk::kNoDDC;

// Builds the probe log line with its fields in fixed order, e.g. probeLine(1, "DDC", "no",
// "-1.00") gives "display=1 path=DDC ds_can=no ds_current=-1.00".
std::string probeLine(DisplayID id, const char* path, const char* can, const char* current) {
    return "display=" + std::to_string(id) + " path=" + path + " ds_can=" + can + " ds_current=" + current;
}

// --- Path rules --------------------------------------------------------------------------------------

struct PathRow {
    // Labels the row: the generator lambda of the instantiation turns it into the test's suffix.
    const char* name;
    DisplayID display;
    // The desk's software-dimming setting for this row.
    bool softwareDimming;
    // The per-display forced flag for the row's display.
    bool forced;
    // When false, the panel is given a different service description before probing, so rows can
    // cover a panel whose service cannot be used.
    bool panelCanChange;
    Path expected;
    // Makes gtest print only the row's name when it reports the parameter.
    friend void PrintTo(const PathRow& row, std::ostream* os) { *os << row.name; }
};

class DDCControllerPathRules : public ::testing::TestWithParam<PathRow> {};

// Each row builds a fresh desk, so no path cached by one row can leak into another.
TEST_P(DDCControllerPathRules, ChoosesThePathOfTheFirstMatchingRule) {
    const PathRow& row = GetParam();
    BrightnessDesk desk;
    if (!row.panelCanChange) {
        // The panel is registered again after the service changes, so the controller meets the new
        // description when it probes.
        desk.panel->setService({true, {}, false, true, true});
        ddc::Hardware::setPanel(desk.panel);  // the service is asked afresh
    }
    desk.setSoftwareDimming(row.softwareDimming);
    desk.setForced(row.display, row.forced);
    // Probing decides and caches the path that path() reads back.
    desk.run(desk.controller->probe({row.display}));
    EXPECT_EQ(desk.path(row.display), row.expected);
}

// Read together, the rows show that forcing an external monitor only moves it to gamma while
// software dimming is on, that a forced panel keeps its service unless the service is unusable,
// and that only a forced virtual display gets the overlay.
INSTANTIATE_TEST_SUITE_P(
    Rows, DDCControllerPathRules,
    ::testing::Values(
        PathRow{"externalMonitorUsesDDC", kMonitor, true, false, true, Path::ddc},
        PathRow{"forcedExternalUsesGamma", kMonitor, true, true, true, Path::software},
        PathRow{"forcingNeedsSoftwareDimming", kMonitor, false, true, true, Path::ddc},
        PathRow{"forcedPanelKeepsItsService", kPanel, true, true, true, Path::displayServices},
        PathRow{"forcedPanelWithoutServiceUsesDDC", kPanel, true, true, false, Path::ddc},
        PathRow{"panelUsesItsService", kPanel, true, false, true, Path::displayServices},
        PathRow{"forcedVirtualUsesTheOverlay", kVirtual, true, true, true, Path::overlay},
        PathRow{"unforcedVirtualGoesThroughDDC", kVirtual, true, false, true, Path::ddc}),
    [](const auto& info) { return std::string(info.param.name); });

// Forcing is checked on every decision, but turning it off does not undo a path already cached.
TEST(DDCControllerPaths, CachedPathHoldsUntilTheForcedRuleApplies) {
    BrightnessDesk desk;
    desk.run(desk.controller->probe({kMonitor}));
    ASSERT_EQ(desk.path(kMonitor), Path::ddc);

    // Forcing takes effect on the next write without a new probe.
    desk.setForced(kMonitor, true);  // rules 1-3 are read afresh on every decision...
    desk.run(desk.controller->writeBrightness(40, kMonitor));
    EXPECT_EQ(desk.path(kMonitor), Path::software);

    desk.setForced(kMonitor, false);  // ...while an unforced display keeps what is cached
    // A new probe of the unforced monitor still reports the cached software path.
    desk.run(desk.controller->probe({kMonitor}));
    EXPECT_EQ(desk.path(kMonitor), Path::software);
}

// One line per display, in the order the ids were given; a display without a panel service logs
// "no" and a current level of -1.00.
TEST(DDCControllerPaths, ProbeLogsOneLinePerDisplay) {
    BrightnessDesk desk;
    desk.run(desk.controller->probe({kMonitor, kPanel}));
    EXPECT_EQ(desk.brightnessLog(), (std::vector<std::string>{probeLine(kMonitor, "DDC", "no", "-1.00"),
                                                              probeLine(kPanel, "DisplayServices", "yes", "0.75")}));
    desk.setForced(kVirtual, true);
    desk.setForced(kMonitor, true);
    // Cleared so that only the second probe's lines are compared.
    desk.logs.clear();
    desk.run(desk.controller->probe({kVirtual, kMonitor}));
    EXPECT_EQ(desk.brightnessLog(), (std::vector<std::string>{probeLine(kVirtual, "Overlay(virtual)", "no", "-1.00"),
                                                              probeLine(kMonitor, "Software(gamma)", "no", "-1.00")}));
}

// --- Reads ---------------------------------------------------------------------------------------------

TEST(DDCControllerReads, ReadGoesToHardwareOnceThenAnswersFromTheCache) {
    BrightnessDesk desk;
    // Time is simulated, so the gap from here measures only the pauses of the DDC/CI read.
    const rt::TimePoint start = desk.rt.now();
    EXPECT_EQ(desk.run(desk.controller->readBrightness(kMonitor)), 80);
    // The first read has nothing cached, so it waits on the bus for at least 30 ms.
    EXPECT_GE(desk.rt.now() - start, std::chrono::milliseconds(30)) << "a DDC read blocks for its pauses";
    EXPECT_EQ(desk.path(kMonitor), Path::ddc);

    // The simulated monitor changes without the controller noticing, which shows whether the next
    // read uses the cache.
    desk.monitor->setLuminance(42, 100);  // changed with the monitor's own buttons
    const auto transactions = desk.monitor->transactions().size();
    const rt::TimePoint cachedAt = desk.rt.now();
    EXPECT_EQ(desk.run(desk.controller->readBrightness(kMonitor)), 80);
    // Neither a bus transaction nor any time passes: the second read is answered entirely from the
    // cache.
    EXPECT_EQ(desk.monitor->transactions().size(), transactions);
    EXPECT_EQ(desk.rt.now(), cachedAt);

    // A hardware read ignores the cache, returns the monitor's new level and stores it in the
    // cache.
    EXPECT_EQ(desk.run(desk.controller->readBrightnessFromHardware(kMonitor)), 42);
    EXPECT_EQ(desk.cached(kMonitor), 42);
}

TEST(DDCControllerReads, PanelLevelsRoundHalvesAwayFromZero) {
    struct Row {
        float level;
        int expected;
    };
    // Worked rounding: 0.125 × 100 = 12.5 becomes 13, 0.004 × 100 = 0.4 becomes 0, and 0.75 and
    // 1.0 map exactly to 75 and 100.
    for (Row row : {Row{0.75f, 75}, {0.125f, 13}, {0.004f, 0}, {1.0f, 100}}) {
        BrightnessDesk desk;
        desk.panel->setLevel(row.level);
        EXPECT_EQ(desk.run(desk.controller->readBrightness(kPanel)), row.expected) << row.level;
        EXPECT_EQ(desk.path(kPanel), Path::displayServices);
    }
}

TEST(DDCControllerReads, FailedReadThrowsCachesNothingAndKeepsDDC) {
    BrightnessDesk desk;
    // kNoDDC has no working DDC/CI channel, so the read throws, caches nothing and the display
    // stays on the DDC path.
    EXPECT_THROW(desk.run(desk.controller->readBrightness(kNoDDC)), DDCError);
    EXPECT_EQ(desk.cached(kNoDDC), std::nullopt);
    EXPECT_EQ(desk.path(kNoDDC), Path::ddc);
}

TEST(DDCControllerReads, HardwareReadOfAFallbackDisplayThrowsWithoutTouchingHardware) {
    BrightnessDesk desk;
    // Forcing plus setForcedSoftware moves the monitor onto gamma before the write.
    desk.setForced(kMonitor, true);
    desk.run(desk.controller->setForcedSoftware(true, kMonitor));
    desk.run(desk.controller->writeBrightness(30, kMonitor));
    const auto transactions = desk.monitor->transactions().size();
    // The monitor's transaction count is unchanged, so the throw happens before any bus access,
    // and the cached 30 from the gamma write survives.
    EXPECT_THROW(desk.run(desk.controller->readBrightnessFromHardware(kMonitor)), DDCError);
    EXPECT_EQ(desk.monitor->transactions().size(), transactions);
    EXPECT_EQ(desk.cached(kMonitor), 30);
}

// --- Direct writes ------------------------------------------------------------------------------------

TEST(DDCControllerWrites, LevelsAreClampedBeforeTheyAreWrittenAndCached) {
    BrightnessDesk desk;
    // 150 is clamped to 100, both on the wire and in the cache; -5 likewise becomes 0.
    desk.run(desk.controller->writeBrightness(150, kMonitor));
    EXPECT_EQ(desk.monitor->luminance(), 100);
    EXPECT_EQ(desk.cached(kMonitor), 100);
    desk.run(desk.controller->writeBrightness(-5, kMonitor));
    EXPECT_EQ(desk.monitor->luminance(), 0);
    EXPECT_EQ(desk.cached(kMonitor), 0);
    // A panel level of 40 is written to the service as 0.4.
    desk.run(desk.controller->writeBrightness(40, kPanel));
    EXPECT_FLOAT_EQ(desk.panel->level(), 0.4f);
}

TEST(DDCControllerWrites, PanelServiceFailureFallsBackToDDC) {
    BrightnessDesk desk;
    // Every panel service write now fails with EACCES, and the code appears in the logged result.
    desk.panel->failSets(EACCES);
    // The panel has no DDC/CI channel either: the write fails as a whole.
    EXPECT_THROW(desk.run(desk.controller->writeBrightness(40, kPanel)), DDCError);
    EXPECT_EQ(desk.brightnessLog(), std::vector<std::string>{"DS write failed for display 3 (result=" +
                                                             std::to_string(EACCES) + "), falling back to DDC"});
    // After the failed service write the panel is moved to DDC, and with that write failing too
    // nothing is cached.
    EXPECT_EQ(desk.path(kPanel), Path::ddc);
    EXPECT_EQ(desk.cached(kPanel), std::nullopt);
    EXPECT_EQ(desk.counters(), (settings::TelemetryHealth::Counts{0, 0})) << "not a failure of the DDC path";
}

TEST(DDCControllerWrites, DDCFailureWithoutSoftwareDimmingThrowsAndCountsOnce) {
    BrightnessDesk desk;
    // With software dimming off there is no gamma fallback, so a refused DDC write reaches the
    // caller.
    desk.setSoftwareDimming(false);
    desk.run(desk.controller->writeBrightness(70, kMonitor));
    desk.monitor->refuseWrites(1);
    EXPECT_THROW(desk.run(desk.controller->writeBrightness(20, kMonitor)), DDCError);
    // The failed write leaves the earlier level of 70 cached.
    EXPECT_EQ(desk.cached(kMonitor), 70);
    EXPECT_EQ(desk.path(kMonitor), Path::ddc);
    EXPECT_EQ(desk.counters(), (settings::TelemetryHealth::Counts{1, 0}));
}

TEST(DDCControllerWrites, DDCFailureFallsBackToGammaProvisionally) {
    BrightnessDesk desk;
    desk.run(desk.controller->writeBrightness(70, kMonitor));
    desk.monitor->refuseWrites(1);
    // The single refused DDC/CI write is absorbed by the gamma fallback, so no exception reaches
    // the caller.
    desk.run(desk.controller->writeBrightness(40, kMonitor));  // counts as a success

    const auto state = desk.state(kMonitor);
    EXPECT_EQ(state.path, Path::software);
    EXPECT_EQ(state.cachedLevel, 40);
    EXPECT_TRUE(state.provisionalSoftware);
    EXPECT_TRUE(state.reprobing);
    // The gamma table written is GammaDimming's table for level 40 over a 256-entry identity
    // table.
    EXPECT_EQ(desk.gamma.table(kMonitor), GammaDimming::forLevel(GammaTable::identity(256), 40));
    EXPECT_EQ(desk.brightnessLog(),
              std::vector<std::string>{"DDC write failed for display 1, falling back to software gamma dimming"});
    EXPECT_EQ(desk.counters(), (settings::TelemetryHealth::Counts{1, 0})) << "provisional is no automatic move";
    // The provisional fallback leaves the reclassification count at zero.
    EXPECT_EQ(desk.reclassified(kMonitor), 0);
}

// Regression: the fallback used to leave the display on the gamma path when the gamma write failed, not
// provisional (so never re-probed) and with every later write failing.
TEST(DDCControllerWrites, RegressionFallbackWhoseGammaWriteFailsStaysOnDDC) {
    struct Row {
        const char* name;
        bool failCapture;
    };
    // The two ways the gamma fallback can fail: reading the baseline table, or having the new
    // table refused.
    for (Row row : {Row{"no baseline", true}, {"table write refused", false}}) {
        BrightnessDesk desk;
        desk.run(desk.controller->writeBrightness(70, kMonitor));
        if (row.failCapture) {
            desk.gamma.failReads(kMonitor, GammaError::unsupported);
        } else {
            desk.gamma.failWrites(kMonitor, GammaError::failure);
        }
        desk.monitor->refuseWrites(1);
        // With the fallback failed as well, the write throws and the display's state is left as it
        // was: DDC path, cached 70, no provisional flag or re-probe.
        EXPECT_THROW(desk.run(desk.controller->writeBrightness(40, kMonitor)), DDCError) << row.name;
        auto state = desk.state(kMonitor);
        EXPECT_EQ(state.path, Path::ddc) << row.name;
        EXPECT_EQ(state.cachedLevel, 70) << row.name;
        EXPECT_FALSE(state.provisionalSoftware) << row.name;
        EXPECT_FALSE(state.reprobing) << row.name;
        EXPECT_EQ(desk.gamma.writeCount(kMonitor), 0u) << row.name;

        // The next write tries DDC/CI afresh and succeeds.
        desk.run(desk.controller->writeBrightness(50, kMonitor));
        // Nothing from the failed fallback sticks: the next write goes over DDC/CI to the monitor.
        EXPECT_EQ(desk.monitor->luminance(), 50) << row.name;
        EXPECT_EQ(desk.path(kMonitor), Path::ddc) << row.name;
    }
}

TEST(DDCControllerWrites, OverlayPathWritesTheOverlay) {
    BrightnessDesk desk;
    desk.setForced(kVirtual, true);
    desk.run(desk.controller->writeBrightness(50, kVirtual));
    // Pending work is run so the overlay surface exists before it is counted.
    desk.rt.runUntilIdle();
    auto live = desk.surfaces.live();
    ASSERT_EQ(live.size(), 1u);
    // A level of 50 shows as an overlay alpha of 0.425, checked to within 1e-12.
    EXPECT_NEAR(live[0]->alpha(), 0.425, 1e-12);
    EXPECT_EQ(desk.cached(kVirtual), 50);
}

TEST(DDCControllerWrites, HardwareWriteTriesThePanelThenDDCAndCachesNothing) {
    BrightnessDesk desk;
    // A hardware write goes to the panel's service when it has one (30 becomes 0.3) and otherwise
    // to DDC/CI, where 130 is clamped to 100.
    desk.run(desk.controller->writeHardwareBrightness(30, kPanel));
    EXPECT_FLOAT_EQ(desk.panel->level(), 0.3f);
    desk.run(desk.controller->writeHardwareBrightness(130, kMonitor));
    EXPECT_EQ(desk.monitor->luminance(), 100);
    EXPECT_THROW(desk.run(desk.controller->writeHardwareBrightness(30, kNoDDC)), DDCError);
    for (DisplayID id : {kPanel, kMonitor, kNoDDC}) {
        // A default-constructed state shows that hardware writes leave no cached level, path or
        // flag behind.
        EXPECT_EQ(desk.state(id), DDCController::DisplayControlState{}) << id;
    }
}

// --- Forgetting -----------------------------------------------------------------------------------------

TEST(DDCControllerPrune, ForgetsEveryDisplayNotKeptAndRemovesItsOverlay) {
    BrightnessDesk desk;
    desk.setForced(kVirtual, true);
    // Puts the forced virtual display on the software path, so its later write creates an overlay
    // surface.
    desk.run(desk.controller->beginSoftwarePath(kVirtual, false));
    desk.run(desk.controller->writeBrightness(20, kVirtual));
    desk.run(desk.controller->writeBrightness(70, kMonitor));
    // Writing 70 and then 20 leaves a read-back check pending, which the pruning must cancel.
    desk.run(desk.controller->writeBrightness(20, kMonitor));  // a read-back check is pending
    ASSERT_TRUE(desk.state(kMonitor).verifyPending);
    desk.run(desk.controller->writeBrightness(90, kSecondMonitor));
    // The second monitor's ramp is still running when the displays are pruned.
    desk.run(desk.controller->rampBrightness(10, kSecondMonitor, 1.0));
    desk.run(desk.controller->writeBrightness(40, kPanel));
    desk.rt.runUntilIdle();
    ASSERT_EQ(desk.surfaces.live().size(), 1u);

    // Only the panel is kept; the monitors and the virtual display are forgotten and their overlay
    // removed.
    desk.run(desk.controller->pruneDisplays({kPanel}));
    desk.rt.runUntilIdle();
    for (DisplayID id : {kMonitor, kSecondMonitor, kVirtual}) {
        EXPECT_EQ(desk.state(id), DDCController::DisplayControlState{}) << id;
    }
    EXPECT_EQ(desk.cached(kPanel), 40);
    EXPECT_TRUE(desk.surfaces.live().empty());

    const auto monitorTraffic = desk.monitor->transactions().size();
    const int secondLevel = desk.secondMonitor->luminance();
    // Five simulated seconds cover both the rest of the ramp and the pending read-back check; the
    // unchanged traffic and level show that both were cancelled.
    desk.rt.advance(std::chrono::seconds(5));  // the cancelled ramp and check do nothing more
    EXPECT_EQ(desk.monitor->transactions().size(), monitorTraffic);
    EXPECT_EQ(desk.secondMonitor->luminance(), secondLevel);

    // An empty keep list forgets every display, including the panel kept before.
    desk.run(desk.controller->pruneDisplays({}));
    EXPECT_EQ(desk.state(kPanel), DDCController::DisplayControlState{});
}

}  // namespace
}  // namespace halvane::display
