#pragma once
// A process's resident memory in MiB, as the kernel counts it (VmRSS of /proc/<pid>/status); 0 when it
// cannot be read.

#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace halvane::bench {

inline double residentMiB(pid_t pid = ::getpid()) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0.0;
}

}  // namespace halvane::bench
