#pragma once
// UiHost: the program's windows on the Qt desktop loop. It owns the tray icon, the popover (made by the
// factory it is given, with the actions its controls call) and the settings window, and serves the
// instance channel (a second start shows the popover at the pointer, `halvane --settings` the settings
// window).
//
// The tray icon is made once a StatusNotifierItem host is there (ui/models/TrayHostGate): when the session
// bus has no watcher, or the watcher no host, UiHost follows the bus and makes the icon as soon as a host
// registers, or after TrayHostGate::kLongestWait with whatever Qt finds then (the XEmbed tray). A desk
// with an XEmbed tray and no watcher gets the icon at once: while the bus has no watcher, UiHost asks
// whether an XEmbed tray owns the tray selection, when the watcher is found missing and then every
// kXEmbedTrayProbe while it waits.
//
// The popover's Quit and the tray's Quit call the program's one orderly quit; nothing here closes a window
// on the way out.
//
// Threads: the Qt main thread, which carries the runtime's main strand.

#include <QString>

#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>

#include "app/InstanceChannel.hpp"
#include "app/qt/TrayIcon.hpp"
#include "platform/linux/DbusConnection.hpp"
#include "platform/linux/QtXEmbedTray.hpp"
#include "runtime/Published.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Scheduler.hpp"
#include "runtime/Subscription.hpp"
#include "ui/PopoverPresenter.hpp"
#include "ui/SettingsWindowHost.hpp"
#include "ui/models/TrayHostGate.hpp"

namespace halvane::platform {
class StatusNotifierHostWatch;
}  // namespace halvane::platform

namespace halvane::app {

class UiHost {
public:
    using PopoverFactory = std::function<std::unique_ptr<ui::PopoverPresenter>(ui::PopoverActions)>;

    struct Config {
        // The program's orderly quit.
        std::function<void()> quit;
        // Where the preferences live (named by the stand-in settings window).
        QString preferencesFile;
        // Makes the settings window; empty: the stand-in.
        ui::SettingsWindowHost::WindowFactory settingsWindow;
        // Serve the instance channel at this socket (the program holds the single-instance lock).
        std::optional<std::filesystem::path> channel;
        // The session bus to follow for a StatusNotifierItem host; null: no bus (the icon is made at once).
        std::unique_ptr<platform::DbusConnection> sessionBus;
        // The presence monitor's Bluetooth audio flag (the icon spins when it starts); may be null.
        const rt::Published<bool>* bluetoothAudio = nullptr;
        // Whether an XEmbed tray runs on the desktop now.
        std::function<bool()> xembedTray = platform::qtXEmbedTrayPresent;
    };

    // How often a wait without a watcher looks for an XEmbed tray again.
    static constexpr std::chrono::seconds kXEmbedTrayProbe{1};

    UiHost(rt::Runtime& runtime, PopoverFactory popoverFactory, Config config);
    ~UiHost();
    UiHost(const UiHost&) = delete;
    UiHost& operator=(const UiHost&) = delete;

    // What the instance channel asks for (on the main strand).
    void handle(InstanceRequest request);
    // Closes the popover, runs the settings-window activation and shows the settings window.
    void openSettings();

    // The popover, built at its first use.
    ui::PopoverPresenter& popover();
    ui::SettingsWindowHost& settings() const { return *settings_; }
    TrayIcon& tray() const { return *tray_; }
    const ui::TrayHostGate& trayGate() const { return gate_; }
    // Null unless the channel is served.
    const InstanceChannel* channel() const { return channel_.get(); }

private:
    void observe(ui::TrayHostEvent event);
    void feed(ui::TrayHostEvent event);
    void probeXEmbedTray();
    void schedule(std::chrono::milliseconds delay, std::function<void()> job);

    rt::Runtime& runtime_;
    Config config_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::list<rt::Timer> timers_;  // the settings activation's raise steps
    std::unique_ptr<ui::SettingsWindowHost> settings_;
    std::function<std::unique_ptr<ui::PopoverPresenter>()> popoverFactory_;
    std::unique_ptr<ui::PopoverPresenter> popover_;
    std::unique_ptr<TrayIcon> tray_;
    ui::TrayHostGate gate_;
    rt::Timer hostWait_;
    rt::Timer trayProbe_;  // while the wait has no watcher
    std::unique_ptr<platform::StatusNotifierHostWatch> hostWatch_;
    rt::Subscription bluetooth_;
    std::unique_ptr<InstanceChannel> channel_;  // first to go: no request arrives while the rest goes
};

}  // namespace halvane::app
