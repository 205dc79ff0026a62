#pragma once
// DisplayKey: the stable string key of a display, under which per-display settings that must follow a
// physical display across reconnections and display-ID changes are persisted (dim floors, preferred
// brightness, forced software path, brightness-key follow).
//
// The rule itself (UUID string, else "builtin" for the built-in panel, else "vms-<vendor>-<model>-<serial>")
// lives in platform/DisplayIdentity.hpp, because the settings layer, which sits below this one, keys its
// dictionaries with the same string; DisplayKey is the display layer's name for it. No state, no cache:
// every call asks the DisplayServer port what it reports now. Callable from any thread or strand.

#include <string>

#include "platform/DisplayIdentity.hpp"
#include "platform/DisplayServer.hpp"

namespace halvane::display {

using DisplayID = platform::DisplayID;

class DisplayKey {
  public:
    DisplayKey() = delete;

    // The stable key of the display as the port reports it now ("vms-0-0-0" for an ID it does not know).
    static std::string stable(const platform::DisplayServer& server, DisplayID id);
    // The same rule applied to a display description already in hand.
    static std::string stable(const platform::DisplayInfo& info);
};

}  // namespace halvane::display
