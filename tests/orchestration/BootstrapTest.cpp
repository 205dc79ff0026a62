// Bootstrap (lit-level seeding at start) and snapshot publication.

#include <gtest/gtest.h>

#include "orchestration/support/Scenario.hpp"
#include "settings/SettingsKeys.hpp"
#include "support/RowName.hpp"

namespace halvane::orchestration::testing {
namespace {

using Ramps = std::vector<std::pair<double, int>>;

struct SeedDisplay {
    int readback;
    std::optional<int> stored;
};

struct BootRow {
    const char* name;
    std::vector<SeedDisplay> displays;
    std::vector<int> seeds;           // activeBrightness after bootstrap, per display
    std::vector<bool> restored;       // ramped up by bootstrap before reconcile
    int floorMessages;                // "seed: readback ... looks like a dim floor" lines
};

void PrintTo(const BootRow& row, std::ostream* os) { *os << row.name; }

class BootstrapSeeding : public ::testing::TestWithParam<BootRow> {};

TEST_P(BootstrapSeeding, SeedsAndRestoresAsTheRowSays) {
    const BootRow& row = GetParam();
    Scenario s;
    std::vector<DisplayID> ids;
    for (const SeedDisplay& d : row.displays) {
        ids.push_back(s.desk.addMonitor(d.readback));
        if (d.stored) s.setPreferred(ids.back(), *d.stored);
    }
    s.setPreset(DimmingPreset::manual);  // nothing dims afterwards: what moved, bootstrap moved
    s.start();

    int messages = 0;
    for (const TraceLogLine& line : s.trace.logLines()) messages += line.text.starts_with("seed: readback ");
    EXPECT_EQ(messages, row.floorMessages) << s.trace.dump();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE("display " + std::to_string(ids[i]));
        EXPECT_EQ(s.orch().activeBrightness(ids[i]), row.seeds[i]);
        EXPECT_EQ(s.orch().phase(ids[i]), DisplayPhase::active);
        const bool ramped = !s.trace.ramps(ids[i]).empty();
        EXPECT_EQ(ramped, row.restored[i]);
        if (row.restored[i]) {
            EXPECT_EQ(s.trace.ramps(ids[i]).front().second, row.seeds[i]);
            EXPECT_TRUE(s.trace.hasLog("restore display=" + std::to_string(ids[i]) + " -> " +
                                       std::to_string(row.seeds[i])));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BootstrapSeeding,
    ::testing::Values(
        // Stored 70, left at 6 (floor 5): seeded 70 and ramped up before reconcile.
        BootRow{"storedLevelLeftAtFloor", {{6, 70}}, {70}, {true}, 0},
        // No stored level, lit at 55: taken as it is, not restored.
        BootRow{"litReadbackIsTheSeed", {{55, std::nullopt}}, {55}, {false}, 0},
        // 7 <= 5 + 2 counts as the floor; 8 does not. Alone, the floor-level one is seeded 100 but
        // not ramped up: without any lit level to go by, the level it was left at is kept.
        BootRow{"readback7IsFloor", {{7, std::nullopt}}, {100}, {false}, 1},
        BootRow{"readback8IsLit", {{8, std::nullopt}}, {8}, {false}, 0},
        // Both at their floors, nothing stored: no peer qualifies, both seeded 100, one line each.
        BootRow{"twoAtFloor", {{4, std::nullopt}, {5, std::nullopt}}, {100, 100}, {false, false}, 2},
        // One at its floor borrows the other's 80 and is restored to it.
        BootRow{"borrowsAPeer", {{5, std::nullopt}, {80, std::nullopt}}, {80, 80}, {true, false}, 0},
        BootRow{"borrowsAStoredPeer", {{5, std::nullopt}, {40, 90}}, {90, 90}, {true, false}, 0},
        // A stored level at the floor is still the seed; the display is ramped to it.
        BootRow{"storedFloorLevel", {{3, 0}}, {0}, {true}, 0}),
    halvane::testing::rowName);

TEST(Bootstrap, AFloorLevelDisplayWithoutPeersKeepsItsLevel) {
    Scenario s;
    const DisplayID m = s.desk.addMonitor(4);
    s.setPreset(DimmingPreset::manual);
    s.start();
    // Phase active after seeding, so reconcile under manual leaves it: nothing ramps at all.
    EXPECT_TRUE(s.trace.ramps(m).empty()) << s.trace.dump();
    EXPECT_EQ(s.orch().activeBrightness(m), 100);
    EXPECT_EQ(s.orch().currentBrightness(m), 4);
}

TEST(Bootstrap, TracksOnlyControllableDisplaysAndRunsOnce) {
    Scenario s;
    const DisplayID panel = s.desk.addPanel(80);
    const DisplayID dead = s.desk.addMonitor(50, display::BrightnessSupport::unsupported);
    const DisplayID soft = s.desk.addMonitor(100, display::BrightnessSupport::software);
    s.setPreset(DimmingPreset::manual);
    s.start();
    EXPECT_TRUE(s.trace.hasLog("bootstrap: tracked 2 controllable displays (of 3 total)"));
    EXPECT_EQ(s.orch().phase(panel), DisplayPhase::active);
    EXPECT_EQ(s.orch().phase(soft), DisplayPhase::active);
    EXPECT_FALSE(s.orch().phase(dead));
    EXPECT_FALSE(s.orch().activeBrightness(dead));
    const auto& snapshot = s.orch().lastPublishedSnapshot();
    EXPECT_EQ(snapshot.size(), 2u);
    EXPECT_FALSE(snapshot.contains(dead));
    EXPECT_TRUE(s.orch().hasBootstrapped());
    EXPECT_EQ(s.orch().lastLitPreferred(s.settings->stableKey(panel)), 80);

    s.trace.clear();
    s.run(s.orch().bootstrap());
    EXPECT_TRUE(s.trace.events().empty()) << "a second bootstrap does nothing, not even publish";
    EXPECT_TRUE(s.trace.logLines().empty());
}

TEST(Bootstrap, EmptyDeskStillReconcilesAndPublishes) {
    Scenario s;
    s.start();
    EXPECT_TRUE(s.trace.hasLog("bootstrap: tracked 0 controllable displays (of 0 total)"));
    EXPECT_TRUE(s.trace.snapshots().empty()) << "an empty map equals the initial one";
}

TEST(Bootstrap, DayFloorDecidesWhatLooksLikeAFloor) {
    // With day/night floors on by day and no day floor stored, the floor is 30: 32 is at the floor.
    Scenario s;
    const DisplayID m = s.desk.addMonitor(32);
    s.defaults->set(settings::keys::useDayNightFloor, true);
    s.setPreset(DimmingPreset::manual);
    s.start();
    EXPECT_EQ(s.orch().activeBrightness(m), 100);
    EXPECT_TRUE(s.trace.hasLog("seed: readback 32 for display=" + std::to_string(m) + " looks like a dim floor -> 100"));
}

TEST(Bootstrap, NightFloorWithoutAStoredValueIsFive) {
    Scenario s;
    const DisplayID m = s.desk.addMonitor(8);
    s.defaults->set(settings::keys::useDayNightFloor, true);
    s.build();
    s.run(s.orch().setNight(true));
    s.setPreset(DimmingPreset::manual);
    s.start();
    EXPECT_EQ(s.orch().activeBrightness(m), 8);
}

// ---- snapshots ---------------------------------------------------------------------------------------

TEST(Snapshots, PublishOnlyChangesAndRememberThemWithoutASink) {
    Scenario s;
    const DisplayID m = s.desk.addMonitor(60);
    // No sink yet: build the orchestrator by hand.
    auto orch = DimOrchestrator::create(s.runtime, s.desk, s.desk, *s.settings);
    std::vector<display::DimSnapshotMap> delivered;
    auto publish = [&] {
        orch->strand().post([&] { Probe::publishSnapshot(*orch); });
        s.settle();
    };
    publish();  // before anything: the empty map equals the initial one
    EXPECT_TRUE(orch->lastPublishedSnapshot().empty());

    orch->strand().post([&] { Probe::setPhase(*orch, m, DisplayPhase::waitingToIdle); });
    publish();
    const display::DimSnapshot waiting = orch->lastPublishedSnapshot().at(m);
    EXPECT_FALSE(waiting.isDimmed) << "waiting to idle is still lit";
    EXPECT_EQ(waiting.preferredBrightness, 100) << "no lit level yet";
    EXPECT_FALSE(waiting.currentBrightness);

    // The sink arrives later: the remembered map is not delivered again.
    s.run(orch->installSnapshotSink([&](const display::DimSnapshotMap& map) { delivered.push_back(map); }));
    s.settle();
    EXPECT_TRUE(delivered.empty());

    orch->strand().post([&] {
        Probe::setActiveBrightness(*orch, m, 70);
        Probe::setCurrentBrightness(*orch, m, 65);
    });
    publish();
    publish();
    ASSERT_EQ(delivered.size(), 1u) << "two publications without a change deliver once";
    EXPECT_EQ(delivered[0].at(m), (display::DimSnapshot{false, 70, 65}));
}

TEST(Snapshots, AreDeliveredOnTheMainStrand) {
    Scenario s;
    const DisplayID m = s.desk.addMonitor(60);
    s.build();
    bool onMain = false;
    s.run(s.orch().installSnapshotSink(
        [&](const display::DimSnapshotMap&) { onMain = s.runtime.mainStrand().isCurrent(); }));
    s.run(Probe::restore(s.orch(), m));
    s.settle();
    EXPECT_TRUE(onMain);
}

}  // namespace
}  // namespace halvane::orchestration::testing
