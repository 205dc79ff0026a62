// The hot-key manager over the real X11 registrar on a private Xvfb: two of our actions set to one
// combination. The first holds the grab; the second waits, and takes the grab as soon as the first lets
// it go, so that the keys run it without a restart.

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "attention/HotkeyManager.hpp"
#include "platform/linux/X11HotkeyRegistrar.hpp"
#include "platform/support/XTest.hpp"
#include "platform/support/XvfbServer2Desk.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "support/XvfbServer.hpp"

namespace halvane::attention {
namespace {

using namespace std::chrono_literals;
using settings::HotkeyAction;
using settings::KeyCombo;

class HotkeysX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        xvfb_ = fakes::XvfbServer::start(&error);
        if (!xvfb_) FAIL() << "no Xvfb (scripts/setup.sh installs it): " << error;
        desk_ = fakes::XvfbServer2Desk::open(xvfb_->displayName());
        ASSERT_TRUE(desk_);
        xtest_ = fakes::XTest::load(desk_->display());
        if (!xtest_) FAIL() << "no XTEST: cannot make input";
        registrar_ = platform::X11HotkeyRegistrar::connect(xvfb_->displayName(),
                                                           platform::X11HotkeyRegistrar::EventReading::manual);
        ASSERT_TRUE(registrar_);
        manager_ = std::make_unique<HotkeyManager>(rt_, *registrar_);
    }
    void TearDown() override {
        manager_.reset();
        registrar_.reset();
    }
    void key(KeySym symbol, bool press) {
        xtest_->key(desk_->display(), XKeysymToKeycode(desk_->display(), symbol), press);
        desk_->sync();
    }
    // Ctrl+Shift+K pressed and released, then the presses it made delivered on the main strand.
    void pressCtrlShiftK(const int& counter, int expected) {
        key(XK_Control_L, true);
        key(XK_Shift_L, true);
        key(XK_k, true);
        key(XK_k, false);
        key(XK_Shift_L, false);
        key(XK_Control_L, false);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            registrar_->readEvents(100ms);
            rt_.runUntilIdle();
            if (counter >= expected) break;
        }
        while (registrar_->readEvents(100ms)) rt_.runUntilIdle();
    }

    rt::VirtualRuntime rt_;
    std::unique_ptr<fakes::XvfbServer> xvfb_;
    std::unique_ptr<fakes::XvfbServer2Desk> desk_;
    std::unique_ptr<fakes::XTest> xtest_;
    std::unique_ptr<platform::X11HotkeyRegistrar> registrar_;
    std::unique_ptr<HotkeyManager> manager_;
};

TEST_F(HotkeysX11, TheWaitingActionTakesTheGrabWhenOurOtherActionGivesItUp) {
    constexpr KeyCombo kCtrlShiftK{40, 0x1200};
    int summons = 0, toggles = 0;
    manager_->setBinding(HotkeyAction::gazeSummon, kCtrlShiftK, [&] { ++summons; });
    manager_->setBinding(HotkeyAction::togglePresetManual, kCtrlShiftK, [&] { ++toggles; });
    ASSERT_TRUE(manager_->boundID(HotkeyAction::gazeSummon).has_value());
    EXPECT_FALSE(manager_->boundID(HotkeyAction::togglePresetManual).has_value());
    EXPECT_EQ(manager_->heldBy(HotkeyAction::togglePresetManual), HotkeyAction::gazeSummon);
    pressCtrlShiftK(summons, 1);
    EXPECT_EQ(summons, 1);
    EXPECT_EQ(toggles, 0);

    manager_->setBinding(HotkeyAction::gazeSummon, KeyCombo{5, 0x1800}, [&] { ++summons; });  // Ctrl+Alt+G
    EXPECT_TRUE(manager_->boundID(HotkeyAction::togglePresetManual).has_value());
    pressCtrlShiftK(toggles, 1);
    EXPECT_EQ(toggles, 1) << "the keys run Toggle Manual now";
    EXPECT_EQ(summons, 1);
}

}  // namespace
}  // namespace halvane::attention
