#include "app/qt/QtApplicationLoop.hpp"

#include <QApplication>

#include "app/OrlinApp.hpp"
#include "app/qt/UiHost.hpp"
#include "platform/linux/DbusConnection.hpp"
#include "platform/linux/QtAlerts.hpp"
#include "platform/linux/QtOverlaySurface.hpp"
#include "runtime/Log.hpp"
#include "ui/popover/Popover.hpp"
#include "ui/settings/AppPicker.hpp"
#include "ui/settings/SensorsCalibration.hpp"
#include "ui/settings/SettingsWindow.hpp"
#include "update/UpdaterConfig.hpp"

namespace halvane::app {

namespace {

class QtInterface final : public Interface {
public:
    QtInterface(std::unique_ptr<ui::ProgramCalibration> calibration, std::unique_ptr<UiHost> host)
        : calibration_(std::move(calibration)), host_(std::move(host)) {}

private:
    // The program's one head-pose calibration outlives the windows that start it.
    std::unique_ptr<ui::ProgramCalibration> calibration_;
    std::unique_ptr<UiHost> host_;
};

// The settings window over the program's services; the coordinator's adapter lives as long as the window.
std::unique_ptr<QWidget> makeSettingsWindow(OrlinApp& app, rt::Runtime& runtime, ui::CalibrationService* calibration) {
    auto viewModel = app.displayManagerViewModel().shared_from_this();
    auto adapter = std::make_shared<ui::CoordinatorAdapter>(app.coordinator(), viewModel);
    auto picker = std::make_shared<ui::AppPicker>(app.backends().windows.get(), platform::DesktopEntries::fromEnvironment());
    auto window = std::make_unique<ui::SettingsWindow>(ui::SettingsServices{
        .runtime = runtime,
        .settings = app.settings(),
        .notifications = app.notifications(),
        .displayManager = viewModel,
        .coordinator = *adapter,
        .hotkeys = app.hotkeyManager(),
        .keyNames = *app.backends().hotkeys,
        .windowFocusTracker = &app.windowFocusTracker(),
        .dayNightMonitor = &app.dayNightMonitor(),
        .launchAtLogin = &app.launchAtLogin(),
        .appearance = app.backends().appearance.get(),
        .apps = picker.get(),
        .accessibility = app.backends().accessibility.get(),
        .launchSupported = update::InstallationKinds::current() != update::InstallationKind::unbundled,
        .headMotionTracker = &app.headMotionTracker(),
        .alsSensor = &app.alsSensor(),
        .cursorTracker = &app.cursorTracker(),
        .gazeClassifier = &app.gazeClassifier(),
        .gazeZoneClassifier = &app.gazeZoneClassifier(),
        .attentionMonitor = &app.attentionMonitor(),
        .calibration = calibration,
    });
    // The adapter and the picker go with the window (the connection, and so its copies, is dropped after
    // the window's children, the tabs, are gone).
    QObject::connect(window.get(), &QObject::destroyed, [adapter, picker] {});
    return window;
}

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
    auto calibration = std::make_unique<ui::ProgramCalibration>(
        app.displayManagerViewModel().shared_from_this(), &app.headMotionTracker(), app.settings(),
        app.backends().displays.get());
    config.settingsWindow = [&app, &runtime, service = &calibration->service()]() -> std::unique_ptr<QWidget> {
        return makeSettingsWindow(app, runtime, service);
    };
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
    return std::make_unique<QtInterface>(std::move(calibration), std::move(host));
}

}  // namespace halvane::app
