#pragma once
// The popover's factory: the window over the program's services, with what its controls ask of the rest
// of the program (opening the settings window, the orderly quit).

#include <memory>

#include "ui/PopoverPresenter.hpp"
#include "ui/popover/PopoverServices.hpp"
#include "ui/popover/PopoverWindow.hpp"

namespace halvane::ui {

std::unique_ptr<PopoverWindow> makePopover(PopoverServices services, PopoverActions actions);

}  // namespace halvane::ui
