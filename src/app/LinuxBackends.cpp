/*
 * Builds the Backends bundle for a real X11 desktop. The display server, window, input and gamma
 * connections are required, and if any of them fails the call ends with an error. Session, audio,
 * power assertions and appearance fall back to simulated ports when they cannot be opened, and the
 * hot-key registrar falls back to a simulated one with a logged error. One DRM connector view is
 * shared by the DDC/CI lookup and the panel backlight, and both read below the configured device
 * root.
 */
#include "app/LinuxBackends.hpp"

#include "platform/linux/CurlHttp.hpp"
#include "platform/linux/DbusConnection.hpp"
#include "platform/linux/LinuxDesktopAccess.hpp"
#include "platform/linux/DrmConnectors.hpp"
#include "platform/linux/LinuxAmbientLight.hpp"
#include "platform/linux/LinuxAppearance.hpp"
#include "platform/linux/LinuxCrashReporting.hpp"
#include "platform/linux/LinuxI2CLookup.hpp"
#include "platform/linux/LinuxPanelBrightness.hpp"
#include "platform/linux/LinuxPowerAssertions.hpp"
#include "platform/linux/LinuxSession.hpp"
#include "platform/linux/LogindPowerEvents.hpp"
#include "platform/linux/PulseAudioOutput.hpp"
#include "platform/linux/ShellOverview.hpp"
#include "platform/linux/UdpHeadMotion.hpp"
#include "platform/linux/X11Accessibility.hpp"
#include "platform/linux/X11DisplayServer.hpp"
#include "platform/linux/X11GammaTables.hpp"
#include "platform/linux/X11HotkeyRegistrar.hpp"
#include "platform/linux/X11InputMonitor.hpp"
#include "platform/linux/X11WindowServer.hpp"
#include "platform/linux/XdgLoginItem.hpp"
#include "platform/sim/SimHotkeyRegistrar.hpp"
#include "platform/sim/SimSession.hpp"
#include "runtime/Log.hpp"

namespace halvane::app {

std::optional<Backends> openLinuxBackends(rt::Runtime& runtime, const std::string& displayName,
                                         const LinuxBackendOptions& options, std::string& error) {
    static const rt::Log log("app");
    rt::Strand& main = runtime.mainStrand();
    // open() fills `error` itself. The other three connections report through the combined message
    // below.
    auto server = platform::X11DisplayServer::open(main, displayName, &error);
    if (!server) return std::nullopt;
    std::shared_ptr<platform::X11WindowServer> windows = platform::X11WindowServer::connect(main, displayName);
    std::shared_ptr<platform::X11InputMonitor> input = platform::X11InputMonitor::connect(main, displayName);
    std::string gammaError;
    std::shared_ptr<platform::X11GammaTables> gamma = platform::X11GammaTables::open(server, &gammaError);
    // The window, input and gamma connections are checked together, so one message covers all
    // three; a gamma reason is appended only when open() gave one.
    if (!windows || !input || !gamma) {
        error = "the X display " + displayName + " refused a second connection" +
                (gammaError.empty() ? std::string() : ": " + gammaError);
        return std::nullopt;
    }

    Backends b;
    std::shared_ptr<platform::ShellOverview> overview = platform::ShellOverview::open();
    if (overview) {
        // The window server holds only a weak pointer, and keepAlive owns the overview. Once the
        // overview is gone, it reads as not showing.
        std::weak_ptr<platform::ShellOverview> weak = overview;
        windows->setOverviewSource([weak] {
            auto o = weak.lock();
            return o && o->isShowing();
        });
        b.keepAlive.emplace_back(overview);
    }
    b.displays = server;
    b.windows = windows;
    b.input = input;
    b.accessibility = std::make_shared<platform::X11Accessibility>();
    b.gamma = gamma;
    std::shared_ptr<platform::Session> session = platform::LinuxSession::open(main);
    // Each of these four ports falls back to its simulated counterpart, so the field is filled
    // even when the bus or sound server is out of reach.
    b.session = session ? session : std::make_shared<platform::sim::SimSession>(main);
    std::shared_ptr<platform::AudioOutput> audio = platform::PulseAudioOutput::connect(main);
    b.audio = audio ? audio : std::make_shared<platform::sim::SimAudioOutput>(main);
    std::shared_ptr<platform::PowerAssertions> assertions = platform::LinuxPowerAssertions::open(windows.get());
    b.powerAssertions = assertions ? assertions : std::make_shared<platform::sim::SimPowerAssertions>();
    std::shared_ptr<platform::Appearance> appearance = platform::LinuxAppearance::open(main);
    b.appearance = appearance ? appearance : std::make_shared<platform::sim::SimAppearance>(main);
    // DDC/CI and the backlight through the kernel's connector, i2c-dev and backlight files.
    const platform::SysfsRoot root(options.deviceRoot.empty() ? std::filesystem::path("/") : options.deviceRoot);
    auto connectors = std::make_shared<platform::DrmConnectors>(server, root);
    auto syscalls = options.syscalls ? options.syscalls : platform::Syscalls::system();
    b.i2c = std::make_shared<platform::LinuxI2CLookup>(connectors, root, syscalls);
    b.panel = std::make_shared<platform::LinuxPanelBrightness>(connectors, root);
    b.lightSensor = std::make_shared<platform::LinuxAmbientLight>();
    b.desktopAccess = std::make_shared<platform::LinuxDesktopAccess>(platform::LinuxDesktopAccess::Options{root});
    b.headMotion = std::make_shared<platform::UdpHeadMotion>(main, options.headTrackerPort);
    std::string busError;
    // Sleep and wake events come from logind over the system bus, whatever DbusConnection::open
    // returned.
    b.powerEvents = std::make_shared<platform::LogindPowerEvents>(
        runtime, platform::DbusConnection::open(platform::DbusConnection::Bus::system, &busError));
    // Hot keys need one more X connection. Without it the program still runs, with the simulated
    // registrar.
    std::shared_ptr<platform::HotkeyRegistrar> hotkeys = platform::X11HotkeyRegistrar::connect(displayName);
    if (!hotkeys) {
        log.error("global hot keys are not available: the X display refused another connection");
        hotkeys = std::make_shared<platform::sim::SimHotkeyRegistrar>();
    }
    b.hotkeys = hotkeys;
    // One libcurl client serves both the http port and the crash reporter, which is handed it by
    // reference.
    auto http = std::make_shared<platform::CurlHttp>();
    b.http = http;
    b.crashReporting = std::make_shared<platform::LinuxCrashReporting>(*http, main);
    b.loginItem = std::make_shared<platform::XdgLoginItem>();
    // Overlay windows and alert boxes belong to the host loop (Qt's), which the program adds.
    return b;
}

}  // namespace halvane::app
