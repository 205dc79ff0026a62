/*
 * Tests how `DisplayManager` builds its display list, runs overlapping refreshes, writes
 * brightness, and stores anchor and dim-floor edits. Each test builds a `Desk`: a virtual runtime,
 * a simulated display server, in-memory defaults behind a settings store, and a fake brightness
 * controller. The fake controller logs every call and can be told what reads return, how long
 * reads and writes take, and when writes fail. Manager calls return tasks; `Desk` runs them to the
 * end on the runtime. Tests that need overlap spawn tasks instead and move the clock by hand.
 */
#include "display/DisplayManager.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "display/support/FakeBrightnessController.hpp"
#include "platform/sim/SimDisplayServer.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "settings/SettingsKeys.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::display {
namespace {

using namespace std::chrono_literals;
using platform::DisplayInfo;
using platform::sim::SimDisplayServer;
using testing::FakeBrightnessController;

// One desk: a simulated display server, in-memory settings, a fake brightness controller and the manager.
struct Desk {
    // Declaration order is construction order: the settings store needs `*defaults` and the shared
    // server, and the manager needs all of them.
    rt::VirtualRuntime runtime;
    std::shared_ptr<SimDisplayServer> server = std::make_shared<SimDisplayServer>(runtime.mainStrand());
    std::unique_ptr<rt::DefaultsStore> defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings{*defaults, server};
    FakeBrightnessController controller{runtime};
    DisplayManager manager{runtime, controller, *server, settings};

    // Written straight into the defaults the settings store reads, so the next refresh sees it.
    void setSoftwareDimming(bool on) { defaults->set(settings::keys::softwareDimmingEnabled, on); }

    // An external monitor at a distinct position and connector, with a level the controller reads.
    void addExternal(DisplayID id, std::optional<int> level) {
        // Displays are added silently, so the manager sees them only when a test refreshes.
        server->addDisplaySilently(external(id));
        controller.setReadResult(id, level);
    }
    static DisplayInfo external(DisplayID id) {
        // Each display sits 1920 px to the right of the one before and gets its own number, serial
        // argument and connector, so no two displays look alike.
        return SimDisplayServer::externalMonitor(id, {1920.0 * id, 0, 1920, 1080},
                                                 static_cast<std::uint16_t>(0xA000 + id), id,
                                                 "DP-" + std::to_string(id));
    }

    // `refresh` forces a new enumeration; `list` only returns the manager's current list.
    std::vector<DisplayState> refresh() { return runtime.run(manager.forceRefreshDisplays()); }
    std::vector<DisplayState> list() { return runtime.run(manager.displays()); }
    // Linear search of the current list; `nullopt` when the ID is not listed.
    std::optional<DisplayState> record(DisplayID id) {
        for (const DisplayState& state : list()) {
            if (state.id == id) return state;
        }
        return std::nullopt;
    }
};

// ---------------------------------------------------------------------------------------------------
// Building the list

enum class Kind { external, builtin, virtualDisplay };
// Whether `beginSoftwarePath` should be called, and with which flag: forced or provisional.
enum class Begin { none, forced, provisional };

struct SupportRow {
    const char* name;
    Kind kind;
    bool softwareDimming;
    bool forced;
    std::optional<int> read;  // what the controller's read answers (none: it throws)
    bool onFallback;          // the controller reports a fallback path after the read
    // Expected starting brightness in the record.
    int brightness;
    BrightnessSupport support;
    Begin begin;
    // Whether the controller's `read` is called exactly once.
    bool reads;
};

TEST(DisplayManagerSupport, StartingLevelAndSupportFollowTheRules) {
    using S = BrightnessSupport;
    // In short: with software dimming on, a virtual or forced display takes the software path at
    // 100 without a read. Otherwise the display is read, and the level is clamped to at most 100.
    // A fallback path after a good read still means software support. A failed read gives 100 and
    // supported on a built-in panel, and 50 and unsupported elsewhere with software dimming off.
    // An external display with software dimming on gets 100 and a provisional software path. The
    // forced flag does nothing while software dimming is off.
    const SupportRow rows[] = {
        // 1: virtual display with software dimming: the overlay path, no read.
        {"virtual, software on", Kind::virtualDisplay, true, false, 40, false, 100, S::software,
         Begin::forced, false},
        // 2: forced software path: no read.
        {"forced, software on", Kind::external, true, true, 40, false, 100, S::software, Begin::forced,
         false},
        // 3: the read answers.
        {"read ok, hardware path", Kind::external, true, false, 40, false, 40, S::supported, Begin::none,
         true},
        {"read ok, fallback path", Kind::external, true, false, 40, true, 40, S::software, Begin::none, true},
        {"forced but software off: read", Kind::external, false, true, 65, false, 65, S::supported,
         Begin::none, true},
        {"virtual, software off: read", Kind::virtualDisplay, false, false, 30, false, 30, S::supported,
         Begin::none, true},
        {"read above range is clamped", Kind::builtin, true, false, 130, false, 100, S::supported,
         Begin::none, true},
        // 4: built-in panel whose read fails.
        {"builtin, read fails", Kind::builtin, true, false, std::nullopt, false, 100, S::supported,
         Begin::none, true},
        {"builtin, read fails, software off", Kind::builtin, false, false, std::nullopt, false, 100,
         S::supported, Begin::none, true},
        // 5: external, read fails, software dimming off.
        {"external, read fails, software off", Kind::external, false, false, std::nullopt, false, 50,
         S::unsupported, Begin::none, true},
        {"virtual, read fails, software off", Kind::virtualDisplay, false, false, std::nullopt, false, 50,
         S::unsupported, Begin::none, true},
        // 6: external, read fails, software dimming on: provisionally the gamma path.
        {"external, read fails, software on", Kind::external, true, false, std::nullopt, false, 100,
         S::software, Begin::provisional, true},
    };
    for (const SupportRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh desk per row, so call logs and settings do not carry over.
        Desk desk;
        const DisplayID id = 5;
        DisplayInfo info = row.kind == Kind::builtin ? SimDisplayServer::builtinPanel(id, {0, 0, 1512, 982})
                           : row.kind == Kind::virtualDisplay
                               ? SimDisplayServer::virtualDisplay(id, {0, 0, 1280, 720})
                               : Desk::external(id);
        desk.server->addDisplaySilently(info);
        desk.setSoftwareDimming(row.softwareDimming);
        // The forced flag is stored per display.
        desk.settings.setForceSoftwareDimming(row.forced, id);
        desk.controller.setReadResult(id, row.read);
        desk.controller.setOnFallbackPath(id, row.onFallback);

        const std::vector<DisplayState> list = desk.refresh();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].brightness, row.brightness);
        EXPECT_EQ(list[0].support, row.support);

        const auto begins = desk.controller.callsOf("beginSoftwarePath");
        if (row.begin == Begin::none) {
            EXPECT_TRUE(begins.empty());
        } else {
            ASSERT_EQ(begins.size(), 1u);
            // The recorded call's `level` field carries the flag: 1 for provisional, 0 for forced.
            EXPECT_EQ(begins[0].level, row.begin == Begin::provisional ? 1 : 0) << "provisional flag";
        }
        EXPECT_EQ(desk.controller.callsOf("read").size(), row.reads ? 1u : 0u);
    }
}

TEST(DisplayManagerList, RecordsCarryNameFloorAndAnchorFromTheSettings) {
    Desk desk;
    desk.addExternal(1, 70);
    desk.server->addDisplaySilently(SimDisplayServer::virtualDisplay(2, {0, 1080, 1280, 720}));
    desk.controller.setReadResult(2, 20);
    // The floor is stored under display 1's stable key; the anchor is set by ID.
    desk.settings.writeDimFloor(12, desk.settings.stableKey(1));
    desk.settings.setAnchor(true, 2);
    // With software dimming off, the virtual display is read rather than put on the software path.
    desk.setSoftwareDimming(false);

    const auto list = desk.refresh();
    ASSERT_EQ(list.size(), 2u);
    // The whole record is compared: ID, name, the read level 70, the stored floor 12, not an
    // anchor, and hardware support.
    EXPECT_EQ(list[0], (DisplayState{1, DisplayState::displayName(1, desk.external(1).vendorNumber, 0xA001),
                                     70, 12, false, BrightnessSupport::supported}));
    // A virtual display's name uses `kVirtualVendorNumberMin` plus its ID in place of a vendor
    // number, and 0 as the last number.
    EXPECT_EQ(list[1].name, DisplayState::displayName(2, platform::kVirtualVendorNumberMin + 2, 0));
    // A display with no stored floor gets 5.
    EXPECT_EQ(list[1].dimFloor, 5) << "default floor";
    EXPECT_TRUE(list[1].isAnchor);
}

TEST(DisplayManagerList, OnlyTheFirstEightDisplaysAreListed) {
    Desk desk;
    // Nine displays, IDs 1 to 9, each with a distinct level (51 to 59).
    for (DisplayID id = 1; id <= 9; ++id) desk.addExternal(id, 50 + static_cast<int>(id));
    const auto list = desk.refresh();
    // Enumeration order is kept and the list is cut at `kMaxDisplays`: IDs 1 to 8.
    ASSERT_EQ(list.size(), DisplayManager::kMaxDisplays);
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].id, i + 1);
    EXPECT_TRUE(desk.controller.callsOf("read").size() == 8u) << "the ninth display is not touched";
}

TEST(DisplayManagerList, GetDisplaysRefreshesOnlyWhileTheListIsEmpty) {
    Desk desk;
    // An empty desk refreshes and stays empty, so the next call refreshes again.
    EXPECT_TRUE(desk.runtime.run(desk.manager.getDisplays()).empty());  // empty desk: stays empty

    desk.addExternal(1, 60);
    EXPECT_EQ(desk.runtime.run(desk.manager.getDisplays()).size(), 1u) << "empty list: refreshed first";
    desk.addExternal(2, 60);
    // Display 2 shows up only after a forced refresh, because the list was no longer empty.
    EXPECT_EQ(desk.runtime.run(desk.manager.getDisplays()).size(), 1u) << "non-empty list: no refresh";
    EXPECT_EQ(desk.refresh().size(), 2u);
}

// ---------------------------------------------------------------------------------------------------
// Overlapping refreshes

TEST(DisplayManagerRefresh, StaleRefreshFinishingLastDoesNotBringBackARemovedDisplay) {
    Desk desk;
    desk.addExternal(1, 60);
    desk.addExternal(2, 60);
    // Reading display 2 takes 100 ms, which keeps the first refresh open long enough for a second
    // one to start and finish.
    desk.controller.setReadLatency(2, 100ms);  // the first refresh waits on display 2

    std::optional<std::vector<DisplayState>> olderResult;
    auto older = [&]() -> rt::Task<void> { olderResult = co_await desk.manager.forceRefreshDisplays(); };
    rt::TaskHandle olderHandle = rt::spawn(desk.runtime.mainStrand(), older());
    desk.runtime.advance(10ms);
    ASSERT_FALSE(olderHandle.isDone());

    desk.server->removeDisplay(2);  // unplugged while the older refresh still builds its records
    // The newer refresh enumerates only display 1 and installs its list while the older one still
    // waits on display 2.
    const auto newer = desk.refresh();
    ASSERT_EQ(newer.size(), 1u);
    EXPECT_FALSE(olderHandle.isDone()) << "the newer refresh finished first";

    desk.runtime.advance(1s);
    ASSERT_TRUE(olderHandle.isDone());
    ASSERT_TRUE(olderResult);
    // The older refresh finishes later but does not replace the newer list, so the removed display
    // stays gone.
    ASSERT_EQ(desk.list().size(), 1u) << "the stale list was installed";
    EXPECT_EQ(desk.list()[0].id, 1u);
    EXPECT_EQ(*olderResult, desk.list()) << "the older caller reads the newest list";
}

TEST(DisplayManagerRefresh, OlderRefreshFinishingFirstWaitsForTheNewestList) {
    Desk desk;
    desk.addExternal(1, 60);
    // The older refresh reads display 1 for 50 ms and is done with it long before the newer one
    // ends.
    desk.controller.setReadLatency(1, 50ms);
    std::optional<std::vector<DisplayState>> olderResult;
    auto older = [&]() -> rt::Task<void> { olderResult = co_await desk.manager.forceRefreshDisplays(); };
    rt::TaskHandle olderHandle = rt::spawn(desk.runtime.mainStrand(), older());
    desk.runtime.advance(10ms);  // the older refresh has listed display 1 and reads it

    // The newer refresh enumerates 1 and 3, and reading display 3 holds it for 200 ms.
    desk.addExternal(3, 45);  // plugged in: the newer refresh lists 1 and 3 and reads 3 slowly
    desk.controller.setReadLatency(3, 200ms);
    auto newer = [&]() -> rt::Task<void> { co_await desk.manager.refreshDisplays(); };
    rt::TaskHandle newerHandle = rt::spawn(desk.runtime.mainStrand(), newer());

    desk.runtime.advance(100ms);
    EXPECT_FALSE(newerHandle.isDone());
    // At 110 ms the older refresh has read its display but has not returned: it waits for the
    // newest refresh to install its list.
    EXPECT_FALSE(olderHandle.isDone()) << "returned before the newest refresh installed its list";
    desk.runtime.advance(1s);
    ASSERT_TRUE(olderHandle.isDone() && newerHandle.isDone());
    ASSERT_TRUE(olderResult);
    ASSERT_EQ(olderResult->size(), 2u);
    // The older caller gets the newest two-display list, not the one-display list it built.
    EXPECT_EQ(desk.list(), *olderResult);
}

TEST(DisplayManagerRefresh, DisplayUnpluggedWhileTheListIsBuiltIsLeftOut) {
    Desk desk;
    desk.addExternal(1, 60);
    desk.addExternal(2, 60);
    desk.controller.setReadLatency(1, 50ms);
    // A 50 ms read of display 1 keeps the refresh between enumeration and its second read.
    rt::TaskHandle refresh = rt::spawn(desk.runtime.mainStrand(), desk.manager.refreshDisplays());
    desk.runtime.advance(10ms);  // enumerated [1, 2], reading display 1
    desk.server->removeDisplay(2);
    desk.runtime.advance(1s);
    ASSERT_TRUE(refresh.isDone());
    ASSERT_EQ(desk.list().size(), 1u);
    EXPECT_EQ(desk.list()[0].id, 1u);
    // The refresh checks the display again before reading it, so the unplugged one is neither read
    // nor listed.
    EXPECT_TRUE(desk.controller.callsOf("read").size() == 1u) << "the gone display is not read";
}

// ---------------------------------------------------------------------------------------------------
// Brightness writes

TEST(DisplayManagerBrightness, NewestWriteWinsWhateverOrderWritesComplete) {
    Desk desk;
    desk.addExternal(1, 60);
    desk.refresh();

    // Latencies are used in queue order: the first write takes 100 ms and the second 10 ms, so the
    // first finishes last.
    desk.controller.queueWriteLatency(1, 100ms);  // the first write completes last
    desk.controller.queueWriteLatency(1, 10ms);
    rt::TaskHandle first = rt::spawn(desk.runtime.mainStrand(), desk.manager.updateBrightness(20, 1));
    // Lets the first write start and take its latency before the second is spawned.
    desk.runtime.runUntilIdle();
    rt::TaskHandle second = rt::spawn(desk.runtime.mainStrand(), desk.manager.updateBrightness(80, 1));
    desk.runtime.advance(1s);
    ASSERT_TRUE(first.isDone() && second.isDone());

    const std::vector<std::pair<DisplayID, int>> completed{{1, 80}, {1, 20}};
    // Completion order is 80 then 20, yet the record keeps 80, the newest write issued.
    EXPECT_EQ(desk.controller.completedWrites(), completed) << "both writes reach the controller";
    EXPECT_EQ(desk.record(1)->brightness, 80);

    // In the other completion order the result is the same.
    desk.controller.queueWriteLatency(1, 10ms);
    desk.controller.queueWriteLatency(1, 100ms);
    first = rt::spawn(desk.runtime.mainStrand(), desk.manager.updateBrightness(30, 1));
    desk.runtime.runUntilIdle();
    second = rt::spawn(desk.runtime.mainStrand(), desk.manager.updateBrightness(70, 1));
    desk.runtime.advance(1s);
    EXPECT_EQ(desk.record(1)->brightness, 70);
}

TEST(DisplayManagerBrightness, FailedWriteKeepsTheRecordAndUnlistedDisplayIsStillWritten) {
    Desk desk;
    desk.addExternal(1, 60);
    desk.refresh();

    // Only the next write to display 1 fails.
    desk.controller.failNextWrites(1, 1);
    desk.runtime.run(desk.manager.updateBrightness(10, 1));
    // The failed write leaves the read level in the record.
    EXPECT_EQ(desk.record(1)->brightness, 60);

    desk.runtime.run(desk.manager.updateBrightness(150, 1));
    // 150 is clamped to 100 in the record.
    EXPECT_EQ(desk.record(1)->brightness, 100) << "a level above the range is listed as written (100)";

    // Display 9 is not listed: the write still reaches the controller, but no record is added.
    desk.runtime.run(desk.manager.updateBrightness(35, 9));
    EXPECT_EQ(desk.controller.completedWrites().back(), (std::pair<DisplayID, int>{9, 35}));
    EXPECT_EQ(desk.list().size(), 1u);
}

TEST(DisplayManagerBrightness, ListWriteGoesOutInOrderSkipsSupersededDisplaysAndRepeatsDuplicates) {
    Desk desk;
    desk.addExternal(1, 60);
    desk.addExternal(2, 60);
    desk.refresh();

    auto writes = [&] {
        std::vector<std::pair<DisplayID, int>> out;
        for (const auto& call : desk.controller.callsOf("write")) out.emplace_back(call.display, call.level);
        return out;
    };

    desk.runtime.run(desk.manager.updateBrightness(40, std::vector<DisplayID>{2, 1, 2}));
    // Writes go out one at a time in list order, and a repeated ID is written again.
    EXPECT_EQ(writes(), (std::vector<std::pair<DisplayID, int>>{{2, 40}, {1, 40}, {2, 40}}));
    EXPECT_EQ(desk.record(1)->brightness, 40);
    EXPECT_EQ(desk.record(2)->brightness, 40);

    // A single write to display 2 starts while the list write waits on display 1: display 2 is skipped.
    desk.controller.queueWriteLatency(1, 100ms);
    rt::TaskHandle list =
        rt::spawn(desk.runtime.mainStrand(), desk.manager.updateBrightness(25, std::vector<DisplayID>{1, 2}));
    desk.runtime.advance(10ms);
    desk.runtime.run(desk.manager.updateBrightness(90, 2));
    desk.runtime.advance(1s);
    ASSERT_TRUE(list.isDone());
    const auto all = writes();
    EXPECT_EQ(std::vector(all.end() - 2, all.end()),
              (std::vector<std::pair<DisplayID, int>>{{1, 25}, {2, 90}}));
    EXPECT_EQ(desk.record(1)->brightness, 25);
    EXPECT_EQ(desk.record(2)->brightness, 90);
}

TEST(DisplayManagerBrightness, CachedLevelsAreMirroredWithoutHardware) {
    Desk desk;
    desk.addExternal(1, 60);
    desk.refresh();
    // The record takes the cached level without any controller write.
    desk.runtime.run(desk.manager.refreshBrightnessFromCache(1, 15));
    // An unlisted ID is ignored: no record is created.
    desk.runtime.run(desk.manager.refreshBrightnessFromCache(4, 15));  // not listed: nothing
    EXPECT_EQ(desk.record(1)->brightness, 15);
    EXPECT_TRUE(desk.controller.callsOf("write").empty());
    EXPECT_EQ(desk.list().size(), 1u);
}

// ---------------------------------------------------------------------------------------------------
// Anchor, floor, probe

TEST(DisplayManagerEdits, AnchorAndFloorAreStoredOnlyForListedDisplays) {
    Desk desk;
    desk.addExternal(1, 60);
    desk.refresh();

    desk.runtime.run(desk.manager.updateAnchor(true, 1));
    desk.runtime.run(desk.manager.updateAnchor(true, 2));  // not listed
    EXPECT_TRUE(desk.record(1)->isAnchor);
    // The anchor is stored as `"anchor_<id>"` in the defaults, and only for a listed display.
    EXPECT_TRUE(desk.defaults->boolValue("anchor_1"));
    EXPECT_FALSE(desk.defaults->contains("anchor_2"));

    // 140 is clamped to 100 both in the record and in the stored floor.
    desk.runtime.run(desk.manager.updateDimFloor(140, 1));
    desk.runtime.run(desk.manager.updateDimFloor(20, 2));  // not listed
    EXPECT_EQ(desk.record(1)->dimFloor, 100);
    EXPECT_EQ(desk.settings.dimFloor(1), 100);
    // Floors live in one dictionary keyed by stable display key; the unlisted display adds no
    // entry.
    const auto floors = desk.defaults->dictionaryValue(settings::keys::dimFloorByDisplay);
    ASSERT_TRUE(floors);
    EXPECT_EQ(floors->size(), 1u);
    EXPECT_TRUE(floors->count(desk.settings.stableKey(1)));

    // A refresh reads the stored values back.
    EXPECT_EQ(desk.refresh()[0].dimFloor, 100);
    EXPECT_TRUE(desk.record(1)->isAnchor);
}

TEST(DisplayManagerEdits, ProbeCoversTheListedDisplaysInOrder) {
    Desk desk;
    desk.addExternal(3, 60);
    desk.addExternal(1, 60);
    desk.refresh();
    desk.runtime.run(desk.manager.probeBrightnessPaths());
    const auto probes = desk.controller.callsOf("probe");
    ASSERT_EQ(probes.size(), 1u);
    // The probe gets the displays in list order, which follows the server's enumeration (3 before
    // 1), not ID order.
    EXPECT_EQ(probes[0].displays, (std::vector<DisplayID>{3, 1}));
}

}  // namespace
}  // namespace halvane::display
