#pragma once
// What the tray icon, the instance channel and the quit path ask of the popover window. The popover is one
// window, built once and kept between showings; whoever owns it (the program's interface host) reaches it only
// through this interface, so the host can be tested with a stand-in.
//
// Threads: the Qt main thread (which carries the main strand).

#include <QRect>

#include <functional>
#include <optional>

namespace halvane::ui {

// What the popover's controls ask of the rest of the program.
struct PopoverActions {
    // Closes the popover, runs the settings-window activation and shows the settings window.
    std::function<void()> openSettings;
    // The program's one orderly quit (the will-terminate handler, then the loop ends; no window is closed
    // as a user would close it).
    std::function<void()> quit;
};

class PopoverPresenter {
public:
    virtual ~PopoverPresenter() = default;
    // Shown: hides it. Hidden: shows it under or above `anchor` (the tray icon's geometry) when given,
    // else at the pointer, always inside the available geometry of the screen it opens on.
    virtual void toggle(std::optional<QRect> anchor) = 0;
    // Shows it at the pointer (a second start of the program asks for this); already shown: raises it.
    virtual void showAtPointer() = 0;
    virtual void hide() = 0;
    virtual bool isShown() const = 0;
};

}  // namespace halvane::ui
