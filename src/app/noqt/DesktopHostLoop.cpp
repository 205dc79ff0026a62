// A build without Qt: the desktop runs on the plain loop, without overlay windows or alert boxes; a lost X
// server reaches the program's DisplayLoss through the X11 connections alone.
#include "app/HostLoop.hpp"

namespace halvane::app {

std::unique_ptr<HostLoop> desktopHostLoop(rt::RealRuntime& runtime, const std::string&, DisplayLoss&) {
    return plainHostLoop(runtime);
}

}  // namespace halvane::app
