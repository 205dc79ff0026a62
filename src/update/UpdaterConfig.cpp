/*
 * Decides how the running copy was installed, from the bundle path and a package marker file. It
 * also finds the bundle from the running executable and picks the manifest address. It checks URLs
 * and appends query items.
 */
#include "update/UpdaterConfig.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <system_error>

#include "diagnostics/BuildValues.hpp"

namespace halvane::update {

namespace fs = std::filesystem;

const char* toString(InstallationKind kind) {
    switch (kind) {
        case InstallationKind::appBundle: return "appBundle";
        case InstallationKind::homebrewCask: return "homebrewCask";
        case InstallationKind::unbundled: return "unbundled";
    }
    // Fallback for values outside the enumerators.
    return "unbundled";
}

const char* describe(InstallationKind kind) {
    switch (kind) {
        case InstallationKind::appBundle: return "self-updating bundle";
        case InstallationKind::homebrewCask: return "package-managed";
        case InstallationKind::unbundled: return "unbundled";
    }
    return "unbundled";
}

bool InstallationKinds::hasPackageMarker(const fs::path& folder) {
    struct stat info {};
    const fs::path marker = folder / kPackageMarker;
    // lstat does not follow links, so even a dangling link counts as the marker.
    if (::lstat(marker.c_str(), &info) == 0) return true;
    // Only a plain "not there" clears it; any other failure (a folder that cannot be searched, an I/O
    // error) leaves the doubt, which falls on the package manager's side.
    return errno != ENOENT && errno != ENOTDIR;
}

InstallationKind InstallationKinds::of(const fs::path& bundlePath) {
    const std::string text = bundlePath.string();
    // The suffix check is case-sensitive: "Halvane.app" passes, while "Halvane.APP" or any text
    // shorter than four characters gives unbundled.
    if (text.size() < 4 || text.compare(text.size() - 4, 4, ".app") != 0) return InstallationKind::unbundled;
    if (hasPackageMarker(bundlePath.parent_path())) return InstallationKind::homebrewCask;
    std::error_code ec;
    // If the path cannot be resolved (missing, or a link loop), ec is set and the second marker
    // check is skipped, which leaves appBundle.
    const fs::path resolved = fs::canonical(bundlePath, ec);
    if (!ec && hasPackageMarker(resolved.parent_path())) return InstallationKind::homebrewCask;
    return InstallationKind::appBundle;
}

fs::path InstallationKinds::mainBundlePath() {
    std::error_code ec;
    // /proc/self/exe is the Linux link to the running executable. If it cannot be read, the
    // current working directory is returned instead.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec);
    fs::path folder = exe.parent_path();
    // For example "/opt/X.app/Contents/MacOS/halvane" gives "/opt/X.app", while "/usr/bin/halvane"
    // gives "/usr/bin".
    if (folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents") {
        return folder.parent_path().parent_path();
    }
    return folder;
}

std::string InstalledVersion::shortVersion(const diagnostics::AppInfo& app) { return app.shortVersion.value_or("0.0.0"); }
std::string InstalledVersion::build(const diagnostics::AppInfo& app) { return app.buildNumber.value_or("0"); }

std::string UpdaterConfig::builtInManifestURL() { return diagnostics::build::kUpdateManifestUrl; }

std::string UpdaterConfig::manifestURL(const diagnostics::AppInfo& app) {
    // A configured value that is not an absolute URL is ignored silently.
    if (app.updateManifestUrl && isAbsoluteUrl(*app.updateManifestUrl)) return *app.updateManifestUrl;
    return builtInManifestURL();
}

bool isAbsoluteUrl(const std::string& text) {
    for (unsigned char c : text) {
        // A space, control byte or DEL anywhere refuses the text; bytes above 0x7F pass.
        if (c <= 0x20 || c == 0x7F) return false;
    }
    auto colon = text.find("://");
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    const std::size_t hostStart = colon + 3;
    const std::size_t hostEnd = text.find_first_of("/?#", hostStart);
    return (hostEnd == std::string::npos ? text.size() : hostEnd) > hostStart;
}

std::optional<std::string> appendingQueryItem(const std::string& url, const std::string& name, const std::string& value) {
    if (!isAbsoluteUrl(url)) return std::nullopt;
    const std::size_t hash = url.find('#');
    std::string head = url.substr(0, hash);
    const std::string fragment = hash == std::string::npos ? "" : url.substr(hash);
    const std::size_t question = head.find('?');
    if (question == std::string::npos) {
        head += "?";
    } else if (question + 1 < head.size()) {
        head += "&";
    }
    return head + name + "=" + value + fragment;
}

}  // namespace halvane::update
