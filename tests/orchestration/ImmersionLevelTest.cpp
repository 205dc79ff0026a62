// Immersion levels: what apply writes, what current reads back, the notify operations.

#include "orchestration/ImmersionLevel.hpp"

#include <gtest/gtest.h>

#include "orchestration/support/RealStack.hpp"
#include "settings/SettingsKeys.hpp"

namespace halvane::orchestration {
namespace {

using display::BrightnessSupport;
using display::DisplayState;
using settings::DimmingPreset;
using testing::RealStack;

// Records each notification as a string, so tests can check their order and count.
class FakeCoordinator final : public CoordinatorNotifications {
  public:
    void notifyFloorsChanged() override { calls.push_back("floors"); }
    void notifyDisplayConfigChanged() override { calls.push_back("config"); }
    std::vector<std::string> calls;
};

// Adds a large ultra-wide monitor and one with no brightness path to the stack's displays, then
// lists three displays with supported, software and unsupported brightness.
class ImmersionLevelTest : public ::testing::Test {
  protected:
    static constexpr DisplayID kWide = 9;    // a 49-inch ultra-wide: large
    static constexpr DisplayID kNoPath = 8;  // no brightness path

    ImmersionLevelTest() {
        auto wide = platform::sim::SimDisplayServer::externalMonitor(kWide, {-5120, 0, 5120, 1440}, 0xB0B0, 99);
        // The physical size makes this display count as large in the tests that read the current
        // level.
        wide.physicalSizeMm = {1190, 340};
        stack.server->addDisplaySilently(wide);
        stack.server->addDisplaySilently(
            platform::sim::SimDisplayServer::externalMonitor(kNoPath, {0, 2000, 1920, 1080}, 0xC0C0, 98));
        model = display::DisplayManagerViewModel::create(stack.runtime.mainStrand(), *stack.manager, *stack.settings);
        // Waiting for the startup task lets the model finish loading before the test overwrites
        // its display list.
        stack.runtime.runUntil([&] { return model->startupTask().isDone(); });
        model->displays.set({
            state(RealStack::kLeft, BrightnessSupport::supported),
            state(kWide, BrightnessSupport::software),
            state(kNoPath, BrightnessSupport::unsupported),
        });
    }

    // Only ID and support are set; other fields keep their defaults, such as a dim floor of 0.
    static DisplayState state(DisplayID id, BrightnessSupport support) {
        DisplayState out;
        out.id = id;
        out.support = support;
        return out;
    }
    // Gives nullopt both for a missing key and for a value that is not a bool.
    std::optional<bool> storedBool(const std::string& key) const {
        const auto value = stack.defaults->object(key);
        if (!value || !value->is<bool>()) return std::nullopt;
        return *value->getIf<bool>();
    }
    // Reads the floor stored for the display's stable key in the floor dictionary; gives nullopt
    // if the dictionary or the entry is missing, or if the value is not an integer.
    std::optional<std::int64_t> storedFloor(DisplayID id) const {
        const auto value = stack.defaults->object(settings::keys::dimFloorByDisplay);
        if (!value) return std::nullopt;
        const auto* map = value->getIf<rt::Dictionary>();
        if (!map) return std::nullopt;
        const auto it = map->find(stack.settings->stableKey(id));
        if (it == map->end() || !it->second.is<std::int64_t>()) return std::nullopt;
        return *it->second.getIf<std::int64_t>();
    }
    std::optional<bool> sectionDim(DisplayID id) const { return storedBool("sectionDim_" + std::to_string(id)); }

    RealStack stack;
    std::shared_ptr<display::DisplayManagerViewModel> model;
    FakeCoordinator coordinator;
};

TEST_F(ImmersionLevelTest, ApplyAndCurrentForEveryLevel) {
    struct Row {
        ImmersionLevel level;
        DimmingPreset preset;
        std::optional<std::int64_t> floor;
        bool fullscreen;
        bool focusDim;
        bool wideSectionDim;
    };
    const std::vector<Row> rows = {
        {ImmersionLevel::gentle, DimmingPreset::focus, 40, false, false, false},
        {ImmersionLevel::focused, DimmingPreset::spotlight, 20, false, false, false},
        {ImmersionLevel::cinematic, DimmingPreset::theater, 5, true, false, false},
        {ImmersionLevel::immersive, DimmingPreset::theater, 5, true, true, true},
        {ImmersionLevel::off, DimmingPreset::manual, 5, false, false, false},  // floors stay
    };
    // The levels are applied in turn on one stack, so each row also checks the change from the row
    // before. Turning it off keeps the floors of 5 left by immersive.
    for (const Row& row : rows) {
        const std::string name = std::to_string(rawValue(row.level));
        apply(row.level, *model, coordinator);
        EXPECT_EQ(model->activePresetID.get(), row.preset) << name;
        EXPECT_EQ(stack.settings->activePreset(), row.preset) << name;
        EXPECT_EQ(storedFloor(RealStack::kLeft), row.floor) << name;
        EXPECT_EQ(storedFloor(kWide), row.floor) << name;
        // Neither the floor nor the section switch is written for the display with no brightness
        // path.
        EXPECT_EQ(storedFloor(kNoPath), std::nullopt) << name << ": not controllable";
        EXPECT_EQ(storedBool("dimOthersDuringFullscreen"), row.fullscreen) << name;
        EXPECT_EQ(storedBool("focusDimEnabled"), row.focusDim) << name;
        EXPECT_EQ(sectionDim(RealStack::kLeft), false) << name;
        EXPECT_EQ(sectionDim(kWide), row.wideSectionDim) << name;
        EXPECT_EQ(sectionDim(kNoPath), std::nullopt) << name;
        // Reading the level back gives the level just applied, for all five levels.
        EXPECT_EQ(currentImmersionLevel(*model), row.level) << name;
    }
}

TEST_F(ImmersionLevelTest, CinematicReadsAsImmersiveWhenAnUnsupportedDisplayIsLarge) {
    // The large display is now unsupported, so apply writes no section switch for it.
    model->displays.set({state(RealStack::kLeft, BrightnessSupport::supported),
                         state(kWide, BrightnessSupport::unsupported)});
    apply(ImmersionLevel::cinematic, *model, coordinator);
    EXPECT_EQ(sectionDim(kWide), std::nullopt) << "apply skips it, so the large-display test decides";
    // With no stored switch, the large unsupported display makes cinematic read as immersive.
    EXPECT_EQ(currentImmersionLevel(*model), ImmersionLevel::immersive);

    // An explicit false for the large display brings the reading back to cinematic.
    stack.settings->setSectionDimEnabled(false, kWide);
    EXPECT_EQ(currentImmersionLevel(*model), ImmersionLevel::cinematic);
}

TEST_F(ImmersionLevelTest, OtherPresetsReadAsGentle) {
    // Presets that apply never writes read as gentle, and so does gentle's own preset, focus.
    for (DimmingPreset preset : {DimmingPreset::instant, DimmingPreset::ambient, DimmingPreset::focusAmbient,
                                 DimmingPreset::circadian, DimmingPreset::presenting, DimmingPreset::productivity,
                                 DimmingPreset::focus}) {
        model->setActivePreset(preset);
        EXPECT_EQ(currentImmersionLevel(*model), ImmersionLevel::gentle) << settings::toString(preset);
    }
}

TEST_F(ImmersionLevelTest, FloorsOfListedDisplaysChangeAndOthersStay) {
    // The left display at 40 already, the wide one at 10, and a display not listed now at 33.
    stack.defaults->set(settings::keys::dimFloorByDisplay,
                        rt::Value(rt::Dictionary{{stack.settings->stableKey(RealStack::kLeft), rt::Value(40)},
                                                 {stack.settings->stableKey(kWide), rt::Value(10)},
                                                 {"vms-1-2-3", rt::Value(33)}}));
    // Gentle's floor is 40: the left display keeps 40, the wide one goes from 10 to 40, and the
    // entry under a key no listed display has keeps 33.
    apply(ImmersionLevel::gentle, *model, coordinator);
    EXPECT_EQ(storedFloor(RealStack::kLeft), 40);
    EXPECT_EQ(storedFloor(kWide), 40);
    const auto stored = stack.defaults->object(settings::keys::dimFloorByDisplay);
    ASSERT_TRUE(stored && stored->getIf<rt::Dictionary>());
    EXPECT_EQ(stored->getIf<rt::Dictionary>()->at("vms-1-2-3"), rt::Value(33)) << "other displays' floors stay";
    // Apply writes floors only to settings; the listed state still holds the default 0.
    EXPECT_EQ(model->displays.get()[0].dimFloor, 0) << "the listed states are not touched";
    EXPECT_EQ(coordinator.calls, (std::vector<std::string>{"floors", "config"}));

    // A second apply with nothing to change still sends both notifications.
    apply(ImmersionLevel::gentle, *model, coordinator);  // nothing to change: notified all the same
    EXPECT_EQ(coordinator.calls, (std::vector<std::string>{"floors", "config", "floors", "config"}));
}

TEST_F(ImmersionLevelTest, NotifiesFloorsThenConfigurationAfterEverythingIsWritten) {
    std::optional<DimmingPreset> presetSeen;
    std::optional<std::int64_t> floorSeen;
    // This probe captures the stored preset and floor at the moment the floors notification fires,
    // which proves both were written before it.
    struct Probe final : CoordinatorNotifications {
        std::function<void()> onFloors;
        std::vector<std::string> calls;
        void notifyFloorsChanged() override {
            calls.push_back("floors");
            onFloors();
        }
        void notifyDisplayConfigChanged() override { calls.push_back("config"); }
    } probe;
    probe.onFloors = [&] {
        presetSeen = stack.settings->activePreset();
        floorSeen = storedFloor(RealStack::kLeft);
    };
    apply(ImmersionLevel::focused, *model, probe);
    EXPECT_EQ(probe.calls, (std::vector<std::string>{"floors", "config"}));
    EXPECT_EQ(presetSeen, DimmingPreset::spotlight);
    EXPECT_EQ(floorSeen, 20);
}

TEST_F(ImmersionLevelTest, AnEmptyDisplayListWritesOnlyTheSwitchesAndThePreset) {
    model->displays.set({});
    apply(ImmersionLevel::immersive, *model, coordinator);
    // With no displays listed, no floor dictionary is written at all.
    EXPECT_EQ(stack.defaults->object(settings::keys::dimFloorByDisplay), std::nullopt);
    EXPECT_EQ(sectionDim(kWide), std::nullopt);
    EXPECT_EQ(storedBool("focusDimEnabled"), true);
    EXPECT_EQ(model->activePresetID.get(), DimmingPreset::theater);
}

TEST(ImmersionLevelRaw, OnlyZeroToFour) {
    // Raw values 0 to 4 map to a level and back unchanged; any other value gives nullopt.
    for (std::int64_t raw : {0, 1, 2, 3, 4}) EXPECT_EQ(rawValue(*immersionLevelFromRaw(raw)), raw);
    for (std::int64_t raw : {-1, 5, 100}) EXPECT_EQ(immersionLevelFromRaw(raw), std::nullopt);
}

}  // namespace
}  // namespace halvane::orchestration
