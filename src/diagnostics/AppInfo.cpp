/*
 * Produces the application's values by taking the build-time constants and optionally laying a
 * JSON object read from a file over them. current() does this once, from the file named by
 * HALVANE_APP_INFO, logs why a file was ignored, and keeps the result for the life of the process.
 * A failing read or parse leaves the values passed in unchanged and sets `error`.
 */
#include "diagnostics/AppInfo.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "diagnostics/BuildValues.hpp"
#include "runtime/AtomicFile.hpp"
#include "runtime/Log.hpp"

namespace halvane::diagnostics {

namespace {

std::optional<std::string> nonEmpty(const char* value) {
    // A build constant that is null or empty counts as absent rather than as an empty string.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

void overlay(const nlohmann::json& doc, const char* key, std::optional<std::string>& field) {
    auto it = doc.find(key);
    if (it == doc.end()) return;
    // A key of another type clears the field instead of keeping the build value.
    field = it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
}

}  // namespace

AppInfo AppInfo::fromBuild() {
    AppInfo info;
    info.bundleIdentifier = build::kBundleIdentifier;
    info.shortVersion = nonEmpty(build::kShortVersion);
    info.buildNumber = nonEmpty(build::kBuildNumber);
    info.crashReportDestination = nonEmpty(build::kCrashReportDestination);
    info.serviceBaseUrl = nonEmpty(build::kServiceBaseUrl);
    return info;
}

AppInfo AppInfo::withOverrides(AppInfo base, const std::filesystem::path& file, std::string& error) {
    std::string text;
    if (rt::readFileContents(file, text, error) != rt::FileRead::ok) {
        // The read may fail without giving a reason; the missing file is then reported by name.
        if (error.empty()) error = file.string() + ": no such file";
        return base;
    }
    // With exceptions off, bad JSON comes back as a discarded value instead of throwing.
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = file.string() + ": not a JSON object";
        return base;
    }
    // The identifier is a plain string with no absent state, so only a string value replaces it; a
    // wrongly typed value leaves the build value.
    if (auto it = doc.find("CFBundleIdentifier"); it != doc.end() && it->is_string()) {
        base.bundleIdentifier = it->get<std::string>();
    }
    overlay(doc, "CFBundleShortVersionString", base.shortVersion);
    overlay(doc, "CFBundleVersion", base.buildNumber);
    overlay(doc, "OrlinCrashReportDSN", base.crashReportDestination);
    overlay(doc, "OrlinServiceBaseURL", base.serviceBaseUrl);
    overlay(doc, "OrlinUpdateManifestURL", base.updateManifestUrl);
    return base;
}

const AppInfo& AppInfo::current() {
    static const AppInfo info = [] {
        AppInfo values = fromBuild();
        // An empty variable counts as unset.
        if (const char* file = std::getenv("HALVANE_APP_INFO"); file && *file) {
            std::string error;
            values = withOverrides(values, file, error);
            if (!error.empty()) rt::Log("app").error("application values file ignored: %s", error.c_str());
        }
        return values;
    }();
    return info;
}

}  // namespace halvane::diagnostics
