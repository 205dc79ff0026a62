// The Linux display-control stack end to end: the X11 display server on a private Xvfb whose output
// carries a monitor's EDID; the kernel's DRM connectors and i2c-dev node below a temporary root (the node
// answers as a simulated monitor); the Linux I2C lookup installed for the DDC/CI helpers; and the real
// brightness controller and display manager on virtual time. Only the kernel's files are fake.
//
// Waits for the X server are bounded waits for the display server's reader, never sleeps.

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ddc/DDCBridge.h"
#include "ddc/Hardware.hpp"
#include "display/DDCController.hpp"
#include "display/DisplayManager.hpp"
#include "display/GammaBaselineStore.hpp"
#include "display/support/BrightnessDesk.hpp"
#include "platform/linux/DrmConnectors.hpp"
#include "platform/linux/LinuxI2CLookup.hpp"
#include "platform/linux/X11Connection.hpp"
#include "platform/linux/X11DisplayServer.hpp"
#include "platform/linux/X11GammaTables.hpp"
#include "platform/sim/SimDisplayServer.hpp"
#include "platform/sim/SimMonitor.hpp"
#include "platform/support/FakeI2CDevice.hpp"
#include "platform/support/FakeSysfs.hpp"
#include "support/XvfbServer.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/Log.hpp"
#include "runtime/NotificationCenter.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "settings/SettingsStore.hpp"
#include "settings/TelemetryHealth.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace halvane::display {
namespace {

using namespace std::chrono_literals;
using platform::DisplayConnector;
using platform::sim::SimMonitor;

constexpr auto kWait = std::chrono::seconds(10);
constexpr std::uint16_t kVendor = 0x10AC;  // 4268
constexpr std::uint16_t kModel = 0xA0A0;   // 41120
constexpr std::uint16_t kStartLevel = 64;

// The monitor on Xvfb's output, and another unit of the same model (only the serial number differs).
const std::vector<std::uint8_t> kEdid =
    platform::sim::SimDisplayServer::makeEdid(kVendor, kModel, 4242, {600, 340});
const std::vector<std::uint8_t> kOtherEdid =
    platform::sim::SimDisplayServer::makeEdid(kVendor, kModel, 4243, {600, 340});

std::string asFileContent(const std::vector<std::uint8_t>& edid) {
    return {edid.begin(), edid.end()};
}

class LinuxStack : public ::testing::Test {
  protected:
    void SetUp() override {
        ::unsetenv("HALVANE_NO_DDC");
        std::string error;
        xvfb = fakes::XvfbServer::start(&error);
        ASSERT_TRUE(xvfb) << error;
        server = platform::X11DisplayServer::open(runtime.mainStrand(), xvfb->displayName(), &error);
        ASSERT_TRUE(server) << error;
        server->addScreenParametersObserver([this] {
            EXPECT_TRUE(runtime.mainStrand().isCurrent());
            ++screenChanges;
        });
        ASSERT_NO_FATAL_FAILURE(putEdidOnOutput(kEdid));
        ASSERT_EQ(server->activeDisplays().size(), 1u);
        id = server->activeDisplays().front();

        // The kernel's side: /dev/i2c-5 answers as the monitor. Tests add the connectors.
        sys->addDevice(tree.at("/dev/i2c-5").string(), monitor);
        connectors = std::make_shared<platform::DrmConnectors>(server, tree.sysfs());
        ddc::Hardware::setChannelLookup(
            std::make_shared<platform::LinuxI2CLookup>(connectors, tree.sysfs(), sys));

        gamma = platform::X11GammaTables::open(server, &error);
        ASSERT_TRUE(gamma) << error;
        defaults = rt::DefaultsStore::inMemory();
        settings = std::make_unique<settings::SettingsStore>(*defaults, server);
        telemetry = std::make_unique<settings::TelemetryHealth>(*defaults);
        controller = DDCController::create(runtime, DDCController::Services{
                                                        .displays = *server,
                                                        .gamma = *gamma,
                                                        .overlays = nullptr,
                                                        .baselines = baselines,
                                                        .settings = *settings,
                                                        .telemetry = *telemetry,
                                                        .notifications = notifications,
                                                    });
        manager = std::make_unique<DisplayManager>(runtime, *controller, *server, *settings);
    }

    void TearDown() override {
        manager.reset();
        controller.reset();
        runtime.runUntilIdle();
        ddc::Hardware::reset();
        // Everything that holds the display server lets go of it before the X server ends, so that the
        // server is gone before its connection could be lost.
        settings.reset();
        connectors.reset();
        gamma.reset();
        server.reset();
        xvfb.reset();
    }

    // Sets the EDID property of Xvfb's one output, as a driver does for a monitor, and runs the server's
    // events on the main strand until it has reported the change.
    void putEdidOnOutput(const std::vector<std::uint8_t>& edid) {
        auto control = platform::X11Connection::open(xvfb->displayName());
        ASSERT_TRUE(control);
        Display* x = control->display();
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, control->rootWindow());
        ASSERT_TRUE(resources && resources->noutput > 0);
        const RROutput output = resources->outputs[0];
        XRRFreeScreenResources(resources);
        const int seen = screenChanges;
        XRRChangeOutputProperty(x, output, XInternAtom(x, RR_PROPERTY_RANDR_EDID, False), XA_INTEGER, 8,
                                PropModeReplace, edid.data(), static_cast<int>(edid.size()));
        XSync(x, False);
        ASSERT_TRUE(waitUntil([&] { return screenChanges > seen; }))
            << "the EDID never reached the display list";
    }

    // Runs what the server's reader posted until `done` holds, waiting for the reader between rounds; at
    // most kWait in all.
    bool waitUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        for (;;) {
            const std::uint64_t seen = server->refreshCount();
            runtime.runUntilIdle();
            if (done()) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            server->waitForRefreshAfter(seen, left);
        }
    }

    // A DRM connector, "connected", whose EDID file holds `edid` and whose ddc link names `bus`.
    void plugConnector(const std::string& entry, const std::vector<std::uint8_t>& edid,
                       const std::string& bus) {
        tree.connector(entry, "connected", bus)
            .file("/sys/class/drm/" + entry + "/edid", asFileContent(edid));
    }

    std::vector<int> wireValues(const SimMonitor& m) const {
        std::vector<int> values;
        for (const auto& write : testing::BrightnessDesk::wireWrites(m, start)) values.push_back(write.value);
        return values;
    }

    rt::VirtualRuntime runtime;
    const rt::TimePoint start = runtime.now();
    std::unique_ptr<fakes::XvfbServer> xvfb;
    std::shared_ptr<platform::X11DisplayServer> server;
    int screenChanges = 0;
    platform::DisplayID id = 0;

    fakes::FakeSysfs tree;
    std::shared_ptr<SimMonitor> monitor = std::make_shared<SimMonitor>(runtime.clock(), kStartLevel, 100);
    std::shared_ptr<fakes::FakeI2CSyscalls> sys = std::make_shared<fakes::FakeI2CSyscalls>();
    std::shared_ptr<platform::DrmConnectors> connectors;

    std::unique_ptr<platform::X11GammaTables> gamma;
    GammaBaselineStore baselines;
    std::unique_ptr<rt::DefaultsStore> defaults;
    std::unique_ptr<settings::SettingsStore> settings;
    std::unique_ptr<settings::TelemetryHealth> telemetry;
    rt::NotificationCenter notifications;
    std::shared_ptr<DDCController> controller;
    std::unique_ptr<DisplayManager> manager;
};

TEST_F(LinuxStack, TheXDisplaysMonitorIsReadAndWrittenOnItsConnectorsBus) {
    plugConnector("card0-DP-1", kEdid, "i2c-5");
    // Another unit of the same model on another bus: its connector is never the X display's.
    auto other = std::make_shared<SimMonitor>(runtime.clock(), 90, 100);
    sys->addDevice(tree.at("/dev/i2c-6").string(), other);
    plugConnector("card0-HDMI-A-1", kOtherEdid, "i2c-6");

    ASSERT_EQ(server->display(id)->edid, kEdid);
    ASSERT_EQ(connectors->onlineDisplayConnectors(),
              (std::vector<DisplayConnector>{{id, "card0-DP-1", kVendor, kModel}}));

    // The DDC/CI helpers, with the ID the display server reports; their pauses cost virtual time.
    rt::LogCapture capture(&runtime.clock());
    rt::TimePoint before = runtime.now();
    std::int32_t level = -1;
    ASSERT_EQ(DDCReadBrightness(id, &level), 0);
    EXPECT_EQ(level, kStartLevel);
    EXPECT_EQ(runtime.now() - before, 30ms);
    EXPECT_TRUE(capture.contains("[Halvane/DDC] matched display " + std::to_string(id) +
                                 " (vendor=4268 model=41120) ioLocation=card0-DP-1"));
    ASSERT_EQ(DDCWriteBrightness(id, 45), 0);
    EXPECT_EQ(monitor->luminance(), 45);
    EXPECT_EQ(sys->openDescriptors(), 0u);
    for (const auto& call : sys->calls) {
        if (call.name == "open") {
            EXPECT_EQ(call.path, tree.at("/dev/i2c-5").string());
        }
    }

    // The display manager over the brightness controller lists the monitor at its own level.
    const std::vector<DisplayState> listed = runtime.run(manager->getDisplays());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, id);
    EXPECT_EQ(listed[0].name, "Display " + std::to_string(id) + " (4268-41120)");
    EXPECT_EQ(listed[0].brightness, 45);
    EXPECT_EQ(listed[0].support, BrightnessSupport::supported) << toString(listed[0].support);

    // A write through the manager reaches the monitor's wire.
    before = runtime.now();
    runtime.run(manager->updateBrightness(30, id));
    EXPECT_EQ(runtime.now() - before, 20ms);
    EXPECT_EQ(monitor->luminance(), 30);
    EXPECT_EQ(wireValues(*monitor), (std::vector<int>{45, 30}));
    EXPECT_EQ(runtime.run(manager->displays())[0].brightness, 30);

    // A change that large is read back over the same chain; the monitor passes and stays on DDC/CI.
    runtime.advance(3s);
    const DDCController::DisplayControlState state = runtime.run(controller->state(id));
    EXPECT_EQ(state.path, BrightnessPath::ddc);
    EXPECT_TRUE(state.ddcVerified);
    EXPECT_FALSE(state.verifyPending);
    EXPECT_EQ(wireValues(*monitor), (std::vector<int>{45, 30}));

    EXPECT_TRUE(other->transactions().empty());
    EXPECT_EQ(other->luminance(), 90);
}

// A connector whose EDID is another monitor's is never the X display's, even where its name is one the
// output name stands for: its bus would carry the commands to the wrong monitor.
struct ForeignConnectorRow {
    const char* name;
    const char* entry;
    friend void PrintTo(const ForeignConnectorRow& row, std::ostream* os) { *os << row.name; }
};

class LinuxStackForeignConnector : public LinuxStack,
                                   public ::testing::WithParamInterface<ForeignConnectorRow> {};

TEST_P(LinuxStackForeignConnector, IsNeverUsed) {
    // Xvfb reads its ramps back as zeros until one is set: give it a real original first.
    ASSERT_EQ(gamma->write(id, platform::GammaTable::identity(256)), platform::GammaError::none);
    plugConnector(GetParam().entry, kOtherEdid, "i2c-5");
    EXPECT_EQ(connectors->onlineDisplayConnectors(),
              (std::vector<DisplayConnector>{{id, "", kVendor, kModel}}));

    std::int32_t level = -1;
    EXPECT_EQ(DDCReadBrightness(id, &level), 1);
    EXPECT_EQ(level, -1);
    EXPECT_EQ(DDCWriteBrightness(id, 30), 1);

    // Software dimming is on by default: the manager lists the display on the provisional gamma path, a
    // write dims Xvfb's gamma ramp, and every re-probe of DDC/CI fails without touching the bus.
    const std::vector<DisplayState> listed = runtime.run(manager->getDisplays());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].support, BrightnessSupport::software) << toString(listed[0].support);
    runtime.run(manager->updateBrightness(30, id));
    runtime.advance(15s);
    const DDCController::DisplayControlState state = runtime.run(controller->state(id));
    EXPECT_EQ(state.path, BrightnessPath::software);
    EXPECT_TRUE(state.softwareGaveUp);
    const auto ramp = gamma->read(id, 256);
    ASSERT_EQ(ramp.error, platform::GammaError::none);
    EXPECT_LT(ramp.table.red.back(), 1.0f);

    EXPECT_TRUE(sys->calls.empty()) << "/dev/i2c-5 was opened";
    EXPECT_TRUE(monitor->transactions().empty());
    EXPECT_EQ(monitor->luminance(), kStartLevel);
}

// Xvfb, like some drivers, reads its gamma ramps back as zeros. That is no original to keep: restoring it
// later would blank the display. The display gets no gamma path, nothing is saved and nothing is written.
TEST_F(LinuxStack, AnAllZeroRampReadFromTheServerIsNeverKeptAsTheOriginal) {
    const auto before = gamma->read(id, 256);
    ASSERT_EQ(before.error, platform::GammaError::none);
    ASSERT_TRUE(std::all_of(before.table.red.begin(), before.table.red.end(), [](float x) { return x == 0.0f; }))
        << "Xvfb's ramp reads as zeros";
    plugConnector("card0-DP-1", kOtherEdid, "i2c-5");  // no DDC/CI for the display
    runtime.run(manager->getDisplays());
    runtime.run(manager->updateBrightness(30, id));
    runtime.advance(15s);
    const DDCController::DisplayControlState state = runtime.run(controller->state(id));
    EXPECT_FALSE(state.hasGammaBaseline);
    EXPECT_NE(state.path, BrightnessPath::software);
    EXPECT_TRUE(baselines.keys().empty());
    EXPECT_EQ(gamma->read(id, 256).table, before.table) << "nothing was written";
}

// An output without EDID (a virtual machine's screen, some projectors) tells no vendor or model: the
// display is listed by its X output's name, Xvfb's "screen", not by its bare number.
TEST_F(LinuxStack, AnOutputWithoutEdidIsNamedByItsConnector) {
    {
        auto control = platform::X11Connection::open(xvfb->displayName());
        ASSERT_TRUE(control);
        Display* x = control->display();
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, control->rootWindow());
        ASSERT_TRUE(resources && resources->noutput > 0);
        const RROutput output = resources->outputs[0];
        XRRFreeScreenResources(resources);
        const int seen = screenChanges;
        XRRDeleteOutputProperty(x, output, XInternAtom(x, RR_PROPERTY_RANDR_EDID, False));
        XSync(x, False);
        ASSERT_TRUE(waitUntil([&] { return screenChanges > seen; })) << "the EDID never left the display list";
    }
    ASSERT_EQ(server->activeDisplays().size(), 1u);
    const platform::DisplayID bare = server->activeDisplays().front();
    ASSERT_EQ(server->display(bare)->vendorNumber, 0u);
    ASSERT_EQ(server->display(bare)->modelNumber, 0u);
    ASSERT_EQ(server->display(bare)->connector, "screen");

    const std::vector<DisplayState> listed = runtime.run(manager->getDisplays());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, bare);
    EXPECT_EQ(listed[0].name, "screen");
}

INSTANTIATE_TEST_SUITE_P(LinuxStack, LinuxStackForeignConnector,
                         ::testing::Values(ForeignConnectorRow{"anotherUnitOfTheModel", "card0-DP-1"},
                                           ForeignConnectorRow{"namedForTheXOutput", "card0-screen"}),
                         [](const ::testing::TestParamInfo<ForeignConnectorRow>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace halvane::display
