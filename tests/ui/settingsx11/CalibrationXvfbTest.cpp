// The head-pose calibration's step windows on a real X server: a private Xvfb split into two monitors
// ("DP-1" on the left half, "DP-2" on the right, as the simulated desk names its monitors' connectors),
// with a window manager (jwm). Each step window is centred on its own display's monitor, found through
// the display server's connector names, and stays above a normal window that is raised after it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <fstream>

#include "attention/HeadMotionTracker.hpp"
#include "platform/sim/SimDesk.hpp"
#include "platform/sim/SimHeadMotion.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempFolder.hpp"
#include "support/qt/QtTestApp.hpp"
#include "ui/models/CalibrationFlow.hpp"
#include "ui/settings/CalibrationStepWindow.hpp"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace halvane::ui::testing {
namespace {

using platform::sim::SimDesk;
using namespace std::chrono_literals;

class CalibrationXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        // Opens a second Xlib connection to the display Qt uses, so the test can add monitors and
        // read the window manager's stacking order straight from the server.
        x_ = XOpenDisplay(fakes::qtTestDisplayName().c_str());
        ASSERT_NE(x_, nullptr);
        root_ = DefaultRootWindow(x_);
        // An ASSERT inside a helper only returns from that helper; wrapping it here stops SetUp at
        // the first fatal failure, so the window manager never starts without both monitors.
        ASSERT_NO_FATAL_FAILURE(makeTwoMonitors());
        ASSERT_NO_FATAL_FAILURE(startWindowManager());
    }
    void TearDown() override {
        // windowManager_ stays -1 when startChild never ran or failed, and only a positive pid is
        // stopped.
        if (windowManager_ > 0) fakes::stopChild(windowManager_);
        if (x_) XCloseDisplay(x_);
        runtime_.shutdown();
    }

    void addMonitor(const char* name, int left, bool primary) {
        // A monitor with no outputs, so it is purely logical. Each one is 960 by 1080 pixels, and
        // the two together tile 0..959 and 960..1919 across the screen.
        XRRMonitorInfo* monitor = XRRAllocateMonitor(x_, 0);
        monitor->name = XInternAtom(x_, name, False);
        monitor->primary = primary;
        monitor->x = left;
        monitor->y = 0;
        monitor->width = 960;
        monitor->height = 1080;
        monitor->mwidth = 300;
        monitor->mheight = 340;
        // The server keeps its own copy of the monitor, so the allocation is freed right after.
        XRRSetMonitor(x_, root_, monitor);
        XFree(monitor);
    }
    void makeTwoMonitors() {
        addMonitor("DP-1", 0, true);
        addMonitor("DP-2", 960, false);
        // Flushes both monitor requests and waits for them. Qt learns of the change on its own
        // connection, hence the wait of up to 10 s for both connector names to appear as screens.
        XSync(x_, False);
        ASSERT_TRUE(QTest::qWaitFor([] { return screenNamed("DP-1") && screenNamed("DP-2"); }, 10000))
            << "Qt never saw the two monitors";
    }
    void startWindowManager() {
        const std::string jwm = fakes::findProgram("jwm");
        ASSERT_FALSE(jwm.empty()) << "jwm is missing (scripts/setup.sh installs it)";
        // A temporary HOME with an empty .jwmrc gives jwm a bare configuration, whatever the
        // machine's user has set.
        std::ofstream(home_.path() / ".jwmrc") << "<?xml version=\"1.0\"?>\n<JWM>\n</JWM>\n";
        windowManager_ = fakes::startChild(jwm, {jwm, "-display", fakes::qtTestDisplayName()}, -1, -1,
                                           {"HOME=" + home_.path().string()});
        ASSERT_GT(windowManager_, 0);
        // An EWMH window manager sets this root property to one window once it manages windows,
        // and polling for it tells the test that jwm is ready.
        const Atom check = XInternAtom(x_, "_NET_SUPPORTING_WM_CHECK", False);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                Atom type = None;
                int format = 0;
                unsigned long items = 0, after = 0;
                unsigned char* data = nullptr;
                // Asks for one long of type WINDOW; items == 1 means the property exists and holds
                // a window.
                const bool found = XGetWindowProperty(x_, root_, check, 0, 1, False, XA_WINDOW, &type,
                                                      &format, &items, &after, &data) == Success &&
                                   items == 1;
                // XGetWindowProperty allocates data whenever it returns any, so it is freed
                // whether or not the check passed.
                if (data) XFree(data);
                return found;
            },
            10000))
            << "the window manager never announced itself";
    }
    // The root's child that holds `window` (the window manager's frame), and its place in the stacking
    // order (higher is above).
    int stackingIndex(WId window) {
        ::Window w = static_cast<::Window>(window);
        ::Window top = w;
        // Climbs from the client window through the window manager's reparenting frames until the
        // parent is the root. top ends as the frame that the root stacks, or -1 comes back if the
        // window no longer exists.
        for (;;) {
            ::Window rootReturn = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(x_, top, &rootReturn, &parent, &children, &count)) return -1;
            if (children) XFree(children);
            if (parent == root_ || parent == 0) break;
            top = parent;
        }
        ::Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        // XQueryTree lists the root's children from bottom to top, so a frame found as the fifth
        // child gets index 4. A window not yet framed under the root gives -1.
        XQueryTree(x_, root_, &rootReturn, &parent, &children, &count);
        int index = -1;
        for (unsigned i = 0; i < count; ++i) {
            if (children[i] == top) index = int(i);
        }
        if (children) XFree(children);
        return index;
    }
    // Lets the window manager and Qt exchange what they must (mapping, placement, stacking).
    static void settleX(QWidget* w, QRect expectedArea) {
        // The checks below say what is wrong when this runs out.
        (void)QTest::qWaitFor(
            [&] {
                // The same test the checks make: visible, frame centre inside the area and within
                // 24 px of its horizontal centre. A timeout is left for those checks to report.
                return w->isVisible() && expectedArea.contains(w->frameGeometry().center()) &&
                       std::abs(w->frameGeometry().center().x() - expectedArea.center().x()) <= 24;
            },
            5000);
    }

    // Declared first because desk_, motion_ and tracker_ are built from it, and members are
    // constructed in declaration order.
    rt::VirtualRuntime runtime_;
    SimDesk desk_{runtime_};
    platform::sim::SimHeadMotion motion_{runtime_.mainStrand()};
    std::shared_ptr<attention::HeadMotionTracker> tracker_ =
        attention::HeadMotionTracker::create(runtime_, motion_);
    halvane::testing::TempFolder home_{"halvane-calibration-wm"};
    Display* x_ = nullptr;
    ::Window root_ = 0;
    pid_t windowManager_ = -1;
};

TEST_F(CalibrationXvfb, EachStepWindowIsCentredOnItsOwnMonitorAndAboveANormalWindow) {
    QtCalibrationScreens screens(*desk_.server);
    QtCalibrationStepWindows windows(tracker_.get(), [] { return std::uint16_t(4242); });
    // Two displays, left then right, give two step windows in that order. Gaze and attention are
    // reported off.
    CalibrationFlow flow({.displays =
                              [] {
                                  return std::vector<CalibrationDisplay>{{SimDesk::kLeft, "Left monitor"},
                                                                         {SimDesk::kRight, "Right monitor"}};
                              },
                          .trackerActive = [this] { return tracker_->isActive().value(); },
                          .startTracking = [this] { tracker_->startTracking(); },
                          .stopTracking = [this] { tracker_->stopTracking(); },
                          .gazeEnabled = [] { return false; },
                          .attentionEnabled = [] { return false; },
                          .screens = &screens,
                          .windows = &windows});
    ASSERT_EQ(screens.screenOf(SimDesk::kLeft), "DP-1");
    ASSERT_EQ(screens.screenOf(SimDesk::kRight), "DP-2");
    // The desk's panel display has a connector that neither RandR monitor carries, so it maps to
    // no screen.
    ASSERT_EQ(screens.screenOf(SimDesk::kPanel), std::nullopt) << "no monitor shows the panel's connector";

    QWidget normal;
    normal.setWindowTitle(QStringLiteral("A normal window"));
    normal.resize(900, 700);

    CalibrationMap captured;
    // Each capture's map is stored on completion; the second callback does nothing.
    flow.start([&](const CalibrationMap& m) { captured = m; }, [] {});
    // One head movement, then the virtual clock is run 300 ms forward, since the runtime's time
    // moves only through advance.
    motion_.step({0.2, 0.0, 0.0});
    runtime_.advance(300ms);

    // The loop expects the first step window on DP-1 and, after its capture, the next one on DP-2.
    for (const char* monitor : {"DP-1", "DP-2"}) {
        SCOPED_TRACE(monitor);
        CalibrationStepWidget* step = windows.current();
        ASSERT_NE(step, nullptr);
        const QRect area = screenNamed(monitor)->availableGeometry();
        settleX(step, area);
        EXPECT_EQ(step->size(), QSize(480, 340));
        EXPECT_TRUE(area.contains(step->frameGeometry().center()));
        EXPECT_LE(std::abs(step->frameGeometry().center().x() - area.center().x()), 24)
            << "centred across its monitor";
        EXPECT_LE(std::abs(step->frameGeometry().center().y() - area.center().y()), 24) << "and down it";
        EXPECT_EQ(QGuiApplication::screenAt(step->frameGeometry().center())->name(), QString(monitor));

        // A normal window raised and activated after it stays below it.
        normal.show();
        // Placed at the monitor's top-left, the 900 by 700 window overlaps the centred 480 by 340
        // step window on the same monitor.
        normal.move(area.topLeft());
        normal.raise();
        normal.activateWindow();
        // Index >= 0 means the window manager has framed the normal window under the root, so the
        // two can be compared.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return normal.isVisible() && stackingIndex(normal.winId()) >= 0; }, 5000));
        XSync(x_, False);
        (void)QTest::qWaitFor([&] { return stackingIndex(step->winId()) > stackingIndex(normal.winId()); },
                              3000);
        EXPECT_GT(stackingIndex(step->winId()), stackingIndex(normal.winId()))
            << "the step window stays on top";

        step->activateWindow();
        QTest::mouseClick(step->captureButton(), Qt::LeftButton);
        // Runs pending deferred deletions before the next turn reads windows.current().
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // One capture per monitor leaves two entries in the map.
    EXPECT_EQ(captured.size(), 2u);
}

}  // namespace
}  // namespace halvane::ui::testing
