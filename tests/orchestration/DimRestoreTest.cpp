// Dim, restore, the ramp step and the adoption of levels set outside the program.

#include <gtest/gtest.h>

#include "orchestration/support/Scenario.hpp"
#include "settings/SettingsKeys.hpp"
#include "support/RowName.hpp"

namespace halvane::orchestration::testing {
namespace {

using namespace std::chrono_literals;
using Ramps = std::vector<std::pair<double, int>>;

// Each test owns one Scenario; tests that use litMonitor call it first, because it adds the
// display and then builds the scenario, after which no display is added.
class DimRestoreTest : public ::testing::Test {
protected:
    // A lit display at `level`, known to the orchestrator with that lit and current level.
    DisplayID litMonitor(int level, display::BrightnessSupport support = display::BrightnessSupport::supported) {
        DisplayID id = s.desk.addMonitor(level, support);
        // The preset is set before build, and the tests' dim target of 5 and ramp lengths of 1.5 s
        // and 0.35 s are checked under it.
        s.setPreset(DimmingPreset::focus);
        s.build();
        s.onActor([&](DimOrchestrator& o) {
            // Setting the phase, lit level and current level straight on the actor lets a dim
            // start without a real countdown, with the orchestrator already believing the display
            // sits lit at `level`.
            Probe::setPhase(o, id, DisplayPhase::waitingToIdle);
            Probe::setActiveBrightness(o, id, level);
            Probe::setCurrentBrightness(o, id, level);
        });
        // Clearing the trace drops the setup's events, so ramp, log and snapshot counts in the
        // tests start from zero.
        s.trace.clear();
        return id;
    }
    std::vector<TraceEvent> rampEvents(DisplayID id) const {
        return s.trace.events(TraceEvent::Kind::rampRequest, id);
    }

    Scenario s;
};

TEST_F(DimRestoreTest, DimsToTheFloorAndRestoresTheLitLevel) {
    const DisplayID m = litMonitor(80);
    // The dim records its ramp request at once; the hardware only reaches the target after the 1.5
    // s ramp, which is why the level check waits for advance.
    s.run(Probe::dim(s.orch(), m, true));
    ASSERT_EQ(rampEvents(m).size(), 1u);
    EXPECT_EQ(rampEvents(m)[0].to, 5);
    EXPECT_DOUBLE_EQ(rampEvents(m)[0].duration, 1.5);
    EXPECT_TRUE(s.trace.hasLog("dim display=" + std::to_string(m) + " -> 5"));
    EXPECT_EQ(s.orch().phase(m), DisplayPhase::dimmed);
    EXPECT_EQ(s.orch().currentBrightness(m), 5);
    EXPECT_EQ(s.desk.listedBrightness(m), 5) << "mirrored as soon as the ramp started";
    s.advance(1.5);
    EXPECT_EQ(s.desk.level(m), 5);

    s.run(Probe::restore(s.orch(), m));
    ASSERT_EQ(rampEvents(m).size(), 2u);
    EXPECT_EQ(rampEvents(m)[1].to, 80);
    // The restore ramp is shorter than the dim ramp: 0.35 s against 1.5 s.
    EXPECT_DOUBLE_EQ(rampEvents(m)[1].duration, 0.35);
    EXPECT_TRUE(s.trace.hasLog("restore display=" + std::to_string(m) + " -> 80"));
    EXPECT_EQ(s.orch().phase(m), DisplayPhase::active);
    s.advance(0.35);
    EXPECT_EQ(s.desk.level(m), 80);
    // Two changes, two snapshots.
    const auto snapshots = s.trace.snapshots();
    // One snapshot per phase change: dimmed, then active with the restored lit level as preferred
    // brightness.
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_TRUE(snapshots[0].snapshot.at(m).isDimmed);
    EXPECT_FALSE(snapshots[1].snapshot.at(m).isDimmed);
    EXPECT_EQ(snapshots[1].snapshot.at(m).preferredBrightness, 80);
}

TEST_F(DimRestoreTest, ADisplayBelowItsFloorStaysAtItsLevel) {
    const DisplayID m = litMonitor(3);
    // With following the native level switched off, no pre-dim hardware read happens, so the level
    // 3 stays the known level.
    s.setFollowNative(false);
    // Level 3 is below the floor of 5, and the dim does not raise it: the target is the current
    // level, so no ramp is requested.
    s.run(Probe::dim(s.orch(), m, true));
    EXPECT_TRUE(rampEvents(m).empty()) << "already there: no ramp";
    EXPECT_EQ(s.orch().phase(m), DisplayPhase::dimmed);
    EXPECT_TRUE(s.trace.hasLog("dim display=" + std::to_string(m) + " -> 3"));
    EXPECT_EQ(s.trace.snapshots().size(), 1u) << "the phase change is still published";
}

TEST_F(DimRestoreTest, DayAndNightFloors) {
    const DisplayID m = litMonitor(80);
    s.defaults->set(settings::keys::useDayNightFloor, true);
    s.defaults->set(settings::keys::nightDimFloor, 0);
    // 30 is the day floor used when none is stored.
    EXPECT_EQ(Probe::effectiveFloor(s.orch(), m), 30) << "day, without a stored day floor";
    s.run(s.orch().setNight(true));
    // At night the stored night floor of 0 applies, so the display dims to 0.
    s.run(Probe::dim(s.orch(), m, false));
    EXPECT_EQ(s.orch().currentBrightness(m), 0);
    s.defaults->set(settings::keys::nightDimFloor, -20);  // stored out of range: dims to 0, not below
    // Restoring first makes the second dim start from the lit level again rather than from 0.
    s.run(Probe::restore(s.orch(), m));
    s.run(Probe::dim(s.orch(), m, false));
    EXPECT_EQ(s.orch().currentBrightness(m), 0);
    EXPECT_EQ(rampEvents(m).back().to, 0);
}

// This test builds without litMonitor, so the orchestrator has no lit level for the display.
TEST_F(DimRestoreTest, RestoreWithoutALitLevelGoesTo100AndTracksTheDisplay) {
    const DisplayID m = s.desk.addMonitor(40);
    s.build();
    s.run(Probe::restore(s.orch(), m));
    // The restore then ramps to 100; the pair is the time of the request since start (0.0) and its
    // target.
    EXPECT_EQ(s.trace.ramps(m), (Ramps{{0.0, 100}}));
    EXPECT_EQ(s.orch().phase(m), DisplayPhase::active);
}

TEST_F(DimRestoreTest, ApplyingTheLevelTheDisplayHasChangesNothing) {
    const DisplayID m = litMonitor(60);
    // Asking for the level the display already has produces nothing at all: no ramp, log or
    // snapshot.
    s.run(Probe::applyBrightness(s.orch(), 60, m, 0.35));
    EXPECT_TRUE(s.trace.events().empty());
}

struct AdoptRow {
    const char* name;
    int hardware;     // what the monitor shows when the dim reads it
    bool follow;      // "followNativeBrightness"
    display::BrightnessSupport support;
    // True when the dim should read the hardware level exactly once before dimming.
    bool reads;       // a hardware read happens
    // The level adopted as the new lit level; nullopt means the lit level stays 60 and nothing is
    // stored.
    std::optional<int> adopted;
};

// Makes gtest print a row by its name instead of as raw bytes.
void PrintTo(const AdoptRow& row, std::ostream* os) { *os << row.name; }

class DimAdoption : public ::testing::TestWithParam<AdoptRow> {};

TEST_P(DimAdoption, AdoptsAsTheRowSays) {
    const AdoptRow& row = GetParam();
    Scenario s;
    const DisplayID m = s.desk.addMonitor(60, row.support);
    s.setFollowNative(row.follow);
    s.build();
    s.onActor([&](DimOrchestrator& o) {
        Probe::setPhase(o, m, DisplayPhase::waitingToIdle);
        Probe::setActiveBrightness(o, m, 60);
        Probe::setCurrentBrightness(o, m, 60);
    });
    // The hardware level changes without the orchestrator knowing, as if set from outside the
    // program.
    s.desk.setLevelOutside(m, row.hardware);
    s.run(Probe::dim(s.orch(), m, true));

    EXPECT_EQ(s.desk.readCount(m), row.reads ? 1 : 0);
    // With no adoption the line is built with 0, and the check below then expects it to be absent.
    const std::string line = "adopt native change (pre-dim) display=" + std::to_string(m) + " 60 -> " +
                             std::to_string(row.adopted.value_or(0));
    EXPECT_EQ(s.trace.hasLog(line), row.adopted.has_value()) << s.trace.dump();
    EXPECT_EQ(s.orch().activeBrightness(m), row.adopted.value_or(60));
    EXPECT_EQ(s.storedPreferred(m), row.adopted);
    EXPECT_EQ(s.orch().phase(m), DisplayPhase::dimmed) << "the dim goes on either way";
    EXPECT_EQ(s.orch().currentBrightness(m), 5);
    // Only an adopted level is stored as the last lit level and reached again by the next restore.
    if (row.adopted) {
        EXPECT_EQ(s.orch().lastLitPreferred(s.settings->stableKey(m)), row.adopted);
        s.run(Probe::restore(s.orch(), m));
        EXPECT_EQ(s.trace.ramps(m).back().second, *row.adopted) << "restore returns to the adopted level";
    }
}

using BS = display::BrightnessSupport;
// From a lit level of 60, changes of +4 and -3 are adopted, while +2 and 0 are not. With following
// switched off, or on the software path, no read is made at all.
INSTANTIATE_TEST_SUITE_P(
    Rows, DimAdoption,
    ::testing::Values(AdoptRow{"upBy4IsAdopted", 64, true, BS::supported, true, 64},
                      AdoptRow{"downBy3IsAdopted", 57, true, BS::supported, true, 57},
                      AdoptRow{"by2IsNot", 62, true, BS::supported, true, std::nullopt},
                      AdoptRow{"sameIsNot", 60, true, BS::supported, true, std::nullopt},
                      AdoptRow{"switchedOffReadsNothing", 90, false, BS::supported, false, std::nullopt},
                      AdoptRow{"softwarePathReadsNothing", 90, true, BS::software, false, std::nullopt}),
    halvane::testing::rowName);

TEST_F(DimRestoreTest, AFailedReadAdoptsNothingAndStillDims) {
    const DisplayID m = litMonitor(60);
    s.desk.setLevelOutside(m, 90);
    // The next read of this display fails, so the changed level of 90 is never seen.
    s.desk.failReads(m, 1);
    s.run(Probe::dim(s.orch(), m, true));
    EXPECT_EQ(s.orch().activeBrightness(m), 60);
    EXPECT_EQ(s.orch().phase(m), DisplayPhase::dimmed);
}

TEST_F(DimRestoreTest, NoReadWhileARampRuns) {
    const DisplayID m = litMonitor(60);
    // The program's own 5 s ramp is still running when the dim comes 1 s later; the dim skips the
    // read and the lit level stays 60.
    s.run(Probe::applyBrightness(s.orch(), 90, m, 5.0));  // a long ramp of our own
    s.trace.clear();
    s.advance(1.0);
    s.run(Probe::dim(s.orch(), m, true));
    EXPECT_EQ(s.desk.readCount(m), 0);
    EXPECT_EQ(s.orch().activeBrightness(m), 60);
}

TEST_F(DimRestoreTest, OurOwnLevelChangeOnItsWayIsNotAdoptedAsTheUsers) {
    // A restore to 60 has been asked for but has not reached the hardware (slow bus); the display
    // leaves attention and its zero-time-out dim reads the hardware, which still shows the dim level.
    // That is no change of the user's: the lit level must stay 60.
    const DisplayID m = litMonitor(60);
    s.onActor([&](DimOrchestrator& o) {
        Probe::setPhase(o, m, DisplayPhase::dimmed);
        Probe::setCurrentBrightness(o, m, 5);
    });
    // The hardware still shows the dim level, and the 300 ms write latency keeps the restore's
    // level from landing before the dim's read.
    s.desk.setLevelOutside(m, 5);
    s.desk.setWriteLatency(300ms);
    // send does not wait for the restore, so 0.1 s later the write to 60 is still on its way.
    s.send(Probe::restore(s.orch(), m));
    s.advance(0.1);
    // This dim reads 5 while the lit level is 60; adopting that change would overwrite the user's
    // level.
    s.run(Probe::dim(s.orch(), m, true));
    s.advance(2.0);
    EXPECT_EQ(s.orch().activeBrightness(m), 60) << s.trace.dump();
    EXPECT_FALSE(s.storedPreferred(m));
}

TEST_F(DimRestoreTest, ARestoreWhileADimIsOnItsWayStillLightsTheDisplay) {
    // The dim's ramp request is still on its way to the controller when attention returns. The restore
    // must not take the not-yet-recorded dim for "already at the lit level".
    const DisplayID m = litMonitor(70);
    s.desk.setWriteLatency(200ms);
    // With 200 ms write latency, the dim's ramp request has not reached the controller when the
    // restore arrives 0.05 s later.
    s.send(Probe::dim(s.orch(), m, false));
    s.advance(0.05);
    s.send(Probe::restore(s.orch(), m));
    // Three seconds let both writes and the 0.35 s restore ramp finish.
    s.advance(3.0);
    EXPECT_EQ(s.orch().phase(m), DisplayPhase::active);
    EXPECT_EQ(s.desk.level(m), 70) << s.trace.dump();
    EXPECT_EQ(s.orch().currentBrightness(m), 70);
    EXPECT_EQ(s.desk.listedBrightness(m), 70);
}

TEST_F(DimRestoreTest, ADimWhoseDisplayIsClaimedDuringItsReadChangesNothing) {
    struct Claim {
        const char* name;
        std::function<void(Scenario&, DisplayID)> act;
    };
    // Three ways another request can claim the display while the dim waits for its pre-dim read.
    const std::vector<Claim> claims{
        {"becomes the active display", [](Scenario& sc, DisplayID d) { sc.send(sc.orch().activeDisplayChanged(d)); }},
        {"starts playing media", [](Scenario& sc, DisplayID d) { sc.send(sc.orch().setMediaActiveDisplays({d})); }},
        {"is restored", [](Scenario& sc, DisplayID d) { sc.send(Probe::restore(sc.orch(), d)); }},
    };
    for (const Claim& claim : claims) {
        // A fresh scenario for each claim keeps one claim's effects out of the next.
        Scenario sc;
        const DisplayID other = sc.desk.addPanel(80);
        const DisplayID m = sc.desk.addMonitor(60);
        sc.setPreset(DimmingPreset::focus);
        sc.build();
        sc.onActor([&](DimOrchestrator& o) {
            // The other display is the active one, so the monitor is free to dim.
            Probe::setCurrentActiveDisplay(o, other);
            Probe::setPhase(o, other, DisplayPhase::active);
            Probe::setPhase(o, m, DisplayPhase::waitingToIdle);
            Probe::setActiveBrightness(o, m, 60);
            Probe::setCurrentBrightness(o, m, 60);
        });
        // The 500 ms read latency holds the dim inside its read; the claim comes 0.2 s in.
        sc.desk.setReadLatency(500ms);
        sc.send(Probe::dim(sc.orch(), m, true));
        sc.advance(0.2);
        claim.act(sc, m);
        // Clearing after the claim leaves only what the finishing dim does for the checks below.
        sc.trace.clear();
        sc.advance(1.0);
        EXPECT_NE(sc.orch().phase(m), DisplayPhase::dimmed) << claim.name;
        EXPECT_TRUE(sc.trace.ramps(m).empty()) << claim.name << "\n" << sc.trace.dump();
        EXPECT_FALSE(sc.trace.hasLog("dim display=" + std::to_string(m) + " -> 5")) << claim.name;
    }
}

}  // namespace
}  // namespace halvane::orchestration::testing
