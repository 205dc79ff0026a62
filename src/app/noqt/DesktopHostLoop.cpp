// A build without Qt: the desktop runs on the plain loop, without overlay windows or alert boxes.
#include "app/HostLoop.hpp"

namespace halvane::app {

std::unique_ptr<HostLoop> desktopHostLoop(rt::RealRuntime& runtime, const std::string&) {
    return plainHostLoop(runtime);
}

}  // namespace halvane::app
