#pragma once
// CrashReporter: starts the crash reporting client at launch, once, only when "telemetryEnabled" is on
// and the application names a crash-report destination (AppInfo::crashReportDestination, the
// "OrlinCrashReportDSN" value; absent or empty means none). The shipped build names none, so by default
// crash reporting stays off. Settings passed: that destination, no default personal data, release
// "orlin@" + the short version (or "orlin@0"), environment "production", no performance traces,
// automatic session tracking on. Switching the snapshot off later takes effect at the next launch.

#include "diagnostics/AppInfo.hpp"
#include "platform/CrashReporting.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::diagnostics {

struct CrashReporter {
    // True when this call started the client.
    static bool startIfEnabled(settings::SettingsStore& settings, const AppInfo& app, platform::CrashReporting& client);
};

}  // namespace halvane::diagnostics
