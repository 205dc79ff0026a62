#pragma once
// AppInfo: the application's own values, which the platform this design comes from keeps in the
// bundle's Info.plist: version, build number, crash-report destination and the usage service's base
// address. They are fixed at build time (CMake cache values, see BuildValues.hpp.in); a JSON file named
// by the environment variable "HALVANE_APP_INFO" replaces any of them, for tests and local trials.
//
// The file is one JSON object with the Info.plist key names: "CFBundleIdentifier",
// "CFBundleShortVersionString", "CFBundleVersion", "OrlinCrashReportDSN", "OrlinServiceBaseURL", "OrlinUpdateManifestURL". A key
// whose value is a string replaces the build value; a key present with another type makes the value
// absent (as a wrongly typed plist entry reads as absent); keys not in the file keep the build value.
// An unreadable or malformed file is reported and ignored as a whole.
//
// Empty build values are absent. Thread-safe: current() is computed once.

#include <filesystem>
#include <optional>
#include <string>

namespace halvane::diagnostics {

struct AppInfo {
    std::string bundleIdentifier;
    std::optional<std::string> shortVersion;            // "CFBundleShortVersionString"
    std::optional<std::string> buildNumber;             // "CFBundleVersion"
    std::optional<std::string> crashReportDestination;  // "OrlinCrashReportDSN"
    std::optional<std::string> serviceBaseUrl;          // "OrlinServiceBaseURL"
    std::optional<std::string> updateManifestUrl;       // "OrlinUpdateManifestURL" (none in the build)

    static AppInfo fromBuild();
    // The build values with the file's values laid over them; `error` says why a file was ignored.
    static AppInfo withOverrides(AppInfo base, const std::filesystem::path& file, std::string& error);
    // The process's values: the build values, overridden by $HALVANE_APP_INFO when set.
    static const AppInfo& current();
};

}  // namespace halvane::diagnostics
