// KeyCombo: its stored JSON form, the combination of a key event and its label.

#include "settings/KeyCombo.hpp"

#include <gtest/gtest.h>

#include "platform/sim/SimHotkeyRegistrar.hpp"
#include "runtime/DefaultsStore.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::settings {
namespace {

using namespace platform;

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
    for (const Row& row : rows) EXPECT_EQ(KeyCombo::fromJson(row.json), row.combo) << row.json;
    EXPECT_EQ(KeyCombo::fromJson(KeyCombo{122, 0x1900}.toJson()), (KeyCombo{122, 0x1900}));
}

TEST(KeyCombo, AStoredShortcutThatDoesNotDecodeReadsAsNoneAndIsKept) {
    const auto defaults = rt::DefaultsStore::inMemory();
    SettingsStore store(*defaults);
    for (const char* bad : {R"({"keyCode":-3,"modifiers":256})", R"({"keyCode":1.5,"modifiers":256})",
                            R"({"keyCode":49})", "garbage"}) {
        const std::string text(bad);
        defaults->set("hotkey_gazeSummon", rt::Value(rt::Bytes{std::vector<std::uint8_t>(text.begin(), text.end())}));
        EXPECT_EQ(store.hotkey(HotkeyAction::gazeSummon), std::nullopt) << bad;
        EXPECT_TRUE(defaults->contains("hotkey_gazeSummon")) << bad;
    }
}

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

TEST(KeyCombo, Labels) {
    sim::SimHotkeyRegistrar keys;
    keys.setKeyCharacter(39, "\xC3\x84");  // a German layout: the apostrophe key types Ä
    keys.setKeyCharacter(41, std::nullopt);
    const std::uint32_t all = kControlModifier | kOptionModifier | kShiftModifier | kCommandModifier;
    struct Row {
        KeyCombo combo;
        std::string label;
    };
    const std::vector<Row> rows = {
        {{96, all}, "\u2303\u2325\u21E7\u2318F5"},
        {{49, kCommandModifier}, "\u2318Space"},
        {{40, kShiftModifier | kCommandModifier}, "\u21E7\u2318K"},
        {{0, kControlModifier | kOptionModifier}, "\u2303\u2325A"},
        {{36, kOptionModifier}, "\u2325\u21A9"},
        {{48, 0}, "\u21E5"},
        {{51, 0}, "\u232B"},
        {{53, 0}, "\u238B"},
        {{117, 0}, "\u2326"},
        {{123, 0}, "\u2190"},
        {{124, 0}, "\u2192"},
        {{125, 0}, "\u2193"},
        {{126, 0}, "\u2191"},
        {{122, 0}, "F1"},
        {{111, 0}, "F12"},
        {{39, kCommandModifier}, "\u2318\xC3\x84"},
        {{41, kCommandModifier}, "\u2318?"},   // the layout types nothing there
        {{200, kCommandModifier}, "\u2318?"},  // no such key
        {{70000, kCommandModifier}, "\u2318?"},
    };
    for (const Row& row : rows) EXPECT_EQ(row.combo.displayString(keys), row.label) << row.combo.keyCode;
}

}  // namespace
}  // namespace halvane::settings
