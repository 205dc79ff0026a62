#pragma once
// A throw-away file tree standing in for the machine's /sys and /dev, for backends with an injectable
// file-system root. Removed with everything in it when the object goes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/linux/SysfsRoot.hpp"
#include "support/TempFolder.hpp"

namespace halvane::fakes {

class FakeSysfs {
public:
    FakeSysfs() = default;
    FakeSysfs(const FakeSysfs&) = delete;
    FakeSysfs& operator=(const FakeSysfs&) = delete;

    // Writes a file (creating its directories); `absolute` is a system path such as "/sys/class/drm/x".
    FakeSysfs& file(std::string_view absolute, std::string_view content) {
        auto p = at(absolute);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << content;
        return *this;
    }
    FakeSysfs& dir(std::string_view absolute) {
        std::filesystem::create_directories(at(absolute));
        return *this;
    }
    // A symbolic link at `absolute` whose target is `target` as written (relative or absolute).
    FakeSysfs& link(std::string_view absolute, std::string_view target) {
        auto p = at(absolute);
        std::filesystem::create_directories(p.parent_path());
        std::filesystem::create_symlink(std::filesystem::path(target), p);
        return *this;
    }
    // A DRM connector directory with its status and, when given, the bus its "ddc" link names.
    FakeSysfs& connector(std::string_view name, std::string_view status, std::string_view ddcBus = {}) {
        const std::string base = "/sys/class/drm/" + std::string(name);
        file(base + "/status", std::string(status) + "\n");
        if (!ddcBus.empty()) link(base + "/ddc", "../../../i2c/" + std::string(ddcBus));
        return *this;
    }

    std::string read(std::string_view absolute) const {
        std::ifstream in(at(absolute));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path at(std::string_view absolute) const {
        while (!absolute.empty() && absolute.front() == '/') absolute.remove_prefix(1);
        return root_ / absolute;
    }
    platform::SysfsRoot sysfs() const { return platform::SysfsRoot(root_); }
    const std::filesystem::path& root() const { return root_; }

private:
    halvane::testing::TempFolder folder_{"halvane-sysfs"};
    const std::filesystem::path& root_ = folder_.path();
};

}  // namespace halvane::fakes
