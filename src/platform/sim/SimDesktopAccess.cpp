/*
 * Answers the simulated desk's access probes and counts each one. DDC access is recomputed from
 * the I2C lookup's online displays on every call. Backlight access returns what setBacklight()
 * stored, after an optional blocking delay.
 */
#include "platform/sim/SimDesktopAccess.hpp"

#include "runtime/Runtime.hpp"

namespace halvane::platform::sim {

namespace {
// The desk's built-in panel sits on an eDP connector and has no DDC/CI bus to ask about.
bool builtIn(const std::string& location) {
    return location.find("eDP") != std::string::npos || location.find("LVDS") != std::string::npos;
}
}  // namespace

AccessAnswer SimDesktopAccess::ddcAccess() {
    probes_.fetch_add(1);
    // The module check comes first, so a missing module masks every other state.
    if (!moduleLoaded_.load()) return {AccessState::pending, AccessReason::i2cModuleMissing, {}};
    if (!lookup_) return {AccessState::unknown, AccessReason::noExternalBus, {}};
    std::vector<std::string> denied;
    std::vector<std::string> checked;
    for (const auto& display : lookup_->onlineDisplays()) {
        if (builtIn(display.location)) continue;
        checked.push_back(display.location);
        if (lookup_->accessDenied(display)) denied.push_back(display.location);
    }
    // One denied bus makes the answer pending, listing only denied locations; having only eDP or
    // LVDS displays means no external bus.
    if (!denied.empty()) return {AccessState::pending, AccessReason::i2cNodeDenied, denied};
    if (checked.empty()) return {AccessState::unknown, AccessReason::noExternalBus, {}};
    return {AccessState::granted, AccessReason::none, checked};
}

AccessAnswer SimDesktopAccess::backlightAccess() {
    probes_.fetch_add(1);
    // The sleep happens before locking, so a slow probe does not hold up setBacklight().
    if (const rt::Duration delay(backlightDelayNs_.load()); delay > rt::Duration::zero()) rt::blockingSleep(delay);
    std::lock_guard lock(mutex_);
    return backlight_;
}

void SimDesktopAccess::setBacklight(AccessState state, AccessReason reason) {
    std::lock_guard lock(mutex_);
    backlight_ = {state, reason, {}};
}

}  // namespace halvane::platform::sim
