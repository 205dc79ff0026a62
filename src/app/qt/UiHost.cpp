/*
 * Wires the tray icon, the popover, the settings window and the instance channel on the main
 * strand. Tray-host news from the StatusNotifierHostWatch, the XEmbed probe and the wait timer all
 * go through observe and then feed into the TrayHostGate. When the gate opens, feed cancels the
 * wait and probe timers, makes the icon and drops the watch on a later turn. Callbacks that may
 * fire after destruction hold a weak_ptr to alive_ and do nothing once it has gone.
 */
#include "app/qt/UiHost.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QSystemTrayIcon>

#include "platform/linux/DbusConnection.hpp"
#include "platform/linux/StatusNotifierHostWatch.hpp"
#include "runtime/Log.hpp"

namespace halvane::app {

namespace {
const rt::Log& uiLog() {
    static const rt::Log log("ui");
    return log;
}

// Each watch state has its own case. The return after the switch only covers a value outside the
// enum.
ui::TrayHostEvent eventFor(platform::StatusNotifierHostWatch::State state) {
    using State = platform::StatusNotifierHostWatch::State;
    switch (state) {
        case State::watcherMissing: return ui::TrayHostEvent::watcherMissing;
        case State::noHost: return ui::TrayHostEvent::noHost;
        case State::hostRegistered: return ui::TrayHostEvent::hostRegistered;
    }
    return ui::TrayHostEvent::watcherMissing;
}
}  // namespace

UiHost::UiHost(rt::Runtime& runtime, PopoverFactory popoverFactory, Config config)
    : runtime_(runtime), config_(std::move(config)) {
    settings_ = std::make_unique<ui::SettingsWindowHost>(
        [this](std::chrono::milliseconds delay, std::function<void()> job) { schedule(delay, std::move(job)); },
        config_.preferencesFile, config_.settingsWindow);
    // lock() tests whether the shared bool still exists, not its value. It fails once the
    // destructor resets alive_.
    std::weak_ptr<bool> alive = alive_;
    // The popover is built when it first opens: until then its widgets, fonts and images cost nothing.
    popoverFactory_ = [this, factory = std::move(popoverFactory)] {
        return factory(ui::PopoverActions{
            .openSettings = [this] { openSettings(); },
            .quit = [quit = config_.quit] {
                if (quit) quit();
            },
        });
    };
    tray_ = std::make_unique<TrayIcon>(runtime_.mainStrand(), TrayIcon::Handlers{
        .toggle = [this](std::optional<QRect> anchor) { popover().toggle(anchor); },
        .open = [this] {
            // Open shows the popover only when it is hidden, because toggle would close an open
            // one. It anchors under the icon when the icon has a valid geometry.
            if (!popover().isShown()) popover().toggle(tray_->icon() && tray_->icon()->geometry().isValid()
                                                           ? std::optional(tray_->icon()->geometry())
                                                           : std::nullopt);
        },
        .settings = [this] { openSettings(); },
        .quit = [quit = config_.quit] {
            if (quit) quit();
        },
    });
    if (config_.bluetoothAudio) {
        bluetooth_ = config_.bluetoothAudio->sink([this, alive](bool active) {
            if (alive.lock()) tray_->bluetoothAudioChanged(active);
        });
    }

    // The tray icon: now, or once a StatusNotifierItem host is there.
    hostWatch_ = platform::StatusNotifierHostWatch::start(
        std::move(config_.sessionBus), runtime_.mainStrand(),
        [this](platform::StatusNotifierHostWatch::State state) { observe(eventFor(state)); });
    // When no watch could be started, the gate is told there is no session bus.
    if (!hostWatch_) observe(ui::TrayHostEvent::noSessionBus);

    if (config_.channel) {
        std::string error;
        channel_ = InstanceChannel::serve(
            *config_.channel,
            [this, alive](InstanceRequest request) {
                // Requests are re-posted to the main strand and checked against alive_, so a
                // request queued before destruction is dropped.
                runtime_.mainStrand().post([this, alive, request] {
                    if (alive.lock()) handle(request);
                });
            },
            error);
        if (!channel_) uiLog().error("a second start cannot reach this one: %s", error.c_str());
    }
}

// The channel goes first so no new request is queued. alive_ is then reset so pending posts and
// callbacks see the host gone, and the watch and timers stop before the members they touch are
// destroyed.
UiHost::~UiHost() {
    channel_.reset();
    *alive_ = false;
    alive_.reset();
    hostWatch_.reset();
    hostWait_.cancel();
    trayProbe_.cancel();
    timers_.clear();
}

void UiHost::observe(ui::TrayHostEvent event) {
    // Without a watcher, an XEmbed tray decides whether to wait.
    if (event == ui::TrayHostEvent::watcherMissing && !gate_.isOpen()) probeXEmbedTray();
    feed(event);
}

void UiHost::probeXEmbedTray() {
    // An empty xembedTray function counts as no tray.
    const bool present = config_.xembedTray && config_.xembedTray();
    feed(present ? ui::TrayHostEvent::xembedTray : ui::TrayHostEvent::noXEmbedTray);
}

void UiHost::feed(ui::TrayHostEvent event) {
    // wasWaiting starts the wait timer only on the step into waiting, so events that arrive during
    // the wait do not restart it.
    const bool wasWaiting = gate_.isWaiting();
    if (!gate_.observe(event)) {
        if (gate_.isWaiting() && !wasWaiting) {
            uiLog().notice("no StatusNotifierItem host yet: the tray icon waits for one (at most %d s)",
                           static_cast<int>(ui::TrayHostGate::kLongestWait.count()));
            std::weak_ptr<bool> alive = alive_;
            hostWait_ = rt::Scheduler::oneShot(runtime_.mainStrand(), ui::TrayHostGate::kLongestWait, [this, alive] {
                if (alive.lock()) observe(ui::TrayHostEvent::waitOver);
            });
        }
        // A panel of the XEmbed kind may still be starting: looked for again while the wait has no watcher.
        const bool probing = gate_.isWaiting() && gate_.watcherMissing();
        // The probe runs only while the gate waits with no watcher. Any other state cancels it,
        // for example once a watcher appears.
        if (probing && !trayProbe_.isActive()) {
            std::weak_ptr<bool> alive = alive_;
            trayProbe_ = rt::Scheduler::repeating(runtime_.mainStrand(), kXEmbedTrayProbe, [this, alive] {
                if (alive.lock() && !gate_.isOpen()) probeXEmbedTray();
            });
        } else if (!probing) {
            trayProbe_.cancel();
        }
        return;
    }
    // Reaching here means the gate is open, so both timers are stopped.
    hostWait_.cancel();
    trayProbe_.cancel();
    switch (event) {
        case ui::TrayHostEvent::hostRegistered:
            uiLog().notice("a StatusNotifierItem host is registered: making the tray icon");
            break;
        case ui::TrayHostEvent::watcherMissing:
        case ui::TrayHostEvent::xembedTray:
            uiLog().notice("no StatusNotifierWatcher and an XEmbed tray is there: making the tray icon");
            break;
        case ui::TrayHostEvent::waitOver:
            uiLog().notice("no StatusNotifierItem host came: making the tray icon with what the desktop offers");
            break;
        // Other opening events make the icon without a log line.
        default: break;
    }
    // create's false result (no tray available now) is ignored here; Qt shows the icon if a tray
    // appears later.
    tray_->create();
    // The watch is no longer needed; it goes after this delivery (not inside its own callback).
    std::weak_ptr<bool> alive = alive_;
    // The reset is posted because feed may run inside the watch's own callback.
    runtime_.mainStrand().post([this, alive] {
        if (alive.lock()) hostWatch_.reset();
    });
}

void UiHost::schedule(std::chrono::milliseconds delay, std::function<void()> job) {
    // A zero or negative delay posts the job instead of starting a timer.
    if (delay <= std::chrono::milliseconds::zero()) {
        runtime_.mainStrand().post(std::move(job));  // the next turn of the loop
        return;
    }
    // Fired timers are dropped as new ones come; at most a few are pending at any time.
    timers_.remove_if([](const rt::Timer& t) { return !t.isActive(); });
    timers_.push_back(rt::Scheduler::oneShot(runtime_.mainStrand(), delay, std::move(job)));
}

void UiHost::handle(InstanceRequest request) {
    switch (request) {
        case InstanceRequest::showPopover: popover().showAtPointer(); break;
        case InstanceRequest::showSettings: openSettings(); break;
    }
}

ui::PopoverPresenter& UiHost::popover() {
    // The first call builds the popover through the factory, and later calls reuse it.
    if (!popover_) popover_ = popoverFactory_();
    return *popover_;
}

void UiHost::openSettings() {
    // The popover is hidden only if it was ever built; opening the settings never builds one just
    // to hide it.
    if (popover_) popover_->hide();
    settings_->open();
}

}  // namespace halvane::app
