/*
 * Starts the crash reporting client only when telemetry is enabled, a non-empty destination is
 * configured and the client is not already running, checked in that order. Any failed condition
 * returns false without touching the client, so repeated calls start it at most once.
 */
#include "diagnostics/CrashReporter.hpp"

namespace halvane::diagnostics {

bool CrashReporter::startIfEnabled(settings::SettingsStore& settings, const AppInfo& app,
                                   platform::CrashReporting& client) {
    if (!settings.telemetryEnabled()) return false;
    if (!app.crashReportDestination || app.crashReportDestination->empty()) return false;
    if (client.isStarted()) return false;
    platform::CrashReportingOptions options;
    options.destination = *app.crashReportDestination;
    options.sendDefaultPersonalData = false;
    // With no short version the release tag ends in "0".
    options.release = "orlin@" + app.shortVersion.value_or("0");
    options.environment = "production";
    options.tracesSampleRate = 0.0;
    options.autoSessionTracking = true;
    return client.start(options);
}

}  // namespace halvane::diagnostics
