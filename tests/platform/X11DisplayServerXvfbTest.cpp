// The X11 display server against a private Xvfb started by each test: what Xvfb's RandR offers (one
// output "screen" on one CRTC), and the events and lists that follow changes the test makes through a
// connection of its own. Waits are bounded waits for the server's reader, never sleeps.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/DisplayIdentity.hpp"
#include "platform/linux/X11Connection.hpp"
#include "platform/linux/X11DisplayServer.hpp"
#include "platform/sim/SimDisplayServer.hpp"
#include "support/XvfbServer.hpp"
#include "runtime/VirtualRuntime.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

using namespace halvane;
using platform::DisplayChange;
using platform::DisplayID;
using platform::Rect;
using platform::X11Connection;
using platform::X11DisplayServer;

namespace {

// Each fixture test starts its own Xvfb, opens X11DisplayServer on a VirtualRuntime's main strand,
// and makes changes through a separate Control connection: setting an EDID, setting a mode, or
// adding and deleting a monitor. It then checks the server's lists and the observer events.
// Observers run only when the test runs the runtime, so waitUntil alternates runUntilIdle with
// bounded waits on the server's refresh count. observe() records each reconfiguration as an Event
// and each screen-parameters call as {0, 0}, and that entry marks a delivered batch. kScreen is
// the bounds Xvfb's single screen reports before any change.
constexpr auto kWait = std::chrono::seconds(10);
const Rect kScreen{0, 0, 1920, 1080};

// The test's own connection to its Xvfb, through which it changes the layout as a settings tool would.
class Control {
public:
    // connection_ may be null; ok() must be checked before x() or root(), which dereference it.
    explicit Control(const std::string& name) : connection_(X11Connection::open(name)) {}
    bool ok() const { return connection_ != nullptr; }
    Display* x() const { return connection_->display(); }
    Window root() const { return connection_->rootWindow(); }

    // Queries fresh resources on each call and returns the first output, or None when RandR lists
    // none.
    RROutput output() const {
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x(), root());
        const RROutput id = resources->noutput > 0 ? resources->outputs[0] : None;
        XRRFreeScreenResources(resources);
        return id;
    }
    // Replaces the output's EDID property with the given bytes in 8-bit format. XSync makes the
    // change reach Xvfb before the caller starts waiting for the reader.
    void setEdid(const std::vector<std::uint8_t>& edid) {
        const Atom property = XInternAtom(x(), RR_PROPERTY_RANDR_EDID, False);
        XRRChangeOutputProperty(x(), output(), property, XA_INTEGER, 8, PropModeReplace, edid.data(),
                                static_cast<int>(edid.size()));
        XSync(x(), False);
    }
    void addMonitor(const char* name, Rect bounds, bool primary) {
        // Allocated with zero outputs, so the monitor is defined by its rectangle alone, with
        // fixed physical sizes of 300x200 mm.
        XRRMonitorInfo* monitor = XRRAllocateMonitor(x(), 0);
        monitor->name = XInternAtom(x(), name, False);
        monitor->primary = primary;
        monitor->x = static_cast<int>(bounds.x);
        monitor->y = static_cast<int>(bounds.y);
        monitor->width = static_cast<int>(bounds.width);
        monitor->height = static_cast<int>(bounds.height);
        monitor->mwidth = 300;
        monitor->mheight = 200;
        XRRSetMonitor(x(), root(), monitor);
        XFree(monitor);
        XSync(x(), False);
    }
    void deleteMonitor(const char* name) {
        XRRDeleteMonitor(x(), root(), XInternAtom(x(), name, False));
        XSync(x(), False);
    }
    // Lights the output with a new mode of the given size, or turns it off (0 x 0).
    bool setMode(unsigned width, unsigned height) {
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x(), root());
        RROutput output = resources->outputs[0];
        RRMode mode = None;
        // For a width of 0, mode stays None and the CRTC is configured with no outputs, which
        // turns it off.
        if (width > 0) {
            std::string name = std::to_string(width) + "x" + std::to_string(height) + "test";
            XRRModeInfo info{};
            info.width = width;
            info.height = height;
            info.dotClock = 74250000;
            info.hTotal = width + 100;
            info.vTotal = height + 30;
            info.name = name.data();
            info.nameLength = static_cast<unsigned>(name.size());
            mode = XRRCreateMode(x(), root(), &info);
            XRRAddOutputMode(x(), output, mode);
        }
        const Status status = XRRSetCrtcConfig(x(), resources, resources->crtcs[0], CurrentTime, 0, 0, mode,
                                               RR_Rotate_0, mode ? &output : nullptr, mode ? 1 : 0);
        XRRFreeScreenResources(resources);
        XSync(x(), False);
        return status == RRSetConfigSuccess;
    }

private:
    std::unique_ptr<X11Connection> connection_;
};

class X11DisplayServerXvfb : public ::testing::Test {
protected:
    // A fatal assertion here returns from SetUp, and gtest then skips the test body.
    void SetUp() override {
        std::string error;
        xvfb_ = fakes::XvfbServer::start(&error);
        ASSERT_TRUE(xvfb_) << error;
        server = X11DisplayServer::open(runtime.mainStrand(), xvfb_->displayName(), &error);
        ASSERT_TRUE(server) << error;
        control = std::make_unique<Control>(xvfb_->displayName());
        ASSERT_TRUE(control->ok());
    }
    void TearDown() override {
        // Closes the test's connection and the server before Xvfb itself is stopped.
        control.reset();
        server.reset();
        xvfb_.reset();
    }

    void observe() {
        // Both observers assert that they are delivered on the main strand, not on the reader
        // thread.
        server->addReconfigurationObserver([this](DisplayID id, std::uint32_t flags) {
            EXPECT_TRUE(runtime.mainStrand().isCurrent());
            events.push_back({id, flags});
        });
        server->addScreenParametersObserver([this] {
            EXPECT_TRUE(runtime.mainStrand().isCurrent());
            events.push_back({0, 0});
        });
    }

    // Runs what the server's reader posted until `done` holds, waiting for the reader between rounds; at
    // most kWait in all.
    bool waitUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        for (;;) {
            // Taken before running posted work, so a refresh that arrives between done() and the
            // wait still wakes the wait.
            const std::uint64_t seen = server->refreshCount();
            runtime.runUntilIdle();
            if (done()) return true;
            // Time left until the overall deadline. Once it is zero or less, the wait reports
            // failure instead of blocking again.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            server->waitForRefreshAfter(seen, left);
        }
    }
    bool screenParametersSeen() const {
        for (const auto& event : events) {
            // Any {0, 0} entry means a screen-parameters call came through.
            if (event.display == 0) return true;
        }
        return false;
    }

    struct Event {
        DisplayID display;
        std::uint32_t flags;  // {0, 0}: screen parameters
        // Defaulted equality lets tests compare whole recorded sequences against expected vectors.
        bool operator==(const Event&) const = default;
    };

    rt::VirtualRuntime runtime;
    std::unique_ptr<fakes::XvfbServer> xvfb_;
    std::shared_ptr<X11DisplayServer> server;
    std::unique_ptr<Control> control;
    std::vector<Event> events;
};

// The id for Xvfb's bare output, keyed by its connector name. The EDID test shows the id switching
// to a uuid key once an EDID is present.
const DisplayID kScreenId = X11DisplayServer::displayIdFor("output:screen");

}  // namespace

TEST(X11DisplayServerOpen, RefusesAnEmptyDisplayNameInsteadOfReadingTheEnvironment) {
    rt::VirtualRuntime runtime;
    std::string error;
    // An empty name is refused with an error that mentions DISPLAY.
    EXPECT_FALSE(X11DisplayServer::open(runtime.mainStrand(), "", &error));
    EXPECT_NE(error.find("DISPLAY"), std::string::npos) << error;
}

TEST_F(X11DisplayServerXvfb, ListsXvfbsOneScreen) {
    EXPECT_EQ(server->activeDisplays(), std::vector<DisplayID>{kScreenId});
    EXPECT_EQ(server->onlineDisplays(), std::vector<DisplayID>{kScreenId});
    EXPECT_EQ(server->mainDisplay(), kScreenId);
    EXPECT_EQ(server->displayAt({100, 100}), kScreenId);
    // The right edge is exclusive: x = 1920 lies just outside the 1920-wide screen.
    EXPECT_EQ(server->displayAt({1920, 100}), std::nullopt);
    const auto info = server->display(kScreenId);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->bounds, kScreen);
    EXPECT_GT(info->physicalSizeMm.width, 0);  // Xvfb derives it from its resolution
    EXPECT_GT(info->physicalSizeMm.height, 0);
    EXPECT_EQ(info->connector, "screen");
    EXPECT_TRUE(info->edid.empty());
    EXPECT_FALSE(info->uuid);
    EXPECT_EQ(info->vendorNumber, 0u);
    EXPECT_FALSE(info->isBuiltin);
    EXPECT_FALSE(info->isVirtual);
    EXPECT_EQ(server->crtcsOf(kScreenId)->size(), 1u);
    // An unknown id yields empty optionals from both lookups.
    EXPECT_FALSE(server->display(kScreenId + 1));
    EXPECT_FALSE(server->crtcsOf(kScreenId + 1));
}

TEST_F(X11DisplayServerXvfb, AnEdidOnTheOutputIdentifiesTheMonitor) {
    observe();
    // The EDID carries vendor 0x10AC, model 0xA0A0, serial 4242 and a 600x340 mm size, which the
    // server must echo back. Its uuid becomes the display's new identity key.
    const auto edid = platform::sim::SimDisplayServer::makeEdid(0x10AC, 0xA0A0, 4242, {600, 340});
    const std::string uuid = *platform::DisplayIdentity::uuidFromEdid(edid);
    const DisplayID identified = X11DisplayServer::displayIdFor("uuid:" + uuid);
    control->setEdid(edid);
    ASSERT_TRUE(waitUntil([&] { return screenParametersSeen(); }));

    EXPECT_EQ(server->activeDisplays(), std::vector<DisplayID>{identified});
    const auto info = server->display(identified);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->vendorNumber, 0x10ACu);
    EXPECT_EQ(info->modelNumber, 0xA0A0u);
    EXPECT_EQ(info->serialNumber, 4242u);
    EXPECT_EQ(info->uuid, uuid);
    EXPECT_EQ(info->edid, edid);
    EXPECT_EQ(platform::DisplayIdentity::stableKey(*server, identified), uuid);
    const std::uint32_t shape = DisplayChange::desktopShapeChanged;
    // The key changes, so the old id is removed and the new one added, with the new one becoming
    // main. Both get beginConfiguration first, and the screen-parameters marker comes last.
    const std::vector<Event> expected = {{kScreenId, DisplayChange::beginConfiguration},
                                         {identified, DisplayChange::beginConfiguration},
                                         {kScreenId, DisplayChange::removed | shape},
                                         {identified, DisplayChange::added | DisplayChange::setMain | shape},
                                         {0, 0}};
    EXPECT_EQ(events, expected);
}

TEST_F(X11DisplayServerXvfb, ModeChangeAndSwitchingOffAndOn) {
    observe();
    ASSERT_TRUE(control->setMode(1280, 720));
    ASSERT_TRUE(waitUntil([&] { return screenParametersSeen(); }));
    EXPECT_EQ(server->display(kScreenId)->bounds, (Rect{0, 0, 1280, 720}));
    const std::vector<Event> setMode = {{kScreenId, DisplayChange::beginConfiguration},
                                        {kScreenId, DisplayChange::setMode | DisplayChange::desktopShapeChanged},
                                        {0, 0}};
    EXPECT_EQ(events, setMode);

    events.clear();
    // Turning the output off leaves it online but not active. There is then no main display and
    // the bounds are empty.
    ASSERT_TRUE(control->setMode(0, 0));
    ASSERT_TRUE(waitUntil([&] { return screenParametersSeen(); }));
    EXPECT_TRUE(server->activeDisplays().empty());
    EXPECT_EQ(server->onlineDisplays(), std::vector<DisplayID>{kScreenId}) << "connected, not lit";
    EXPECT_EQ(server->mainDisplay(), std::nullopt);
    EXPECT_TRUE(server->display(kScreenId)->bounds.isEmpty());
    ASSERT_GE(events.size(), 2u);
    // Only the event after the first is pinned here.
    EXPECT_EQ(events[1], (Event{kScreenId, DisplayChange::disabled | DisplayChange::desktopShapeChanged}));

    events.clear();
    ASSERT_TRUE(control->setMode(1920, 1080));
    ASSERT_TRUE(waitUntil([&] { return screenParametersSeen(); }));
    EXPECT_EQ(server->activeDisplays(), std::vector<DisplayID>{kScreenId});
    ASSERT_GE(events.size(), 2u);
    // Lighting the output again re-enables it and makes it main.
    EXPECT_EQ(events[1], (Event{kScreenId, DisplayChange::enabled | DisplayChange::setMain |
                                               DisplayChange::desktopShapeChanged}));
}

TEST_F(X11DisplayServerXvfb, UserMonitorsComeAndGoAsVirtualDisplays) {
    observe();
    const DisplayID side = X11DisplayServer::displayIdFor("monitor:SIDE");
    // A primary user monitor overlapping the screen appears as its own display.
    control->addMonitor("SIDE", {1000, 0, 800, 600}, true);
    ASSERT_TRUE(waitUntil([&] { return server->display(side).has_value() && screenParametersSeen(); }));
    // The primary comes first in the list and is the main display. It is virtual, has a vendor
    // number at or above the virtual minimum, and has no CRTCs.
    EXPECT_EQ(server->activeDisplays(), (std::vector<DisplayID>{side, kScreenId})) << "the primary comes first";
    EXPECT_EQ(server->mainDisplay(), side);
    const auto info = server->display(side);
    EXPECT_TRUE(info->isVirtual);
    EXPECT_GE(info->vendorNumber, platform::kVirtualVendorNumberMin);
    EXPECT_EQ(info->bounds, (Rect{1000, 0, 800, 600}));
    EXPECT_EQ(server->displayAt({1200, 100}), side) << "the first listed display containing the point";
    EXPECT_TRUE(server->crtcsOf(side)->empty());

    events.clear();
    control->deleteMonitor("SIDE");
    ASSERT_TRUE(waitUntil([&] { return !server->display(side) && screenParametersSeen(); }));
    EXPECT_EQ(server->activeDisplays(), std::vector<DisplayID>{kScreenId});
    const std::vector<Event> expected = {{side, DisplayChange::beginConfiguration},
                                         {kScreenId, DisplayChange::beginConfiguration},
                                         {side, DisplayChange::removed | DisplayChange::desktopShapeChanged},
                                         {kScreenId, DisplayChange::setMain},
                                         {0, 0}};
    EXPECT_EQ(events, expected);
}

TEST_F(X11DisplayServerXvfb, ObserversRemovedBeforeDeliveryAreNotCalled) {
    int calls = 0;
    const auto reconfiguration = server->addReconfigurationObserver([&](DisplayID, std::uint32_t) { ++calls; });
    const auto screen = server->addScreenParametersObserver([&] { ++calls; });
    // Both ids are valid and distinct.
    EXPECT_NE(reconfiguration, platform::DisplayServer::kInvalidObserver);
    EXPECT_NE(screen, reconfiguration);
    ASSERT_TRUE(control->setMode(1280, 720));
    // Wait until the reader has taken the change in, without running the strand: its events are queued.
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    for (;;) {
        const std::uint64_t seen = server->refreshCount();
        if (server->display(kScreenId)->bounds.width == 1280) break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        server->waitForRefreshAfter(seen, std::chrono::duration_cast<std::chrono::milliseconds>(kWait));
    }
    server->removeObserver(reconfiguration);
    server->removeObserver(screen);
    // Removing an id twice has no effect.
    server->removeObserver(screen);  // twice: nothing
    runtime.runUntilIdle();
    EXPECT_EQ(calls, 0);
}

TEST_F(X11DisplayServerXvfb, AnObserverMayDestroyTheServerDuringADelivery) {
    int laterCalls = 0;
    // The first observer destroys the server during delivery. The second observer and the
    // screen-parameters observer must then see nothing.
    server->addReconfigurationObserver([&](DisplayID, std::uint32_t) { server.reset(); });
    server->addReconfigurationObserver([&](DisplayID, std::uint32_t) { ++laterCalls; });
    server->addScreenParametersObserver([&] { ++laterCalls; });
    ASSERT_TRUE(control->setMode(1280, 720));
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    for (;;) {
        const std::uint64_t seen = server->refreshCount();
        // As above, the strand is not run until the reader has taken in the new mode.
        if (server->display(kScreenId)->bounds.width == 1280) break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        server->waitForRefreshAfter(seen, std::chrono::duration_cast<std::chrono::milliseconds>(kWait));
    }
    runtime.runUntilIdle();
    EXPECT_FALSE(server);
    EXPECT_EQ(laterCalls, 0) << "no observer is called by a server that is gone";
}

TEST_F(X11DisplayServerXvfb, PointerWarpsAndReads) {
    EXPECT_TRUE(server->warpPointer({100, 200}));
    EXPECT_EQ(server->pointerLocation(), (platform::Point{100, 200}));
    // Fractions round to the nearest integer: 1919.4 becomes 1919 and 0.6 becomes 1.
    EXPECT_TRUE(server->warpPointer({1919.4, 0.6}));
    EXPECT_EQ(server->pointerLocation(), (platform::Point{1919, 1}));
    EXPECT_FALSE(server->warpPointer({1e9, 0})) << "beyond X's 16-bit coordinates";
    // A NaN coordinate is refused like an out-of-range one.
    EXPECT_FALSE(server->warpPointer({std::nan(""), 0}));
    EXPECT_EQ(server->pointerLocation(), (platform::Point{1919, 1})) << "a refused warp moves nothing";
}

TEST_F(X11DisplayServerXvfb, AServerThatGoesAwayLeavesNoDisplayAndNoCrash) {
    observe();
    // The control connection is closed first, so only the server's own connection sees Xvfb stop.
    control.reset();
    xvfb_->stop();
    ASSERT_TRUE(waitUntil([&] { return screenParametersSeen(); }));
    EXPECT_TRUE(server->activeDisplays().empty());
    EXPECT_TRUE(server->onlineDisplays().empty());
    EXPECT_EQ(server->mainDisplay(), std::nullopt);
    // Losing the X server reads as the screen's removal, followed by the marker.
    const std::vector<Event> expected = {{kScreenId, DisplayChange::beginConfiguration},
                                         {kScreenId, DisplayChange::removed | DisplayChange::desktopShapeChanged},
                                         {0, 0}};
    EXPECT_EQ(events, expected);
    // With no server, the pointer reads as {0, 0} and warping fails.
    EXPECT_EQ(server->pointerLocation(), (platform::Point{0, 0}));
    EXPECT_FALSE(server->warpPointer({10, 10}));
}
