#pragma once
// Small sealed bundles and images for the tests of the bundle support and the update helper.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "bundle/BundleSeal.hpp"
#include "bundle/ProcessRunner.hpp"

namespace halvane::testing {

inline void writeText(const std::filesystem::path& file, const std::string& text, mode_t mode = 0644) {
    std::filesystem::create_directories(file.parent_path());
    { std::ofstream(file, std::ios::trunc) << text; }
    ::chmod(file.c_str(), mode);
}

inline std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Info.plist of a bundle whose executable is Contents/MacOS/Halvane.
inline void writeInfoPlist(const std::filesystem::path& bundle, const std::string& version) {
    writeText(bundle / "Contents/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
              "\t<key>CFBundleExecutable</key>\n\t<string>Halvane</string>\n"
              "\t<key>CFBundleShortVersionString</key>\n\t<string>" + version + "</string>\n</dict>\n</plist>\n");
}

// Halvane.app-shaped bundle whose executable, when started, writes "launched <version>" to `marker`
// (when a marker is given).
inline void makeStubBundle(const std::filesystem::path& bundle, const std::string& version,
                           const std::filesystem::path& marker = {}) {
    writeInfoPlist(bundle, version);
    std::string script = "#!/bin/sh\n";
    if (!marker.empty()) script += "echo launched " + version + " > '" + marker.string() + "'\n";
    writeText(bundle / "Contents/MacOS/Halvane", script, 0755);
    writeText(bundle / "Contents/Helpers/HalvaneUpdater", "helper " + version + "\n", 0755);
    writeText(bundle / "Contents/Helpers/halvane-image", "#!/bin/sh\n# image tool " + version + "\n", 0755);
    writeText(bundle / "Contents/Resources/notes.txt", "version " + version + "\n");
    std::filesystem::create_symlink("../MacOS/Halvane", bundle / "Contents/Resources/current");
}

// A throw-away seal key in `folder` (made once per path).
inline std::filesystem::path makeKey(const std::filesystem::path& folder, const std::string& name = "key.pem") {
    const auto key = folder / name;
    std::string error;
    if (!std::filesystem::exists(key) && !bundle::generateSealKey(key, error)) throw std::runtime_error(error);
    return key;
}

inline void seal(const std::filesystem::path& bundle, const std::filesystem::path& key, const std::string& team = "TEAMTEST") {
    std::string error;
    if (!bundle::sealBundle(bundle, key, team, error)) throw std::runtime_error(error);
}

inline std::string installedVersion(const std::filesystem::path& bundle) {
    const std::string text = readText(bundle / "Contents/Resources/notes.txt");
    return text.empty() ? std::string() : text.substr(8, text.size() - 9);
}

// A SquashFS image of everything in `contents`.
inline void makeImage(const std::filesystem::path& contents, const std::filesystem::path& image) {
    const auto r = bundle::runProcess("/usr/bin/mksquashfs",
                                      {contents.string(), image.string(), "-noappend", "-quiet", "-no-progress", "-all-root"});
    if (r.status != 0) throw std::runtime_error("mksquashfs: " + r.output + r.startError);
}

// A process identifier that no longer names a process (a child started and reaped).
inline pid_t deadPid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

}  // namespace halvane::testing

namespace halvane::testing {

// Sets an environment variable for the life of the object (the tools a test starts inherit it).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace halvane::testing
