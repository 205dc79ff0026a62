// halvane-test-desktop: the program for the whole-program test. It is the program (the same entry point,
// desks and services) except that on the real desktop the kernel's device files are read below
// $HALVANE_TEST_DEVICE_ROOT, whose i2c-dev nodes answer DDC/CI as simulated monitors (FakeDdcDevices).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Program.hpp"
#include "app/support/FakeDdcDevices.hpp"

int main(int argc, char** argv) {
    using namespace halvane::app;
    const char* root = std::getenv("HALVANE_TEST_DEVICE_ROOT");
    if (!root || root[0] != '/') {
        std::fprintf(stderr, "halvane-test-desktop: HALVANE_TEST_DEVICE_ROOT must name a folder (an absolute path)\n");
        return 64;
    }
    std::string error;
    DeviceOverride devices{.root = root, .syscalls = FakeDdcDevices::fromRoot(root, error)};
    if (!devices.syscalls) {
        std::fprintf(stderr, "halvane-test-desktop: %s\n", error.c_str());
        return 64;
    }
    return programMain(argc, argv, devices);
}
