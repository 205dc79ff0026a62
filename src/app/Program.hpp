#pragma once
// The program: picks the desk (the real X11 desktop, or the simulated one with --sim or when no X
// display can be opened), takes the single-instance lock on the real desktop, builds OrlinApp, runs the
// main loop, and turns SIGTERM, SIGINT and SIGHUP (and the end of --seconds) into the orderly quit:
// the will-terminate handler, then the preferences written out, then exit status 0.

#include "app/Options.hpp"

namespace halvane::app {

// Returns the process exit status. TerminationSignals::block() must have run before.
int runProgram(const Options& options);

}  // namespace halvane::app
