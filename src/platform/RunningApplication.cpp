/*
 * Builds an ApplicationRecord for a process from /proc: the exe link gives its identity, the comm
 * file its name.
 */
#include "platform/RunningApplication.hpp"

#include <unistd.h>

#include <array>
#include <fstream>
#include <string>

namespace halvane::platform {

std::optional<ApplicationRecord> runningApplication(ProcessID pid) {
    if (pid <= 0) return std::nullopt;
    const std::string dir = "/proc/" + std::to_string(pid);
    std::array<char, 4096> buffer{};
    // readlink writes no terminator; n bounds the copied path, and a failed read (-1) leaves exe
    // empty.
    const ssize_t n = ::readlink((dir + "/exe").c_str(), buffer.data(), buffer.size() - 1);
    std::string exe = n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
    std::string comm;
    {
        std::ifstream in(dir + "/comm");
        // The process counts as absent only when both the comm file and the exe link are
        // unreadable.
        if (!in && exe.empty()) return std::nullopt;
        std::getline(in, comm);
    }
    ApplicationRecord record;
    record.pid = pid;
    record.bundleIdentifier = applicationIdentity({}, {}, exe);
    if (!comm.empty()) record.name = comm;
    return record;
}

}  // namespace halvane::platform
