#pragma once
// SysfsRoot: small, careful access to the kernel's sysfs files under an injectable file-system root, so
// the backends run unchanged against a fake tree made by a test ("/" in production). Paths are given as
// absolute system paths ("/sys/class/drm") and resolved below the root. Only code sets the root: no
// setting or environment variable can point a backend elsewhere.
//
// Reads are small (at most 4 KiB), trailing white space is removed, and every failure is a nullopt or an
// empty list, never an exception. Thread-safe (no state besides the root).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::platform {

class SysfsRoot {
public:
    explicit SysfsRoot(std::filesystem::path root = "/");

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path path(std::string_view absolute) const;

    std::optional<std::string> readText(std::string_view absolute) const;
    // The whole (trimmed) text as a decimal integer / a decimal number; nullopt otherwise.
    std::optional<std::int64_t> readInteger(std::string_view absolute) const;
    std::optional<double> readNumber(std::string_view absolute) const;
    // The last component of a symbolic link's target ("i2c-5" for a link to "../../i2c-5").
    std::optional<std::string> linkTargetName(std::string_view absolute) const;
    // The path with every symbolic link resolved (below the root), to tell whether two links lead to
    // one device; nullopt when it does not exist.
    std::optional<std::filesystem::path> resolved(std::string_view absolute) const;
    // Entry names of a directory, sorted; empty when it cannot be read.
    std::vector<std::string> list(std::string_view absoluteDirectory) const;
    bool exists(std::string_view absolute) const;
    bool isDirectory(std::string_view absolute) const;
    // Writes the text in one write(); 0 on success, else the errno.
    int writeText(std::string_view absolute, std::string_view text) const;

private:
    std::filesystem::path root_;
};

}  // namespace halvane::platform
