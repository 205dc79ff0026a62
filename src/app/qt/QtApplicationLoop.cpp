/*
 * Builds the Qt side of the host loop: the constructor keeps Qt running with no window open and
 * makes the overlay and alert factories, run and quit drive QApplication's loop, and makeInterface
 * assembles the program's windows. makeInterface fills a UiHost::Config from the interface
 * context, makes one ProgramCalibration, and gives UiHost a popover factory and a settings-window
 * factory. Both factories capture the app and the runtime by reference, so those must outlive the
 * interface. The result is a QtInterface that owns the calibration, the UiHost and the onboarding
 * window together.
 */
#include "app/qt/QtApplicationLoop.hpp"

#include <QApplication>

#include "app/OrlinApp.hpp"
#include "app/qt/UiHost.hpp"
#include "platform/linux/DbusConnection.hpp"
#include "platform/linux/QtAlerts.hpp"
#include "platform/linux/QtOverlaySurface.hpp"
#include "runtime/Log.hpp"
#include "ui/onboarding/OnboardingWindowController.hpp"
#include "ui/popover/Popover.hpp"
#include "ui/settings/AppPicker.hpp"
#include "ui/settings/SensorsCalibration.hpp"
#include "ui/settings/SettingsWindow.hpp"
#include "ui/update/UpdateSheetBinding.hpp"
#include "update/UpdateSystem.hpp"
#include "update/UpdaterConfig.hpp"

namespace halvane::app {

namespace {

// Members are destroyed in reverse order. The onboarding controller and its coordinator adapter
// therefore go before the UiHost, and the UiHost goes before the calibration whose service the
// settings windows point at.
class QtInterface final : public Interface {
public:
    QtInterface(OrlinApp& app, std::unique_ptr<ui::ProgramCalibration> calibration, std::unique_ptr<UiHost> host)
        : app_(app), calibration_(std::move(calibration)), host_(std::move(host)) {}
    // The presenter is cleared first so the app no longer holds a lambda with a pointer into
    // onboarding_, which is destroyed right after this body runs.
    ~QtInterface() override { app_.setOnboardingPresenter({}); }

    // The first-run window over the program's services, presented by the application's start-up.
    void addOnboarding(rt::Runtime& runtime) {
        // shared_from_this gives the onboarding window and its adapter shared ownership of the
        // view model. It requires that a shared_ptr already owns the view model.
        auto viewModel = app_.displayManagerViewModel().shared_from_this();
        onboardingCoordinator_ = std::make_unique<ui::OnboardingCoordinatorAdapter>(app_.coordinator(), viewModel);
        // The activation lambdas below capture this reference to the host's SettingsActivation,
        // which is why onboarding_ must be destroyed before host_.
        ui::SettingsActivation& activation = host_->settings().activation();
        onboarding_ = std::make_unique<ui::OnboardingWindowController>(
            ui::OnboardingServices{.runtime = runtime,
                                   .settings = app_.settings(),
                                   .notifications = app_.notifications(),
                                   .displayManager = viewModel,
                                   .coordinator = *onboardingCoordinator_,
                                   .windowFocusTracker = &app_.windowFocusTracker(),
                                   .headMotionTracker = &app_.headMotionTracker(),
                                   .accessibility = app_.backends().accessibility.get(),
                                   .displayServer = app_.backends().displays.get(),
                                   .calibration = &calibration_->service(),
                                   .desktopAccess = app_.backends().desktopAccess.get(),
                                   .overlays = app_.backends().overlays.get()},
            ui::OnboardingWindowController::Activation{
                .policy = [&activation] { return activation.policy(); },
                .setPolicy = [&activation](ui::ActivationPolicy policy) { activation.setPolicy(policy); },
            });
        // The presenter holds a raw controller pointer. The destructor's reset of the presenter
        // keeps it from outliving onboarding_.
        app_.setOnboardingPresenter([controller = onboarding_.get()] { controller->present(); });
    }

private:
    OrlinApp& app_;
    // The program's one head-pose calibration outlives the windows that start it.
    std::unique_ptr<ui::ProgramCalibration> calibration_;
    std::unique_ptr<UiHost> host_;
    // Before the host goes: the window's activation is the host's.
    std::unique_ptr<ui::OnboardingCoordinatorAdapter> onboardingCoordinator_;
    std::unique_ptr<ui::OnboardingWindowController> onboarding_;
};

// The settings window over the program's services; the coordinator's adapter lives as long as the window.
std::unique_ptr<QWidget> makeSettingsWindow(OrlinApp& app, rt::Runtime& runtime, ui::CalibrationService* calibration) {
    auto viewModel = app.displayManagerViewModel().shared_from_this();
    auto adapter = std::make_shared<ui::CoordinatorAdapter>(app.coordinator(), viewModel);
    // The picker lists the desktop entries found from the environment, over the windows backend.
    auto picker = std::make_shared<ui::AppPicker>(app.backends().windows.get(), platform::DesktopEntries::fromEnvironment());
    // launchSupported is false only for the unbundled installation kind.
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
        .updateCoordinator = app.updateCoordinator().shared_from_this(),
        .headMotionTracker = &app.headMotionTracker(),
        .alsSensor = &app.alsSensor(),
        .cursorTracker = &app.cursorTracker(),
        .gazeClassifier = &app.gazeClassifier(),
        .gazeZoneClassifier = &app.gazeZoneClassifier(),
        .attentionMonitor = &app.attentionMonitor(),
        .calibration = calibration,
    });
    // The update sheet over the window, bound to the coordinator's flag.
    auto terminal = std::make_shared<ui::DesktopTerminalLauncher>();
    auto urls = std::make_shared<ui::DesktopUrlOpener>();
    update::UpdateSystem& updates = app.updateSystem();
    // The sheet gets raw pointers to the launchers. The connection below keeps the shared objects
    // behind those pointers alive.
    new ui::UpdateSheetBinding(window.get(), ui::UpdateSheetServices{
                                                 .runtime = runtime,
                                                 .coordinator = updates.sharedCoordinator(),
                                                 .downloader = updates.downloader(),
                                                 .installationKind = updates.coordinator().installationKind(),
                                                 .installedVersion = [] { return update::InstalledVersion::shortVersion(); },
                                                 .terminal = terminal.get(),
                                                 .urls = urls.get(),
                                             });
    // The adapter, the picker and the launchers go with the window (the connection, and so its copies, is
    // dropped after the window's children, the tabs and the sheet, are gone).
    QObject::connect(window.get(), &QObject::destroyed, [adapter, picker, terminal, urls] {});
    // When this returns, the local shared_ptrs drop their references. The copies held by the
    // destroyed-signal lambda keep the adapter, picker and launchers alive until the window goes.
    return window;
}

}  // namespace

// loop_ is built over the QApplication, which must already exist.
QtApplicationLoop::QtApplicationLoop(rt::RealRuntime& runtime) : loop_(runtime) {
    // The program lives in the background: closing its last window (an alert box, the settings window)
    // does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    // The factories are shared_ptrs handed out by overlays() and alerts(), so holders may keep
    // them past this loop.
    overlays_ = std::make_shared<platform::QtOverlaySurfaceFactory>();
    alerts_ = std::make_shared<platform::QtAlerts>();
}

QtApplicationLoop::~QtApplicationLoop() = default;

// Blocks until quit() calls QCoreApplication::exit. The exit code that exec returns is dropped
// here.
void QtApplicationLoop::run() { QApplication::exec(); }

void QtApplicationLoop::quit() { QCoreApplication::exit(0); }

std::unique_ptr<Interface> QtApplicationLoop::makeInterface(const InterfaceContext& context) {
    UiHost::Config config;
    config.quit = context.quit;
    // With no preferences file in the context, the field stays an empty QString.
    if (context.preferencesFile) config.preferencesFile = QString::fromStdString(context.preferencesFile->string());
    config.channel = context.channel;
    std::string error;
    // A failed open leaves sessionBus null and is only logged. UiHost's Config treats a null bus
    // as no bus and makes the tray icon at once.
    config.sessionBus = platform::DbusConnection::open(platform::DbusConnection::Bus::session, &error);
    if (!config.sessionBus) {
        // The static log is made on the first failure only.
        static const rt::Log log("ui");
        log.notice("session bus: %s", error.c_str());
    }
    // This is a pointer to the presence monitor's published flag, so the monitor must outlive the
    // UiHost's subscription to it.
    config.bluetoothAudio = &context.app.presenceMonitor().isBluetoothAudioActive();
    OrlinApp& app = context.app;
    rt::Runtime& runtime = context.runtime;
    auto calibration = std::make_unique<ui::ProgramCalibration>(
        app.displayManagerViewModel().shared_from_this(), &app.headMotionTracker(), app.settings(),
        app.backends().displays.get());
    // The calibration service pointer stays valid after calibration moves into QtInterface below,
    // because moving the unique_ptr leaves the pointee where it is.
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
                                                       .overlays = &app.overlaySurfaces(),
                                                       .updates = &app.updateCoordinator(),
                                                       .input = app.backends().input.get()},
                                   std::move(actions));
        },
        std::move(config));
    // The settings window is asked for before onboarding is added.
    if (context.openSettings) host->openSettings();
    auto interface = std::make_unique<QtInterface>(app, std::move(calibration), std::move(host));
    // This must follow the host's creation, since addOnboarding reads
    // host_->settings().activation().
    interface->addOnboarding(runtime);
    return interface;
}

}  // namespace halvane::app
