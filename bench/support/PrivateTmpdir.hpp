#pragma once
// The application sweeps update leftovers from its private folder below $TMPDIR as it is made: a benchmark
// that makes one gives it a temporary folder of its own, never the user's, for the life of the process.

#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace halvane::bench {

struct PrivateTmpdir {
    PrivateTmpdir() {
        char name[] = "/tmp/halvane-bench-XXXXXX";
        if (::mkdtemp(name)) {
            folder = name;
            ::setenv("TMPDIR", name, 1);
        }
    }
    ~PrivateTmpdir() {
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
    PrivateTmpdir(const PrivateTmpdir&) = delete;
    PrivateTmpdir& operator=(const PrivateTmpdir&) = delete;

    std::filesystem::path folder;
};

}  // namespace halvane::bench
