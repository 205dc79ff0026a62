#pragma once
// ShellOverview: whether the desktop shell's window overview is showing, where the shell says so on the
// session bus: GNOME Shell's OverviewActive property (org.gnome.Shell, /org/gnome/Shell, interface
// org.gnome.Shell), read at start and whenever the shell (re)appears, and followed through
// PropertiesChanged from the shell's current owner only. Where no shell offers it, it is never showing.
//
// The X11 window server consults it for WindowServer::isOverviewShowing(). isShowing() is an atomic read,
// safe from any thread; onChange (optional) is called on the connection's thread after each change.

#include <atomic>
#include <functional>
#include <memory>

#include "platform/linux/DbusConnection.hpp"

namespace halvane::platform {

class ShellOverview {
public:
    static std::unique_ptr<ShellOverview> open(std::function<void()> onChange = {});
    ShellOverview(std::unique_ptr<DbusConnection> sessionBus, std::function<void()> onChange = {});
    ~ShellOverview();
    ShellOverview(const ShellOverview&) = delete;
    ShellOverview& operator=(const ShellOverview&) = delete;

    bool isShowing() const { return showing_.load(); }

private:
    struct Watch;

    std::atomic<bool> showing_{false};
    std::function<void()> onChange_;
    std::unique_ptr<DbusConnection> bus_;
    std::unique_ptr<Watch> watch_;  // bus thread
};

}  // namespace halvane::platform
