/*
 * Reports and changes whether the login item is on, treating "requires approval" the same as
 * "enabled". setEnabled registers or unregisters only when the current status differs from the one
 * asked for. It then reads the status again, so true means the item ends in the requested state. A
 * failed call is logged and returns false.
 */
#include "diagnostics/LaunchAtLogin.hpp"

#include "runtime/Log.hpp"

namespace halvane::diagnostics {

namespace {

const rt::Log kLog("launch");

bool counts(platform::LoginItemStatus s) {
    return s == platform::LoginItemStatus::enabled || s == platform::LoginItemStatus::requiresApproval;
}

}  // namespace

bool LaunchAtLogin::isEnabled() const { return counts(item_.status()); }

bool LaunchAtLogin::setEnabled(bool on) {
    if (on) {
        if (!counts(item_.status())) {
            if (auto error = item_.registerItem()) {
                kLog.error("SMAppService %{public}s failed: %{public}s", "register", error->c_str());
                return false;
            }
        }
        // Registering can succeed and still leave a status other than the two that count, which
        // makes this return false.
        return counts(item_.status());
    }
    if (counts(item_.status())) {
        if (auto error = item_.unregisterItem()) {
            kLog.error("SMAppService %{public}s failed: %{public}s", "unregister", error->c_str());
            return false;
        }
    }
    return !counts(item_.status());
}

}  // namespace halvane::diagnostics
