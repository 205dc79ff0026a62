#pragma once
// The command line: halvane [--settings] [--sim] [--seconds N] [--preset NAME] [--idle N] [--version] [--help]

#include <optional>
#include <string>

namespace halvane::app {

struct Options {
    bool help = false;
    bool version = false;               // --version: print the version and the installation kind, then end
    bool settings = false;              // --settings: show the settings window (of the running instance)
    bool sim = false;                   // --sim (or --demo): the simulated desk even where X is reachable
    std::optional<double> seconds;      // run this long, then quit in order (simulated desk default: 24)
    std::optional<std::string> preset;  // simulated desk only: the dimming preset's raw value
    std::optional<double> idleTimeout;  // simulated desk only: that preset's idle time-out in seconds
};

// Nothing, with a one-line reason in `error`, on an unknown argument, a missing or bad value.
std::optional<Options> parseOptions(int argc, const char* const* argv, std::string& error);

const char* usageText();

}  // namespace halvane::app
