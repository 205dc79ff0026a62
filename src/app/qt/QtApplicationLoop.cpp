#include "app/qt/QtApplicationLoop.hpp"

#include <QApplication>

#include "app/OrlinApp.hpp"
#include "app/qt/UiHost.hpp"
#include "platform/linux/DbusConnection.hpp"
#include "platform/linux/QtAlerts.hpp"
#include "platform/linux/QtOverlaySurface.hpp"
#include "runtime/Log.hpp"
#include "ui/popover/Popover.hpp"

namespace halvane::app {

namespace {

class QtInterface final : public Interface {
public:
    explicit QtInterface(std::unique_ptr<UiHost> host) : host_(std::move(host)) {}

private:
    std::unique_ptr<UiHost> host_;
};

}  // namespace

QtApplicationLoop::QtApplicationLoop(rt::RealRuntime& runtime) : loop_(runtime) {
    // The program lives in the background: closing its last window (an alert box, the settings window)
    // does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    overlays_ = std::make_shared<platform::QtOverlaySurfaceFactory>();
    alerts_ = std::make_shared<platform::QtAlerts>();
}

QtApplicationLoop::~QtApplicationLoop() = default;

void QtApplicationLoop::run() { QApplication::exec(); }

void QtApplicationLoop::quit() { QCoreApplication::exit(0); }

std::unique_ptr<Interface> QtApplicationLoop::makeInterface(const InterfaceContext& context) {
    UiHost::Config config;
    config.quit = context.quit;
    if (context.preferencesFile) config.preferencesFile = QString::fromStdString(context.preferencesFile->string());
    config.channel = context.channel;
    std::string error;
    config.sessionBus = platform::DbusConnection::open(platform::DbusConnection::Bus::session, &error);
    if (!config.sessionBus) {
        static const rt::Log log("ui");
        log.notice("session bus: %s", error.c_str());
    }
    config.bluetoothAudio = &context.app.presenceMonitor().isBluetoothAudioActive();
    OrlinApp& app = context.app;
    rt::Runtime& runtime = context.runtime;
    auto host = std::make_unique<UiHost>(
        context.runtime,
        [&app, &runtime](ui::PopoverActions actions) -> std::unique_ptr<ui::PopoverPresenter> {
            return ui::makePopover(ui::PopoverServices{.runtime = runtime,
                                                       .displayManager = app.displayManagerViewModel().shared_from_this(),
                                                       .coordinator = app.coordinator(),
                                                       .cursorTracker = app.cursorTracker(),
                                                       .displayServer = *app.backends().displays,
                                                       .notifications = app.notifications(),
                                                       .headMotionTracker = &app.headMotionTracker(),
                                                       .attentionMonitor = &app.attentionMonitor(),
                                                       .alsSensor = &app.alsSensor(),
                                                       .windowFocusTracker = &app.windowFocusTracker(),
                                                       .accessibility = app.backends().accessibility.get(),
                                                       // The X11 backend trusts every client; no Linux
                                                       // backend can prompt for the permission.
                                                       .accessibilityCanPrompt = false,
                                                       .overlays = &app.overlaySurfaces()},
                                   std::move(actions));
        },
        std::move(config));
    if (context.openSettings) host->openSettings();
    return std::make_unique<QtInterface>(std::move(host));
}

}  // namespace halvane::app
