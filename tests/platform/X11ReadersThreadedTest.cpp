// The X11 event readers in production mode (a thread each, posting to a real main loop), in a file of
// their own so that they also run under ThreadSanitizer: delivery on the main strand, and readers that
// stop cleanly while their events still stream in.

#include <gtest/gtest.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/Xrandr.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/X11DisplayServer.hpp"
#include "platform/linux/X11HotkeyRegistrar.hpp"
#include "platform/linux/X11InputMonitor.hpp"
#include "platform/linux/X11WindowServer.hpp"
#include "platform/support/XTest.hpp"
#include "support/XvfbServer.hpp"
#include "platform/support/XvfbServer2Desk.hpp"
#include "runtime/RealRuntime.hpp"

namespace halvane::platform {
namespace {

using namespace std::chrono_literals;
using fakes::XTest;
using K = InputEventKind;

// The production reader: a thread posting to a real main loop.
TEST(X11WindowServerThreaded, ReaderThreadDeliversOnTheMainLoop) {
    std::string error;
    auto xvfb = fakes::XvfbServer::start(&error);
    if (!xvfb) FAIL() << "no Xvfb (scripts/setup.sh installs it): " << error;
    auto desk = fakes::XvfbServer2Desk::open(xvfb->displayName());
    ASSERT_TRUE(desk);
    // The window server reads the desk only while a window manager announces itself, so the test
    // plays one before any window is made.
    desk->announceWindowManager();
    const ::Window window = desk->createWindow({0, 0, 100, 100});
    // The window carries this test's own process ID, so activating it names a process and produces
    // an activation event.
    desk->setCardinals(window, "_NET_WM_PID", {static_cast<unsigned long>(::getpid())});
    // sync makes the X server process the setup, so the window and its properties exist before the
    // backend connects and reads the desk.
    desk->sync();

    rt::RealRuntime runtime;
    // Unlike the Xvfb fixture, no EventReading argument is passed here, so the backend reads its
    // events on a thread of its own and posts them to the main strand.
    auto server = X11WindowServer::connect(runtime.mainStrand(), xvfb->displayName());
    ASSERT_TRUE(server);
    std::vector<WorkspaceEvent> seen;
    bool onMainStrand = true;
    // Each delivery records whether it ran on the main strand, and the flag stays false once any
    // delivery ran elsewhere. With no window active before, one change of active window gives
    // applicationActivated alone, so the first event ends the loop.
    server->addWorkspaceObserver([&](WorkspaceEvent event) {
        onMainStrand = onMainStrand && runtime.mainStrand().isCurrent();
        seen.push_back(event);
        runtime.quit();
    });
    bool timedOut = false;
    // The guard ends run() after 10 s, so a lost event fails the expectations below instead of
    // hanging the test. It is cancelled once run() returns so that it cannot fire later.
    const rt::TimerId guard =
        runtime.scheduleAt(runtime.mainStrand(), runtime.now() + 10s, rt::Duration::zero(), [&] {
            timedOut = true;
            runtime.quit();
        });
    // The active window is set only after the observer is added, so the change arrives as an event
    // the observer sees.
    desk->setWindows(desk->root(), "_NET_ACTIVE_WINDOW", {window});
    desk->sync();
    // Blocks until the observer or the guard calls quit().
    runtime.run();
    runtime.cancelTimer(guard);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(seen, (std::vector<WorkspaceEvent>{WorkspaceEvent::applicationActivated}));
    EXPECT_TRUE(onMainStrand);
    server.reset();  // joins the reader
}

// The production reader: a thread posting to a real main loop.
TEST(X11InputMonitorThreaded, ReaderThreadDeliversOnTheMainLoop) {
    std::string error;
    auto xvfb = fakes::XvfbServer::start(&error);
    if (!xvfb) FAIL() << "no Xvfb (scripts/setup.sh installs it): " << error;
    auto desk = fakes::XvfbServer2Desk::open(xvfb->displayName());
    ASSERT_TRUE(desk);
    auto xtest = XTest::load(desk->display());
    if (!xtest) FAIL() << "no XTEST (scripts/setup.sh installs libxtst6): cannot make input";

    rt::RealRuntime runtime;
    // As with the window server, the monitor starts its reader thread when it connects.
    auto monitor = X11InputMonitor::connect(runtime.mainStrand(), xvfb->displayName());
    ASSERT_TRUE(monitor);
    std::vector<K> seen;
    bool onMainStrand = true;
    // Only motion and left presses are asked for, so of the three synthetic inputs the release is
    // not reported, and the second report ends the loop.
    monitor->addGlobalMonitor(maskOf({K::pointerMoved, K::leftMouseDown}), [&](const InputEvent& event) {
        onMainStrand = onMainStrand && runtime.mainStrand().isCurrent();
        seen.push_back(event.kind);
        if (seen.size() == 2) runtime.quit();
    });
    bool timedOut = false;
    const rt::TimerId guard =
        runtime.scheduleAt(runtime.mainStrand(), runtime.now() + 10s, rt::Duration::zero(), [&] {
            timedOut = true;
            runtime.quit();
        });
    xtest->moveTo(desk->display(), 10, 20);
    xtest->button(desk->display(), 1, true);
    xtest->button(desk->display(), 1, false);
    // sync waits until the X server has handled the synthetic input, so its events are already on
    // their way when run() starts.
    desk->sync();
    runtime.run();
    runtime.cancelTimer(guard);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(seen, (std::vector<K>{K::pointerMoved, K::leftMouseDown}));
    EXPECT_TRUE(onMainStrand);
    monitor.reset();  // joins the reader
}

// The hot-key registrar's reader thread and the main strand take turns on one connection: a grab made on
// the main strand while the reader waits, a press reported from the reader and handed to the main loop.
TEST(X11HotkeyRegistrarThreaded, PressesHopFromTheReaderToTheMainLoop) {
    std::string error;
    auto xvfb = fakes::XvfbServer::start(&error);
    if (!xvfb) FAIL() << "no Xvfb (scripts/setup.sh installs it): " << error;
    auto desk = fakes::XvfbServer2Desk::open(xvfb->displayName());
    ASSERT_TRUE(desk);
    auto xtest = XTest::load(desk->display());
    if (!xtest) FAIL() << "no XTEST (scripts/setup.sh installs libxtst6): cannot make input";

    rt::RealRuntime runtime;
    // The registrar takes no strand: its press handler runs on its reader thread, so the handler
    // below posts each press to the main strand itself.
    auto registrar = X11HotkeyRegistrar::connect(xvfb->displayName());
    ASSERT_TRUE(registrar);
    std::vector<HotkeyRegistrar::HotkeyID> seen;
    bool onMainStrand = true;
    // The strand is held weakly, so a press arriving after the main strand is gone posts nothing
    // and does not keep the strand alive.
    std::weak_ptr<rt::Strand> main = runtime.mainStrand().weak_from_this();
    registrar->setPressHandler([&, main](HotkeyRegistrar::HotkeyID id) {
        if (auto strand = main.lock()) {
            strand->post([&, id] {
                onMainStrand = onMainStrand && runtime.mainStrand().isCurrent();
                seen.push_back(id);
                runtime.quit();
            });
        }
    });
    ASSERT_TRUE(registrar->registerHotkey(40, kControlModifier, 11));  // control-K
    EXPECT_EQ(registrar->keyCharacter(40), "K");
    bool timedOut = false;
    const rt::TimerId guard =
        runtime.scheduleAt(runtime.mainStrand(), runtime.now() + 10s, rt::Duration::zero(), [&] {
            timedOut = true;
            runtime.quit();
        });
    Display* display = desk->display();
    // Keycodes are looked up from key symbols on the desk's connection, so the test does not
    // depend on a fixed keyboard map. Control goes down before k and comes up after it, so the
    // grab sees k with the modifier held.
    for (KeySym symbol : {XK_Control_L, XK_k}) xtest->key(display, XKeysymToKeycode(display, symbol), true);
    for (KeySym symbol : {XK_k, XK_Control_L}) xtest->key(display, XKeysymToKeycode(display, symbol), false);
    desk->sync();
    runtime.run();
    runtime.cancelTimer(guard);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(seen, (std::vector<HotkeyRegistrar::HotkeyID>{11}));
    EXPECT_TRUE(onMainStrand);
    registrar->unregisterHotkey(11);
    registrar.reset();  // joins the reader
}

// Every reader is ended while the server still sends it events: the destructors join the threads before
// the connections close, and nothing posted afterwards reaches a handler of a backend that is gone.
TEST(X11ReadersThreaded, ReadersStopCleanlyWhileEventsStreamIn) {
    std::string error;
    auto xvfb = fakes::XvfbServer::start(&error);
    if (!xvfb) FAIL() << "no Xvfb (scripts/setup.sh installs it): " << error;
    auto desk = fakes::XvfbServer2Desk::open(xvfb->displayName());
    ASSERT_TRUE(desk);
    // XTEST may be missing here. The bursts then leave out pointer motion, and the test still
    // runs.
    auto xtest = XTest::load(desk->display());

    rt::RealRuntime runtime;
    auto displays = X11DisplayServer::open(runtime.mainStrand(), xvfb->displayName(), &error);
    ASSERT_TRUE(displays) << error;
    auto windows = X11WindowServer::connect(runtime.mainStrand(), xvfb->displayName());
    ASSERT_TRUE(windows);
    auto input = X11InputMonitor::connect(runtime.mainStrand(), xvfb->displayName());
    ASSERT_TRUE(input);
    // Counts every handler call. run() is never called in this test, so any call would have come
    // from outside the main loop.
    int calls = 0;
    displays->addScreenParametersObserver([&] { ++calls; });
    windows->addWorkspaceObserver([&](WorkspaceEvent) { ++calls; });
    // An input monitor that reports itself unsupported gets no global monitor, and its reader
    // still has to stop cleanly.
    if (input->isSupported()) input->addGlobalMonitor(maskOf(K::pointerMoved), [&](const InputEvent&) { ++calls; });

    const ::Window a = desk->createWindow({0, 0, 100, 100});
    const ::Window b = desk->createWindow({200, 0, 100, 100});
    desk->setCardinals(a, "_NET_WM_PID", {4201});
    desk->setCardinals(b, "_NET_WM_PID", {4202});
    Display* x = desk->display();
    // A RandR output property is rewritten in each burst to give the display backend a stream of
    // changes. The atom is interned on the desk's connection.
    const Atom edid = XInternAtom(x, RR_PROPERTY_RANDR_EDID, False);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, desk->root());
    // The bursts need at least one output. Only the first output's ID is kept, so the resources
    // are freed at once.
    ASSERT_TRUE(resources && resources->noutput > 0);
    const RROutput output = resources->outputs[0];
    XRRFreeScreenResources(resources);
    // Each burst makes 50 rounds of changes for all three readers: the active window alternates
    // between a and b, the current desktop cycles through 0, 1 and 2, the EDID byte changes, and
    // the pointer moves when XTEST is present.
    auto burst = [&](int round) {
        for (int i = 0; i < 50; ++i) {
            desk->setWindows(desk->root(), "_NET_ACTIVE_WINDOW", {(i % 2) ? a : b});
            desk->setCardinals(desk->root(), "_NET_CURRENT_DESKTOP", {static_cast<unsigned long>(i % 3)});
            // round * 50 + i gives every write in the test its own byte, from 0 up to 2 * 50 + 49
            // = 149 in the last one, so no write repeats the value before it.
            const unsigned char byte = static_cast<unsigned char>(round * 50 + i);
            XRRChangeOutputProperty(x, output, edid, XA_INTEGER, 8, PropModeReplace, &byte, 1);
            if (xtest) xtest->moveTo(x, 10 + i, 10 + round);
        }
        // XFlush sends the burst without waiting for replies, so events are still arriving when
        // the next reader is destroyed.
        XFlush(x);
    };

    // The readers are destroyed one at a time, each right after a burst, so every destructor joins
    // a thread that still has events streaming in.
    burst(0);
    input.reset();
    burst(1);
    windows.reset();
    burst(2);
    displays.reset();
    // sync shows that the desk's own connection survived the bursts and the teardowns.
    desk->sync();
    EXPECT_FALSE(desk->isLost());
    EXPECT_EQ(calls, 0) << "the main loop never ran";
}

}  // namespace
}  // namespace halvane::platform
