/*
 * Simulates a desktop's global hot key table. Each registration maps an ID to a key code and
 * modifier pair. Registration is refused when the modifiers fall outside kHotkeyModifiers, when
 * the ID or the combination is already taken, when a test marked the combination as held
 * elsewhere, or when a key that is not a function key has no non-typing modifier. press() looks
 * the combination up and calls the press handler with its ID. keyCharacter answers from a layout
 * table that tests may change, and two mutexes keep the tables apart from the handler.
 */
#include "platform/sim/SimHotkeyRegistrar.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

namespace halvane::platform::sim {

namespace {

// The keys of a US layout that type a character, by virtual key code.
constexpr std::pair<std::uint32_t, const char*> kUsLayout[] = {
    {0, "A"},  {1, "S"},  {2, "D"},  {3, "F"},  {4, "H"},  {5, "G"},  {6, "Z"},  {7, "X"},  {8, "C"},
    {9, "V"},  {11, "B"}, {12, "Q"}, {13, "W"}, {14, "E"}, {15, "R"}, {16, "Y"}, {17, "T"}, {18, "1"},
    {19, "2"}, {20, "3"}, {21, "4"}, {22, "6"}, {23, "5"}, {24, "="}, {25, "9"}, {26, "7"}, {27, "-"},
    {28, "8"}, {29, "0"}, {30, "]"}, {31, "O"}, {32, "U"}, {33, "["}, {34, "I"}, {35, "P"}, {37, "L"},
    {38, "J"}, {39, "'"}, {40, "K"}, {41, ";"}, {42, "\\"}, {43, ","}, {44, "/"}, {45, "N"}, {46, "M"},
    {47, "."}, {50, "`"},
};

}  // namespace

SimHotkeyRegistrar::SimHotkeyRegistrar() {
    // Fills the table from kUsLayout; a code that is not in kUsLayout gets no entry at all.
    for (const auto& [code, text] : kUsLayout) characters_[code] = std::string(text);
}

void SimHotkeyRegistrar::setPressHandler(PressHandler handler) {
    // Declared before the lock, so the replaced handler is destroyed only after handlerMutex_ is
    // released.
    PressHandler previous;
    std::lock_guard lock(handlerMutex_);
    previous = std::exchange(handler_, std::move(handler));
}

bool SimHotkeyRegistrar::registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers, HotkeyID id) {
    std::lock_guard lock(mutex_);
    // Unknown modifier bits or an ID already in use fail before any other check.
    if ((modifiers & ~kHotkeyModifiers) != 0 || registrations_.count(id) != 0) return false;
    // As the desktop's: a key without Ctrl, Alt or Super is refused, but for a function key (F1 to F20).
    if ((modifiers & kNonTypingModifiers) == 0 && !isFunctionKeyCode(keyCode)) {
        return false;
    }
    const auto combo = std::make_pair(keyCode, modifiers);
    if (heldElsewhere_.count(combo) != 0) return false;
    // Linear scan: a combination belongs to at most one ID, which lets press() find a single
    // match.
    for (const auto& [other, registered] : registrations_) {
        if (registered == combo) return false;
    }
    registrations_.emplace(id, combo);
    return true;
}

void SimHotkeyRegistrar::unregisterHotkey(HotkeyID id) {
    std::lock_guard lock(mutex_);
    registrations_.erase(id);
}

std::optional<std::string> SimHotkeyRegistrar::keyCharacter(std::uint32_t keyCode) const {
    std::lock_guard lock(mutex_);
    const auto it = characters_.find(keyCode);
    // Returns nullopt both for a code missing from the table and for one set to nullopt through
    // setKeyCharacter.
    return it == characters_.end() ? std::nullopt : it->second;
}

void SimHotkeyRegistrar::holdElsewhere(std::uint32_t keyCode, std::uint32_t modifiers) {
    std::lock_guard lock(mutex_);
    heldElsewhere_.emplace(keyCode, modifiers);
}

bool SimHotkeyRegistrar::press(std::uint32_t keyCode, std::uint32_t modifiers) {
    std::optional<HotkeyID> id;
    {
        std::lock_guard lock(mutex_);
        // Registrations never share a combination, so at most one ID matches here.
        for (const auto& [registered, combo] : registrations_) {
            if (combo == std::make_pair(keyCode, modifiers)) id = registered;
        }
    }
    if (!id) return false;
    // The handler runs with handlerMutex_ held, so setPressHandler waits until it returns; a
    // registered press with no handler still returns true.
    std::lock_guard lock(handlerMutex_);
    if (handler_) handler_(*id);
    return true;
}

void SimHotkeyRegistrar::setKeyCharacter(std::uint32_t keyCode, std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    characters_[keyCode] = std::move(text);
}

std::map<HotkeyRegistrar::HotkeyID, std::pair<std::uint32_t, std::uint32_t>> SimHotkeyRegistrar::registrations()
    const {
    std::lock_guard lock(mutex_);
    return registrations_;
}

}  // namespace halvane::platform::sim
