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

// A bare key would be taken from every program, and so would Shift with a key (Shift+A types "A"); a
// function key may stand alone or with Shift.
TEST_F(HotkeyManagerTest, OnlyCombinationsWithCtrlAltOrSuperOrAFunctionKeyAreRegistered) {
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
        {"Shift+A", {0, 0x200}, false},
        {"Shift+1", {18, 0x200}, false},
        {"Shift+Left", {123, 0x200}, false},
        {"Shift+F5", {96, 0x200}, true},
        {"Ctrl+Shift+A", {0, 0x1200}, true},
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
                  "shortcut for togglePresetManual not registered: key 12 with modifiers 0x0 has no Ctrl, Alt or Super",
                  "shortcut for gazeSummon not registered: key 12 with modifiers 0x0 has no Ctrl, Alt or Super"}));
    EXPECT_FALSE(registrar.press(12, 0));
    EXPECT_TRUE(registrar.registrations().empty());
}

// A Shift+A stored before Shift alone was refused loads as unbound, with one log line however often the
// action is bound again (the gaze trigger binds at every change of its settings).
TEST_F(HotkeyManagerTest, AStoredShiftWithALetterLoadsUnboundWithOneLogLine) {
    rt::LogCapture capture;
    const KeyCombo shiftA{0, 0x200};
    for (int i = 0; i < 3; ++i) manager.setBinding(HotkeyAction::gazeSummon, shiftA, [&] { ++summons; });
    EXPECT_EQ(capture.messages("hotkeys"),
              (std::vector<std::string>{
                  "shortcut for gazeSummon not registered: key 0 with modifiers 0x200 has no Ctrl, Alt or Super"}));
    EXPECT_EQ(manager.boundID(HotkeyAction::gazeSummon), std::nullopt);
    EXPECT_FALSE(manager.registrationFailed(HotkeyAction::gazeSummon)) << "not another program's doing";
    EXPECT_FALSE(registrar.press(0, 0x200)) << "Shift+A still types A everywhere";
}

// Our two actions set to one combination (files written before the settings window refused that): the
// first binding holds it, the second waits without asking the desktop (which would refuse it and blame
// "another program"), and takes it as soon as the first lets it go - by being unbound or bound elsewhere.
TEST_F(HotkeyManagerTest, AnActionWaitingForOurOtherActionsCombinationTakesItWhenFreed) {
    struct Row {
        const char* name;
        std::function<void(HotkeyManager&)> free;  // what the holder (gaze summon) does
    };
    const Row rows[] = {
        {"the holder is unbound", [](HotkeyManager& m) { m.unregister(HotkeyAction::gazeSummon); }},
        {"the holder is cleared", [](HotkeyManager& m) { m.setBinding(HotkeyAction::gazeSummon, std::nullopt, [] {}); }},
        {"the holder moves to another combination",
         [this](HotkeyManager& m) { m.setBinding(HotkeyAction::gazeSummon, kControlF5, [this] { ++summons; }); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        platform::sim::SimHotkeyRegistrar keys;
        HotkeyManager m(rt, keys);
        toggles = summons = 0;
        rt::LogCapture capture;
        m.setBinding(HotkeyAction::gazeSummon, kCommandShiftK, [&] { ++summons; });
        m.setBinding(HotkeyAction::togglePresetManual, kCommandShiftK, [&] { ++toggles; });
        EXPECT_EQ(m.boundID(HotkeyAction::togglePresetManual), std::nullopt);
        EXPECT_EQ(m.heldBy(HotkeyAction::togglePresetManual), HotkeyAction::gazeSummon);
        EXPECT_FALSE(m.registrationFailed(HotkeyAction::togglePresetManual)) << "no other program holds it";
        EXPECT_EQ(m.nextID(), 2u) << "the desktop was not asked";
        EXPECT_TRUE(capture.contains("shortcut for togglePresetManual not registered: gazeSummon holds it"));

        // Binding the holder again with its own combination (as the gaze trigger does on every change of
        // its settings) keeps it with the holder.
        m.setBinding(HotkeyAction::gazeSummon, kCommandShiftK, [&] { ++summons; });
        ASSERT_TRUE(keys.press(40, 0x300));
        rt.runUntilIdle();
        EXPECT_EQ(summons, 1);
        EXPECT_EQ(toggles, 0);
        EXPECT_EQ(capture.count("shortcut for togglePresetManual not registered: gazeSummon holds it"), 1u);

        row.free(m);
        EXPECT_TRUE(m.boundID(HotkeyAction::togglePresetManual).has_value()) << "bound without a restart";
        EXPECT_EQ(m.heldBy(HotkeyAction::togglePresetManual), std::nullopt);
        ASSERT_TRUE(keys.press(40, 0x300));
        rt.runUntilIdle();
        EXPECT_EQ(toggles, 1) << "the keys now run the action that waited";
        EXPECT_EQ(summons, 1);
    }
}

// A waiting action that is unbound or given another combination waits no more.
TEST_F(HotkeyManagerTest, AnActionThatStoppedWaitingIsNotBoundWhenTheCombinationFrees) {
    manager.setBinding(HotkeyAction::gazeSummon, kCommandShiftK, [&] { ++summons; });
    manager.setBinding(HotkeyAction::togglePresetManual, kCommandShiftK, [&] { ++toggles; });
    manager.unregister(HotkeyAction::togglePresetManual);
    EXPECT_EQ(manager.heldBy(HotkeyAction::togglePresetManual), std::nullopt);
    manager.unregister(HotkeyAction::gazeSummon);
    EXPECT_EQ(manager.boundID(HotkeyAction::togglePresetManual), std::nullopt);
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
