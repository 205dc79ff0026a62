/*
 * Tests the view model on top of `DisplayManager`. Creating it starts a task that refreshes the
 * manager, publishes the list, then probes brightness paths. The model also keeps the active
 * dimming preset and per-preset flags in the process-wide defaults. It exposes observable values
 * whose streams replay the current value to each new subscriber. The fixture resets those defaults
 * to memory, and wires the shared settings store to the simulated server while the test runs. The
 * manager uses the same shared store, so what the model writes is seen by the manager and the
 * checks.
 */
#include "display/DisplayManagerViewModel.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/support/FakeBrightnessController.hpp"
#include "platform/sim/SimDisplayServer.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "settings/SettingsKeys.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::display {
namespace {

using platform::sim::SimDisplayServer;
using settings::DimmingPreset;
using testing::FakeBrightnessController;

class DisplayManagerViewModelTest : public ::testing::Test {
protected:
    // The model works on the process-wide standard defaults, so each test starts from an empty
    // in-memory store.
    DisplayManagerViewModelTest() { rt::DefaultsStore::standard().resetToMemoryForTesting(); }

    rt::DefaultsStore& defaults() { return rt::DefaultsStore::standard(); }
    std::optional<std::string> stored(const std::string& key) { return defaults().stringValue(key); }

    void addExternal(DisplayID id, int level) {
        server.addDisplaySilently(SimDisplayServer::externalMonitor(id, {1920.0 * id, 0, 1920, 1080},
                                                                    static_cast<std::uint16_t>(0xA000 + id),
                                                                    id, "DP-" + std::to_string(id)));
        controller.setReadResult(id, level);
    }

    // Builds the model and runs its start-up task to the end.
    std::shared_ptr<DisplayManagerViewModel> makeModel() {
        auto model = DisplayManagerViewModel::create(runtime.mainStrand(), manager);
        // Stops as soon as the start-up task is done, without moving the clock further.
        runtime.runUntil([&] { return model->startupTask().isDone(); });
        return model;
    }

    rt::VirtualRuntime runtime;
    SimDisplayServer server{runtime.mainStrand()};
    // The shared store knows this test's displays while it runs, as the program's start-up wires it.
    struct SharedStoreWiring {
        explicit SharedStoreWiring(const SimDisplayServer& server) {
            // The aliasing constructor with an empty owner gives a non-owning `shared_ptr` to the
            // fixture's server: nothing is deleted when it goes away.
            settings::SettingsStore::sharedFor(std::shared_ptr<const platform::DisplayServer>(std::shared_ptr<void>(), &server));
        }
        // Members are destroyed in reverse order: this runs after the manager is gone and before
        // the server. Clearing the pointer keeps the shared store from referring to a destroyed
        // server.
        ~SharedStoreWiring() { settings::SettingsStore::shared().setDisplayServer(nullptr); }
    } wiring{server};
    FakeBrightnessController controller{runtime};
    // Declared after `wiring`, so the shared store already knows the server when the manager is
    // built.
    DisplayManager manager{runtime, controller, server, settings::SettingsStore::shared()};
};

TEST_F(DisplayManagerViewModelTest, StartUpRefreshesPublishesAndThenProbes) {
    addExternal(2, 70);
    addExternal(1, 40);
    auto model = DisplayManagerViewModel::create(runtime.mainStrand(), manager);
    // Nothing is published until the start-up task's refresh returns.
    EXPECT_TRUE(model->displays.get().empty()) << "empty until the refresh returns";
    std::vector<std::size_t> published;
    rt::Subscription sub =
        model->displays.stream().sink([&](const auto& list) { published.push_back(list.size()); });

    runtime.runUntil([&] { return model->startupTask().isDone(); });
    // 0 is the replay on subscribe, and 2 is the list assigned after the refresh.
    EXPECT_EQ(published, (std::vector<std::size_t>{0, 2}));
    ASSERT_EQ(model->displays.get().size(), 2u);
    // List order follows the order displays were added (2 before 1), not their IDs.
    EXPECT_EQ(model->displays.get()[0].id, 2u);
    const auto probes = controller.callsOf("probe");
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].displays, (std::vector<DisplayID>{2, 1}));
    EXPECT_EQ(controller.calls().back().operation, "probe") << "the probe comes after the refresh";
}

TEST_F(DisplayManagerViewModelTest, StartUpPublishesAnEmptyListEvenWhenUnchanged) {
    auto model = DisplayManagerViewModel::create(runtime.mainStrand(), manager);
    int notifications = 0;
    rt::Subscription sub = model->displays.stream().sink([&](const auto&) { ++notifications; });
    runtime.runUntil([&] { return model->startupTask().isDone(); });
    // An empty list assigned over an empty list still notifies: one replay plus one assignment.
    EXPECT_EQ(notifications, 2) << "the replay and the start-up assignment";
}

TEST_F(DisplayManagerViewModelTest, StartUpKeepsTheModelAliveUntilItEnds) {
    addExternal(1, 40);
    controller.setReadLatency(1, std::chrono::milliseconds(100));
    // Only a weak reference is kept: the model lives as long as its start-up task, here held up by
    // a 100 ms read.
    std::weak_ptr<DisplayManagerViewModel> weak =
        DisplayManagerViewModel::create(runtime.mainStrand(), manager);
    runtime.runUntilIdle();
    EXPECT_FALSE(weak.expired());
    runtime.advance(std::chrono::seconds(1));
    EXPECT_TRUE(weak.expired());
}

TEST_F(DisplayManagerViewModelTest, ActivePresetStartsFromTheStoredKey) {
    struct Row {
        std::optional<std::string> stored;
        DimmingPreset expected;
    };
    // Only exact preset names parse: a missing key, a name that differs in case, or unknown text
    // all give manual.
    const Row rows[] = {
        {std::nullopt, DimmingPreset::manual},
        {"spotlight", DimmingPreset::spotlight},
        {"focusAmbient", DimmingPreset::focusAmbient},
        {"Focus", DimmingPreset::manual},
        {"bogus", DimmingPreset::manual},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored.value_or("(absent)"));
        defaults().remove(settings::keys::activePreset);
        if (row.stored) defaults().set(settings::keys::activePreset, *row.stored);
        auto model = makeModel();
        EXPECT_EQ(model->activePresetID.get(), row.expected);
    }
}

TEST_F(DisplayManagerViewModelTest, SetActivePresetStoresThenPublishesEvenWhenUnchanged) {
    auto model = makeModel();
    std::vector<std::pair<DimmingPreset, std::optional<std::string>>> seen;
    rt::Subscription sub = model->activePresetID.stream().sink(
        [&](DimmingPreset preset) { seen.emplace_back(preset, stored(settings::keys::activePreset)); });
    // Drops the replay made on subscribe.
    seen.clear();

    model->setActivePreset(DimmingPreset::theater);
    // Removing the key between the two calls shows the second call writes it again although the
    // preset is unchanged.
    defaults().remove(settings::keys::activePreset);
    model->setActivePreset(DimmingPreset::theater);

    ASSERT_EQ(seen.size(), 2u) << "the same preset notifies again";
    EXPECT_EQ(seen[0],
              (std::pair<DimmingPreset, std::optional<std::string>>{DimmingPreset::theater, "theater"}))
        << "stored before observers hear of it";
    EXPECT_EQ(seen[1].second, "theater") << "the key is written again";
}

TEST_F(DisplayManagerViewModelTest, ManualToggleSequencesAndStoredKeys) {
    struct Step {
        const char* action;  // "toggle" or a preset to set
        DimmingPreset active;
        std::optional<std::string> storedActive;
        std::optional<std::string> storedLast;
    };
    struct Sequence {
        const char* name;
        std::optional<std::string> initialLast;  // "lastNonManualPreset" before the first step
        std::vector<Step> steps;
    };
    // From these steps: a toggle from manual picks the remembered preset if it parses to a
    // non-manual one, else focus, and leaves the remembered text as it was. A toggle to manual
    // stores the preset being left as the remembered one. Choosing a preset directly does not
    // touch the remembered key.
    const Sequence sequences[] = {
        {"from manual, nothing remembered: focus, then back",
         std::nullopt,
         {{"toggle", DimmingPreset::focus, "focus", std::nullopt},
          {"toggle", DimmingPreset::manual, "manual", "focus"},
          {"toggle", DimmingPreset::focus, "focus", "focus"}}},
        {"a chosen preset is remembered",
         std::nullopt,
         {{"spotlight", DimmingPreset::spotlight, "spotlight", std::nullopt},
          {"toggle", DimmingPreset::manual, "manual", "spotlight"},
          {"toggle", DimmingPreset::spotlight, "spotlight", "spotlight"},
          {"circadian", DimmingPreset::circadian, "circadian", "spotlight"},
          {"toggle", DimmingPreset::manual, "manual", "circadian"}}},
        {"a stored preset is used from manual",
         "productivity",
         {{"toggle", DimmingPreset::productivity, "productivity", "productivity"}}},
        {"unrecognised stored text falls back to focus",
         "nonsense",
         {{"toggle", DimmingPreset::focus, "focus", "nonsense"}}},
        {"stored manual counts as none", "manual", {{"toggle", DimmingPreset::focus, "focus", "manual"}}},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        // The fixture resets the store once per test, so each sequence resets it again.
        rt::DefaultsStore::standard().resetToMemoryForTesting();
        if (sequence.initialLast) defaults().set(settings::keys::lastNonManualPreset, *sequence.initialLast);
        auto model = makeModel();
        ASSERT_EQ(model->activePresetID.get(), DimmingPreset::manual);
        for (const Step& step : sequence.steps) {
            SCOPED_TRACE(step.action);
            if (std::string(step.action) == "toggle") {
                model->toggleManualPreset();
            } else {
                // Action text other than `"toggle"` is a valid preset name, so the parsed optional
                // is dereferenced directly.
                model->setActivePreset(*settings::fromString<DimmingPreset>(step.action));
            }
            EXPECT_EQ(model->activePresetID.get(), step.active);
            EXPECT_EQ(stored(settings::keys::activePreset), step.storedActive);
            EXPECT_EQ(stored(settings::keys::lastNonManualPreset), step.storedLast);
        }
    }
}

// A view redrawing on the notice reads the new value: stored first, then announced.
TEST_F(DisplayManagerViewModelTest, DimActiveDisplayStoresThenAnnouncesPerPreset) {
    auto model = makeModel();
    std::vector<std::optional<rt::Value>> storedWhenAnnounced;
    rt::Subscription sub = model->objectWillChange.stream().sink([&](std::monostate) {
        // The announcement only says something changed; the subscriber reads the stored focus flag
        // at that moment.
        storedWhenAnnounced.push_back(defaults().object("dimActiveDisplay_focus"));
    });
    int presetNotifications = 0;
    rt::Subscription presetSub =
        model->activePresetID.stream().dropFirst().sink([&](auto) { ++presetNotifications; });

    model->setDimActiveDisplay(true, DimmingPreset::focus);
    model->setDimActiveDisplay(false, DimmingPreset::focusAmbient);

    // Both entries read the focus flag: the first call set it to true and the second changed only
    // the focusAmbient one.
    EXPECT_EQ(storedWhenAnnounced, (std::vector<std::optional<rt::Value>>{rt::Value(true), rt::Value(true)}))
        << "stored before it is announced";
    EXPECT_EQ(defaults().object("dimActiveDisplay_focus"), std::optional<rt::Value>(true));
    EXPECT_EQ(defaults().object("dimActiveDisplay_focusAmbient"), std::optional<rt::Value>(false));
    // The shared settings store reads the same defaults the model wrote.
    EXPECT_TRUE(settings::SettingsStore::shared().dimActiveDisplay(DimmingPreset::focus));
    // Per-preset dim flags do not touch the active preset stream.
    EXPECT_EQ(presetNotifications, 0);
}

TEST_F(DisplayManagerViewModelTest, SyncPublishesOnlyWhenTheListChanged) {
    addExternal(1, 60);
    auto model = makeModel();
    int notifications = 0;
    // `dropFirst` skips the replay, so only real publishes are counted.
    rt::Subscription sub = model->displays.stream().dropFirst().sink([&](const auto&) { ++notifications; });

    runtime.run(model->syncDisplaysFromManager());
    EXPECT_EQ(notifications, 0) << "nothing changed";

    // An edit that changes nothing in the list.
    runtime.run(manager.updateBrightness(60, 1));
    runtime.run(model->syncDisplaysFromManager());
    EXPECT_EQ(notifications, 0);

    runtime.run(manager.updateBrightness(25, 1));
    runtime.run(model->syncDisplaysFromManager());
    // A changed brightness makes the manager's list differ, and it is published once.
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(model->displays.get()[0].brightness, 25);

    runtime.run(manager.updateAnchor(true, 1));
    runtime.run(model->syncDisplaysFromManager());
    // An anchor change counts as a change to the list as well.
    EXPECT_EQ(notifications, 2);
    EXPECT_TRUE(model->displays.get()[0].isAnchor);
}

TEST_F(DisplayManagerViewModelTest, SyncRefreshesAnEmptyManagerFirst) {
    auto model = makeModel();  // empty desk: the start-up refresh finds nothing
    ASSERT_TRUE(model->displays.get().empty());
    addExternal(4, 33);
    // The display added after start-up reaches the model through this sync, with its read level
    // 33.
    runtime.run(model->syncDisplaysFromManager());
    ASSERT_EQ(model->displays.get().size(), 1u);
    EXPECT_EQ(model->displays.get()[0].brightness, 33);
}

TEST_F(DisplayManagerViewModelTest, DimStatesArePublishedAsAssigned) {
    auto model = makeModel();
    std::vector<DimSnapshotMap> seen;
    rt::Subscription sub =
        model->dimStates.stream().dropFirst().sink([&](const DimSnapshotMap& map) { seen.push_back(map); });
    const DimSnapshotMap map{{1, DimSnapshot{true, 80, 10}}, {2, DimSnapshot{false, 100, std::nullopt}}};
    model->dimStates.set(map);
    // `set` publishes the assigned map once.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], map);
    // Equality takes the third field into account: 10 differs from `nullopt`.
    EXPECT_NE(map.at(1), (DimSnapshot{true, 80, std::nullopt}));
}

}  // namespace
}  // namespace halvane::display
