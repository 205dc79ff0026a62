#pragma once
// WindowActivator: brings a listed window to the front. It activates the owning application and, while
// the program is trusted for accessibility, raises the one window of that application that matches the
// listed one. The window list and the application's own window list know windows by different handles,
// so the match is by geometry: the application window whose frame centre is nearest the listed window's
// centre, when that is less than kRaiseMatchDistance points away. Without trust, or without a window that
// near, only the application is activated and the desktop chooses which of its windows comes forward.
//
// Nothing here reports errors. Used on the main strand. The ports passed in must outlive the activator.

#include "attention/WindowInfo.hpp"
#include "platform/Accessibility.hpp"
#include "platform/WindowServer.hpp"

namespace halvane::attention {

class WindowActivator {
public:
    // Points between the centres of the listed window and the application window it is matched with;
    // at this distance or more nothing is raised.
    static constexpr double kRaiseMatchDistance = 80.0;

    WindowActivator(platform::WindowServer& windows, const platform::Accessibility& accessibility);

    void activate(const WindowInfo& window);

private:
    void raiseMatchingWindow(const WindowInfo& window);

    platform::WindowServer& windowServer_;
    const platform::Accessibility& accessibility_;
};

}  // namespace halvane::attention
