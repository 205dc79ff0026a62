#pragma once
// SimHotkeyRegistrar: the simulated desk's global hot keys. Tests say which combinations another program
// holds (refused), press combinations, and set what keys type under the simulated layout (a US layout to
// start with: letters, digits and the punctuation keys). Like a desktop's, it refuses a key without Ctrl,
// Alt or Super that is no function key.
//
// press() calls the press handler on the calling thread (the test's thread stands for the backend's event
// thread), once per press of a registered combination. Thread-safe.

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/HotkeyRegistrar.hpp"

namespace halvane::platform::sim {

class SimHotkeyRegistrar final : public HotkeyRegistrar {
  public:
    SimHotkeyRegistrar();

    // --- HotkeyRegistrar ---
    void setPressHandler(PressHandler handler) override;
    bool registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers, HotkeyID id) override;
    void unregisterHotkey(HotkeyID id) override;
    std::optional<std::string> keyCharacter(std::uint32_t keyCode) const override;

    // --- scripting from tests ---
    // Another program holds the combination: registering it fails.
    void holdElsewhere(std::uint32_t keyCode, std::uint32_t modifiers);
    // The user presses the combination; returns whether a registration took it.
    bool press(std::uint32_t keyCode, std::uint32_t modifiers);
    // What the key types under the layout (nullopt: nothing printable).
    void setKeyCharacter(std::uint32_t keyCode, std::optional<std::string> text);
    // The registered combinations by ID.
    std::map<HotkeyID, std::pair<std::uint32_t, std::uint32_t>> registrations() const;

  private:
    mutable std::mutex mutex_;
    std::mutex handlerMutex_;
    PressHandler handler_;
    std::map<HotkeyID, std::pair<std::uint32_t, std::uint32_t>> registrations_;
    std::set<std::pair<std::uint32_t, std::uint32_t>> heldElsewhere_;
    std::map<std::uint32_t, std::optional<std::string>> characters_;
};

}  // namespace halvane::platform::sim
