#pragma once
// Where updates come from and what is installed: the manifest address (UpdaterConfig), the installed
// version (InstalledVersion), how the running copy was installed (InstallationKind), and the small URL
// rules they need. Every call reads its source again; nothing is cached.
//
// - UpdaterConfig::manifestURL: the application's "OrlinUpdateManifestURL" value when it is a string that
//   parses as an absolute URL ("scheme://host..."), else the built-in address (a build value).
// - InstalledVersion: "CFBundleShortVersionString" else "0.0.0"; "CFBundleVersion" else "0".
// - InstallationKind::of(bundle path): not ending in ".app" (case-sensitive): unbundled; else, with every
//   link resolved, a path containing "/Caskroom/": homebrewCask; else appBundle.
//   mainBundlePath(): for an executable at "<X>/Contents/MacOS/<name>" the bundle X, else the folder of
//   the executable.

#include <filesystem>
#include <optional>
#include <string>

#include "diagnostics/AppInfo.hpp"

namespace halvane::update {

enum class InstallationKind { appBundle, homebrewCask, unbundled };
const char* toString(InstallationKind kind);

struct InstallationKinds {
    static InstallationKind of(const std::filesystem::path& bundlePath);
    static std::filesystem::path mainBundlePath();
    static InstallationKind current() { return of(mainBundlePath()); }
};

struct InstalledVersion {
    static std::string shortVersion(const diagnostics::AppInfo& app = diagnostics::AppInfo::current());
    static std::string build(const diagnostics::AppInfo& app = diagnostics::AppInfo::current());
};

struct UpdaterConfig {
    static std::string builtInManifestURL();
    static std::string manifestURL(const diagnostics::AppInfo& app = diagnostics::AppInfo::current());
};

// An absolute URL: a scheme (a letter, then letters, digits, "+", "-", "."), "://", a non-empty host, and
// no blank or control character anywhere.
bool isAbsoluteUrl(const std::string& text);
// The URL with one query item "name=value" appended after any existing items (before a fragment); nothing
// when the text is not an absolute URL. Name and value must need no escaping.
std::optional<std::string> appendingQueryItem(const std::string& url, const std::string& name, const std::string& value);

}  // namespace halvane::update
