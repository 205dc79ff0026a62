// halvane-test-desktop: the program for the whole-program test. It is the program (the same entry point,
// desks and services) except that on the real desktop the kernel's device files are read below
// $HALVANE_TEST_DEVICE_ROOT, whose i2c-dev nodes answer DDC/CI as simulated monitors (FakeDdcDevices).
#include <dirent.h>
#include <dlfcn.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/Program.hpp"
#include "app/support/FakeDdcDevices.hpp"

// Allocations Qt's D-Bus module keeps for the process's life (its tray icon's connection to the session
// bus): not ours, reported by LeakSanitizer at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libQt6DBus.so\nleak:libdbus-1.so\n"; }

// Qt sets the process's locale from the environment as its application is made, which is safe only while
// no other thread runs. This definition comes before the C library's for every caller (Qt's too): it says
// on standard error how many threads the process has at that moment, for the whole-program test.
extern "C" char* setlocale(int category, const char* locale) noexcept {
    using Real = char* (*)(int, const char*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "setlocale"));
    if (category == LC_ALL && locale != nullptr && locale[0] == '\0') {
        int threads = 0;
        if (DIR* tasks = ::opendir("/proc/self/task")) {
            while (const dirent* entry = ::readdir(tasks)) {
                if (entry->d_name[0] != '.') ++threads;
            }
            ::closedir(tasks);
        }
        std::fprintf(stderr, "halvane-test-desktop: the locale was set from the environment while %d thread(s) ran\n",
                     threads);
    }
    return real(category, locale);
}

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
