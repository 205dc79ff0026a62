/*
 * Gives the default displayAt: the first active display, in list order, whose bounds contain the
 * point, otherwise nullopt.
 */
#include "platform/DisplayServer.hpp"

namespace halvane::platform {

std::optional<DisplayID> DisplayServer::displayAt(Point globalPoint) const {
    for (DisplayID id : activeDisplays()) {
        const std::optional<DisplayInfo> info = display(id);
        if (info && info->bounds.contains(globalPoint)) return id;
    }
    return std::nullopt;
}

}  // namespace halvane::platform
