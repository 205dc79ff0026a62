// The gamma path of the controller: capturing and keeping each display's original tables (across a crash
// too), writing levels, re-asserting and restoring.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "display/DisplayKey.hpp"
#include "display/GammaDimming.hpp"
#include "display/support/BrightnessDesk.hpp"
#include "support/TempFolder.hpp"

namespace halvane::display {
namespace {

namespace fs = std::filesystem;
using testing::BrightnessDesk;
using Path = BrightnessPath;
using platform::GammaError;
using platform::GammaTable;

constexpr DisplayID kMonitor = BrightnessDesk::kMonitor;
constexpr DisplayID kSecondMonitor = BrightnessDesk::kSecondMonitor;
constexpr DisplayID kPanel = BrightnessDesk::kPanel;

const GammaTable kIdentity = GammaTable::identity(256);

// An original that is not the identity, so that tests can tell it from a default.
GammaTable warmTable() {
    GammaTable table = GammaTable::identity(256);
    for (float& b : table.blue) b *= 0.8f;
    return table;
}

void forceSoftware(BrightnessDesk& desk, DisplayID display, int level) {
    desk.setForced(display, true);
    desk.run(desk.controller->setForcedSoftware(true, display));
    desk.run(desk.controller->writeBrightness(level, display));
}

TEST(DDCControllerGamma, LevelsAreWrittenFromTheOriginalTables) {
    BrightnessDesk desk;
    desk.gamma.setTable(kMonitor, warmTable());
    forceSoftware(desk, kMonitor, 50);
    EXPECT_EQ(desk.gamma.table(kMonitor), GammaDimming::forLevel(warmTable(), 50));
    desk.run(desk.controller->writeBrightness(20, kMonitor));
    EXPECT_EQ(desk.gamma.table(kMonitor), GammaDimming::forLevel(warmTable(), 20)) << "never from a dimmed table";
    desk.run(desk.controller->writeBrightness(100, kMonitor));
    EXPECT_EQ(desk.gamma.table(kMonitor), warmTable());
}

TEST(DDCControllerGamma, FailedCaptureIsLoggedOnEveryAttemptAndFailsTheWrite) {
    struct Row {
        const char* name;
        bool empty;
        std::string line;
    };
    for (const Row& row : {Row{"read error", false, "gamma baseline capture failed for display 1 (err=1)"},
                           Row{"no entries", true, "gamma baseline capture failed for display 1 (err=0)"}}) {
        SCOPED_TRACE(row.name);
        BrightnessDesk desk;
        if (row.empty) {
            desk.gamma.emptyReads(kMonitor, true);
        } else {
            desk.gamma.failReads(kMonitor, GammaError::failure);
        }
        desk.setForced(kMonitor, true);
        desk.logs.clear();
        EXPECT_THROW(desk.run(desk.controller->writeBrightness(40, kMonitor)), DDCError);
        EXPECT_THROW(desk.run(desk.controller->writeBrightness(30, kMonitor)), DDCError);
        EXPECT_EQ(desk.logs.count(row.line), 2u) << "capture is retried (and logged) on each attempt";
        EXPECT_EQ(desk.gamma.writeCount(kMonitor), 0u);
        EXPECT_FALSE(desk.state(kMonitor).hasGammaBaseline);

        desk.gamma.emptyReads(kMonitor, false);
        desk.gamma.failReads(kMonitor, GammaError::none);
        desk.run(desk.controller->writeBrightness(30, kMonitor));  // heals once the tables can be read
        EXPECT_EQ(desk.gamma.table(kMonitor), GammaDimming::forLevel(kIdentity, 30));
    }
}

TEST(DDCControllerGamma, FailedTableWriteThrowsAndKeepsTheBaseline) {
    BrightnessDesk desk;
    forceSoftware(desk, kMonitor, 50);
    desk.gamma.failWrites(kMonitor, GammaError::failure);
    EXPECT_THROW(desk.run(desk.controller->writeBrightness(20, kMonitor)), DDCError);
    EXPECT_EQ(desk.cached(kMonitor), 50);
    EXPECT_TRUE(desk.state(kMonitor).hasGammaBaseline);
}

TEST(DDCControllerGamma, PanelOnTheSoftwarePathIsSetThroughItsService) {
    BrightnessDesk desk;
    desk.panel->setService({true, {}, /*canChange=*/false, true, true});
    ddc::Hardware::setPanel(desk.panel);
    // Without the service's change permission the panel is on DDC/CI, which fails and falls back.
    desk.run(desk.controller->writeBrightness(40, kPanel));
    EXPECT_EQ(desk.gamma.writeCount(kPanel), 0u);
    EXPECT_EQ(desk.panel->setCalls(), std::vector<float>{0.4f});
    EXPECT_EQ(desk.path(kPanel), Path::displayServices);
}

TEST(DDCControllerGamma, ReassertWritesEveryGammaDisplayAgainAtItsLevel) {
    BrightnessDesk desk;
    desk.run(desk.controller->reassertSoftwareGamma());  // nothing on the gamma path: nothing written
    EXPECT_EQ(desk.gamma.writeCount(kMonitor) + desk.gamma.writeCount(kSecondMonitor), 0u);

    forceSoftware(desk, kMonitor, 30);
    desk.setForced(kSecondMonitor, true);
    desk.run(desk.controller->setForcedSoftware(true, kSecondMonitor));  // no level: 100
    desk.run(desk.controller->writeBrightness(60, BrightnessDesk::kNoDDC));  // gamma, provisionally
    desk.gamma.setTable(kMonitor, kIdentity);  // a mode change reset the tables
    desk.gamma.clearHistory();

    desk.run(desk.controller->reassertSoftwareGamma());
    EXPECT_EQ(desk.gamma.writes(kMonitor), std::vector<GammaTable>{GammaDimming::forLevel(kIdentity, 30)});
    EXPECT_EQ(desk.gamma.writes(kSecondMonitor), std::vector<GammaTable>{kIdentity});
    EXPECT_EQ(desk.gamma.writes(BrightnessDesk::kNoDDC),
              std::vector<GammaTable>{GammaDimming::forLevel(kIdentity, 60)});
}

// --- Originals kept across runs -------------------------------------------------------------------------


class GammaBaselineFileTest : public ::testing::Test {
protected:
    std::string keyOf(DisplayID display) { return DisplayKey::stable(*desk.server, display); }
    std::vector<std::string> savedKeys() { return GammaBaselineStore(file).keys(); }

    halvane::testing::TempFolder folder{"halvane-ctl"};
    fs::path file = folder.path() / "gamma-baselines.json";
    BrightnessDesk desk{file};
};

TEST_F(GammaBaselineFileTest, OriginalIsSavedWhileDimmedAndDroppedOnceWrittenBack) {
    desk.gamma.setTable(kMonitor, warmTable());
    forceSoftware(desk, kMonitor, 30);
    EXPECT_EQ(savedKeys(), std::vector<std::string>{keyOf(kMonitor)});
    EXPECT_EQ(GammaBaselineStore(file).find(keyOf(kMonitor)), warmTable());

    desk.setForced(kMonitor, false);
    desk.run(desk.controller->setForcedSoftware(false, kMonitor));
    EXPECT_EQ(desk.gamma.table(kMonitor), warmTable());
    EXPECT_TRUE(savedKeys().empty());
}

TEST_F(GammaBaselineFileTest, RestartAfterACrashWhileDimmedRestoresTheOriginal) {
    desk.gamma.setTable(kMonitor, warmTable());
    forceSoftware(desk, kMonitor, 30);
    desk.restartController();  // the process died: nothing was written back
    ASSERT_EQ(desk.gamma.table(kMonitor), GammaDimming::forLevel(warmTable(), 30));

    desk.run(desk.controller->restoreSavedGammaTables());  // what start-up does
    EXPECT_EQ(desk.gamma.table(kMonitor), warmTable());
    EXPECT_TRUE(savedKeys().empty());
}

TEST_F(GammaBaselineFileTest, RestartAfterACrashNeverTakesTheDimmedTableForTheOriginal) {
    desk.gamma.setTable(kMonitor, warmTable());
    forceSoftware(desk, kMonitor, 30);
    desk.restartController();  // crashed, and start-up did not restore (software dimming was off then)

    desk.setForced(kMonitor, true);
    desk.run(desk.controller->setForcedSoftware(true, kMonitor));  // at full level: no level to write...
    EXPECT_EQ(desk.gamma.table(kMonitor), warmTable()) << "...but the leftover dimming is undone at once";
    desk.run(desk.controller->writeBrightness(50, kMonitor));
    EXPECT_EQ(desk.gamma.table(kMonitor), GammaDimming::forLevel(warmTable(), 50));
    desk.setForced(kMonitor, false);
    desk.run(desk.controller->setForcedSoftware(false, kMonitor));
    EXPECT_EQ(desk.gamma.table(kMonitor), warmTable());
}

TEST_F(GammaBaselineFileTest, ForgottenDisplayKeepsItsSavedOriginal) {
    desk.gamma.setTable(kMonitor, warmTable());
    forceSoftware(desk, kMonitor, 30);
    desk.run(desk.controller->pruneDisplays({}));
    EXPECT_EQ(savedKeys(), std::vector<std::string>{keyOf(kMonitor)});

    // It comes back still dimmed: the next capture uses the saved original.
    forceSoftware(desk, kMonitor, 60);
    EXPECT_EQ(desk.gamma.table(kMonitor), GammaDimming::forLevel(warmTable(), 60));
}

// Some X servers read every ramp back as zeros. Such a reading, or a flat or falling one, is no
// original: restoring it would blank the display. The display gets no gamma path and nothing is saved.
TEST_F(GammaBaselineFileTest, AReadingThatIsNoUsableOriginalIsNeitherKeptNorUsed) {
    const std::vector<float> zeros(256, 0.0f);
    auto with = [](GammaTable table, auto change) {
        change(table);
        return table;
    };
    struct Row {
        const char* name;
        GammaTable reading;
        bool usable;
    };
    const Row rows[] = {
        {"all zeros", GammaTable{zeros, zeros, zeros}, false},
        {"flat", GammaTable{std::vector<float>(256, 0.5f), std::vector<float>(256, 0.5f),
                            std::vector<float>(256, 0.5f)},
         false},
        {"falling", with(kIdentity, [](GammaTable& t) {
             for (auto* c : {&t.red, &t.green, &t.blue}) std::reverse(c->begin(), c->end());
         }),
         false},
        {"one channel of zeros", with(kIdentity, [&](GammaTable& t) { t.blue = zeros; }), false},
        {"a drop on the way up", with(kIdentity, [](GammaTable& t) { t.green[128] = 0.0f; }), false},
        {"a rounding wiggle", with(kIdentity, [](GammaTable& t) { t.red[128] = t.red[127] - 0.5f / 255.0f; }),
         true},
        {"a warm original", warmTable(), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path rowFile = folder.path() / (std::string(row.name) + ".json");
        BrightnessDesk rowDesk{rowFile};
        rowDesk.gamma.setTable(kMonitor, row.reading);
        rowDesk.setForced(kMonitor, true);
        bool threw = false;
        try {
            rowDesk.run(rowDesk.controller->writeBrightness(40, kMonitor));
        } catch (const DDCError&) {
            threw = true;
        }
        EXPECT_EQ(threw, !row.usable);
        EXPECT_EQ(rowDesk.state(kMonitor).hasGammaBaseline, row.usable);
        EXPECT_EQ(GammaBaselineStore(rowFile).keys().size(), row.usable ? 1u : 0u);
        EXPECT_EQ(rowDesk.gamma.table(kMonitor),
                  row.usable ? GammaDimming::forLevel(row.reading, 40) : row.reading);
    }
}

// An all-zero original in the file (an earlier version could save one) is never written to a display.
TEST_F(GammaBaselineFileTest, ASavedAllZeroOriginalIsNeverRestored) {
    const std::vector<float> zeros(256, 0.0f);
    {
        std::ofstream out(file);
        nlohmann::json entry = {{"red", zeros}, {"green", zeros}, {"blue", zeros}};
        out << nlohmann::json{{"version", 1}, {"baselines", {{keyOf(kMonitor), entry}}}}.dump();
    }
    desk.restartController();
    desk.gamma.setTable(kMonitor, warmTable());
    desk.run(desk.controller->restoreSavedGammaTables());
    EXPECT_EQ(desk.gamma.table(kMonitor), warmTable());
    forceSoftware(desk, kMonitor, 40);
    EXPECT_EQ(desk.gamma.table(kMonitor), GammaDimming::forLevel(warmTable(), 40));
}

TEST_F(GammaBaselineFileTest, SavedOriginalOfAnotherSizeIsStale) {
    GammaBaselineStore(file).save(keyOf(kMonitor), GammaTable::identity(16));
    desk.restartController();
    desk.gamma.setTable(kMonitor, warmTable());
    forceSoftware(desk, kMonitor, 40);
    EXPECT_EQ(desk.gamma.table(kMonitor), GammaDimming::forLevel(warmTable(), 40));
    EXPECT_EQ(GammaBaselineStore(file).find(keyOf(kMonitor)), warmTable());
}

TEST_F(GammaBaselineFileTest, RestoreWritesThisRunsOriginalsBackAndKeepsWhatFails) {
    forceSoftware(desk, kMonitor, 30);
    forceSoftware(desk, kSecondMonitor, 40);
    desk.gamma.failWrites(kSecondMonitor, GammaError::unknownDisplay);
    desk.run(desk.controller->restoreSavedGammaTables());
    EXPECT_EQ(desk.gamma.table(kMonitor), kIdentity);
    EXPECT_EQ(savedKeys(), std::vector<std::string>{keyOf(kSecondMonitor)}) << "retried at the next start";
    EXPECT_EQ(desk.brightnessLog().back(), "gamma restore failed for display 2 (err=3)");

    // The display stays on its path; its next level is written from the restored tables.
    desk.run(desk.controller->writeBrightness(20, kMonitor));
    EXPECT_EQ(desk.gamma.table(kMonitor), GammaDimming::forLevel(kIdentity, 20));
}

// At the quit the originals go back for good: a ramp still stepping, or a level written after, must not
// dim the display again (nor save a dimmed table) before the program is gone.
TEST_F(GammaBaselineFileTest, AfterTheQuitRestoreNoStepOrLevelDimsTheDisplayAgain) {
    using namespace std::chrono_literals;
    desk.gamma.setTable(kMonitor, warmTable());
    forceSoftware(desk, kMonitor, 80);
    desk.run(desk.controller->rampBrightness(20, kMonitor, 1.5));
    desk.rt.advance(300ms);
    ASSERT_TRUE(desk.state(kMonitor).rampInFlight);

    desk.run(desk.controller->restoreGammaTablesForQuit());
    EXPECT_EQ(desk.gamma.table(kMonitor), warmTable());
    desk.rt.advance(2s);
    desk.run(desk.controller->writeBrightness(30, kMonitor));
    EXPECT_EQ(desk.gamma.table(kMonitor), warmTable());
    EXPECT_TRUE(savedKeys().empty());
}

// A second original that tells itself from warmTable().
GammaTable coolTable() {
    GammaTable table = GammaTable::identity(256);
    for (float& r : table.red) r *= 0.7f;
    return table;
}

// Two monitors of one model whose EDIDs carry the same filler serial: each keeps its own original, also
// across a crash, and writing one back leaves the other's saved original alone.
TEST_F(GammaBaselineFileTest, TwinMonitorsKeepTheirOwnOriginals) {
    using platform::sim::SimDisplayServer;
    desk.server->addDisplaySilently(SimDisplayServer::externalMonitor(kMonitor, {0, 0, 2560, 1440}, 0xA0A0, 0x01010101, "DP-1"));
    desk.server->addDisplaySilently(
        SimDisplayServer::externalMonitor(kSecondMonitor, {2560, 0, 2560, 1440}, 0xA0A0, 0x01010101, "DP-2"));
    ASSERT_NE(keyOf(kMonitor), keyOf(kSecondMonitor));
    desk.gamma.setTable(kMonitor, warmTable());
    desk.gamma.setTable(kSecondMonitor, coolTable());
    forceSoftware(desk, kMonitor, 30);
    forceSoftware(desk, kSecondMonitor, 40);
    EXPECT_EQ(desk.gamma.table(kSecondMonitor), GammaDimming::forLevel(coolTable(), 40));

    desk.restartController();  // crashed while both were dimmed
    desk.run(desk.controller->restoreSavedGammaTables());
    EXPECT_EQ(desk.gamma.table(kMonitor), warmTable());
    EXPECT_EQ(desk.gamma.table(kSecondMonitor), coolTable());

    forceSoftware(desk, kMonitor, 30);
    forceSoftware(desk, kSecondMonitor, 40);
    desk.setForced(kMonitor, false);
    desk.run(desk.controller->setForcedSoftware(false, kMonitor));
    EXPECT_EQ(desk.gamma.table(kMonitor), warmTable());
    EXPECT_EQ(savedKeys(), std::vector<std::string>{keyOf(kSecondMonitor)}) << "B is still dimmed";
    EXPECT_EQ(GammaBaselineStore(file).find(keyOf(kSecondMonitor)), coolTable());
}

// Displays no identity tells apart (no EDID, same numbers) share a stable key: a saved original under it
// could be either's, so none is saved or used for them; each still gets its own original back.
TEST_F(GammaBaselineFileTest, DisplaysSharingAKeyNeverTakeEachOthersOriginal) {
    for (DisplayID id : {kMonitor, kSecondMonitor}) {
        auto info = *desk.server->display(id);
        info.uuid.reset();
        info.edid.clear();
        info.serialNumber = 0;
        info.modelNumber = 0xA0A0;
        desk.server->addDisplaySilently(info);
    }
    ASSERT_EQ(keyOf(kMonitor), keyOf(kSecondMonitor));
    GammaBaselineStore(file).save(keyOf(kMonitor), kIdentity);  // an earlier run's, of one of them
    desk.restartController();
    desk.gamma.setTable(kMonitor, warmTable());
    desk.gamma.setTable(kSecondMonitor, coolTable());
    forceSoftware(desk, kMonitor, 30);
    forceSoftware(desk, kSecondMonitor, 40);
    EXPECT_EQ(desk.gamma.table(kMonitor), GammaDimming::forLevel(warmTable(), 30));
    EXPECT_EQ(desk.gamma.table(kSecondMonitor), GammaDimming::forLevel(coolTable(), 40));
    desk.run(desk.controller->clearSoftwarePaths());
    EXPECT_EQ(desk.gamma.table(kMonitor), warmTable());
    EXPECT_EQ(desk.gamma.table(kSecondMonitor), coolTable());
    EXPECT_EQ(savedKeys(), std::vector<std::string>{keyOf(kMonitor)}) << "neither written nor removed";
}

}  // namespace
}  // namespace halvane::display
