/*
 * Parses the command line into Options in one pass. Flags set booleans, and --seconds, --idle and
 * --preset each take the next argument, which is checked before it is stored. The first unknown
 * argument, missing value or bad value stops parsing with a one-line reason. A repeated option
 * overwrites its earlier value.
 */
#include "app/Options.hpp"

#include <cmath>
#include <cstdlib>

#include "settings/DimmingPreset.hpp"

namespace halvane::app {

namespace {
constexpr double kLongestRun = 86400.0 * 365;  // --seconds: one year

// Accepts only a whole string that strtod reads as a finite number from 0 to one year. For
// example, "12.5" gives 12.5, while "12s", "-1" or "inf" give nothing.
std::optional<double> seconds(const char* text) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value) || value < 0 || value > kLongestRun) return std::nullopt;
    return value;
}
}  // namespace

const char* usageText() {
    return "usage: halvane [--settings] [--sim] [--seconds N] [--preset NAME] [--idle N] [--version]\n"
           "  Keeps the display you are using bright and dims the others. On an X11 desktop it drives the\n"
           "  real displays; with --sim, or when no X display can be opened, it runs on a simulated desk\n"
           "  (a built-in panel and two DDC/CI monitors) and prints each display's level and phase.\n"
           "  Started again while it runs, it shows the running one's popover at the pointer and exits.\n"
           "  --settings     show the settings window (of the running instance, when one runs)\n"
           "  --sim          run on the simulated desk\n"
           "  --seconds N    quit after N seconds (simulated desk default: 24)\n"
           "  --preset NAME  simulated desk: dimming preset: manual, focus, spotlight, instant, theater,\n"
           "                 ambient, focusAmbient, circadian, presenting, productivity (default focus)\n"
           "  --idle N       simulated desk: idle time-out of that preset in seconds (default 3)\n"
           "  --version      print the version and how this copy is installed (package-managed,\n"
           "                 self-updating bundle or unbundled), then end\n";
}

std::optional<Options> parseOptions(int argc, const char* const* argv, std::string& error) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (arg == "--version") {
            options.version = true;
            continue;
        }
        if (arg == "--settings") {
            options.settings = true;
            continue;
        }
        if (arg == "--sim" || arg == "--demo") {
            options.sim = true;
            continue;
        }
        // Any argument that is not a flag and not one of the three value-taking options is
        // rejected here, whether or not it starts with dashes.
        if (arg != "--seconds" && arg != "--idle" && arg != "--preset") {
            error = "unknown argument: " + arg;
            return std::nullopt;
        }
        if (i + 1 >= argc) {
            error = "missing value after " + arg;
            return std::nullopt;
        }
        // The value is taken by advancing i, so the loop's own increment moves past it.
        const char* value = argv[++i];
        if (arg == "--preset") {
            // The preset name is checked against DimmingPreset's names but stored as the raw text.
            if (!settings::fromString<settings::DimmingPreset>(value)) {
                error = std::string("unknown preset: ") + value;
                return std::nullopt;
            }
            options.preset = value;
            continue;
        }
        auto number = seconds(value);
        // --idle has a ceiling of 3600 on top of the one-year limit in seconds(). For example,
        // --idle 4000 is refused while --seconds 4000 is accepted.
        if (!number || (arg == "--idle" && *number > 3600)) {
            error = arg + (arg == "--idle" ? " takes a number of seconds from 0 to 3600"
                                           : " takes a number of seconds from 0 to 31536000 (a year)");
            return std::nullopt;
        }
        (arg == "--seconds" ? options.seconds : options.idleTimeout) = number;
    }
    return options;
}

}  // namespace halvane::app
