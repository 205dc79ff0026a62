/*
 * Forwards both DisplayKey::stable overloads to platform::DisplayIdentity::stableKey, so the
 * display and settings layers share one key rule.
 */
#include "display/DisplayKey.hpp"

namespace halvane::display {

std::string DisplayKey::stable(const platform::DisplayServer& server, DisplayID id) {
    return platform::DisplayIdentity::stableKey(server, id);
}

std::string DisplayKey::stable(const platform::DisplayInfo& info) {
    return platform::DisplayIdentity::stableKey(info);
}

}  // namespace halvane::display
