#include "settings/KeyCombo.hpp"

#include <array>
#include <limits>

#include <nlohmann/json.hpp>

#include "settings/JsonCoding.hpp"

namespace halvane::settings {

std::string KeyCombo::toJson() const {
    nlohmann::json object = nlohmann::json::object();
    object["keyCode"] = keyCode;
    object["modifiers"] = modifiers;
    return object.dump();
}

std::optional<KeyCombo> KeyCombo::fromJson(std::string_view text) {
    const auto json = json::parseStrict(text);
    if (!json || !json->is_object()) return std::nullopt;
    const auto keyCode = json::uint32Member(*json, "keyCode");
    const auto modifiers = json::uint32Member(*json, "modifiers");
    if (!keyCode || !modifiers) return std::nullopt;
    return KeyCombo{*keyCode, *modifiers};
}

std::optional<KeyCombo> KeyCombo::fromEvent(const platform::KeyEvent& event) {
    if (event.type != platform::kKeyDownEvent) return std::nullopt;
    std::uint32_t modifiers = 0;
    if (event.modifierFlags & platform::kCommandFlag) modifiers |= platform::kCommandModifier;
    if (event.modifierFlags & platform::kShiftFlag) modifiers |= platform::kShiftModifier;
    if (event.modifierFlags & platform::kOptionFlag) modifiers |= platform::kOptionModifier;
    if (event.modifierFlags & platform::kControlFlag) modifiers |= platform::kControlModifier;
    if (modifiers == 0) return std::nullopt;
    return KeyCombo{event.keyCode, modifiers};
}

bool KeyCombo::isFunctionKey(std::uint32_t keyCode) {
    // F1 ... F20 by their place on the keyboard.
    static constexpr std::array<std::uint32_t, 20> kFunctionKeys{
        122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113, 106, 64, 79, 80, 90};
    for (const std::uint32_t key : kFunctionKeys) {
        if (key == keyCode) return true;
    }
    return false;
}

bool KeyCombo::isGlobalShortcut() const {
    return (modifiers & platform::kHotkeyModifiers) != 0 || isFunctionKey(keyCode);
}

std::string KeyCombo::displayString(const platform::HotkeyRegistrar& keys) const {
    std::string label;
    if (modifiers & platform::kControlModifier) label += "\u2303";
    if (modifiers & platform::kOptionModifier) label += "\u2325";
    if (modifiers & platform::kShiftModifier) label += "\u21E7";
    if (modifiers & platform::kCommandModifier) label += "\u2318";
    return label + keyName(keyCode, keys);
}

std::string KeyCombo::keyName(std::uint32_t keyCode, const platform::HotkeyRegistrar& keys) {
    struct Name {
        std::uint32_t keyCode;
        const char* name;
    };
    static constexpr std::array<Name, 22> kSpecialKeys{{
        {36, "\u21A9"}, {48, "\u21E5"}, {49, "Space"}, {51, "\u232B"}, {53, "\u238B"}, {96, "F5"},
        {97, "F6"},     {98, "F7"},     {99, "F3"},    {100, "F8"},    {101, "F9"},    {103, "F11"},
        {109, "F10"},   {111, "F12"},   {117, "\u2326"}, {118, "F4"},  {120, "F2"},    {122, "F1"},
        {123, "\u2190"}, {124, "\u2192"}, {125, "\u2193"}, {126, "\u2191"},
    }};
    for (const Name& special : kSpecialKeys) {
        if (special.keyCode == keyCode) return special.name;
    }
    constexpr std::uint32_t kMaxKeyCode = 0xFFFF;
    if (keyCode > kMaxKeyCode) return "?";
    const auto character = keys.keyCharacter(keyCode);
    return character && !character->empty() ? *character : "?";
}

}  // namespace halvane::settings
