// Halvane's program entry. The application shell (tray, popover, settings) is not built yet; what runs
// today is the demonstration of display control and dimming on a simulated desk (see SimDemo.hpp).
#include <cstdio>
#include <cstring>
#include <string>

#include "app/SimDemo.hpp"

namespace {
void usage() {
    std::printf(
        "usage: halvane [--demo] [--seconds N] [--preset NAME] [--idle N]\n"
        "  Runs the dimming demonstration on a simulated desk (a built-in panel and two DDC/CI monitors).\n"
        "  --seconds N   length of the pointer tour (default 24)\n"
        "  --preset NAME dimming preset: manual, focus, spotlight, instant, theater, ambient, focusAmbient,\n"
        "                circadian, presenting, productivity (default focus)\n"
        "  --idle N      idle time-out in seconds of that preset (default 3)\n");
}
}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage();
            return 0;
        }
    }
    std::string error;
    auto options = halvane::app::parseSimDemoOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "halvane: %s\n", error.c_str());
        usage();
        return 64;
    }
    return halvane::app::runSimDemo(*options);
}
