/*
 * Builds the popover window from the services and actions, returning its sole owner.
 */
#include "ui/popover/Popover.hpp"

namespace halvane::ui {

std::unique_ptr<PopoverWindow> makePopover(PopoverServices services, PopoverActions actions) {
    return std::make_unique<PopoverWindow>(std::move(services), std::move(actions));
}

}  // namespace halvane::ui
