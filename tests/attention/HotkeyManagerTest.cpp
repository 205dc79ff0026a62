// HotkeyManager over the simulated registrar: IDs, refusals, unbinding, presses on the main strand.

#include "attention/HotkeyManager.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "platform/sim/SimHotkeyRegistrar.hpp"
#include "runtime/Log.hpp"
#include "runtime/VirtualRuntime.hpp"

namespace halvane::attention {
namespace {

using settings::HotkeyAction;
using settings::KeyCombo;

constexpr KeyCombo kCommandShiftK{40, 0x300};
constexpr KeyCombo kControlF5{96, 0x1000};

class HotkeyManagerTest : public ::testing::Test {
  protected:
    rt::VirtualRuntime rt;
    platform::sim::SimHotkeyRegistrar registrar;
    HotkeyManager manager{rt, registrar};
    int toggles = 0;
    int summons = 0;
};

TEST_F(HotkeyManagerTest, RebindingGivesTheOldShortcutBackAndTakesANewID) {
    manager.setBinding(HotkeyAction::togglePresetManual, kCommandShiftK, [&] { ++toggles; });
    EXPECT_EQ(manager.boundID(HotkeyAction::togglePresetManual), 1u);
    manager.setBinding(HotkeyAction::togglePresetManual, kControlF5, [&] { ++toggles; });
    EXPECT_EQ(manager.boundID(HotkeyAction::togglePresetManual), 2u);
    using Registered = std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>;
    EXPECT_EQ(registrar.registrations(), (Registered{{2u, {96u, 0x1000u}}}));
    EXPECT_FALSE(registrar.press(40, 0x300)) << "the first shortcut was given back";
    EXPECT_TRUE(registrar.press(96, 0x1000));
    rt.runUntilIdle();
    EXPECT_EQ(toggles, 1);
}

TEST_F(HotkeyManagerTest, ARefusedShortcutLeavesTheActionUnboundAndUsesUpItsID) {
    registrar.holdElsewhere(49, 0x100);  // another program owns command-Space
    manager.setBinding(HotkeyAction::gazeSummon, KeyCombo{49, 0x100}, [&] { ++summons; });
    EXPECT_EQ(manager.boundID(HotkeyAction::gazeSummon), std::nullopt);
    EXPECT_EQ(manager.nextID(), 2u);
    manager.setBinding(HotkeyAction::gazeSummon, kControlF5, [&] { ++summons; });
    EXPECT_EQ(manager.boundID(HotkeyAction::gazeSummon), 2u);
}

// The settings window warns while a shortcut is refused; the refusal lasts until the action is bound anew.
TEST_F(HotkeyManagerTest, ARefusalIsKnownUntilTheActionIsBoundAgainOrUnbound) {
    registrar.holdElsewhere(49, 0x100);
    manager.setBinding(HotkeyAction::gazeSummon, KeyCombo{49, 0x100}, [] {});
    EXPECT_TRUE(manager.registrationFailed(HotkeyAction::gazeSummon));
    EXPECT_FALSE(manager.registrationFailed(HotkeyAction::togglePresetManual)) << "per action";
    manager.setBinding(HotkeyAction::gazeSummon, kControlF5, [] {});
    EXPECT_FALSE(manager.registrationFailed(HotkeyAction::gazeSummon)) << "granted";
    manager.setBinding(HotkeyAction::gazeSummon, KeyCombo{49, 0x100}, [] {});
    ASSERT_TRUE(manager.registrationFailed(HotkeyAction::gazeSummon));
    manager.setBinding(HotkeyAction::gazeSummon, std::nullopt, [] {});
    EXPECT_FALSE(manager.registrationFailed(HotkeyAction::gazeSummon)) << "no shortcut, nothing refused";
    manager.setBinding(HotkeyAction::gazeSummon, KeyCombo{49, 0x100}, [] {});
    manager.unregister(HotkeyAction::gazeSummon);
    EXPECT_FALSE(manager.registrationFailed(HotkeyAction::gazeSummon));
}

// A bare key would be taken from every program; a lone function key may stand alone.
TEST_F(HotkeyManagerTest, OnlyCombinationsWithAModifierOrAFunctionKeyAreRegistered) {
    struct Row {
        const char* name;
        KeyCombo combo;
        bool registered;
    };
    const Row rows[] = {
        {"bare letter", {0, 0}, false},
        {"bare Space", {49, 0}, false},
        {"bare Return", {36, 0}, false},
        {"F1 alone", {122, 0}, true},
        {"F20 alone", {90, 0}, true},
        {"Shift+A", {0, 0x200}, true},
        {"Super+1", {18, 0x100}, true},
        {"Alt+Space", {49, 0x800}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        manager.setBinding(HotkeyAction::gazeSummon, kCommandShiftK, [&] { ++summons; });
        const auto idBefore = manager.nextID();
        manager.setBinding(HotkeyAction::gazeSummon, row.combo, [&] { ++summons; });
        EXPECT_EQ(manager.boundID(HotkeyAction::gazeSummon).has_value(), row.registered);
        EXPECT_EQ(registrar.registrations().size(), row.registered ? 1u : 0u)
            << "the earlier shortcut is given back either way";
        EXPECT_EQ(manager.nextID(), row.registered ? idBefore + 1 : idBefore);
    }
}

TEST_F(HotkeyManagerTest, ARefusedBareKeyIsLoggedOncePerActionAndCombination) {
    rt::LogCapture capture;
    const KeyCombo bareQ{12, 0};
    for (int i = 0; i < 3; ++i) manager.setBinding(HotkeyAction::togglePresetManual, bareQ, [&] { ++toggles; });
    manager.setBinding(HotkeyAction::gazeSummon, bareQ, [&] { ++summons; });
    EXPECT_EQ(capture.messages("hotkeys"),
              (std::vector<std::string>{
                  "shortcut for togglePresetManual not registered: key 12 has no Ctrl, Alt, Super or Shift",
                  "shortcut for gazeSummon not registered: key 12 has no Ctrl, Alt, Super or Shift"}));
    EXPECT_FALSE(registrar.press(12, 0));
    EXPECT_TRUE(registrar.registrations().empty());
}

TEST_F(HotkeyManagerTest, UnbindingWithNoCombinationOrUnregister) {
    manager.setBinding(HotkeyAction::togglePresetManual, kCommandShiftK, [&] { ++toggles; });
    manager.setBinding(HotkeyAction::togglePresetManual, std::nullopt, [&] { ++toggles; });
    EXPECT_EQ(manager.boundID(HotkeyAction::togglePresetManual), std::nullopt);
    EXPECT_TRUE(registrar.registrations().empty());
    EXPECT_EQ(manager.nextID(), 2u) << "no ID for an unbinding";

    manager.setBinding(HotkeyAction::gazeSummon, kControlF5, [&] { ++summons; });
    manager.unregister(HotkeyAction::gazeSummon);
    manager.unregister(HotkeyAction::gazeSummon);  // unbound: nothing
    EXPECT_TRUE(registrar.registrations().empty());
}

TEST_F(HotkeyManagerTest, APressReachesTheHandlerOnTheMainStrandLater) {
    bool onMain = false;
    manager.setBinding(HotkeyAction::togglePresetManual, kCommandShiftK, [&] {
        ++toggles;
        onMain = rt.mainStrand().isCurrent();
    });
    manager.setBinding(HotkeyAction::gazeSummon, kControlF5, [&] { ++summons; });

    // From another thread, as the X connection's reader reports it.
    std::thread reader([&] { registrar.press(40, 0x300); });
    reader.join();
    EXPECT_EQ(toggles, 0) << "not inside the registrar's call";
    rt.runUntilIdle();
    EXPECT_EQ(toggles, 1);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(summons, 0);
}

TEST_F(HotkeyManagerTest, APressForAnIDNoLongerBoundDoesNothing) {
    manager.setBinding(HotkeyAction::togglePresetManual, kCommandShiftK, [&] { ++toggles; });
    registrar.press(40, 0x300);  // queued for the main strand ...
    manager.setBinding(HotkeyAction::togglePresetManual, kControlF5, [&] { ++toggles; });  // ... rebound
    rt.runUntilIdle();
    EXPECT_EQ(toggles, 0);

    registrar.press(96, 0x1000);
    manager.unregister(HotkeyAction::togglePresetManual);
    rt.runUntilIdle();
    EXPECT_EQ(toggles, 0);
}

TEST_F(HotkeyManagerTest, ADestroyedManagerReceivesNothing) {
    auto lone = std::make_unique<HotkeyManager>(rt, registrar);
    lone->setBinding(HotkeyAction::gazeSummon, kControlF5, [&] { ++summons; });
    registrar.press(96, 0x1000);
    lone.reset();
    rt.runUntilIdle();
    EXPECT_EQ(summons, 0);
}

TEST(HotkeyManagerShared, OneInstanceOnceInstalled) {
    rt::VirtualRuntime rt;
    static platform::sim::SimHotkeyRegistrar registrar;  // the shared manager lives for the process
    HotkeyManager& first = HotkeyManager::installShared(rt, registrar);
    EXPECT_EQ(&HotkeyManager::installShared(rt, registrar), &first);
    EXPECT_EQ(&HotkeyManager::shared(), &first);
}

}  // namespace
}  // namespace halvane::attention
