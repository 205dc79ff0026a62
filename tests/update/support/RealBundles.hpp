#pragma once
// Real update material for the tests of the update layer: sealed bundles, SquashFS images of them, and
// the checks that a failure left nothing behind (no mount, no file, the installed bundle unchanged).

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bundle/DiskImage.hpp"
#include "bundle/support/StubBundle.hpp"
#include "platform/Sha256.hpp"

namespace halvane::testing {

// Every entry below `root`: its type, permission bits and contents (a file's SHA-256, a link's target), by
// relative path.
inline std::map<std::string, std::string> snapshotTree(const std::filesystem::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != std::filesystem::recursive_directory_iterator();
         it.increment(ec)) {
        const auto& p = it->path();
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) continue;
        std::string value = std::to_string(st.st_mode);
        if (S_ISLNK(st.st_mode)) value += " -> " + std::filesystem::read_symlink(p).string();
        else if (S_ISREG(st.st_mode)) value += " " + platform::Sha256::hexOfFile(p).value_or("unreadable");
        out[std::filesystem::relative(p, root).string()] = value;
    }
    return out;
}

// The mount points of this process's namespace at or below `folder`.
inline std::vector<std::string> mountsUnder(const std::filesystem::path& folder) {
    std::error_code ec;
    const std::string base = std::filesystem::weakly_canonical(folder, ec).string();
    std::vector<std::string> out;
    for (const std::filesystem::path& mounted : bundle::mountPoints()) {
        const std::string point = mounted.string();
        if (point == base || point.rfind(base + "/", 0) == 0) out.push_back(point);
    }
    return out;
}

// The process id of the squashfuse server of the mount at `mountPoint` (it runs in the background, named
// by its command line), or 0.
inline pid_t squashfuseServerOf(const std::filesystem::path& mountPoint) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "cmdline", std::ios::binary);
        std::vector<std::string> args;
        for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
        if (args.empty() || std::filesystem::path(args.front()).filename() != "squashfuse") continue;
        if (std::find(args.begin(), args.end(), mountPoint.string()) != args.end()) return static_cast<pid_t>(std::stol(name));
    }
    return 0;
}

inline std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    return out;
}

// The whole file at once (readText goes character by character, slow for large files under sanitizers).
inline std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes(std::filesystem::file_size(file), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline void copyExecutable(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    ::chmod(to.c_str(), 0755);
}

}  // namespace halvane::testing
