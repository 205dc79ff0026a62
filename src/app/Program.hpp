#pragma once
// The program: picks the desk (the real X11 desktop, or the simulated one with --sim or when no X
// display can be opened), takes the single-instance lock on the real desktop, builds OrlinApp, runs the
// main loop, and turns SIGTERM, SIGINT and SIGHUP (and the end of --seconds, and Qt's loop ending by
// itself at log-out) into the orderly quit: the will-terminate handler, then the preferences written out,
// then exit status 0.

#include <filesystem>
#include <memory>

#include "app/Options.hpp"
#include "platform/linux/Syscalls.hpp"

namespace halvane::app {

// What a test program puts in place of the machine's devices on the real desktop: the kernel's /sys and
// /dev files are read below `root`, and the i2c-dev nodes there are reached through `syscalls`. The
// program itself always runs with the machine's own (empty).
struct DeviceOverride {
    std::filesystem::path root;
    std::shared_ptr<platform::Syscalls> syscalls;
};

// Returns the process exit status. TerminationSignals::block() must have run before.
int runProgram(const Options& options, const DeviceOverride& devices = {});

// The whole entry point: blocks the termination signals (before any thread starts), reads the command
// line (a bad one: the reason and the usage on standard error, status 64; --help: the usage), then
// runProgram.
int programMain(int argc, char** argv, const DeviceOverride& devices = {});

}  // namespace halvane::app
