// KeyCombo: its stored JSON form, the combination of a key event and its label.

#include "settings/KeyCombo.hpp"

#include <gtest/gtest.h>

#include "platform/sim/SimHotkeyRegistrar.hpp"
#include "runtime/DefaultsStore.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::settings {
namespace {

using namespace platform;

// Each row pairs a stored JSON text with what KeyCombo::fromJson must give. Field order and extra
// fields don't matter. keyCode must be an integer literal within the uint32 range, 0 to
// 4294967295, so 4294967296, -1, 49.5 and even 49.0 are rejected. Quoted numbers, null, a missing
// field, an array, non-JSON text and an empty input are rejected too.
TEST(KeyCombo, JsonTable) {
    struct Row {
        const char* json;
        std::optional<KeyCombo> combo;
    };
    const std::vector<Row> rows = {
        {R"({"keyCode":49,"modifiers":256})", KeyCombo{49, 0x100}},
        {R"({"modifiers":6912,"keyCode":96})", KeyCombo{96, 0x1B00}},
        {R"({"keyCode":0,"modifiers":0})", KeyCombo{0, 0}},
        {R"({"keyCode":4294967295,"modifiers":4096})", KeyCombo{0xFFFFFFFF, 0x1000}},
        {R"({"keyCode":49,"modifiers":256,"extra":"ignored"})", KeyCombo{49, 0x100}},
        {R"({"keyCode":4294967296,"modifiers":256})", std::nullopt},
        {R"({"keyCode":-1,"modifiers":256})", std::nullopt},
        {R"({"keyCode":49.5,"modifiers":256})", std::nullopt},
        {R"({"keyCode":49.0,"modifiers":256})", std::nullopt},
        {R"({"keyCode":"49","modifiers":256})", std::nullopt},
        {R"({"keyCode":49})", std::nullopt},
        {R"({"modifiers":256})", std::nullopt},
        {R"({"keyCode":null,"modifiers":256})", std::nullopt},
        {R"([49,256])", std::nullopt},
        {R"(not json)", std::nullopt},
        {"", std::nullopt},
    };
    // Streaming row.json names the failing row in the gtest output, since the rows share one loop.
    for (const Row& row : rows) EXPECT_EQ(KeyCombo::fromJson(row.json), row.combo) << row.json;
    // The round trip checks that toJson only writes a form that fromJson reads back to the same
    // combo.
    EXPECT_EQ(KeyCombo::fromJson(KeyCombo{122, 0x1900}.toJson()), (KeyCombo{122, 0x1900}));
}

// Each undecodable text is written as data under the gazeSummon hotkey key. The store must then
// report no hotkey and still leave the stored entry in place, so reading never clears what it
// can't decode.
TEST(KeyCombo, AStoredShortcutThatDoesNotDecodeReadsAsNoneAndIsKept) {
    const auto defaults = rt::DefaultsStore::inMemory();
    SettingsStore store(*defaults);
    for (const char* bad : {R"({"keyCode":-3,"modifiers":256})", R"({"keyCode":1.5,"modifiers":256})",
                            R"({"keyCode":49})", "garbage"}) {
        const std::string text(bad);
        // It is stored as Bytes because a string value is not read as a hotkey at all (see the
        // Hotkeys test in SettingsStoreTest).
        defaults->set("hotkey_gazeSummon", rt::Value(rt::Bytes{std::vector<std::uint8_t>(text.begin(), text.end())}));
        EXPECT_EQ(store.hotkey(HotkeyAction::gazeSummon), std::nullopt) << bad;
        EXPECT_TRUE(defaults->contains("hotkey_gazeSummon")) << bad;
    }
}

// KeyCombo::fromEvent keeps only key-down events that carry at least one of the Control, Option,
// Shift or Command flags, and maps each of those flags to its modifier bit. Caps lock, fn and
// numeric-pad flags are dropped, so an event carrying only those yields none. Event kinds 11 and
// 12 stand for the "key up" and "modifier change" rows and yield none.
TEST(KeyCombo, FromAKeyEvent) {
    struct Row {
        const char* name;
        KeyEvent event;
        std::optional<KeyCombo> combo;
    };
    const std::vector<Row> rows = {
        {"command-K", {kKeyDownEvent, 40, kCommandFlag}, KeyCombo{40, kCommandModifier}},
        {"all four", {kKeyDownEvent, 96, kControlFlag | kOptionFlag | kShiftFlag | kCommandFlag},
         KeyCombo{96, kControlModifier | kOptionModifier | kShiftModifier | kCommandModifier}},
        {"caps lock and fn ignored beside shift", {kKeyDownEvent, 1, kShiftFlag | kCapsLockFlag | kFunctionFlag},
         KeyCombo{1, kShiftModifier}},
        {"no modifier", {kKeyDownEvent, 40, 0}, std::nullopt},
        {"only caps lock", {kKeyDownEvent, 40, kCapsLockFlag}, std::nullopt},
        {"only fn", {kKeyDownEvent, 122, kFunctionFlag}, std::nullopt},
        {"only the numeric pad", {kKeyDownEvent, 82, kNumericPadFlag}, std::nullopt},
        {"key up", {11, 40, kCommandFlag}, std::nullopt},
        {"modifier change", {12, 55, kCommandFlag}, std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(KeyCombo::fromEvent(row.event), row.combo) << row.name;
}

// Labels use the key names of Linux desktops, the modifiers always in the order Ctrl, Alt, Shift, Super.
TEST(KeyCombo, Labels) {
    // The simulated registrar supplies each key code's typed character. setKeyCharacter overrides
    // one key, and nullopt makes that key type nothing.
    sim::SimHotkeyRegistrar keys;
    keys.setKeyCharacter(39, "\xC3\x84");  // a German layout: the apostrophe key types Ä
    keys.setKeyCharacter(41, std::nullopt);
    keys.setKeyCharacter(105, std::nullopt);  // F13 types nothing: its name must not come from the layout
    const std::uint32_t all = kControlModifier | kOptionModifier | kShiftModifier | kCommandModifier;
    struct Row {
        KeyCombo combo;
        std::string label;
    };
    // Named keys (arrows, F1 to F20, keypad, editing keys) get fixed names; the F13 row, whose
    // layout character is blanked, shows that those names don't come from the layout. Other keys
    // show the layout's character. A key that types nothing, or an unknown code such as 200 or
    // 70000, shows as "?". Modifier order follows the label's fixed sequence, not the combo's bit
    // order: Command|Shift|Control on 46 gives "Ctrl+Shift+Super+M".
    const std::vector<Row> rows = {
        {{96, all}, "Ctrl+Alt+Shift+Super+F5"},
        {{49, kCommandModifier}, "Super+Space"},
        {{40, kShiftModifier | kCommandModifier}, "Shift+Super+K"},
        {{2, kControlModifier | kOptionModifier}, "Ctrl+Alt+D"},
        {{46, kCommandModifier | kShiftModifier | kControlModifier}, "Ctrl+Shift+Super+M"},
        {{36, kOptionModifier}, "Alt+Return"},
        {{48, 0}, "Tab"},
        {{51, 0}, "Backspace"},
        {{53, 0}, "Esc"},
        {{117, 0}, "Delete"},
        {{114, kControlModifier}, "Ctrl+Insert"},
        {{115, 0}, "Home"},
        {{119, 0}, "End"},
        {{116, 0}, "Page Up"},
        {{121, 0}, "Page Down"},
        {{123, 0}, "Left"},
        {{124, 0}, "Right"},
        {{125, 0}, "Down"},
        {{126, 0}, "Up"},
        {{122, 0}, "F1"},
        {{111, 0}, "F12"},
        {{105, kControlModifier}, "Ctrl+F13"},
        {{107, 0}, "F14"},
        {{113, 0}, "F15"},
        {{106, 0}, "F16"},
        {{64, 0}, "F17"},
        {{79, 0}, "F18"},
        {{80, 0}, "F19"},
        {{90, 0}, "F20"},
        {{82, kControlModifier}, "Ctrl+Keypad 0"},
        {{92, kOptionModifier}, "Alt+Keypad 9"},
        {{69, kControlModifier}, "Ctrl+Keypad +"},
        {{76, kControlModifier}, "Ctrl+Keypad Enter"},
        {{65, kControlModifier}, "Ctrl+Keypad ."},
        {{39, kCommandModifier}, "Super+\xC3\x84"},
        {{24, kControlModifier}, "Ctrl+="},
        {{41, kCommandModifier}, "Super+?"},   // the layout types nothing there
        {{200, kCommandModifier}, "Super+?"},  // no such key
        {{70000, kCommandModifier}, "Super+?"},
    };
    // Failures print the key code, because the compared value is the label itself.
    for (const Row& row : rows) EXPECT_EQ(row.combo.displayString(keys), row.label) << row.combo.keyCode;
}

// A global shortcut needs Ctrl, Alt or Super: Shift alone would take a typed character (Shift+A) or a
// selection key (Shift+Left) from every program. Function keys may stand alone or with Shift.
TEST(KeyCombo, WhatMayBeAGlobalShortcut) {
    struct Row {
        const char* name;
        KeyCombo combo;
        bool global;
    };
    const std::vector<Row> rows = {
        {"A", {0, 0}, false},
        {"Shift+A", {0, kShiftModifier}, false},
        {"Shift+1", {18, kShiftModifier}, false},
        {"Shift+Space", {49, kShiftModifier}, false},
        {"Shift+Left", {123, kShiftModifier}, false},
        {"Shift+Keypad 5", {87, kShiftModifier}, false},
        {"Ctrl+A", {0, kControlModifier}, true},
        {"Alt+A", {0, kOptionModifier}, true},
        {"Super+A", {0, kCommandModifier}, true},
        {"Ctrl+Shift+A", {0, kControlModifier | kShiftModifier}, true},
        {"F5", {96, 0}, true},
        {"Shift+F5", {96, kShiftModifier}, true},
        {"F20", {90, 0}, true},
        {"Insert", {114, 0}, false},
    };
    // Across the rows, no modifier or Shift alone is never global, whether on a letter, digit,
    // space, arrow or keypad key. Any of Ctrl, Alt or Super makes a combo global. F5 and F20 are
    // global bare or with Shift, but bare Insert is not, so that exception doesn't cover every
    // named key.
    for (const Row& row : rows) EXPECT_EQ(row.combo.isGlobalShortcut(), row.global) << row.name;
}

}  // namespace
}  // namespace halvane::settings
