#pragma once
// The simulated-desk demonstration: the program's real display control (DDC controller, display manager)
// and dimming orchestrator, on the real runtime and real time, driving a simulated desk of one built-in
// panel and two DDC/CI monitors that speak the real wire format. A scripted pointer tour moves between the
// displays; the cursor tracker turns it into attention and the orchestrator dims and restores. Nothing of
// the machine's own displays or preferences is touched.

#include <optional>
#include <string>

namespace halvane::app {

struct SimDemoOptions {
    double seconds = 24.0;           // length of the tour
    std::string preset = "focus";    // a dimming preset's raw value
    double idleTimeout = 3.0;        // seconds before a display the pointer left dims
};

// Parses "--seconds N", "--preset NAME", "--idle N". Returns nothing and sets `error` on a bad argument.
std::optional<SimDemoOptions> parseSimDemoOptions(int argc, char** argv, std::string& error);

// Runs the tour and returns the process exit status.
int runSimDemo(const SimDemoOptions& options);

}  // namespace halvane::app
