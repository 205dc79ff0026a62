// halvane-image: attaches and detaches update disk images (SquashFS) for the program and its update helper.
// It lives in the bundle's Contents/Helpers/ and is always started by absolute path.
//
//   halvane-image attach [--extract] <image>   prints the attach property list (the mount point) on success
//   halvane-image detach <mount point>         unmounts and removes the folder made by attach
//
// Exit status 0 on success, 1 on failure (the reason on standard error), 64 for a bad command line.
// Unknown flags starting with '-' (such as -force or -quiet) are accepted and ignored by detach.
//
// An attach told to stop (SIGTERM, SIGINT or SIGHUP: the program quits while it runs) undoes what it has
// done, as it does on any failure, and exits 1: no mount and no folder of it stays. A detach finishes.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "bundle/DiskImage.hpp"
#include "bundle/PrivateTemp.hpp"

namespace {

std::atomic<bool> gStop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void onStopSignal(int) { gStop.store(true, std::memory_order_release); }

// Without SA_RESTART: a wait for a tool ends at once and sees the flag.
void stopOnSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
        sigaddset(&signals, signal);
    }
    ::sigprocmask(SIG_UNBLOCK, &signals, nullptr);  // a caller's blocked signals are inherited
}

int usage() {
    std::fprintf(stderr, "usage: halvane-image attach [--extract] <image>\n       halvane-image detach <mount point>\n");
    return 64;
}
}  // namespace

int main(int argc, char** argv) {
    using namespace halvane::bundle;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    const std::string command = args.front();
    std::vector<std::string> operands;
    bool extract = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--extract") extract = true;
        else if (!args[i].empty() && args[i][0] == '-') continue;
        else operands.push_back(args[i]);
    }
    if (operands.size() != 1) return usage();
    std::string error;
    auto folder = privateTempFolder(error);
    if (!folder) {
        std::fprintf(stderr, "halvane-image: %s\n", error.c_str());
        return 1;
    }
    if (command == "attach") {
        stopOnSignals();
        auto mountPoint =
            attachImage(operands[0], *folder, extract ? AttachMode::extractOnly : AttachMode::automatic, error, &gStop);
        if (!mountPoint) {
            std::fprintf(stderr, "halvane-image: attach failed: %s\n", error.c_str());
            return 1;
        }
        std::fputs(attachPropertyList(*mountPoint).c_str(), stdout);
        return 0;
    }
    if (command == "detach") {
        if (!detachImage(operands[0], *folder, error)) {
            std::fprintf(stderr, "halvane-image: detach failed: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    return usage();
}
