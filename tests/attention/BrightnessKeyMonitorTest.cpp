/*
 * Tests the brightness-key monitor on the simulated desk, built on the real DDC controller,
 * display manager and view model, with its calls to the coordinator recorded. A brightness key
 * steps each external display that follows the keys by the stored step. The step starts from the
 * undimmed level and is held at 100. The new level is reported for each stepped display. Other
 * keys produce no call, and so do the setting switched off, the built-in panel, displays with no
 * brightness path and a display already at the end in the key's direction. A level just sent stays
 * the starting point until the list catches up, so quick presses add up.
 */
#include "attention/BrightnessKeyMonitor.hpp"

#include <gtest/gtest.h>

#include "ddc/Hardware.hpp"
#include "display/DDCController.hpp"
#include "display/DisplayManager.hpp"
#include "display/GammaBaselineStore.hpp"
#include "platform/sim/SimDesk.hpp"
#include "platform/sim/SimInputMonitor.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/Log.hpp"
#include "runtime/NotificationCenter.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "settings/SettingsKeys.hpp"
#include "settings/TelemetryHealth.hpp"

namespace halvane::attention {
namespace {

using platform::DisplayID;
using platform::InputEventKind;
using platform::sim::SimDesk;
using platform::sim::SimInputMonitor;
namespace keys = settings::keys;

// The coordinator's notify operation, recorded.
struct FakeCoordinator : UserBrightnessSink {
    std::vector<std::pair<int, DisplayID>> calls;
    void notifyUserSetBrightness(int level, DisplayID display) override { calls.emplace_back(level, display); }
};

// The program's display control on the simulated desk (built-in panel, DP-1 at 70, DP-2 at 60) with the
// brightness-key monitor on top.
struct KeyDesk {
    rt::VirtualRuntime rt;
    SimDesk desk{rt};
    display::GammaBaselineStore baselines;
    std::unique_ptr<rt::DefaultsStore> defaults = rt::DefaultsStore::inMemory();
    std::unique_ptr<settings::SettingsStore> settings =
        std::make_unique<settings::SettingsStore>(*defaults, desk.server);
    settings::TelemetryHealth telemetry{*defaults};
    rt::NotificationCenter notifications;
    std::shared_ptr<display::DDCController> controller;
    std::unique_ptr<display::DisplayManager> manager;
    std::shared_ptr<display::DisplayManagerViewModel> model;
    SimInputMonitor input{rt.mainStrand()};
    FakeCoordinator coordinator;
    std::shared_ptr<BrightnessKeyMonitor> keys;

    KeyDesk() {
        // The DDC hardware hooks are global. They are installed before the controller is created
        // and reset in the destructor, so desks built one after another in a loop do not share
        // them.
        ddc::Hardware::setChannelLookup(desk.lookup);
        ddc::Hardware::setPanel(desk.panel);
        defaults->set(keys::brightnessKeysControlExternals, true);
        controller = display::DDCController::create(rt, display::DDCController::Services{
                                                            .displays = *desk.server,
                                                            .gamma = desk.gamma,
                                                            .overlays = nullptr,
                                                            .baselines = baselines,
                                                            .settings = *settings,
                                                            .telemetry = telemetry,
                                                            .notifications = notifications,
                                                        });
        manager = std::make_unique<display::DisplayManager>(rt, *controller, *desk.server, *settings);
        model = display::DisplayManagerViewModel::create(rt.mainStrand(), *manager, *settings);
        // Waits until the model lists all three displays, so the key monitor starts with levels to
        // step from.
        rt.runUntil([this] { return model->displays.get().size() == 3; });
        keys = std::make_shared<BrightnessKeyMonitor>(rt, *model, coordinator, input, *desk.server);
        keys->startMonitoring();
    }
    ~KeyDesk() {
        // Users are released before what they depend on, and the runtime is drained before the
        // global hooks are reset.
        keys.reset();
        model.reset();
        manager.reset();
        controller.reset();
        rt.runUntilIdle();
        ddc::Hardware::reset();
    }

    // Posts one event and runs all queued work, so the monitor's reaction is complete on return.
    void press(InputEventKind kind, SimInputMonitor::Target target = SimInputMonitor::Target::otherApplication) {
        input.post(kind, target);
        rt.runUntilIdle();
    }
    // Five virtual seconds let the written level reach the hardware and come back into the list.
    void settle() { rt.advance(std::chrono::seconds(5)); }
    int listed(DisplayID id) const {
        for (const auto& state : model->displays.get()) {
            if (state.id == id) return state.brightness;
        }
        // -1 means the display is not listed.
        return -1;
    }
};

TEST(BrightnessKeyMonitorTest, OnlyBrightnessKeysWhileSwitchedOnStep) {
    KeyDesk k;
    rt::LogCapture capture;
    k.press(InputEventKind::keyDown);
    k.press(InputEventKind::modifiersChanged);
    // A plain key and a modifier change are not brightness keys, so nothing reaches the
    // coordinator.
    EXPECT_TRUE(k.coordinator.calls.empty());

    // Switched off, even a brightness key is ignored, without a log line.
    k.defaults->set(keys::brightnessKeysControlExternals, false);
    k.press(InputEventKind::brightnessUp);
    EXPECT_TRUE(k.coordinator.calls.empty());
    EXPECT_TRUE(capture.messages("BrightnessKeys").empty());

    k.defaults->set(keys::brightnessKeysControlExternals, true);
    k.press(InputEventKind::brightnessDown, SimInputMonitor::Target::ownApplication);  // the local monitor
    // Default step 6: the left display goes 70 to 64 and the right 60 to 54, while the built-in
    // panel gets no call.
    EXPECT_EQ(k.coordinator.calls,
              (std::vector<std::pair<int, DisplayID>>{{64, SimDesk::kLeft}, {54, SimDesk::kRight}}));
    EXPECT_EQ(capture.messages("BrightnessKeys"),
              (std::vector<std::string>{"Brightness key: display 2 70 -> 64", "Brightness key: display 3 60 -> 54"}));
    k.settle();
    EXPECT_EQ(k.desk.level(SimDesk::kLeft), 64);  // written to the hardware
    EXPECT_EQ(k.listed(SimDesk::kLeft), 64);      // and copied back into the list
}

TEST(BrightnessKeyMonitorTest, StepTable) {
    struct Row {
        const char* name;
        std::optional<std::int64_t> stored;
        int step;
    };
    // From the rows: absent or 0 gives 6, -3 gives 1, 40 gives 25, and 10 or 25 are used as
    // stored. Each row is checked as 70 plus the step on the left display.
    const std::vector<Row> rows = {{"absent", std::nullopt, 6}, {"zero", 0, 6},   {"forty", 40, 25},
                                   {"minus three", -3, 1},      {"ten", 10, 10}, {"twenty-five", 25, 25}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KeyDesk k;
        if (row.stored) k.defaults->set(keys::brightnessKeysStep, *row.stored);
        k.press(InputEventKind::brightnessUp);
        ASSERT_FALSE(k.coordinator.calls.empty());
        EXPECT_EQ(k.coordinator.calls.front().first, 70 + row.step);
    }
}

TEST(BrightnessKeyMonitorTest, WhichDisplaysStepAndFromWhichLevel) {
    KeyDesk k;
    // Only the left display follows the keys from here on.
    k.settings->setBrightnessKeysFollow(false, SimDesk::kRight);
    // The left display is dimmed: it steps from its lit (preferred) level, not from the dimmed one.
    k.model->dimStates.set({{SimDesk::kLeft, display::DimSnapshot{true, 97, 5}}});
    // The step goes from 97, and 97 + 6 is held at 100.
    k.press(InputEventKind::brightnessUp);
    // The built-in panel never steps (the desktop does it), the right display does not follow.
    EXPECT_EQ(k.coordinator.calls, (std::vector<std::pair<int, DisplayID>>{{100, SimDesk::kLeft}}));

    k.coordinator.calls.clear();
    k.model->dimStates.set({{SimDesk::kLeft, display::DimSnapshot{false, 100, 100}}});
    rt::LogCapture capture;
    k.press(InputEventKind::brightnessUp);  // already at the top: skipped, no log, no work
    EXPECT_TRUE(k.coordinator.calls.empty());
    EXPECT_TRUE(capture.messages("BrightnessKeys").empty());

    // At 0, a down key is skipped in the same way.
    k.model->dimStates.set({{SimDesk::kLeft, display::DimSnapshot{false, 0, 0}}});
    k.press(InputEventKind::brightnessDown);
    EXPECT_TRUE(k.coordinator.calls.empty());

    // A display with no brightness path is never stepped.
    auto list = k.model->displays.get();
    for (auto& state : list) state.support = display::BrightnessSupport::unsupported;
    k.model->displays.set(list);
    // With every display unsupported and no dim snapshots, nothing is left to step, even the left
    // display that still follows.
    k.model->dimStates.set({});
    k.press(InputEventKind::brightnessUp);
    EXPECT_TRUE(k.coordinator.calls.empty());
}

TEST(BrightnessKeyMonitorTest, TwoQuickPressesGiveTwoSteps) {
    KeyDesk k;
    k.settings->setBrightnessKeysFollow(false, SimDesk::kRight);
    // Both presses arrive before the written level reaches the list or the snapshots.
    k.input.post(InputEventKind::brightnessUp);
    k.input.post(InputEventKind::brightnessUp);
    k.rt.runUntilIdle();
    // The second press starts from the 76 the first one sent, not from the listed 70, giving 82.
    EXPECT_EQ(k.coordinator.calls,
              (std::vector<std::pair<int, DisplayID>>{{76, SimDesk::kLeft}, {82, SimDesk::kLeft}}));
    k.settle();
    EXPECT_EQ(k.desk.level(SimDesk::kLeft), 82);
    EXPECT_EQ(k.listed(SimDesk::kLeft), 82);

    // Once the list shows the last level, it counts again; so does a level someone else set.
    k.press(InputEventKind::brightnessDown);
    EXPECT_EQ(k.coordinator.calls.back(), (std::pair<int, DisplayID>{76, SimDesk::kLeft}));
    k.model->dimStates.set({{SimDesk::kLeft, display::DimSnapshot{false, 40, 40}}});  // a slider moved
    // The new snapshot level 40 replaces the remembered 76, so the up key gives 46.
    k.press(InputEventKind::brightnessUp);
    EXPECT_EQ(k.coordinator.calls.back(), (std::pair<int, DisplayID>{46, SimDesk::kLeft}));
}

}  // namespace
}  // namespace halvane::attention
