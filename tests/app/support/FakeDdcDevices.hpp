#pragma once
// FakeDdcDevices: the devices of the whole-program test (the test program halvane-test-desktop, given
// HALVANE_TEST_DEVICE_ROOT). The i2c-dev nodes listed in "<root>/dev/halvane-test-i2c" ("i2c-N <level>" per line) answer
// DDC/CI as simulated monitors (the real wire format, through the same system calls the Linux I2C channel
// makes); after every transfer each monitor's brightness is written to "<root>/dev/halvane-test-i2c.state/
// i2c-N", where the test reads what the program set. The kernel's connector files are read below the
// same root.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/linux/Syscalls.hpp"

namespace halvane::app {

struct FakeDdcDevices {
    static constexpr const char* kListFile = "dev/halvane-test-i2c";
    static constexpr const char* kStateFolder = "dev/halvane-test-i2c.state";

    // Nothing, with the reason, when the list is missing or malformed.
    static std::shared_ptr<platform::Syscalls> fromRoot(const std::filesystem::path& root, std::string& error);
};

}  // namespace halvane::app
