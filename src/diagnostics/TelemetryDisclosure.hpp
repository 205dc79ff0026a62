#pragma once
// TelemetryDisclosure: the one-time alert that tells the user about the usage snapshot. Shown at most
// once per preferences domain: "telemetryDisclosureSeen" is stored before the alert appears, so a crash
// or a quit while it is up never shows it twice. The start-up sequence awaits the answer: "Turn it off"
// (also the answer when the alert is closed without a choice) stores "telemetryEnabled" = false; the
// first button changes nothing.

#include "platform/Alerts.hpp"
#include "runtime/Task.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::diagnostics {

struct TelemetryDisclosure {
    static constexpr const char* kMessage = "Help improve Halvane";
    static constexpr const char* kInformativeText =
        "Halvane sends an anonymous once-a-day snapshot of which mode you use and the rough shape of your "
        "settings, plus a couple of error counts. It helps us pick better defaults and catch bugs.\n\n"
        "No personal data, no browsing or app activity, nothing that identifies you or your computer. You "
        "can change this any time with \"telemetryEnabled\" in Halvane's preferences file "
        "(~/.config/halvane/preferences.json).";
    static constexpr const char* kKeepOnButton = "Keep it on";
    static constexpr const char* kTurnOffButton = "Turn it off";

    static rt::Task<void> presentIfNeeded(settings::SettingsStore& settings, platform::Alerts& alerts);
};

}  // namespace halvane::diagnostics
