/*
 * Shows the telemetry notice at most once: a stored true "seen" flag ends it at once; otherwise
 * the flag is written, the alert is awaited, and answer index 1 turns telemetry off.
 */
#include "diagnostics/TelemetryDisclosure.hpp"

#include "settings/SettingsKeys.hpp"

namespace halvane::diagnostics {

rt::Task<void> TelemetryDisclosure::presentIfNeeded(settings::SettingsStore& settings, platform::Alerts& alerts) {
    rt::DefaultsStore& defaults = settings.defaults();
    if (defaults.contains(settings::keys::telemetryDisclosureSeen) &&
        defaults.boolValue(settings::keys::telemetryDisclosureSeen)) {
        co_return;
    }
    defaults.set(settings::keys::telemetryDisclosureSeen, true);
    platform::Alert alert;
    alert.style = platform::AlertStyle::informational;
    alert.message = kMessage;
    alert.informativeText = kInformativeText;
    alert.buttons = {kKeepOnButton, kTurnOffButton};
    const std::size_t answer = co_await alerts.runModal(std::move(alert));
    // Index 1 is kTurnOffButton, the second entry of buttons; any other index leaves the setting
    // as it was.
    if (answer == 1) defaults.set(settings::keys::telemetryEnabled, false);
}

}  // namespace halvane::diagnostics
