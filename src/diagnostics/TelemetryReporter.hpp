#pragma once
// TelemetryReporter: at most once every 20 hours, considered once per launch, sends the anonymous usage
// snapshot (TelemetrySnapshot) to "<service base URL>/telemetry".
//
// reportIfDue(), on the main strand:
// 1. nothing when "telemetryEnabled" is off, or when the build names no usage service;
// 2. unless the environment holds "ORLIN_TELEMETRY_DEBUG" with exactly "1": nothing when
//    "telemetryLastSent" is present and less than 72000 s have passed since it (a time in the future
//    holds the snapshot back until 72000 s after it);
// 3. builds the snapshot (draining the error counters) and spawns the send on the main strand, returning
//    its handle; "telemetryLastSent" moves to now only when the service answered 2xx.
//
// send(): POST, "Content-Type: application/json", 12 s time-out. Success only for a 2xx status; a
// transport failure logs "telemetry send failed: <why>" at debug level; another status logs nothing.
//
// The reporter must outlive the send it started (the application keeps it for the whole process).
//
// Snapshot values that cannot be represented (a stored duration or idle time-out that is not a finite
// number, or does not fit a 64-bit integer once in milliseconds) are reported as their built-in defaults.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "diagnostics/AppInfo.hpp"
#include "diagnostics/DeviceIdentity.hpp"
#include "diagnostics/TelemetrySnapshot.hpp"
#include "platform/DisplayServer.hpp"
#include "platform/Http.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Task.hpp"
#include "settings/SettingsStore.hpp"
#include "settings/TelemetryHealth.hpp"

namespace halvane::diagnostics {

class TelemetryReporter {
public:
    static constexpr double kMinimumIntervalSeconds = 72000;
    static constexpr std::chrono::seconds kSendTimeout{12};
    static constexpr const char* kDebugVariable = "ORLIN_TELEMETRY_DEBUG";

    using Environment = std::function<std::optional<std::string>(const char* name)>;

    struct Dependencies {
        rt::Runtime& runtime;
        settings::SettingsStore& settings;
        settings::TelemetryHealth& health;
        std::shared_ptr<const platform::DisplayServer> displays;  // null: no display
        platform::Http& http;
        DeviceIdentity& identity;
        AppInfo app = AppInfo::current();
        Environment environment = processEnvironment;
        std::int64_t osMajor = systemOsMajor();
    };

    explicit TelemetryReporter(Dependencies deps);

    rt::TaskHandle reportIfDue();
    TelemetrySnapshot makeSnapshot();
    rt::Task<bool> send(TelemetrySnapshot snapshot);

    static std::optional<std::string> processEnvironment(const char* name);
    // The major number of the running kernel ("6.1.0-18-amd64" gives 6); 0 when unknown.
    static std::int64_t systemOsMajor();
    // The processor architecture this program was built for ("x86_64", "arm64", ...).
    static const char* buildArch();
    // Base URL + "/telemetry", with exactly one "/" between them.
    static std::string endpoint(const std::string& baseUrl);

private:
    rt::Task<void> sendAndRecord(TelemetrySnapshot snapshot);

    Dependencies deps_;
};

}  // namespace halvane::diagnostics
