// Halvane's program entry: the command line, then the application (see Program.hpp).
#include <cstdio>
#include <string>

#include "app/Options.hpp"
#include "app/Program.hpp"
#include "app/TerminationSignals.hpp"

int main(int argc, char** argv) {
    // Before any thread starts, so every thread leaves these signals to the watcher.
    halvane::app::TerminationSignals::block();
    std::string error;
    auto options = halvane::app::parseOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "halvane: %s\n%s", error.c_str(), halvane::app::usageText());
        return 64;
    }
    if (options->help) {
        std::fputs(halvane::app::usageText(), stdout);
        return 0;
    }
    return halvane::app::runProgram(*options);
}
