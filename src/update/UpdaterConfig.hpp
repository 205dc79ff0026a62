#pragma once
// Where updates come from and what is installed: the manifest address (UpdaterConfig), the installed
// version (InstalledVersion), how the running copy was installed (InstallationKind), and the small URL
// rules they need. Every call reads its source again; nothing is cached.
//
// - UpdaterConfig::manifestURL: the application's "OrlinUpdateManifestURL" value when it is a string that
//   parses as an absolute URL ("scheme://host..."), else the built-in address (a build value).
// - InstalledVersion: "CFBundleShortVersionString" else "0.0.0"; "CFBundleVersion" else "0".
// - InstallationKind::of(bundle path): not ending in ".app" (case-sensitive): unbundled; else, when the
//   package marker stands next to the bundle (kPackageMarker in the bundle's folder, outside its sealed
//   tree), the bundle belongs to the system's package manager: homebrewCask (the name of the kind that
//   updates through a package manager; on this system the Debian package puts the marker there); else
//   appBundle. The marker is looked for beside the path as given and beside the path with every link
//   resolved. Any entry of that name counts, whatever it is and whether or not it can be read: a plain
//   file, an unreadable one, a link (never followed, wherever it points, dangling included), a folder.
//   A folder that cannot be searched (the entry may be there) counts as marked too. The marker can only
//   turn in-app updates off, so every doubt falls on that side: a bundle the package manager owns is never
//   replaced behind its back.
//   mainBundlePath(): for an executable at "<X>/Contents/MacOS/<name>" the bundle X, else the folder of
//   the executable.

#include <filesystem>
#include <optional>
#include <string>

#include "diagnostics/AppInfo.hpp"

namespace halvane::update {

enum class InstallationKind { appBundle, homebrewCask, unbundled };
const char* toString(InstallationKind kind);
// What a person reads: "self-updating bundle", "package-managed", "unbundled".
const char* describe(InstallationKind kind);

struct InstallationKinds {
    // The file the Debian package installs beside the bundle (packaging/debian, cmake/Packaging.cmake).
    static constexpr const char* kPackageMarker = "installed-by-package";
    // Whether the package marker stands in `folder` (see above for what counts).
    static bool hasPackageMarker(const std::filesystem::path& folder);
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
