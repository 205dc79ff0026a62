// The Qt overlay windows on a private Xvfb: without a compositing manager the overlay path is reported
// unavailable (and logged once); under a compositor (xcompmgr, started by the test) a window has the asked
// geometry, paints the asked opacity, stacks where asked, and lets a click through to the window below.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/QtFeatherMask.hpp"
#include "platform/linux/QtOverlaySurface.hpp"
#include "platform/support/XTest.hpp"
#include "runtime/Log.hpp"
#include "support/qt/QtTestApp.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>
#include <xcb/xcb.h>

extern char** environ;

using namespace halvane;
using platform::OverlaySurface;
using platform::QtOverlaySurfaceFactory;
using platform::Rect;

namespace {

const char* const kUnavailable =
    "Overlay windows unavailable: no compositing manager is running, so translucent windows cannot be shown; "
    "overlay dimming is off until one starts";

// A client of the test's own on the private server, to look at windows as other programs see them.
struct Client {
    Display* display = XOpenDisplay(fakes::qtTestDisplayName().c_str());
    ~Client() {
        if (display) XCloseDisplay(display);
    }
    Window root() const { return DefaultRootWindow(display); }

    // The shown top-level windows, bottom to top.
    std::vector<Window> stack() const {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        std::vector<Window> out;
        if (XQueryTree(display, root(), &rootReturn, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes attributes{};
                if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
                    out.push_back(children[i]);
                }
            }
            XFree(children);
        }
        return out;
    }

    Window findByName(const char* name) const {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        std::vector<Window> all;
        if (XQueryTree(display, root(), &rootReturn, &parent, &children, &count)) {
            all.assign(children, children + count);
            XFree(children);
        }
        for (Window w : all) {
            char* title = nullptr;
            if (XFetchName(display, w, &title) && title) {
                const bool match = std::string(title) == name;
                XFree(title);
                if (match) return w;
            }
        }
        return 0;
    }

    Window plainWindow(int x, int y, int width, int height) {
        Window w = XCreateSimpleWindow(display, root(), x, y, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height), 0, 0, WhitePixel(display, 0));
        XSelectInput(display, w, ButtonPressMask);
        XMapRaised(display, w);
        XSync(display, False);
        return w;
    }
};

// xcompmgr on the private server, ended with the test. Waits (on X events, with a time limit) until it
// owns the compositing-manager selection.
class Compositor {
public:
    static std::unique_ptr<Compositor> start(Client& client) {
        int fixesEvent = 0, fixesError = 0;
        if (!XFixesQueryExtension(client.display, &fixesEvent, &fixesError)) return nullptr;
        const Atom selection = XInternAtom(client.display, "_NET_WM_CM_S0", False);
        XFixesSelectSelectionInput(client.display, client.root(), selection, XFixesSetSelectionOwnerNotifyMask);
        XSync(client.display, False);

        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
        }
        env.push_back("DISPLAY=" + fakes::qtTestDisplayName());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char program[] = "xcompmgr";
        char* argv[] = {program, nullptr};
        pid_t pid = -1;
        if (posix_spawnp(&pid, program, nullptr, nullptr, argv, envp.data()) != 0) return nullptr;
        auto compositor = std::unique_ptr<Compositor>(new Compositor(pid));

        const int fd = ConnectionNumber(client.display);
        for (int waited = 0; waited < 100;) {
            while (XPending(client.display)) {
                XEvent event;
                XNextEvent(client.display, &event);
                if (event.type == fixesEvent + XFixesSelectionNotify &&
                    XGetSelectionOwner(client.display, selection) != None) {
                    return compositor;
                }
            }
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, 100) == 0) ++waited;  // at most 10 s without any event
        }
        return nullptr;
    }
    ~Compositor() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

private:
    explicit Compositor(pid_t pid) : pid_(pid) {}
    pid_t pid_;
};

// Lets Qt act on what the test asked, then makes one round trip on Qt's own connection: the server has
// then carried out every request Qt sent (a map, an unmap, a restack) before the test's client looks. The
// two connections are served in no set order, so without the round trip the client can look too early.
void settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(native);
    xcb_connection_t* connection = native->connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

}  // namespace

TEST(QtOverlaySurfaceX11, WithoutACompositorTheOverlayPathIsUnavailableAndSaidOnce) {
    rt::LogCapture log;
    QtOverlaySurfaceFactory factory;
    EXPECT_FALSE(factory.translucencyAvailable());
    EXPECT_FALSE(factory.create({}, {0, 0, 800, 600}));
    EXPECT_FALSE(factory.create({}, {0, 0, 800, 600}));
    EXPECT_EQ(log.count(kUnavailable), 1u);
}

TEST(QtOverlaySurfaceX11, UnderACompositorAWindowHasItsGeometryAndOpacityAndLetsClicksThrough) {
    Client client;
    ASSERT_TRUE(client.display);
    auto compositor = Compositor::start(client);
    ASSERT_TRUE(compositor) << "xcompmgr did not start";
    QtOverlaySurfaceFactory factory;
    ASSERT_TRUE(factory.translucencyAvailable());

    const Window below = client.plainWindow(100, 100, 400, 300);
    std::unique_ptr<OverlaySurface> overlay = factory.create({}, {50, 60, 640, 480});
    ASSERT_TRUE(overlay);
    overlay->setAlpha(0.5);
    overlay->orderFront();
    settle();

    const Window window = client.findByName("Halvane overlay");
    ASSERT_NE(window, 0u);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(client.display, window, &attributes));
    EXPECT_TRUE(attributes.override_redirect) << "never managed: no focus, no task bar, no switcher";
    EXPECT_EQ(attributes.depth, 32) << "translucent";
    EXPECT_EQ(attributes.x, 50);
    EXPECT_EQ(attributes.y, 60);
    EXPECT_EQ(attributes.width, 640);
    EXPECT_EQ(attributes.height, 480);
    EXPECT_EQ(attributes.map_state, IsViewable);
    auto stack = client.stack();
    EXPECT_GT(std::find(stack.begin(), stack.end(), window), std::find(stack.begin(), stack.end(), below));

    int count = -1, ordering = 0;
    XRectangle* input = XShapeGetRectangles(client.display, window, ShapeInput, &count, &ordering);
    if (input) XFree(input);
    EXPECT_EQ(count, 0) << "an empty input region";

    // The painted opacity: black at alpha 0.5 (premultiplied), read back from the window.
    XImage* image = XGetImage(client.display, window, 320, 240, 1, 1, AllPlanes, ZPixmap);
    ASSERT_TRUE(image);
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    EXPECT_NEAR(static_cast<double>((pixel >> 24) & 0xFF), 128.0, 2.0);
    EXPECT_EQ(pixel & 0xFFFFFF, 0u);

    // A click on the overlay reaches the window below it.
    auto xtest = fakes::XTest::load(client.display);
    ASSERT_TRUE(xtest);
    xtest->moveTo(client.display, 200, 200);
    xtest->button(client.display, 1, true);
    xtest->button(client.display, 1, false);
    XSync(client.display, False);
    XEvent event;
    EXPECT_TRUE(XCheckWindowEvent(client.display, below, ButtonPressMask, &event));

    overlay->orderOut();
    settle();
    ASSERT_TRUE(XGetWindowAttributes(client.display, window, &attributes));
    EXPECT_NE(attributes.map_state, IsViewable);
}

TEST(QtOverlaySurfaceX11, OrderBelowPutsTheOverlayDirectlyUnderAnotherWindow) {
    Client client;
    ASSERT_TRUE(client.display);
    auto compositor = Compositor::start(client);
    ASSERT_TRUE(compositor);
    QtOverlaySurfaceFactory factory;
    OverlaySurface::Style style;
    style.level = OverlaySurface::Level::normal;
    std::unique_ptr<OverlaySurface> overlay = factory.create(style, {0, 0, 800, 600});
    ASSERT_TRUE(overlay);
    const Window lower = client.plainWindow(10, 10, 100, 100);
    const Window front = client.plainWindow(20, 20, 100, 100);
    const Window top = client.plainWindow(30, 30, 100, 100);
    overlay->setAlpha(1.0);
    overlay->orderBelow(static_cast<platform::WindowNumber>(front));
    settle();
    const Window window = client.findByName("Halvane overlay");
    auto stack = client.stack();
    auto at = [&](Window w) { return std::find(stack.begin(), stack.end(), w) - stack.begin(); };
    EXPECT_EQ(at(window) + 1, at(front));
    EXPECT_LT(at(lower), at(window));
    EXPECT_GT(at(top), at(front));

    // A window that is gone: shown on top instead.
    overlay->orderBelow(0x7ffffff0u);
    settle();
    stack = client.stack();
    EXPECT_EQ(stack.back(), window);
}

// A cross-fade of the hole under a compositor: two small windows over the old and the new hole's boxes,
// stacked right above the overlay, translucent, and transparent to clicks like it; when the blend ends
// they go and the overlay alone shows the new hole.
TEST(QtOverlaySurfaceX11, ACrossFadesSmallWindowsSitOnTheOverlayLetClicksThroughAndGoAtItsEnd) {
    Client client;
    ASSERT_TRUE(client.display);
    auto compositor = Compositor::start(client);
    ASSERT_TRUE(compositor);
    const Window below = client.plainWindow(500, 100, 200, 200);
    OverlaySurface::Style style;
    style.level = OverlaySurface::Level::floating;
    platform::QtOverlayWindow overlay(style, {0, 0, 800, 600});
    auto mask = [](Rect hole) {
        return std::optional<OverlaySurface::FeatherMask>(
            OverlaySurface::FeatherMask{800, 600, hole, 8.0, 20.0});
    };
    overlay.setTintOpacity(0.75);
    overlay.setMask(mask({50, 100, 250, 300}), 0.0);
    overlay.orderFront();
    overlay.fadeAlpha(1.0, 0.0);
    settle();

    overlay.setMask(mask({450, 100, 250, 300}), 0.3);
    ASSERT_TRUE(overlay.crossfading());
    settle();
    auto overlays = [&] {
        std::vector<Window> out;
        for (Window w : client.stack()) {
            char* title = nullptr;
            if (XFetchName(client.display, w, &title) && title) {
                if (std::string(title) == "Halvane overlay") out.push_back(w);
                XFree(title);
            }
        }
        return out;
    };
    std::vector<Window> shown = overlays();
    ASSERT_EQ(shown.size(), 3u) << "the overlay and two small windows";
    const auto stack = client.stack();
    const auto at = [&](Window w) { return std::find(stack.begin(), stack.end(), w) - stack.begin(); };
    EXPECT_GT(at(shown[0]), at(below));
    EXPECT_EQ(at(shown[1]), at(shown[0]) + 1);
    EXPECT_EQ(at(shown[2]), at(shown[0]) + 2);
    for (Window w : {shown[1], shown[2]}) {
        XWindowAttributes attributes{};
        ASSERT_TRUE(XGetWindowAttributes(client.display, w, &attributes));
        EXPECT_TRUE(attributes.override_redirect);
        EXPECT_EQ(attributes.depth, 32);
        EXPECT_LE(attributes.width, 400) << "a hole's box, not the screen";
        int count = -1, ordering = 0;
        XRectangle* input = XShapeGetRectangles(client.display, w, ShapeInput, &count, &ordering);
        if (input) XFree(input);
        EXPECT_EQ(count, 0) << "an empty input region";
    }
    // The blend's parts: the overlay alone shows the lesser tint (both holes clear); the small window over
    // the new hole carries the old mask's tint there (0.75), the one over the old hole the new mask's.
    auto alphaAt = [&](Window w, int x, int y) {
        XImage* image = XGetImage(client.display, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return -1;
        const int alpha = static_cast<int>((XGetPixel(image, 0, 0) >> 24) & 0xFF);
        XDestroyImage(image);
        return alpha;
    };
    EXPECT_LE(alphaAt(shown[0], 175, 250), 12);
    EXPECT_LE(alphaAt(shown[0], 575, 250), 12);
    EXPECT_NEAR(alphaAt(shown[0], 780, 20), 191, 3) << "the flat tint around";
    for (Window w : {shown[1], shown[2]}) {
        XWindowAttributes attributes{};
        ASSERT_TRUE(XGetWindowAttributes(client.display, w, &attributes));
        const int centre = attributes.x < 300 ? 175 : 575;  // over the old hole or the new one
        EXPECT_NEAR(alphaAt(w, centre - attributes.x, 250 - attributes.y), 191, 3);
    }

    // A click in the new hole, under a small window, reaches the window below.
    auto xtest = fakes::XTest::load(client.display);
    ASSERT_TRUE(xtest);
    xtest->moveTo(client.display, 600, 200);
    xtest->button(client.display, 1, true);
    xtest->button(client.display, 1, false);
    XSync(client.display, False);
    XEvent event;
    EXPECT_TRUE(XCheckWindowEvent(client.display, below, ButtonPressMask, &event));

    // The blend runs on the window's refresh timer (0.3 s); then the small windows go.
    QElapsedTimer waited;
    waited.start();
    while (overlay.crossfading() && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    EXPECT_FALSE(overlay.crossfading());
    settle();
    EXPECT_EQ(overlays().size(), 1u);
    // The overlay shows the new hole: clear in it, tinted in the old one.
    const Window window = overlays().front();
    for (auto [x, y, tinted] : {std::tuple{575, 250, false}, std::tuple{175, 250, true}}) {
        XImage* image = XGetImage(client.display, window, x, y, 1, 1, AllPlanes, ZPixmap);
        ASSERT_TRUE(image);
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        if (tinted) {
            EXPECT_NEAR(static_cast<double>((pixel >> 24) & 0xFF), 191.0, 3.0);
        } else {
            EXPECT_LE((pixel >> 24) & 0xFF, 12u);
        }
    }
}

// The server paints the overlay: what it shows is the rendered mask at the tint's strength, around the
// hole, on its soft edge and inside it, and a new strength or a hide and show keep it so.
TEST(QtOverlaySurfaceX11, AMaskedOverlayShowsTheRenderedMaskAtTheTintsStrength) {
    Client client;
    ASSERT_TRUE(client.display);
    auto compositor = Compositor::start(client);
    ASSERT_TRUE(compositor);
    OverlaySurface::Style style;
    style.level = OverlaySurface::Level::floating;
    platform::QtOverlayWindow overlay(style, {0, 0, 400, 300});
    const OverlaySurface::FeatherMask mask{400, 300, {100, 80, 160, 120}, 8.0, 12.0};
    const QImage coverage = platform::renderFeatherMask(mask);
    ASSERT_FALSE(coverage.isNull());
    overlay.setTintOpacity(0.75);
    overlay.setMask(mask, 0.0);
    overlay.orderFront();
    overlay.fadeAlpha(1.0, 0.0);
    settle();

    auto worstDifference = [&](double strength) {
        const Window window = client.findByName("Halvane overlay");
        XImage* image = XGetImage(client.display, window, 0, 0, 400, 300, AllPlanes, ZPixmap);
        if (!image) return 999;
        int worst = 0;
        for (int y = 0; y < 300; y += 3) {
            for (int x = 0; x < 400; x += 3) {
                const unsigned long pixel = XGetPixel(image, x, y);
                const int want = static_cast<int>(std::lround(strength * coverage.constScanLine(y)[x]));
                worst = std::max(worst, std::abs(static_cast<int>((pixel >> 24) & 0xFF) - want));
                if ((pixel & 0xFFFFFF) != 0) worst = 999;  // black, premultiplied
            }
        }
        XDestroyImage(image);
        return worst;
    };
    EXPECT_LE(worstDifference(0.75), 2);
    // The program keeps none of these pixels: no backing store, nothing painted by Qt.
    EXPECT_TRUE(!overlay.backingStore() || overlay.backingStore()->size().isEmpty());
    overlay.setTintOpacity(0.5);
    settle();
    EXPECT_LE(worstDifference(0.5), 2);
    overlay.orderOut();
    settle();
    overlay.orderFront();
    settle();
    EXPECT_LE(worstDifference(0.5), 2);
}
