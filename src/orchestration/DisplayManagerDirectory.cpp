/*
 * Forwards both DisplayDirectory calls to the referenced display manager and hands back the
 * manager's own task for the caller to await.
 */
#include "orchestration/DisplayManagerDirectory.hpp"

namespace halvane::orchestration {

rt::Task<std::vector<display::DisplayState>> DisplayManagerDirectory::getDisplays() { return manager_.getDisplays(); }

rt::Task<void> DisplayManagerDirectory::refreshBrightnessFromCache(DisplayID display, int level) {
    return manager_.refreshBrightnessFromCache(display, level);
}

}  // namespace halvane::orchestration
