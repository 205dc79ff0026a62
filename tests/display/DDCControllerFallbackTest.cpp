// DDC read-back checks, the automatic and provisional gamma fallbacks with their re-probes, and entering
// and leaving the fallback paths, on the simulated desk and virtual time.

#include <gtest/gtest.h>

#include <functional>

#include "display/GammaDimming.hpp"
#include "display/support/BrightnessDesk.hpp"

namespace halvane::display {
namespace {

using testing::BrightnessDesk;
using Path = BrightnessPath;
using platform::GammaTable;
using platform::sim::SimMonitor;
using Counts = settings::TelemetryHealth::Counts;
using namespace std::chrono_literals;

constexpr DisplayID kMonitor = BrightnessDesk::kMonitor;
constexpr DisplayID kPanel = BrightnessDesk::kPanel;
constexpr DisplayID kVirtual = BrightnessDesk::kVirtual;

const GammaTable kIdentity = GammaTable::identity(256);

GammaTable dimmedFor(int level) { return GammaDimming::forLevel(kIdentity, level); }

// Times (ms after `origin`) at which DDC/CI Get requests for luminance reached the monitor's wire, counting
// each read once (a read sends its request twice when the first goes through).
std::vector<double> readAttempts(const SimMonitor& monitor, rt::TimePoint origin) {
    std::vector<double> out;
    const auto transactions = monitor.transactions();
    for (std::size_t i = 0; i < transactions.size(); ++i) {
        const auto& t = transactions[i];
        const bool getRequest = t.kind == SimMonitor::Transaction::Kind::write && t.bytes.size() >= 4 &&
                                t.bytes[1] == 0x82 && t.bytes[2] == 0x01 && t.bytes[3] == 0x10;
        if (!getRequest) continue;
        // The second request of a read follows an accepted first one; a refused request ends its read.
        const bool repeat = i > 0 && transactions[i - 1].bytes == t.bytes && transactions[i - 1].status == platform::kI2COk;
        if (!repeat) out.push_back(rt::toSeconds(t.time - origin) * 1000.0);
    }
    return out;
}

// A desk whose monitor has been written to 80 directly (cached, unchecked).
class FallbackTest : public ::testing::Test {
protected:
    FallbackTest() {
        desk.run(desk.controller->writeBrightness(80, kMonitor));
        desk.rt.runUntilIdle();
        desk.monitor->clearTransactions();
        desk.logs.clear();
        desk.origin = desk.rt.now();
    }
    void write(int level) { desk.run(desk.controller->writeBrightness(level, kMonitor)); }

    BrightnessDesk desk;
};

// --- Read-back checks -----------------------------------------------------------------------------------

TEST_F(FallbackTest, OnlyChangesOfEightOrMoreAreChecked) {
    write(76);
    EXPECT_FALSE(desk.state(kMonitor).verifyPending);
    write(20);
    const auto state = desk.state(kMonitor);
    EXPECT_TRUE(state.verifyPending);
    EXPECT_EQ(state.verifyBaseline, 76);
}

// "This much or more": a change of exactly the threshold is read back, one less is not.
TEST(DDCControllerVerify, AChangeOfExactlyTheThresholdIsReadBack) {
    for (int change : {DDCController::kVerifyMinimumChange - 1, DDCController::kVerifyMinimumChange,
                       DDCController::kVerifyMinimumChange + 1}) {
        for (int sign : {-1, 1}) {
            BrightnessDesk desk;
            desk.run(desk.controller->writeBrightness(50, kMonitor));
            desk.run(desk.controller->writeBrightness(50 + sign * change, kMonitor));
            EXPECT_EQ(desk.state(kMonitor).verifyPending, change >= DDCController::kVerifyMinimumChange)
                << "change " << sign * change;
        }
    }
}

TEST_F(FallbackTest, HonouredWriteIsVerifiedAtTheFirstReadAndNeverCheckedAgain) {
    write(20);
    desk.monitor->setLuminance(50, 100);  // moved 30 of 60: just enough
    desk.rt.advance(2s);
    EXPECT_EQ(readAttempts(*desk.monitor, desk.origin), std::vector<double>{20.0 + 400.0 + 10.0});
    auto state = desk.state(kMonitor);
    EXPECT_TRUE(state.ddcVerified);
    EXPECT_FALSE(state.verifyPending);
    EXPECT_EQ(state.path, Path::ddc);

    write(90);
    EXPECT_FALSE(desk.state(kMonitor).verifyPending);
    EXPECT_EQ(desk.reclassified(kMonitor), 0);
}

TEST_F(FallbackTest, IgnoredWriteMovesTheDisplayToGammaOnceAndForAll) {
    desk.monitor->setIgnoreSets(true);
    desk.monitor->setLuminance(79, 100);
    write(20);
    desk.rt.advance(3s);

    EXPECT_EQ(readAttempts(*desk.monitor, desk.origin), (std::vector<double>{430.0, 430.0 + 30.0 + 1000.0}));
    EXPECT_EQ(desk.brightnessLog(), std::vector<std::string>{"DDC write ignored on display 1 (commanded 80→20, read "
                                                             "back 79) — routing to software gamma"});
    auto state = desk.state(kMonitor);
    EXPECT_EQ(state.path, Path::software);
    EXPECT_TRUE(state.autoSoftware);
    EXPECT_TRUE(state.ddcVerified);
    EXPECT_FALSE(state.provisionalSoftware);
    EXPECT_FALSE(state.reprobing) << "an auto-routed display is not re-probed";
    EXPECT_EQ(desk.gamma.table(kMonitor), dimmedFor(20));
    EXPECT_EQ(desk.reclassified(kMonitor), 1);
    EXPECT_EQ(desk.counters(), (Counts{0, 1}));

    write(45);  // later levels go through gamma; nothing is checked or announced again
    desk.rt.advance(5s);
    EXPECT_EQ(desk.gamma.table(kMonitor), dimmedFor(45));
    EXPECT_EQ(desk.reclassified(kMonitor), 1);
    EXPECT_EQ(desk.path(kMonitor), Path::software);
}

TEST_F(FallbackTest, ReadBackFailingTwiceAlsoRoutesToGamma) {
    desk.monitor->refuseReads(4);  // each read-back is tried twice on the wire (short, then standard pauses)
    write(20);
    desk.rt.advance(3s);
    EXPECT_EQ(desk.brightnessLog(),
              std::vector<std::string>{"DDC readback failed twice on display 1 — routing to software gamma"});
    const auto state = desk.state(kMonitor);
    EXPECT_EQ(state.path, Path::software);
    EXPECT_FALSE(state.ddcVerified);
    EXPECT_EQ(desk.reclassified(kMonitor), 1);
    EXPECT_EQ(desk.counters(), (Counts{0, 1}));
}

TEST_F(FallbackTest, OneFailedReadIsForgivenWhenTheSecondShowsTheChange) {
    desk.monitor->refuseReads(1);
    write(20);
    desk.rt.advance(3s);
    EXPECT_TRUE(desk.state(kMonitor).ddcVerified);
    EXPECT_EQ(desk.path(kMonitor), Path::ddc);
    EXPECT_EQ(desk.reclassified(kMonitor), 0);
}

TEST_F(FallbackTest, AWriteBackNearThePendingBaselineCancelsTheCheck) {
    desk.monitor->setIgnoreSets(true);
    write(20);
    desk.rt.advance(200ms);
    write(75);  // within 7 of the baseline 80
    EXPECT_FALSE(desk.state(kMonitor).verifyPending);
    desk.rt.advance(3s);
    EXPECT_EQ(desk.path(kMonitor), Path::ddc);
    EXPECT_EQ(desk.reclassified(kMonitor), 0);
    EXPECT_TRUE(readAttempts(*desk.monitor, desk.origin).empty());
}

TEST_F(FallbackTest, AWriteFarFromThePendingBaselineRestartsTheCheck) {
    desk.monitor->setIgnoreSets(true);
    desk.monitor->setLuminance(79, 100);
    write(20);
    desk.rt.advance(200ms);
    write(40);
    EXPECT_EQ(desk.state(kMonitor).verifyBaseline, 80);
    desk.rt.advance(3s);
    EXPECT_EQ(desk.brightnessLog(), std::vector<std::string>{"DDC write ignored on display 1 (commanded 80→40, read "
                                                             "back 79) — routing to software gamma"});
    EXPECT_EQ(desk.gamma.table(kMonitor), dimmedFor(40));
    EXPECT_EQ(desk.reclassified(kMonitor), 1);
}

TEST_F(FallbackTest, NoChecksWithoutSoftwareDimmingOrOnForcedDisplays) {
    desk.setSoftwareDimming(false);
    write(20);
    EXPECT_FALSE(desk.state(kMonitor).verifyPending);
    desk.setSoftwareDimming(true);
    desk.setForced(kMonitor, true);
    write(70);
    EXPECT_FALSE(desk.state(kMonitor).verifyPending);
}

// Regression: the check compared the read-back with the requested level, so a request above 100 that
// the monitor carried out (as 100) looked like an ignored write and moved the display to gamma.
TEST_F(FallbackTest, RegressionCheckMeasuresAgainstTheLevelActuallyWritten) {
    write(150);
    desk.rt.advance(3s);
    EXPECT_EQ(desk.path(kMonitor), Path::ddc);
    EXPECT_TRUE(desk.state(kMonitor).ddcVerified);
    EXPECT_EQ(desk.reclassified(kMonitor), 0);
    EXPECT_EQ(desk.counters(), (Counts{0, 0}));
}

// Regression: a failed check moved the display to gamma even when its gamma tables could not be written,
// leaving it for good on a path that never dims it, counted and announced as a fallback.
TEST_F(FallbackTest, RegressionIgnoredWriteWithUnusableGammaStaysOnDDC) {
    desk.monitor->setIgnoreSets(true);
    desk.gamma.failWrites(kMonitor, platform::GammaError::unsupported);
    write(20);
    desk.rt.advance(3s);
    EXPECT_EQ(desk.brightnessLog().back(), "gamma path unusable for display 1 — staying on DDC");
    const auto state = desk.state(kMonitor);
    EXPECT_EQ(state.path, Path::ddc);
    EXPECT_FALSE(state.autoSoftware);
    EXPECT_EQ(desk.reclassified(kMonitor), 0);
    EXPECT_EQ(desk.counters(), (Counts{0, 0}));
}

// Regression: a check still pending when the display left DDC/CI read the monitor at its due time and so
// put the display back on the DDC path. The gamma tables then stayed dimmed: the re-probe that brought DDC
// back found no gamma path to undo.
TEST(DDCControllerFallbackRegression, PendingCheckDoesNotPullADisplayBackOntoDDC) {
    struct Row {
        const char* name;
        std::function<void(BrightnessDesk&)> leaveDDC;
        int gammaLevel;
    };
    const Row rows[] = {
        {"failedWrite",
         [](BrightnessDesk& desk) {
             desk.monitor->refuseWrites(1);
             desk.run(desk.controller->writeBrightness(15, kMonitor));
         },
         15},
        {"displayManagerFallback",
         [](BrightnessDesk& desk) { desk.run(desk.controller->beginSoftwarePath(kMonitor, true)); }, 20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BrightnessDesk desk;
        desk.run(desk.controller->writeBrightness(80, kMonitor));
        desk.run(desk.controller->writeBrightness(20, kMonitor));
        ASSERT_TRUE(desk.state(kMonitor).verifyPending);
        const rt::TimePoint wrote = desk.rt.now();

        row.leaveDDC(desk);
        auto state = desk.state(kMonitor);
        EXPECT_EQ(state.path, Path::software);
        EXPECT_FALSE(state.verifyPending);
        EXPECT_EQ(desk.gamma.table(kMonitor), dimmedFor(row.gammaLevel));

        desk.rt.advanceTo(wrote + 600ms);  // past the check's first read, before the first re-probe
        EXPECT_EQ(desk.path(kMonitor), Path::software);
        EXPECT_TRUE(desk.state(kMonitor).provisionalSoftware);

        desk.rt.advance(2s);  // the re-probe finds DDC/CI and undoes the gamma path
        state = desk.state(kMonitor);
        EXPECT_EQ(state.path, Path::ddc);
        EXPECT_EQ(desk.gamma.table(kMonitor), kIdentity);
        EXPECT_EQ(desk.monitor->luminance(), row.gammaLevel);
        EXPECT_EQ(desk.reclassified(kMonitor), 1);
    }
}

// --- Provisional gamma path and re-probes ---------------------------------------------------------------

TEST_F(FallbackTest, ProvisionalDisplayIsReprobedFourTimesThenGivenUp) {
    desk.monitor->setUnavailableUntil(desk.rt.now() + std::chrono::hours(1));
    write(30);  // fails on the wire 10 ms in: gamma, provisional
    const rt::TimePoint provisionalAt = desk.origin + 10ms;
    EXPECT_TRUE(desk.state(kMonitor).provisionalSoftware);

    desk.rt.advance(20s);
    // Each attempt reaches the wire 10 ms into its read (the pause); a failed read takes 10 ms.
    EXPECT_EQ(readAttempts(*desk.monitor, provisionalAt), (std::vector<double>{760.0, 2270.0, 5280.0, 11290.0}));
    auto state = desk.state(kMonitor);
    EXPECT_EQ(state.path, Path::software);
    EXPECT_FALSE(state.provisionalSoftware);
    EXPECT_TRUE(state.softwareGaveUp);
    EXPECT_EQ(desk.gamma.table(kMonitor), dimmedFor(30));
    EXPECT_EQ(desk.reclassified(kMonitor), 0);

    // Back on DDC/CI (software dimming switched off and on), a new DDC failure goes straight to gamma,
    // without re-probing.
    desk.monitor->setUnavailableUntil(desk.rt.now());
    desk.run(desk.controller->clearSoftwarePaths());
    EXPECT_EQ(desk.monitor->luminance(), 30);
    desk.monitor->refuseWrites(1);
    write(60);
    state = desk.state(kMonitor);
    EXPECT_EQ(state.path, Path::software);
    EXPECT_FALSE(state.provisionalSoftware);
    EXPECT_FALSE(state.reprobing);
    EXPECT_EQ(desk.gamma.table(kMonitor), dimmedFor(60));
}

TEST_F(FallbackTest, MonitorAnsweringTheSecondProbeReturnsToDDC) {
    desk.monitor->setUnavailableUntil(desk.rt.now() + 1s);
    write(30);
    const rt::TimePoint provisionalAt = desk.origin + 10ms;
    desk.rt.advance(20s);

    EXPECT_EQ(readAttempts(*desk.monitor, provisionalAt), (std::vector<double>{760.0, 2270.0}));
    EXPECT_EQ(desk.brightnessLog(),
              (std::vector<std::string>{"DDC write failed for display 1, falling back to software gamma dimming",
                                        "DDC recovered for display 1 — leaving gamma, back to hardware"}));
    const auto state = desk.state(kMonitor);
    EXPECT_EQ(state.path, Path::ddc);
    EXPECT_EQ(state.cachedLevel, 30);
    EXPECT_FALSE(state.provisionalSoftware);
    EXPECT_FALSE(state.hasGammaBaseline);
    EXPECT_EQ(desk.monitor->luminance(), 30);
    EXPECT_EQ(desk.gamma.table(kMonitor), kIdentity);
    EXPECT_EQ(desk.reclassified(kMonitor), 1);
    EXPECT_EQ(desk.counters(), (Counts{1, 0}));
}

TEST_F(FallbackTest, ReprobeFindingTheDisplayForcedLeavesItOnGamma) {
    desk.monitor->setUnavailableUntil(desk.rt.now() + 1s);
    write(30);
    desk.setForced(kMonitor, true);
    desk.rt.advance(20s);
    const auto state = desk.state(kMonitor);
    EXPECT_EQ(state.path, Path::software);
    EXPECT_FALSE(state.provisionalSoftware);
    EXPECT_FALSE(state.softwareGaveUp);
    EXPECT_TRUE(readAttempts(*desk.monitor, desk.origin).empty());
}

// A monitor that keeps to the DDC/CI standard's 40 ms before a reply fails every read with the short
// pauses. Its reads are retried with the standard's timing, which it keeps; it is never moved to gamma.
TEST_F(FallbackTest, StrictTimingMonitorStaysOnDDCWithTheStandardPauses) {
    desk.monitor->setMinimumReplyDelay(40ms);
    write(20);
    desk.rt.advance(3s);
    auto state = desk.state(kMonitor);
    EXPECT_EQ(state.path, Path::ddc);
    EXPECT_TRUE(state.ddcVerified);
    EXPECT_EQ(desk.reclassified(kMonitor), 0);
    EXPECT_EQ(desk.gamma.writeCount(kMonitor), 0u);
    EXPECT_EQ(desk.monitor->luminance(), 20);
    EXPECT_EQ(desk.run(desk.controller->readBrightnessFromHardware(kMonitor)), 20);

    // Writes to it now pause 50 ms; the compliant second monitor keeps 10 ms.
    desk.monitor->clearTransactions();
    desk.secondMonitor->clearTransactions();
    const rt::TimePoint start = desk.rt.now();
    write(60);
    desk.run(desk.controller->writeBrightness(30, BrightnessDesk::kSecondMonitor));
    const auto strict = desk.monitor->transactions();
    ASSERT_EQ(strict.size(), 2u);
    EXPECT_EQ(strict[0].time - start, 50ms);
    EXPECT_EQ(strict[1].time - start, 100ms);
    const auto compliant = desk.secondMonitor->transactions();
    ASSERT_EQ(compliant.size(), 2u);
    EXPECT_EQ(compliant[1].time - compliant[0].time, 10ms);
    EXPECT_EQ(desk.monitor->luminance(), 60);
}

// --- Provisional entry without a usable gamma path ------------------------------------------------------

// The rule that a gamma path that cannot be written is no fallback also holds where a display enters the
// provisional path from outside and where leaving the forced path fails: the display stays on DDC/CI,
// its next write tries the monitor afresh, and no re-probe runs out into a path that never dims it.
TEST(DDCControllerProvisionalEntry, WithoutUsableGammaTheDisplayStaysOnDDC) {
    struct Row {
        const char* name;
        std::function<void(BrightnessDesk&)> breakGamma;
    };
    for (const Row& row : {Row{"unreadable", [](BrightnessDesk& d) { d.gamma.failReads(kMonitor, platform::GammaError::unsupported); }},
                           Row{"unwritable", [](BrightnessDesk& d) { d.gamma.failWrites(kMonitor, platform::GammaError::unsupported); }}}) {
        SCOPED_TRACE(row.name);
        BrightnessDesk desk;
        desk.run(desk.controller->writeBrightness(40, kMonitor));
        row.breakGamma(desk);
        desk.run(desk.controller->beginSoftwarePath(kMonitor, /*provisional=*/true));
        auto state = desk.state(kMonitor);
        EXPECT_EQ(state.path, Path::ddc);
        EXPECT_FALSE(state.provisionalSoftware);
        EXPECT_FALSE(state.reprobing);
        desk.rt.advance(30s);
        EXPECT_FALSE(desk.state(kMonitor).softwareGaveUp);
        desk.run(desk.controller->writeBrightness(25, kMonitor));  // works: the monitor is fine again
        EXPECT_EQ(desk.monitor->luminance(), 25);
        EXPECT_EQ(desk.path(kMonitor), Path::ddc);
    }
}

TEST(DDCControllerProvisionalEntry, LeavingTheForcedPathWithoutUsableGammaDoesNotStrandTheDisplay) {
    BrightnessDesk desk;
    desk.run(desk.controller->writeBrightness(30, kMonitor));
    desk.setForced(kMonitor, true);
    desk.run(desk.controller->setForcedSoftware(true, kMonitor));
    desk.monitor->refuseWrites(1);
    desk.gamma.failWrites(kMonitor, platform::GammaError::unsupported);
    desk.setForced(kMonitor, false);
    desk.run(desk.controller->setForcedSoftware(false, kMonitor));
    const auto state = desk.state(kMonitor);
    EXPECT_NE(state.path, Path::software);
    EXPECT_FALSE(state.provisionalSoftware);
    desk.run(desk.controller->writeBrightness(35, kMonitor));
    EXPECT_EQ(desk.monitor->luminance(), 35);
}

// --- Forcing software and leaving the fallback paths ----------------------------------------------------

TEST(DDCControllerForcedSoftware, WithoutCachedLevelTheMonitorGoesToFullAndGammaStaysUntouched) {
    BrightnessDesk desk;
    desk.setForced(kMonitor, true);
    desk.run(desk.controller->setForcedSoftware(true, kMonitor));
    EXPECT_EQ(desk.cached(kMonitor), 100);
    EXPECT_EQ(desk.path(kMonitor), Path::software);
    EXPECT_EQ(desk.gamma.writeCount(kMonitor), 0u);
    EXPECT_EQ(desk.monitor->luminance(), 100);
    EXPECT_FALSE(desk.state(kMonitor).provisionalSoftware);
}

TEST(DDCControllerForcedSoftware, CachedLevelMovesIntoTheGammaTables) {
    BrightnessDesk desk;
    desk.run(desk.controller->writeBrightness(30, kMonitor));
    desk.setForced(kMonitor, true);
    desk.run(desk.controller->setForcedSoftware(true, kMonitor));
    EXPECT_EQ(desk.gamma.table(kMonitor), dimmedFor(30));
    EXPECT_EQ(desk.monitor->luminance(), 100);
    EXPECT_EQ(desk.cached(kMonitor), 30);

    desk.setForced(kMonitor, false);  // and back: hardware at the level, tables at their original
    desk.run(desk.controller->setForcedSoftware(false, kMonitor));
    EXPECT_EQ(desk.gamma.table(kMonitor), kIdentity);
    EXPECT_EQ(desk.monitor->luminance(), 30);
    EXPECT_EQ(desk.path(kMonitor), std::nullopt);
    EXPECT_EQ(desk.cached(kMonitor), 30);
}

TEST(DDCControllerForcedSoftware, ReleasedDisplayWhoseMonitorFailsGoesBackProvisionally) {
    BrightnessDesk desk;
    desk.run(desk.controller->writeBrightness(30, kMonitor));
    desk.setForced(kMonitor, true);
    desk.run(desk.controller->setForcedSoftware(true, kMonitor));
    desk.monitor->refuseWrites(1);
    desk.setForced(kMonitor, false);
    desk.run(desk.controller->setForcedSoftware(false, kMonitor));
    const auto state = desk.state(kMonitor);
    EXPECT_EQ(state.path, Path::software);
    EXPECT_TRUE(state.provisionalSoftware);
    EXPECT_EQ(state.cachedLevel, 30);
    EXPECT_EQ(desk.gamma.table(kMonitor), dimmedFor(30));
}

TEST(DDCControllerForcedSoftware, PanelIsNeverForcedAndVirtualKeepsItsOverlay) {
    BrightnessDesk desk;
    desk.setForced(kPanel, true);
    desk.run(desk.controller->setForcedSoftware(true, kPanel));
    EXPECT_EQ(desk.state(kPanel), DDCController::DisplayControlState{});

    desk.run(desk.controller->beginSoftwarePath(kVirtual, true));
    desk.run(desk.controller->writeBrightness(30, kVirtual));
    desk.run(desk.controller->setForcedSoftware(false, kVirtual));
    desk.rt.runUntilIdle();
    const auto state = desk.state(kVirtual);
    EXPECT_EQ(state.path, Path::overlay);
    EXPECT_FALSE(state.provisionalSoftware) << "virtual displays are never provisional";
    EXPECT_FALSE(state.reprobing);
    ASSERT_EQ(desk.surfaces.live().size(), 1u);
    EXPECT_NEAR(desk.surfaces.live()[0]->alpha(), 0.595, 1e-12);
}

TEST(DDCControllerFallbackEntry, PanelGetsItsServiceAndAFullLevelWhenNoneIsKnown) {
    BrightnessDesk desk;
    desk.run(desk.controller->beginSoftwarePath(kPanel, true));
    EXPECT_EQ(desk.path(kPanel), Path::displayServices);
    EXPECT_EQ(desk.cached(kPanel), 100);
    EXPECT_EQ(desk.gamma.writeCount(kPanel), 0u);
    EXPECT_FALSE(desk.state(kPanel).provisionalSoftware);
}

TEST(DDCControllerFallbackEntry, DisplayAlreadyOnAFallbackWithALevelIsLeftAlone) {
    BrightnessDesk desk;
    desk.run(desk.controller->beginSoftwarePath(kMonitor, true));
    desk.run(desk.controller->writeBrightness(40, kMonitor));
    const auto writes = desk.monitor->transactions().size();
    desk.run(desk.controller->beginSoftwarePath(kMonitor, false));
    EXPECT_EQ(desk.monitor->transactions().size(), writes) << "no full-brightness write";
    EXPECT_EQ(desk.gamma.table(kMonitor), dimmedFor(40));
    EXPECT_TRUE(desk.state(kMonitor).provisionalSoftware);
}

TEST(DDCControllerClearSoftwarePaths, EveryFallbackDisplayReturnsToItsHardwareAndOriginalTables) {
    BrightnessDesk desk;
    desk.setForced(BrightnessDesk::kSecondMonitor, true);
    desk.run(desk.controller->setForcedSoftware(true, BrightnessDesk::kSecondMonitor));
    desk.run(desk.controller->writeBrightness(35, BrightnessDesk::kSecondMonitor));
    desk.run(desk.controller->beginSoftwarePath(kVirtual, false));
    desk.run(desk.controller->writeBrightness(20, kVirtual));
    desk.run(desk.controller->writeBrightness(70, kMonitor));
    desk.rt.runUntilIdle();
    ASSERT_EQ(desk.surfaces.live().size(), 1u);

    desk.setSoftwareDimming(false);
    desk.run(desk.controller->clearSoftwarePaths());
    desk.rt.runUntilIdle();
    EXPECT_EQ(desk.gamma.table(BrightnessDesk::kSecondMonitor), kIdentity);
    EXPECT_EQ(desk.secondMonitor->luminance(), 35);
    EXPECT_EQ(desk.path(BrightnessDesk::kSecondMonitor), std::nullopt);
    EXPECT_EQ(desk.cached(BrightnessDesk::kSecondMonitor), 35);
    EXPECT_TRUE(desk.surfaces.live().empty());
    EXPECT_EQ(desk.state(kVirtual), DDCController::DisplayControlState{});
    EXPECT_EQ(desk.path(kMonitor), Path::ddc) << "hardware paths are untouched";
    EXPECT_EQ(desk.cached(kMonitor), 70);
}

}  // namespace
}  // namespace halvane::display
