/*
 * Tests the per-display side of SettingsStore over an in-memory defaults store and a simulated
 * display server holding display 1 (a built-in panel) and display 7 (an external monitor).
 * Per-display values live either in dictionaries keyed by the stable key the store derives through
 * the server, such as dimFloorByDisplay, or in keys suffixed with the display id, such as
 * anchor_7. The tests cover defaults that write nothing, moving legacy id-suffixed keys into the
 * maps, clamping and per-entry conversion, the large-display test and writes from several threads.
 * sweepRace runs a migrating read against a user write at sweeping start offsets so that every
 * interleaving of the two comes up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/DisplayIdentity.hpp"
#include "platform/sim/SimDisplayServer.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "settings/SettingsStore.hpp"

using namespace halvane::settings;
using halvane::platform::DisplayInfo;
using halvane::platform::Rect;
using halvane::platform::Size;
using halvane::platform::sim::SimDisplayServer;
using halvane::rt::DefaultsStore;
using halvane::rt::Dictionary;
using halvane::rt::Value;

namespace {

class PerDisplaySettings : public ::testing::Test {
  protected:
    halvane::rt::VirtualRuntime runtime;
    // The server runs on the virtual runtime's main strand. The members are declared runtime,
    // server, defaults and then store, so all three exist before the store's initializer uses
    // them.
    std::shared_ptr<SimDisplayServer> server = std::make_shared<SimDisplayServer>(runtime.mainStrand());
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::inMemory();
    SettingsStore store{*defaults, server};

    // Display 1 is a 1440x900 panel at the origin and display 7 a 2560x1440 monitor to its right;
    // most tests work on display 7.
    PerDisplaySettings() {
        server->addDisplaySilently(SimDisplayServer::builtinPanel(1, {0, 0, 1440, 900}));
        server->addDisplaySilently(
            SimDisplayServer::externalMonitor(7, {1440, 0, 2560, 1440}, 0xA0A0, 4242, "DP-1"));
    }
    // Asks DisplayIdentity directly rather than store.stableKey, so the expected key doesn't
    // depend on the code under test.
    std::string key7() const { return halvane::platform::DisplayIdentity::stableKey(*server, 7); }
};

// Busy-waits about `spins` loop turns: a delay far below a microsecond that never sleeps.
void spin(int spins) {
    // The volatile sink keeps the compiler from removing the loop, so the delay grows with spins.
    volatile int sink = 0;
    for (int i = 0; i < spins; ++i) sink = sink + 1;
}

// Spins until `value` holds `expected` (yielding once the wait gets long, for busy machines).
void waitUntil(const std::atomic<int>& value, int expected) {
    // The acquire load pairs with the release store of go and the acq_rel increments of finished,
    // so whatever was written before the signal is visible once the wait ends.
    for (int turns = 0; value.load(std::memory_order_acquire) != expected; ++turns) {
        // After 65536 turns the waiter yields on every turn, so on a loaded machine it doesn't
        // starve the thread it waits for.
        if (turns > (1 << 16)) std::this_thread::yield();
    }
}

// Runs `reader` and `writer` against each other, once per round, on two threads that live for all rounds
// and meet at a spinning start line. One of them is held back by an offset that sweeps, in steps of a few
// tens of nanoseconds, from "the writer goes well before the reader" to "well after it", so every
// interleaving of the two calls, a window of a few hundred nanoseconds included, comes up in every sweep
// (two threads merely started together hit such a window only now and then). `setUp` runs before each
// round, `lost` after it, both on the calling thread; returns the rounds `lost` reported, as text.
std::vector<std::string> sweepRace(const std::function<void()>& setUp, const std::function<void()>& reader,
                                   const std::function<void()>& writer, const std::function<bool()>& lost) {
    constexpr int kSweepSteps = 200;  // offsets -200...+200
    constexpr int kSpinsPerStep = 40;
    // 5 * 401 = 2005 rounds, so each of the 401 offsets is played five times.
    constexpr int kRounds = 5 * (2 * kSweepSteps + 1);
    // Round r maps to r mod 401 minus 200. Round 0 gives -200, round 200 gives 0, round 400 gives
    // +200, and round 401 starts over at -200.
    const auto offsetOf = [](int round) { return round % (2 * kSweepSteps + 1) - kSweepSteps; };

    // go starts at -1, so neither thread passes waitUntil(go, 0) before the main loop has run
    // setUp for round 0.
    std::atomic<int> go{-1};       // the round both threads may start
    std::atomic<int> finished{0};  // threads done with the round
    const auto play = [&](bool isWriter) {
        for (int round = 0; round < kRounds; ++round) {
            waitUntil(go, round);
            const int offset = offsetOf(round);
            // A positive offset delays the writer and a negative one the reader; offset 5, for
            // example, spins the writer 5 * 40 = 200 turns. Offset 0 starts both together.
            if (isWriter ? offset > 0 : offset < 0) spin(std::abs(offset) * kSpinsPerStep);
            isWriter ? writer() : reader();
            finished.fetch_add(1, std::memory_order_acq_rel);
        }
    };
    std::thread readerThread(play, false);
    std::thread writerThread(play, true);
    std::vector<std::string> losses;
    for (int round = 0; round < kRounds; ++round) {
        setUp();
        // A relaxed reset is enough: both threads are still waiting on go, and the release store
        // that follows publishes the reset with it.
        finished.store(0, std::memory_order_relaxed);
        go.store(round, std::memory_order_release);
        waitUntil(finished, 2);
        // lost runs only after both calls of the round have counted in, so it sees the round's
        // final state.
        if (lost())
            losses.push_back("round " + std::to_string(round) + " (offset " +
                             std::to_string(offsetOf(round)) + ")");
    }
    // Both threads play exactly kRounds rounds, the same count as the main loop, so the joins
    // return.
    readerThread.join();
    writerThread.join();
    return losses;
}

}  // namespace

// A fresh defaults store reads as the built-in per-display values: floor 5, section floor 20, the
// cursor driver, the thirds layout, brightness keys following, and no anchor or override. The
// final check proves that reading them stores nothing.
TEST_F(PerDisplaySettings, FreshDomainDefaultsWriteNothing) {
    EXPECT_EQ(store.dimFloor(7), 5);
    EXPECT_FALSE(store.forceSoftwareDimming(7));
    EXPECT_TRUE(store.brightnessKeysFollow(7));
    EXPECT_FALSE(store.preferredBrightness(key7()));
    EXPECT_EQ(store.sectionDimFloor(7), 20);
    EXPECT_EQ(store.sectionDriver(7), SectionDriver::cursor);
    EXPECT_FALSE(store.isAnchor(7));
    EXPECT_FALSE(store.idleTimeoutOverride(7));
    EXPECT_FALSE(store.sectionDimEnabled(7));
    EXPECT_EQ(store.sectionLayout(7), SectionLayout::thirds);
    EXPECT_TRUE(defaults->snapshot().empty());
}

TEST_F(PerDisplaySettings, StableKeyIsTheDerivedUuid) {
    // stableKey returns the uuid the server reports for display 7; for an id the server doesn't
    // know, such as 99, it returns the fixed text "vms-0-0-0".
    EXPECT_EQ(store.stableKey(7), *server->display(7)->uuid);
    EXPECT_EQ(store.stableKey(99), "vms-0-0-0");
}

TEST_F(PerDisplaySettings, LegacyFloorIsCopiedInAndKept) {
    // The legacy value 250 is clamped to 100 and copied into dimFloorByDisplay under display 7's
    // stable key as an int64.
    defaults->set("dimFloor_7", Value(250));
    EXPECT_EQ(store.dimFloor(7), 100);
    EXPECT_EQ(defaults->object("dimFloorByDisplay"), Value(Dictionary{{key7(), Value(std::int64_t{100})}}));
    EXPECT_TRUE(defaults->contains("dimFloor_7")) << "the legacy floor stays";

    defaults->set("dimFloor_7", Value(12));
    // Once the map holds an entry, the legacy key is no longer consulted, even though it remains
    // stored.
    EXPECT_EQ(store.dimFloor(7), 100) << "a later change of the legacy key has no effect";
    store.writeDimFloor(40, key7());
    EXPECT_EQ(store.dimFloor(7), 40);
    EXPECT_TRUE(defaults->contains("dimFloor_7"));

    // A legacy value may be text: "-20" is read as -20 and clamped to 0 for display 1.
    defaults->set("dimFloor_1", Value("-20"));
    EXPECT_EQ(store.dimFloor(1), 0) << "legacy text read as an integer and clamped";
}

TEST_F(PerDisplaySettings, LegacyForcedSoftwareIsMovedIn) {
    // Unlike the floor, the forced-software flag is moved: the first read stores it in the map and
    // removes forceSoftware_7.
    defaults->set("forceSoftware_7", Value(true));
    EXPECT_TRUE(store.forceSoftwareDimming(7));
    EXPECT_FALSE(defaults->contains("forceSoftware_7")) << "moved, not copied";
    EXPECT_EQ(defaults->object("forceSoftwareByDisplay"), Value(Dictionary{{key7(), Value(true)}}));
    EXPECT_TRUE(store.forceSoftwareDimming(7)) << "second read from the map";
}

// When the map already holds an entry, both legacy keys are ignored on read and left in place.
// setForceSoftwareDimming then removes forceSoftware_7, and later sets write only the map.
TEST_F(PerDisplaySettings, MapEntryWinsOverLegacyKeys) {
    defaults->set("dimFloorByDisplay", Value(Dictionary{{key7(), Value(33)}}));
    defaults->set("forceSoftwareByDisplay", Value(Dictionary{{key7(), Value(false)}}));
    defaults->set("dimFloor_7", Value(80));
    defaults->set("forceSoftware_7", Value(true));
    EXPECT_EQ(store.dimFloor(7), 33);
    EXPECT_FALSE(store.forceSoftwareDimming(7));
    EXPECT_TRUE(defaults->contains("dimFloor_7"));
    EXPECT_TRUE(defaults->contains("forceSoftware_7")) << "kept until the next set";
    store.setForceSoftwareDimming(false, 7);
    EXPECT_FALSE(defaults->contains("forceSoftware_7"));
    EXPECT_FALSE(store.forceSoftwareDimming(7));
    store.setForceSoftwareDimming(true, 7);
    EXPECT_TRUE(store.forceSoftwareDimming(7));
}

// The floor map and the preferred-brightness map both clamp to 0...100 on read, the int64 extremes
// included.
TEST_F(PerDisplaySettings, FloorAndPreferredBrightnessAreClamped) {
    struct Row {
        std::int64_t stored;
        int read;
    };
    for (const Row& row : std::vector<Row>{{130, 100}, {-4, 0}, {55, 55}, {INT64_MAX, 100}, {INT64_MIN, 0}}) {
        defaults->set("dimFloorByDisplay", Value(Dictionary{{key7(), Value(row.stored)}}));
        EXPECT_EQ(store.dimFloor(7), row.read) << row.stored;
        // preferredBrightness takes a plain key string, here "k", rather than a display id.
        defaults->set("preferredBrightnessByDisplay", Value(Dictionary{{"k", Value(row.stored)}}));
        EXPECT_EQ(store.preferredBrightness("k"), row.read) << row.stored;
    }
    // Writes clamp as well: 130 is stored as int64 100.
    store.setPreferredBrightness(130, "other");
    EXPECT_EQ(defaults->dictionaryValue("preferredBrightnessByDisplay")->at("other"),
              Value(std::int64_t{100}));
    store.setPreferredBrightness(130, "other");
    EXPECT_EQ(store.preferredBrightness("other"), 100);
    store.setPreferredBrightness(-7, "other");
    EXPECT_EQ(store.preferredBrightness("other"), 0);
}

// Entries of per-display maps convert as the defaults store's table converts single values: 30.0 is 30,
// 1 is true. Only an entry no scalar reading applies to is skipped, and a write keeps every other entry.
TEST_F(PerDisplaySettings, MapEntriesConvertOneByOne) {
    struct Row {
        const char* name;
        Value stored;
        int floor;  // 5: the default (entry skipped)
    };
    const std::vector<Row> floors = {
        {"integer", Value(40), 40},
        {"integral double", Value(30.0), 30},
        {"fraction truncated", Value(30.9), 30},
        {"numeric text", Value("30"), 30},
        {"Boolean", Value(true), 1},
        {"huge double clamped", Value(1e300), 100},
        {"data", Value(halvane::rt::Bytes{{1, 2}}), 5},
        {"array", Value(halvane::rt::Array{Value(30)}), 5},
        {"dictionary", Value(Dictionary{{"a", Value(30)}}), 5},
    };
    for (const Row& row : floors) {
        // The "other" entry sits beside display 7's entry in every row; each row checks only how
        // display 7's entry converts.
        defaults->set("dimFloorByDisplay", Value(Dictionary{{key7(), row.stored}, {"other", Value(12.0)}}));
        EXPECT_EQ(store.dimFloor(7), row.floor) << row.name;
    }

    struct FlagRow {
        const char* name;
        Value stored;
        bool follows;
    };
    // For the follow flag, false, integer 0 and the text "NO" read as false. Data can't be read as
    // a flag, so it falls back to the default true.
    for (const FlagRow& row : {FlagRow{"Boolean", Value(false), false}, FlagRow{"integer 0", Value(0), false},
                               FlagRow{"integer 1 of another display", Value(true), true},
                               FlagRow{"text NO", Value("NO"), false}, FlagRow{"data", Value(halvane::rt::Bytes{}), true}}) {
        defaults->set("brightnessKeysFollowByDisplay",
                      Value(Dictionary{{store.stableKey(1), row.stored}, {"x", Value(1)}}));
        EXPECT_EQ(store.brightnessKeysFollow(1), row.follows) << row.name;
    }
    defaults->set("forceSoftwareByDisplay", Value(Dictionary{{key7(), Value(1)}}));
    EXPECT_TRUE(store.forceSoftwareDimming(7)) << "1 is true";

    // The next write changes its own entry only: readable and unreadable entries of others stay as stored.
    const Value unreadable(halvane::rt::Array{Value(1)});
    defaults->set("dimFloorByDisplay",
                  Value(Dictionary{{key7(), Value(40)}, {"other", Value(30.0)}, {"odd", unreadable}}));
    // writeDimFloor replaces only its own entry, with an int64 60. The double 30.0 under "other"
    // and the unreadable array stay as stored.
    store.writeDimFloor(60, key7());
    EXPECT_EQ(defaults->object("dimFloorByDisplay"),
              Value(Dictionary{{key7(), Value(std::int64_t{60})}, {"other", Value(30.0)}, {"odd", unreadable}}));
    EXPECT_EQ(store.dimFloor(7), 60);
    // Writing 30 to "other", whose stored double already reads as 30, leaves the stored value a
    // double.
    store.writeDimFloor(30, "other");
    EXPECT_EQ(defaults->dictionaryValue("dimFloorByDisplay")->at("other"), Value(30.0))
        << "an entry that already reads as the value is not rewritten";
    // Two writes to different keys: the second must not drop the first, which the read of key7
    // checks.
    store.setPreferredBrightness(70, key7());
    store.setPreferredBrightness(80, "b");
    EXPECT_EQ(store.preferredBrightness(key7()), 70);
}

// brightnessKeysFollow is per display, so setting display 7 leaves display 1 at its default true.
TEST_F(PerDisplaySettings, BrightnessKeysFollowAndAnchorsAndOverrides) {
    store.setBrightnessKeysFollow(false, 7);
    EXPECT_FALSE(store.brightnessKeysFollow(7));
    EXPECT_TRUE(store.brightnessKeysFollow(1));

    store.setAnchor(true, 7);
    // Anchors use the id-suffixed key anchor_7, stored as a Boolean.
    EXPECT_EQ(defaults->object("anchor_7"), Value(true));
    EXPECT_TRUE(store.isAnchor(7));

    // The idle timeout override is stored as given, even negative; nullopt removes
    // idleTimeoutOverride_7.
    store.setIdleTimeoutOverride(-2.5, 7);
    EXPECT_EQ(store.idleTimeoutOverride(7), -2.5) << "not clamped";
    store.setIdleTimeoutOverride(std::nullopt, 7);
    EXPECT_FALSE(defaults->contains("idleTimeoutOverride_7"));
}

// A display re-added under id 12 keeps all its other info, so stableKey(12) gives the same key as
// before. Both the floor written by key and the flag written through id 7 read back under the new
// id.
TEST_F(PerDisplaySettings, StableKeyedValuesFollowTheDisplayToANewId) {
    store.writeDimFloor(42, store.stableKey(7));
    store.setForceSoftwareDimming(true, 7);
    DisplayInfo replugged = *server->display(7);
    replugged.id = 12;
    server->removeDisplay(7);
    server->addDisplay(replugged);
    EXPECT_EQ(store.dimFloor(12), 42);
    EXPECT_TRUE(store.forceSoftwareDimming(12));
}

TEST_F(PerDisplaySettings, LargeDisplayTestAndLayoutDefault) {
    struct Row {
        const char* name;
        Size physical;
        Rect bounds;
        bool large;
        SectionLayout layout;
    };
    const std::vector<Row> rows = {
        {"1190 mm wide (46.9 in)", {1190, 330}, {0, 0, 3840, 1080}, true, SectionLayout::quadrants},
        {"exactly 39 in", {990.6, 300}, {0, 0, 1920, 1080}, true, SectionLayout::thirds},
        {"800 mm, whatever its bounds", {800, 230}, {0, 0, 5120, 1440}, false, SectionLayout::quadrants},
        {"no size, 5120x1440 (3.56)", {0, 0}, {0, 0, 5120, 1440}, true, SectionLayout::quadrants},
        {"no size, 3440x1440 (2.39)", {0, 0}, {0, 0, 3440, 1440}, false, SectionLayout::thirds},
        {"no size, 3840x1440 (2.67)", {0, 0}, {0, 0, 3840, 1440}, false, SectionLayout::thirds},
        {"no size, 2.9 exactly", {0, 0}, {0, 0, 2900, 1000}, true, SectionLayout::thirds},
        {"1 mm counts as no size", {1, 1}, {0, 0, 5120, 1440}, true, SectionLayout::quadrants},
        {"no size, no height", {0, 0}, {0, 0, 5120, 0}, false, SectionLayout::thirds},
        {"NaN size", {std::nan(""), 0}, {0, 0, std::nan(""), 1440}, false, SectionLayout::thirds},
    };
    for (const auto& row : rows) {
        DisplayInfo info = *server->display(7);
        info.physicalSizeMm = row.physical;
        info.bounds = row.bounds;
        // Re-adds display 7 with the row's size and bounds, so the store derives its defaults from
        // the new info.
        server->addDisplaySilently(info);
        EXPECT_EQ(store.sectionDimEnabled(7), row.large) << row.name;
        EXPECT_EQ(store.sectionLayout(7), row.layout) << row.name;
        // The static test on raw size and bounds must agree with what the store derives through
        // the server.
        EXPECT_EQ(SettingsStore::isLargeDisplay(row.physical, row.bounds), row.large) << row.name;
    }
    store.setSectionDimEnabled(false, 7);
    EXPECT_FALSE(store.sectionDimEnabled(7)) << "a stored value beats the test";
    EXPECT_FALSE(store.sectionDimEnabled(99)) << "unknown display: not large";
    EXPECT_EQ(store.sectionLayout(99), SectionLayout::thirds);
}

// sectionDriver accepts only the exact, case-sensitive names; "Gaze" or a non-string falls back to
// cursor. setSectionDriver stores the name as a string.
TEST_F(PerDisplaySettings, SectionSettings) {
    struct Row {
        Value stored;
        SectionDriver driver;
    };
    for (const Row& row : std::vector<Row>{{Value("gaze"), SectionDriver::gaze},
                                           {Value("cursorOrGaze"), SectionDriver::cursorOrGaze},
                                           {Value("cursor"), SectionDriver::cursor},
                                           {Value("Gaze"), SectionDriver::cursor},
                                           {Value(1), SectionDriver::cursor}}) {
        defaults->set("sectionDriver_7", row.stored);
        EXPECT_EQ(store.sectionDriver(7), row.driver);
    }
    store.setSectionDriver(SectionDriver::cursorOrGaze, 7);
    EXPECT_EQ(defaults->object("sectionDriver_7"), Value("cursorOrGaze"));

    // An unknown layout name reads as thirds. sixths has 3 columns and quadrants has 2 rows.
    defaults->set("sectionLayout_7", Value("tenths"));
    EXPECT_EQ(store.sectionLayout(7), SectionLayout::thirds) << "unknown name: the default layout";
    store.setSectionLayout(SectionLayout::sixths, 7);
    EXPECT_EQ(store.sectionLayout(7), SectionLayout::sixths);
    EXPECT_EQ(columns(SectionLayout::sixths), 3);
    EXPECT_EQ(rows(SectionLayout::quadrants), 2);

    // The section floor is clamped neither on read nor on write: 150 and -10 come back as they
    // are.
    defaults->set("sectionFloor_7", Value(150));
    EXPECT_EQ(store.sectionDimFloor(7), 150);
    store.setSectionDimFloor(-10, 7);
    EXPECT_EQ(store.sectionDimFloor(7), -10);
}

TEST_F(PerDisplaySettings, WithoutADisplayServerEveryDisplayIsUnknown) {
    // With no server, and after allowMissingDisplayServerForTesting, every id reads as an unknown
    // display. setDisplayServer later connects the server, and keys resolve from then on.
    SettingsStore bare(*defaults);
    bare.allowMissingDisplayServerForTesting();
    EXPECT_EQ(bare.stableKey(7), "vms-0-0-0");
    EXPECT_FALSE(bare.sectionDimEnabled(7));
    bare.setDisplayServer(server);
    EXPECT_EQ(bare.stableKey(7), key7());
}

// Every display would share one set of per-display settings: a wiring fault that debug builds (and so
// the tests) stop at once, naming the display.
TEST_F(PerDisplaySettings, APerDisplayReadWithoutADisplayServerIsLoud) {
    // The threadsafe style runs the death statement in a freshly started copy of the test binary
    // rather than a plain fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SettingsStore bare(*defaults);
    // EXPECT_DEATH matches the text as a regular expression against the dying process's error
    // output.
    EXPECT_DEATH((void)bare.dimFloor(7), "per-display setting of display 7 read without a display server");
    EXPECT_DEATH((void)bare.stableKey(3), "display 3 read without a display server");
}

// As the program wires it: start-up gives the shared store its display server, so two displays keep
// their own floors through it.
TEST(SharedSettingsStore, StartUpWiringKeepsTwoDisplaysFloorsApart) {
    // sharedFor hands the server to the same object that shared() returns. Unwire's destructor
    // clears the server on any exit from the test, so later users of shared() don't inherit it.
    halvane::rt::VirtualRuntime runtime;
    auto server = std::make_shared<SimDisplayServer>(runtime.mainStrand());
    server->addDisplaySilently(SimDisplayServer::externalMonitor(7, {0, 0, 2560, 1440}, 0xA0A0, 4242, "DP-1"));
    server->addDisplaySilently(SimDisplayServer::externalMonitor(8, {2560, 0, 2560, 1440}, 0xA0A1, 4243, "DP-2"));
    // The in-memory reset before the test and the one at its end keep the standard store's
    // contents away from other tests.
    DefaultsStore::standard().resetToMemoryForTesting();
    SettingsStore& shared = SettingsStore::sharedFor(server);
    struct Unwire {
        ~Unwire() { SettingsStore::shared().setDisplayServer(nullptr); }
    } unwire;
    EXPECT_EQ(&shared, &SettingsStore::shared());
    shared.writeDimFloor(12, shared.stableKey(7));
    shared.writeDimFloor(34, shared.stableKey(8));
    EXPECT_EQ(SettingsStore::shared().dimFloor(7), 12);
    EXPECT_EQ(SettingsStore::shared().dimFloor(8), 34);
    EXPECT_NE(shared.stableKey(7), shared.stableKey(8));
    DefaultsStore::standard().resetToMemoryForTesting();
}

// Two threads start together on the latch, and each writes 300 floors under its own prefix. The
// map must end with 600 entries, so no writeDimFloor may overwrite another's change to the
// dictionary.
TEST_F(PerDisplaySettings, ConcurrentFloorWritesLoseNothing) {
    // Regression: a read-modify-write of the whole dictionary on two threads lost one of the changes.
    constexpr int kPerThread = 300;
    std::latch start(2);
    auto writer = [&](const char* prefix) {
        start.arrive_and_wait();
        // i % 101 keeps every value within 0...100, and the prefixes keep the two threads' keys
        // distinct.
        for (int i = 0; i < kPerThread; ++i) store.writeDimFloor(i % 101, prefix + std::to_string(i));
    };
    std::thread a(writer, "a-");
    std::thread b(writer, "b-");
    a.join();
    b.join();
    const auto map = defaults->dictionaryValue("dimFloorByDisplay");
    ASSERT_TRUE(map);
    EXPECT_EQ(map->size(), 2u * kPerThread);
}

// The same check covers the allowlist, the app rule map and the preferred-brightness map, 400
// entries each; three kinds of edit are interleaved in each iteration.
TEST_F(PerDisplaySettings, ConcurrentCollectionEditsLoseNothing) {
    constexpr int kPerThread = 200;
    std::latch start(2);
    auto writer = [&](const char* prefix) {
        start.arrive_and_wait();
        for (int i = 0; i < kPerThread; ++i) {
            const std::string id = prefix + std::to_string(i);
            store.addMediaReactApp(id);
            store.setAppPresetRule(DimmingPreset::focus, id);
            store.setPreferredBrightness(i % 101, id);
        }
    };
    std::thread a(writer, "a.");
    std::thread b(writer, "b.");
    a.join();
    b.join();
    EXPECT_EQ(store.mediaReactAllowlist().size(), 2u * kPerThread);
    EXPECT_EQ(store.appPresetRules().size(), 2u * kPerThread);
    EXPECT_EQ(defaults->dictionaryValue("preferredBrightnessByDisplay")->size(), 2u * kPerThread);
}

TEST_F(PerDisplaySettings, MigrationNeverOverwritesAValueWrittenMeanwhile) {
    // Regression: the legacy copy looked into the map and then wrote the whole dictionary, so a floor the
    // user set in between was replaced by the old legacy value. The user's value must win in every
    // interleaving of the reader's migration and the user's write.
    struct Row {
        const char* name;
        const char* legacyKey;
        Value legacy;
        std::function<void()> reader;
        std::function<void()> user;
        std::function<bool()> userValueKept;
    };
    // The key is computed once, before any thread starts, and captured by the lambdas.
    const std::string key = key7();
    const Row rows[] = {
        {"dim floor", "dimFloor_7", Value(90), [&] { (void)store.dimFloor(7); },
         [&] { store.writeDimFloor(15, key); }, [&] { return store.dimFloor(7) == 15; }},
        {"forced software", "forceSoftware_7", Value(true), [&] { (void)store.forceSoftwareDimming(7); },
         [&] { store.setForceSoftwareDimming(false, 7); },
         [&] { return !store.forceSoftwareDimming(7) && !defaults->contains("forceSoftware_7"); }},
    };
    for (const Row& row : rows) {
        // Each round clears both maps and restores the legacy key, so every round's reader has a
        // migration to perform.
        const auto setUp = [&] {
            defaults->remove("dimFloorByDisplay");
            defaults->remove("forceSoftwareByDisplay");
            defaults->set(row.legacyKey, row.legacy);
        };
        const auto losses = sweepRace(setUp, row.reader, row.user, [&] { return !row.userValueKept(); });
        EXPECT_TRUE(losses.empty()) << row.name << ": " << losses.size()
                                    << " rounds lost the user's value, first "
                                    << losses.front();  // streamed only on failure
    }
}
