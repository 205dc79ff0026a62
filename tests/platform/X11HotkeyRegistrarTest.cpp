// The X11 hot-key registrar on a private Xvfb: grabs, presses made with XTEST whatever the lock keys,
// grabs held by another client, key names from the server's keymap.

#include <gtest/gtest.h>

#include "platform/linux/X11HotkeyRegistrar.hpp"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <atomic>

#include "platform/support/XTest.hpp"
#include "platform/support/XvfbServer2Desk.hpp"
#include "support/XvfbServer.hpp"

namespace halvane::platform {
namespace {

using namespace std::chrono_literals;

TEST(X11HotkeyKeyCodes, KeysymTableRoundTrips) {
    struct Row {
        std::uint32_t keyCode;
        std::uint32_t keysym;
    };
    const std::vector<Row> rows = {{0, XK_a},       {40, XK_k},      {49, XK_space}, {36, XK_Return},
                                   {122, XK_F1},    {96, XK_F5},     {111, XK_F12},  {123, XK_Left},
                                   {126, XK_Up},    {29, XK_0},      {50, XK_grave}, {117, XK_Delete},
                                   {51, XK_BackSpace}, {53, XK_Escape}, {82, XK_KP_0}};
    for (const Row& row : rows) {
        EXPECT_EQ(x11::keysymForKeyCode(row.keyCode), row.keysym) << row.keyCode;
        EXPECT_EQ(x11::keyCodeForKeysym(row.keysym), row.keyCode) << row.keyCode;
    }
    EXPECT_EQ(x11::keysymForKeyCode(55), std::nullopt) << "the command key itself is no hot key";
    EXPECT_EQ(x11::keysymForKeyCode(1000), std::nullopt);
}

TEST(X11HotkeyPresses, OnePressPerHoldWhateverTheLockKeys) {
    constexpr unsigned kLocks = LockMask | Mod2Mask;
    std::map<std::uint32_t, x11::HotkeyGrab> grabs{{1, {45, ControlMask}}, {2, {45, ControlMask | ShiftMask}},
                                                  {3, {46, Mod4Mask}}};
    struct Step {
        const char* name;
        bool press;
        unsigned keycode;
        unsigned state;
        std::vector<std::uint32_t> pressed;
    };
    const std::vector<Step> steps = {
        {"control-K", true, 45, ControlMask, {1}},
        {"repeats while held", true, 45, ControlMask, {}},
        {"repeats while held, again", true, 45, ControlMask, {}},
        {"released", false, 45, ControlMask, {}},
        {"with Caps Lock and Num Lock", true, 45, ControlMask | kLocks, {1}},
        {"released with other modifiers", false, 45, 0, {}},
        {"control-shift-K", true, 45, ControlMask | ShiftMask, {2}},
        {"released", false, 45, ControlMask | ShiftMask, {}},
        {"a mouse button held counts for nothing", true, 46, Mod4Mask | Button1Mask, {3}},
        {"the key alone", true, 45, 0, {}},
        {"another key", true, 47, ControlMask, {}},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(x11::applyKeyEvent(grabs, step.press, step.keycode, step.state, kLocks), step.pressed) << step.name;
    }
}

class X11HotkeyRegistrarXvfb : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        xvfb_ = fakes::XvfbServer::start(&error);
        if (!xvfb_) FAIL() << "no Xvfb (scripts/setup.sh installs it): " << error;
        desk_ = fakes::XvfbServer2Desk::open(xvfb_->displayName());
        ASSERT_TRUE(desk_);
        xtest_ = fakes::XTest::load(desk_->display());
        if (!xtest_) FAIL() << "no XTEST: cannot make input";
        registrar_ = X11HotkeyRegistrar::connect(xvfb_->displayName(), X11HotkeyRegistrar::EventReading::manual);
        ASSERT_TRUE(registrar_);
        registrar_->setPressHandler([this](HotkeyRegistrar::HotkeyID id) { presses_.push_back(id); });
    }
    void TearDown() override { registrar_.reset(); }

    void key(KeySym symbol, bool press) {
        xtest_->key(desk_->display(), XKeysymToKeycode(desk_->display(), symbol), press);
        desk_->sync();
    }
    // Presses and releases `symbol` with the modifier keys held.
    void chord(std::initializer_list<KeySym> modifiers, KeySym symbol) {
        for (KeySym modifier : modifiers) key(modifier, true);
        key(symbol, true);
        key(symbol, false);
        for (KeySym modifier : modifiers) key(modifier, false);
    }
    void toggleLock(KeySym lock) {
        key(lock, true);
        key(lock, false);
    }
    // Reads the registrar's events until `count` presses arrived or a quiet spell passes.
    void pump(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (presses_.size() < count && std::chrono::steady_clock::now() < deadline) registrar_->readEvents(200ms);
        while (registrar_->readEvents(100ms)) {
        }
    }

    std::unique_ptr<fakes::XvfbServer> xvfb_;
    std::unique_ptr<fakes::XvfbServer2Desk> desk_;
    std::unique_ptr<fakes::XTest> xtest_;
    std::unique_ptr<X11HotkeyRegistrar> registrar_;
    std::vector<HotkeyRegistrar::HotkeyID> presses_;
};

TEST_F(X11HotkeyRegistrarXvfb, APressArrivesOnceWhateverTheLockKeys) {
    ASSERT_TRUE(registrar_->registerHotkey(40, kControlModifier | kShiftModifier, 7));  // control-shift-K
    chord({XK_Control_L, XK_Shift_L}, XK_k);
    pump(1);
    EXPECT_EQ(presses_, (std::vector<HotkeyRegistrar::HotkeyID>{7}));

    toggleLock(XK_Caps_Lock);
    chord({XK_Control_L, XK_Shift_L}, XK_k);
    pump(2);
    toggleLock(XK_Num_Lock);
    chord({XK_Control_L, XK_Shift_L}, XK_k);
    pump(3);
    toggleLock(XK_Caps_Lock);
    chord({XK_Control_L, XK_Shift_L}, XK_k);
    pump(4);
    toggleLock(XK_Num_Lock);
    EXPECT_EQ(presses_, (std::vector<HotkeyRegistrar::HotkeyID>{7, 7, 7, 7}));

    // Another combination on the same key, or the key alone, is not ours.
    chord({XK_Control_L}, XK_k);
    chord({}, XK_k);
    pump(5);
    EXPECT_EQ(presses_.size(), 4u);
}

TEST_F(X11HotkeyRegistrarXvfb, ModifierMappingOfCommandAndOption) {
    ASSERT_TRUE(registrar_->registerHotkey(122, kCommandModifier | kOptionModifier, 3));  // Super-Alt-F1
    chord({XK_Super_L, XK_Alt_L}, XK_F1);
    pump(1);
    EXPECT_EQ(presses_, (std::vector<HotkeyRegistrar::HotkeyID>{3}));
}

TEST_F(X11HotkeyRegistrarXvfb, EachPressWhileTheModifierIsHeld) {
    ASSERT_TRUE(registrar_->registerHotkey(96, kControlModifier, 1));  // control-F5
    key(XK_Control_L, true);
    key(XK_F5, true);
    key(XK_F5, false);
    key(XK_F5, true);  // pressed again
    key(XK_F5, false);
    key(XK_Control_L, false);
    pump(2);
    EXPECT_EQ(presses_, (std::vector<HotkeyRegistrar::HotkeyID>{1, 1}));
}

TEST_F(X11HotkeyRegistrarXvfb, AGrabAnotherClientHoldsIsRefusedAndNothingIsKept) {
    // Another program holds control-alt-T with Num Lock on only: the third variant is refused.
    Display* other = desk_->display();
    const KeyCode t = XKeysymToKeycode(other, XK_t);
    XGrabKey(other, t, ControlMask | Mod1Mask | Mod2Mask, desk_->root(), False, GrabModeAsync, GrabModeAsync);
    desk_->sync();
    EXPECT_FALSE(registrar_->registerHotkey(17, kControlModifier | kOptionModifier, 1));

    // The variants granted before the refusal were given back: the other program can take them.
    const auto errorsBefore = desk_->errorCount();
    XGrabKey(other, t, ControlMask | Mod1Mask, desk_->root(), False, GrabModeAsync, GrabModeAsync);
    XGrabKey(other, t, ControlMask | Mod1Mask | LockMask, desk_->root(), False, GrabModeAsync, GrabModeAsync);
    desk_->sync();
    EXPECT_EQ(desk_->errorCount(), errorsBefore) << "no BadAccess: nothing was kept";
    chord({XK_Control_L, XK_Alt_L}, XK_t);
    pump(1);
    EXPECT_TRUE(presses_.empty());
}

TEST_F(X11HotkeyRegistrarXvfb, UnregisteringGivesTheKeyBack) {
    ASSERT_TRUE(registrar_->registerHotkey(40, kControlModifier, 5));
    EXPECT_FALSE(registrar_->registerHotkey(40, kControlModifier, 6)) << "held already, under another ID";
    EXPECT_FALSE(registrar_->registerHotkey(41, kControlModifier, 5)) << "the ID is in use";
    registrar_->unregisterHotkey(5);
    registrar_->unregisterHotkey(99);  // unknown: nothing
    chord({XK_Control_L}, XK_k);
    pump(1);
    EXPECT_TRUE(presses_.empty());

    // Now another client can have it, and then it is refused to us.
    const auto errorsBefore = desk_->errorCount();
    const KeyCode k = XKeysymToKeycode(desk_->display(), XK_k);
    XGrabKey(desk_->display(), k, ControlMask, desk_->root(), False, GrabModeAsync, GrabModeAsync);
    desk_->sync();
    EXPECT_EQ(desk_->errorCount(), errorsBefore);
    EXPECT_FALSE(registrar_->registerHotkey(40, kControlModifier, 8));
}

TEST_F(X11HotkeyRegistrarXvfb, CombinationsItCannotGrab) {
    EXPECT_FALSE(registrar_->registerHotkey(55, kCommandModifier, 1)) << "no key for that code";
    EXPECT_FALSE(registrar_->registerHotkey(40, 0x20000, 2)) << "not a modifier of the vocabulary";
    EXPECT_FALSE(registrar_->registerHotkey(40, 0, 3)) << "a bare key would be taken from every program";
    EXPECT_FALSE(registrar_->registerHotkey(49, 0, 4)) << "a bare Space neither";
    EXPECT_TRUE(registrar_->registerHotkey(122, 0, 5)) << "a function key may stand alone";
    EXPECT_FALSE(registrar_->registerHotkey(0, kShiftModifier, 6)) << "Shift+A would take the letter A";
    EXPECT_FALSE(registrar_->registerHotkey(123, kShiftModifier, 7)) << "Shift+Left would take selecting";
    EXPECT_TRUE(registrar_->registerHotkey(96, kShiftModifier, 8)) << "Shift+F5 types nothing";
}

TEST_F(X11HotkeyRegistrarXvfb, KeyCharactersOfTheLayout) {
    EXPECT_EQ(registrar_->keyCharacter(0), "A");
    EXPECT_EQ(registrar_->keyCharacter(40), "K");
    EXPECT_EQ(registrar_->keyCharacter(29), "0");
    EXPECT_EQ(registrar_->keyCharacter(41), ";");
    EXPECT_EQ(registrar_->keyCharacter(36), std::nullopt) << "return types a control character";
    EXPECT_EQ(registrar_->keyCharacter(1000), std::nullopt);
}

TEST_F(X11HotkeyRegistrarXvfb, AReplacedHandlerIsNotCalled) {
    ASSERT_TRUE(registrar_->registerHotkey(40, kControlModifier, 5));
    std::vector<HotkeyRegistrar::HotkeyID> second;
    registrar_->setPressHandler([&](HotkeyRegistrar::HotkeyID id) { second.push_back(id); });
    chord({XK_Control_L}, XK_k);
    pump(0);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (second.empty() && std::chrono::steady_clock::now() < deadline) registrar_->readEvents(200ms);
    EXPECT_EQ(second, (std::vector<HotkeyRegistrar::HotkeyID>{5}));
    EXPECT_TRUE(presses_.empty());
}

}  // namespace
}  // namespace halvane::platform
