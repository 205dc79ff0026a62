// Halvane's program entry. The application shell is not built yet: for now the program starts the runtime,
// reports what it is and exits.
#include <cstdio>

#include "runtime/Log.hpp"
#include "runtime/RealRuntime.hpp"

int main() {
    halvane::rt::RealRuntime runtime;
    static const halvane::rt::Log log("launch");
    log.notice("Halvane %s: the application shell is not built yet; nothing to run.", "0.1.0");
    return 0;
}
