// The tray icon and the popover on a real X server: a private Xvfb with a window manager (jwm), an XEmbed
// tray (trayer) where a test needs one, a private session bus (dbus-daemon) where a test needs one, and
// windows of "another program": plain X windows made on the test's own X connection, which Qt knows
// nothing of. The program's windows are the real ones (UiHost, its tray icon and the popover over the
// application on the simulated desk, on virtual time); clicks are made with XTEST, and presses made on
// other programs reach the popover through the X11 input monitor, read by the test.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "app/qt/UiHost.hpp"
#include "platform/linux/DbusConnection.hpp"
#include "platform/linux/X11InputMonitor.hpp"
#include "platform/support/XTest.hpp"
#include "settings/SettingsKeys.hpp"
#include "support/ChildProcess.hpp"
#include "support/DbusDaemon.hpp"
#include "support/TempFolder.hpp"
#include "support/qt/QtTestApp.hpp"
#include "ui/models/PresetCardModel.hpp"
#include "ui/popover/Popover.hpp"
#include "ui/popover/PresetCard.hpp"
#include "ui/popover/support/PopoverDesk.hpp"

// X11 last: its macros (None, Bool, Status) clash with the names above.
#include <xcb/xcb.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace halvane::app {
namespace {

using namespace std::chrono_literals;
using settings::DimmingPreset;

// Qt's own session-bus clients (its StatusNotifierItem support among them) reach no bus: never the
// desktop's of the person running the tests. Set before the application is made.
const bool kNoSessionBusForQt = [] {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/halvane-tests-no-bus", 1);
    return true;
}();

// Counts the releases of the left button that Qt delivered to the XEmbed tray's icon (a widget of ours).
class TrayReleases : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && w->isWindow() && w->inherits("QSystemTrayIconSys")) ++count;
        }
        return false;
    }
};

// Whether Qt's own X connection has read a client message of type `atom` (while it lives).
class QtReadsMarker : public QAbstractNativeEventFilter {
public:
    explicit QtReadsMarker(unsigned long markerAtom) : atom(markerAtom) { qApp->installNativeEventFilter(this); }
    ~QtReadsMarker() override { qApp->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
            reinterpret_cast<const xcb_client_message_event_t*>(event)->type == atom) {
            read = true;
        }
        return false;
    }
    const unsigned long atom;
    bool read = false;
};

class TrayPopoverXvfb : public halvane::testing::PopoverDesk {
protected:
    TrayPopoverXvfb() : PopoverDesk("halvane-tray-xvfb-updates") {}

    void SetUp() override {
        ASSERT_TRUE(kNoSessionBusForQt);
        x_ = XOpenDisplay(fakes::qtTestDisplayName().c_str());
        ASSERT_NE(x_, nullptr);
        root_ = DefaultRootWindow(x_);
        xtest_ = fakes::XTest::load(x_);
        ASSERT_TRUE(xtest_) << "XTEST is missing";
        ASSERT_NO_FATAL_FAILURE(startWindowManager());
        defaults_->set(settings::keys::activePreset, std::string("manual"));
        startApp();
        if (HasFatalFailure()) return;
        monitor_ = platform::X11InputMonitor::connect(runtime_.mainStrand(), fakes::qtTestDisplayName(),
                                                      platform::X11InputMonitor::EventReading::manual);
        ASSERT_TRUE(monitor_);
        ASSERT_TRUE(monitor_->isSupported());
        // The test's own view of the releases, global and local: once it has seen one, the popover has
        // seen the press before it.
        for (bool global : {true, false}) {
            auto count = [this](const platform::InputEvent&) { ++releases_; };
            const auto mask = platform::maskOf(platform::InputEventKind::leftMouseUp);
            global ? monitor_->addGlobalMonitor(mask, count) : monitor_->addLocalMonitor(mask, count);
        }
        qApp->installEventFilter(&trayReleases_);
    }
    void TearDown() override {
        qApp->removeEventFilter(&trayReleases_);
        host_.reset();
        window_ = nullptr;
        monitor_.reset();
        stopApp();
        for (pid_t pid : {tray_, windowManager_}) {
            if (pid > 0) fakes::stopChild(pid);
        }
        if (x_) XCloseDisplay(x_);
    }

    // The program's windows: the tray icon (made at once without a session bus) and the popover over the
    // simulated desk, told of other programs' presses by the input monitor.
    void makeHost(std::unique_ptr<platform::DbusConnection> bus) {
        UiHost::Config config;
        config.quit = [] {};
        config.sessionBus = std::move(bus);
        host_ = std::make_unique<UiHost>(
            runtime_,
            [this](ui::PopoverActions actions) -> std::unique_ptr<ui::PopoverPresenter> {
                ui::PopoverServices s = services();
                s.input = monitor_.get();
                auto popover = ui::makePopover(s, std::move(actions));
                window_ = popover.get();
                return popover;
            },
            std::move(config));
        runtime_.runUntilIdle();
    }

    // Runs the runtime, the input monitor and Qt until `done` holds (at most `limit`).
    bool pumpUntil(const std::function<bool()>& done, int limit = 10000) {
        return QTest::qWaitFor(
            [&] {
                monitor_->readEvents(0ms);
                runtime_.runUntilIdle();
                XSync(x_, False);
                return done();
            },
            limit);
    }

    void startWindowManager() {
        const std::string jwm = fakes::findProgram("jwm");
        ASSERT_FALSE(jwm.empty()) << "jwm is missing (scripts/setup.sh installs it)";
        // Without the system-wide configuration's tray: the tray is the test's when it starts one.
        std::ofstream(home_.path() / ".jwmrc") << "<?xml version=\"1.0\"?>\n<JWM>\n</JWM>\n";
        windowManager_ = fakes::startChild(jwm, {jwm, "-display", fakes::qtTestDisplayName()}, -1, -1,
                                           {"HOME=" + home_.path().string()});
        ASSERT_GT(windowManager_, 0);
        const Atom check = XInternAtom(x_, "_NET_SUPPORTING_WM_CHECK", False);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !windows(root_, check, XA_WINDOW).empty(); }, 10000))
            << "the window manager never announced itself";
    }

    // trayer, an XEmbed system tray along the top edge; returns once it has announced the tray (the MANAGER
    // message on the root window, sent once it owns the selection) and Qt has taken the announcement in.
    // Qt docks its icon again, on a window made anew, when it reads an announcement: one read after the
    // icon was made replaces the window a click was meant for.
    void startTrayer() {
        const std::string trayer = fakes::findProgram("trayer");
        ASSERT_FALSE(trayer.empty()) << "trayer is missing (scripts/setup.sh installs it)";
        XSelectInput(x_, root_, StructureNotifyMask);
        tray_ = fakes::startChild(trayer,
                                  {trayer, "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                                   "24", "--expand", "true"},
                                  -1, -1, {"DISPLAY=" + fakes::qtTestDisplayName(), "HOME=" + home_.path().string()});
        ASSERT_GT(tray_, 0);
        const Atom selection = XInternAtom(x_, ("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x_))).c_str(), False);
        const Atom manager = XInternAtom(x_, "MANAGER", False);
        bool announced = false;
        const bool inTime = QTest::qWaitFor(
            [&] {
                while (XPending(x_) > 0) {
                    XEvent e;
                    XNextEvent(x_, &e);
                    announced = announced || (e.type == ClientMessage && e.xclient.message_type == manager &&
                                              static_cast<Atom>(e.xclient.data.l[1]) == selection);
                }
                return announced;
            },
            10000);
        XSelectInput(x_, root_, NoEventMask);
        ASSERT_TRUE(inTime) << "trayer never announced the system tray";
        // A message sent the same way after it reaches Qt after it: once Qt has read the marker, it has read
        // the announcement.
        QtReadsMarker marker(XInternAtom(x_, "_HALVANE_TEST_MARKER", False));
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = root_;
        e.xclient.message_type = marker.atom;
        e.xclient.format = 32;
        XSendEvent(x_, root_, False, StructureNotifyMask, &e);
        XSync(x_, False);
        ASSERT_TRUE(QTest::qWaitFor([&] { return marker.read; }, 10000)) << "Qt never read the marker";
    }

    std::vector<::Window> windows(::Window w, Atom property, Atom type) {
        std::vector<::Window> out;
        Atom actual = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x_, w, property, 0, 64, False, type, &actual, &format, &items, &after, &data) == Success &&
            data && format == 32) {
            const auto* v = reinterpret_cast<const unsigned long*>(data);
            out.assign(v, v + items);
        }
        if (data) XFree(data);
        return out;
    }
    std::optional<unsigned long> windowPid(::Window w) {
        const auto v = windows(w, XInternAtom(x_, "_NET_WM_PID", False), XA_CARDINAL);
        return v.size() == 1 ? std::optional(v[0]) : std::nullopt;
    }
    // Every window below `top` (itself included); windows that go meanwhile are skipped.
    std::vector<::Window> tree(::Window top) {
        std::vector<::Window> out{top};
        const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        for (std::size_t i = 0; i < out.size(); ++i) {
            ::Window r = None, parent = None, *children = nullptr;
            unsigned count = 0;
            if (XQueryTree(x_, out[i], &r, &parent, &children, &count)) out.insert(out.end(), children, children + count);
            if (children) XFree(children);
        }
        XSync(x_, False);
        XSetErrorHandler(previous);
        return out;
    }
    bool isViewable(::Window w) {
        const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        XWindowAttributes a;
        const bool viewable = XGetWindowAttributes(x_, w, &a) && a.map_state == IsViewable;
        XSync(x_, False);
        XSetErrorHandler(previous);
        return viewable;
    }
    // The program's icon, embedded in trayer's window.
    std::optional<::Window> embeddedIcon() {
        for (::Window w : tree(root_)) {
            if (windowPid(w) != static_cast<unsigned long>(tray_)) continue;
            for (::Window inner : tree(w)) {
                if (inner != w && windowPid(inner) == static_cast<unsigned long>(::getpid()) && isViewable(inner)) return inner;
            }
        }
        return std::nullopt;
    }

    // A window of another program: a plain X window of the test's own connection, managed by jwm.
    ::Window makeOtherWindow(int left, int top, int width, int height) {
        XSetWindowAttributes a;
        a.background_pixel = WhitePixel(x_, DefaultScreen(x_));
        const ::Window w = XCreateWindow(x_, root_, left, top, width, height, 0, CopyFromParent, InputOutput,
                                         CopyFromParent, CWBackPixel, &a);
        XStoreName(x_, w, "Another program");
        XMapWindow(x_, w);
        XSync(x_, False);
        const Atom clients = XInternAtom(x_, "_NET_CLIENT_LIST", False);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto list = windows(root_, clients, XA_WINDOW);
                return isViewable(w) && std::find(list.begin(), list.end(), w) != list.end();
            },
            10000))
            << "the window manager never managed the other program's window";
        return w;
    }

    // A click with the first button at (x, y) of the screen.
    void clickAt(QPoint at) {
        xtest_->moveTo(x_, at.x(), at.y());
        xtest_->button(x_, 1, true);
        xtest_->button(x_, 1, false);
        XSync(x_, False);
    }
    // A click on the tray icon, left and right of its centre by turns (two clicks at one place in a row
    // would be a double click).
    void clickIcon(::Window icon) {
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(x_, icon, &a));
        int rootX = 0, rootY = 0;
        ::Window child = None;
        const int offset = (iconClicks_++ % 2 == 0 ? -1 : 1) * std::max(1, a.width / 3);
        XTranslateCoordinates(x_, icon, root_, a.width / 2 + offset, a.height / 2, &rootX, &rootY, &child);
        clickAt({rootX, rootY});
    }
    // Waits until the click just made has reached both Qt (when it was on the tray icon) and the input
    // monitor's handlers: what it did is done then.
    void settleClick(bool onTrayIcon) {
        const int releases = ++releasesExpected_;
        const int trayReleases = onTrayIcon ? ++trayReleasesExpected_ : trayReleasesExpected_;
        ASSERT_TRUE(pumpUntil([&] { return releases_ >= releases && trayReleases_.count >= trayReleases; }))
            << "the click never arrived";
        QCoreApplication::processEvents();  // queued work of the click (activation checks, the menu's choice)
        runtime_.runUntilIdle();
    }
    bool popoverShown() { return window_ && window_->isShown(); }

    Display* x_ = nullptr;
    ::Window root_ = 0;
    std::unique_ptr<fakes::XTest> xtest_;
    halvane::testing::TempFolder home_{"halvane-tray-xvfb"};
    pid_t windowManager_ = -1;
    pid_t tray_ = -1;
    std::unique_ptr<platform::X11InputMonitor> monitor_;
    std::unique_ptr<UiHost> host_;
    ui::PopoverWindow* window_ = nullptr;
    int releases_ = 0;
    int releasesExpected_ = 0;
    int trayReleasesExpected_ = 0;
    int iconClicks_ = 0;
    TrayReleases trayReleases_;
};

// ---- The popover closes when the user works elsewhere ----------------------------------------------------

TEST_F(TrayPopoverXvfb, AnotherProgramsWindowTakingTheFocusClosesIt) {
    makeHost(nullptr);
    host_->popover().toggle(QRect(900, 0, 24, 24));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    const ::Window other = makeOtherWindow(100, 600, 400, 300);
    // The other program asks the window manager for the focus (as a task bar or Alt+Tab does).
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = other;
    e.xclient.message_type = XInternAtom(x_, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a pager
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(x_, False);
    ASSERT_TRUE(pumpUntil([&] {
        ::Window focus = None;
        int revert = 0;
        XGetInputFocus(x_, &focus, &revert);
        return focus == other;
    })) << "the window manager never gave the other program the focus";
    EXPECT_TRUE(pumpUntil([&] { return !popoverShown(); })) << "the popover stayed open over the other program";
}

TEST_F(TrayPopoverXvfb, AClickOnAnotherProgramOrTheDesktopClosesIt) {
    makeHost(nullptr);
    const ::Window other = makeOtherWindow(100, 600, 400, 300);
    runtime_.advance(1s);
    host_->popover().toggle(QRect(900, 0, 24, 24));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    runtime_.advance(1s);
    clickAt({300, 750});  // on the other program's window
    ASSERT_NO_FATAL_FAILURE(settleClick(false));
    EXPECT_TRUE(pumpUntil([&] { return !popoverShown(); })) << "a click on another program left it open";
    (void)other;

    // The bare desktop: no window takes the focus there.
    runtime_.advance(1s);
    host_->popover().toggle(QRect(900, 0, 24, 24));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    runtime_.advance(1s);
    clickAt({1700, 900});
    ASSERT_NO_FATAL_FAILURE(settleClick(false));
    EXPECT_TRUE(pumpUntil([&] { return !popoverShown(); })) << "a click on the desktop left it open";
}

TEST_F(TrayPopoverXvfb, AClickOnTheTrayIconTogglesItWithoutClosingAndReopening) {
    ASSERT_NO_FATAL_FAILURE(startTrayer());
    makeHost(nullptr);
    std::optional<::Window> icon;
    ASSERT_TRUE(pumpUntil([&] { return (icon = embeddedIcon()).has_value(); })) << "the icon was never embedded";

    ASSERT_NO_FATAL_FAILURE(clickIcon(*icon));
    ASSERT_NO_FATAL_FAILURE(settleClick(true));
    ASSERT_TRUE(pumpUntil([&] { return popoverShown() && window_->isActiveWindow(); })) << "the click never opened it";
    EXPECT_TRUE(popoverShown()) << "the opening click's press closed it again";

    runtime_.advance(1s);
    ASSERT_NO_FATAL_FAILURE(clickIcon(*icon));
    ASSERT_NO_FATAL_FAILURE(settleClick(true));
    EXPECT_FALSE(popoverShown()) << "a click on the icon of the open popover closes it, and it stays closed";

    runtime_.advance(1s);
    ASSERT_NO_FATAL_FAILURE(clickIcon(*icon));
    ASSERT_NO_FATAL_FAILURE(settleClick(true));
    EXPECT_TRUE(popoverShown()) << "a click on the icon of the closed popover opens it";

    // Closed by a click on the desktop, then opened from the icon again.
    runtime_.advance(1s);
    clickAt({1000, 900});
    ASSERT_NO_FATAL_FAILURE(settleClick(false));
    ASSERT_FALSE(popoverShown());
    runtime_.advance(1s);
    ASSERT_NO_FATAL_FAILURE(clickIcon(*icon));
    ASSERT_NO_FATAL_FAILURE(settleClick(true));
    EXPECT_TRUE(popoverShown());
}

TEST_F(TrayPopoverXvfb, APresetMenuEntryBeyondThePopoversFrameIsChosenAndThePopoverStays) {
    makeHost(nullptr);
    host_->popover().toggle(QRect(700, 0, 24, 24));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    runtime_.advance(1s);
    QAbstractButton* button = window_->presetCard()->menuButton();
    clickAt(button->mapToGlobal(button->rect().center()));
    ASSERT_NO_FATAL_FAILURE(settleClick(false));
    QMenu* menu = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu && menu->isVisible();
    })) << "the preset menu never opened";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));

    // The focus preset's entry, at a point right of the popover's frame.
    const QString focus = QString::fromStdString(ui::presetLabel(DimmingPreset::focus));
    QAction* entry = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->text() == focus) entry = a;
    }
    ASSERT_NE(entry, nullptr);
    const QRect entryArea(menu->mapToGlobal(menu->actionGeometry(entry).topLeft()), menu->actionGeometry(entry).size());
    const int frameRight = window_->frameGeometry().right();
    ASSERT_GT(entryArea.right(), frameRight + 8) << "the menu lies inside the popover: the test shows nothing";
    clickAt({std::max(entryArea.left(), frameRight + 4) + 2, entryArea.center().y()});
    ASSERT_NO_FATAL_FAILURE(settleClick(false));
    EXPECT_TRUE(pumpUntil([&] { return vm().activePresetID.value() == DimmingPreset::focus; }))
        << "the entry was not chosen";
    EXPECT_EQ(defaults_->stringValue(settings::keys::activePreset), std::string("focus"));
    EXPECT_TRUE(popoverShown()) << "the popover closed under its own menu";
}

// ---- The tray icon on a desk without StatusNotifierItem -----------------------------------------------

TEST_F(TrayPopoverXvfb, WithAnXEmbedTrayAndNoWatcherTheIconShowsWithoutWaitingForAHost) {
    ASSERT_NO_FATAL_FAILURE(startTrayer());
    std::string error;
    auto bus = fakes::DbusDaemon::start(&error);  // a session bus on which no watcher runs
    ASSERT_TRUE(bus) << error;
    makeHost(platform::DbusConnection::openAddress(bus->address(), &error));
    ASSERT_TRUE(pumpUntil([&] { return host_->trayGate().isOpen() || host_->trayGate().isWaiting(); }))
        << "the bus's answer never came";
    // No virtual time has passed: no wait ran out.
    EXPECT_EQ(host_->trayGate().openedBy(), ui::TrayHostEvent::xembedTray);
    ASSERT_TRUE(host_->tray().isCreated());
    EXPECT_TRUE(pumpUntil([&] { return embeddedIcon().has_value(); })) << "the icon never reached the tray";
}

TEST_F(TrayPopoverXvfb, WithoutAnyTrayTheIconWaitsAndATrayStartingMeanwhileGetsIt) {
    std::string error;
    auto bus = fakes::DbusDaemon::start(&error);
    ASSERT_TRUE(bus) << error;
    makeHost(platform::DbusConnection::openAddress(bus->address(), &error));
    ASSERT_TRUE(pumpUntil([&] { return host_->trayGate().isWaiting(); })) << "at login the panel may be starting";
    runtime_.advance(3s);
    EXPECT_FALSE(host_->tray().isCreated());
    ASSERT_NO_FATAL_FAILURE(startTrayer());
    runtime_.advance(UiHost::kXEmbedTrayProbe);
    EXPECT_EQ(host_->trayGate().openedBy(), ui::TrayHostEvent::xembedTray) << "well before the wait's end";
    ASSERT_TRUE(host_->tray().isCreated());
    EXPECT_TRUE(pumpUntil([&] { return embeddedIcon().has_value(); })) << "the icon never reached the tray";
}

}  // namespace
}  // namespace halvane::app
