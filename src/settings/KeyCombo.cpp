/*
 * Implements KeyCombo's stored JSON form, its capture from key-down events and its label. fromJson
 * reads both fields through json::uint32Member, so fractions, negatives and out-of-range numbers
 * fail; toJson writes them back as unsigned integers. fromEvent translates the event's modifier
 * flags into the stored modifier bits. displayString prefixes modifier names in one fixed order,
 * and keyName resolves the key through a fixed table before asking the registrar for the layout's
 * character.
 */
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
    // A plain dump is enough here: two unsigned integers hold nothing that dumpStrict would
    // refuse.
    return object.dump();
}

std::optional<KeyCombo> KeyCombo::fromJson(std::string_view text) {
    const auto json = json::parseStrict(text);
    if (!json || !json->is_object()) return std::nullopt;
    const auto keyCode = json::uint32Member(*json, "keyCode");
    const auto modifiers = json::uint32Member(*json, "modifiers");
    // Both members are required; other members of the object are ignored.
    if (!keyCode || !modifiers) return std::nullopt;
    return KeyCombo{*keyCode, *modifiers};
}

std::optional<KeyCombo> KeyCombo::fromEvent(const platform::KeyEvent& event) {
    // Key-up and any other event type give nullopt.
    if (event.type != platform::kKeyDownEvent) return std::nullopt;
    std::uint32_t modifiers = 0;
    // Event flags and stored bits are separate vocabularies; each of the four flags maps to
    // exactly one stored bit, and all other flags are dropped.
    if (event.modifierFlags & platform::kCommandFlag) modifiers |= platform::kCommandModifier;
    if (event.modifierFlags & platform::kShiftFlag) modifiers |= platform::kShiftModifier;
    if (event.modifierFlags & platform::kOptionFlag) modifiers |= platform::kOptionModifier;
    if (event.modifierFlags & platform::kControlFlag) modifiers |= platform::kControlModifier;
    if (modifiers == 0) return std::nullopt;
    return KeyCombo{event.keyCode, modifiers};
}

bool KeyCombo::isFunctionKey(std::uint32_t keyCode) { return platform::isFunctionKeyCode(keyCode); }

bool KeyCombo::isGlobalShortcut() const {
    // A function key passes with any modifiers, including none, whereas other keys need a bit from
    // kNonTypingModifiers.
    return (modifiers & platform::kNonTypingModifiers) != 0 || isFunctionKey(keyCode);
}

std::string KeyCombo::displayString(const platform::HotkeyRegistrar& keys) const {
    // Ctrl, Alt, Shift, Super: the one order of every label (see the header).
    std::string label;
    // The checks must stay in this order, because it fixes the order of the label's prefixes
    // whatever bits are set.
    if (modifiers & platform::kControlModifier) label += "Ctrl+";
    if (modifiers & platform::kOptionModifier) label += "Alt+";
    if (modifiers & platform::kShiftModifier) label += "Shift+";
    if (modifiers & platform::kCommandModifier) label += "Super+";
    // For example, control and option bits with key code 53 give "Ctrl+Alt+Esc".
    return label + keyName(keyCode, keys);
}

std::string KeyCombo::keyName(std::uint32_t keyCode, const platform::HotkeyRegistrar& keys) {
    struct Name {
        std::uint32_t keyCode;
        const char* name;
    };
    // The keys that type no character, and the keypad's (whose characters would read like their twins on
    // the main block), by their place in the stored vocabulary.
    static constexpr std::array<Name, 53> kNamedKeys{{
        {36, "Return"},     {48, "Tab"},         {49, "Space"},      {51, "Backspace"},  {53, "Esc"},
        {117, "Delete"},    {114, "Insert"},     {115, "Home"},      {119, "End"},       {116, "Page Up"},
        {121, "Page Down"}, {123, "Left"},       {124, "Right"},     {125, "Down"},      {126, "Up"},
        {122, "F1"},        {120, "F2"},         {99, "F3"},         {118, "F4"},        {96, "F5"},
        {97, "F6"},         {98, "F7"},          {100, "F8"},        {101, "F9"},        {109, "F10"},
        {103, "F11"},       {111, "F12"},        {105, "F13"},       {107, "F14"},       {113, "F15"},
        {106, "F16"},       {64, "F17"},         {79, "F18"},        {80, "F19"},        {90, "F20"},
        {82, "Keypad 0"},   {83, "Keypad 1"},    {84, "Keypad 2"},   {85, "Keypad 3"},   {86, "Keypad 4"},
        {87, "Keypad 5"},   {88, "Keypad 6"},    {89, "Keypad 7"},   {91, "Keypad 8"},   {92, "Keypad 9"},
        {65, "Keypad ."},   {67, "Keypad *"},    {69, "Keypad +"},   {75, "Keypad /"},   {78, "Keypad -"},
        {81, "Keypad ="},   {76, "Keypad Enter"}, {71, "Num Lock"},
    }};
    // The table is searched first, so a named key never reaches the layout lookup; the scan is
    // linear over the 53 entries.
    for (const Name& named : kNamedKeys) {
        if (named.keyCode == keyCode) return named.name;
    }
    constexpr std::uint32_t kMaxKeyCode = 0xFFFF;
    // Codes above this bound give "?" without asking the registrar.
    if (keyCode > kMaxKeyCode) return "?";
    const auto character = keys.keyCharacter(keyCode);
    // A missing or empty character also gives "?", so the label never ends with a bare "+".
    return character && !character->empty() ? *character : "?";
}

}  // namespace halvane::settings
