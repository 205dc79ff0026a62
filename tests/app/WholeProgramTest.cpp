// The whole program on a private X server: Xvfb with two monitors (its output, carrying a monitor's EDID,
// shows the left half; an output-less monitor the right half), a window manager that speaks EWMH (jwm),
// the kernel's connector files below a temporary root and an i2c-dev node there that answers DDC/CI
// (the program as halvane-test-desktop, given HALVANE_TEST_DEVICE_ROOT), and every other bus pointed at
// nothing. The pointer moves through XTEST; the monitor's brightness is read from the state the fake node
// writes after every transfer. Real time (it is the whole program), kept short by a 1 s idle time-out; every wait is a bounded
// poll.

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/OrlinApp.hpp"
#include "app/support/FakeDdcDevices.hpp"
#include "platform/linux/X11Connection.hpp"
#include "platform/sim/SimDisplayServer.hpp"
#include "platform/support/FakeStatusNotifierWatcher.hpp"
#include "platform/support/FakeSysfs.hpp"
#include "platform/support/XTest.hpp"
#include "support/ChildProcess.hpp"
#include "support/DbusDaemon.hpp"
#include "support/TempFolder.hpp"
#include "support/XvfbServer.hpp"

// X11 last: its macros (None, Status) clash with GoogleTest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

namespace halvane::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kLitLevel = 80;
constexpr auto kDeadline = 30s;

// Waits until `done` holds, at most `timeout`: `done` is asked again whenever one of `fds` becomes
// readable (a file of the program changed, an X event came, the child ended), never on a timer alone.
bool waitUntil(const std::function<bool()>& done, const std::vector<int>& fds, int inotifyFd = -1,
               std::chrono::milliseconds timeout = kDeadline) {
    const auto end = Clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) return false;
        std::vector<pollfd> polls;
        for (int fd : fds) polls.push_back({fd, POLLIN, 0});
        ::poll(polls.data(), polls.size(), static_cast<int>(left.count()));
        // Drain the inotify records that woke us (X events are drained by `done`: poll() below).
        if (inotifyFd >= 0) {
            char buffer[4096];
            while (::read(inotifyFd, buffer, sizeof buffer) > 0) {
            }
        }
    }
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class WholeProgram : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        xvfb_ = fakes::XvfbServer::start(&error);
        ASSERT_TRUE(xvfb_) << error;
        control_ = platform::X11Connection::open(xvfb_->displayName());
        ASSERT_TRUE(control_);
        xtest_ = fakes::XTest::load(x());
        ASSERT_TRUE(xtest_) << "XTEST is missing";
        ASSERT_NO_FATAL_FAILURE(makeTwoMonitors());
        ASSERT_NO_FATAL_FAILURE(makeFolders());
        ASSERT_NO_FATAL_FAILURE(startWindowManager());
    }

    // Wakes on any change below the temporary root's folders the program writes to.
    std::vector<int> watches() {
        if (inotify_ < 0) {
            inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            for (const fs::path& folder : {root_.path(), devices_.at(std::string("/") + FakeDdcDevices::kStateFolder)}) {
                fs::create_directories(folder);
                ::inotify_add_watch(inotify_, folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE);
            }
        }
        return {inotify_, ConnectionNumber(x())};
    }
    // Every X event that came is read before `done` is asked, whatever `done` reads: an event left queued
    // would keep the X socket readable and the wait spinning.
    bool poll(const std::function<bool()>& done) {
        return waitUntil([&] {
            drainEvents();
            return done();
        }, watches(), inotify_);
    }

    // A new private X server with the same two monitors and a window manager, in place of the one there
    // was (gone or not).
    void restartDesk() {
        for (pid_t* pid : {&windowManager_, &compositor_}) {
            if (*pid > 0) fakes::stopChild(*pid);
            *pid = -1;
        }
        xtest_.reset();
        control_.reset();
        xvfb_.reset();
        std::string error;
        xvfb_ = fakes::XvfbServer::start(&error);
        ASSERT_TRUE(xvfb_) << error;
        control_ = platform::X11Connection::open(xvfb_->displayName());
        ASSERT_TRUE(control_);
        xtest_ = fakes::XTest::load(x());
        ASSERT_TRUE(xtest_) << "XTEST is missing";
        ASSERT_NO_FATAL_FAILURE(makeTwoMonitors());
        ASSERT_NO_FATAL_FAILURE(startWindowManager());
    }

    void TearDown() override {
        if (inotify_ >= 0) ::close(inotify_);
        for (pid_t pid : {program_, secondProgram_, windowManager_, compositor_, tray_}) {
            if (pid > 0) fakes::stopChild(pid);
        }
        if (HasFailure()) std::fprintf(stderr, "--- program log ---\n%s\n", readFile(log_).c_str());
        xtest_.reset();
        control_.reset();
        xvfb_.reset();
    }

    Display* x() const { return control_->display(); }

    // The output shows the left half and carries the monitor's EDID; the right half is a monitor of its
    // own without an output.
    void makeTwoMonitors() {
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x(), control_->rootWindow());
        ASSERT_TRUE(resources && resources->noutput > 0 && resources->ncrtc > 0);
        output_ = resources->outputs[0];
        crtc_ = resources->crtcs[0];
        XRRFreeScreenResources(resources);
        XRRChangeOutputProperty(x(), output_, XInternAtom(x(), RR_PROPERTY_RANDR_EDID, False), XA_INTEGER, 8,
                                PropModeReplace, edid_.data(), static_cast<int>(edid_.size()));
        addMonitor("LEFT", 0, true, &output_);
        addMonitor("RIGHT", 960, false, nullptr);
        XSync(x(), False);
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(x(), control_->rootWindow(), True, &count);
        XRRFreeMonitors(monitors);
        ASSERT_EQ(count, 2);
    }
    void addMonitor(const char* name, int left, bool primary, RROutput* output, int widthMm = 300) {
        XRRMonitorInfo* monitor = XRRAllocateMonitor(x(), output ? 1 : 0);
        monitor->name = XInternAtom(x(), name, False);
        monitor->primary = primary;
        monitor->x = left;
        monitor->y = 0;
        monitor->width = 960;
        monitor->height = 1080;
        monitor->mwidth = widthMm;
        monitor->mheight = 340;
        if (output) monitor->outputs[0] = *output;
        XRRSetMonitor(x(), control_->rootWindow(), monitor);
        XFree(monitor);
    }

    void makeFolders() {
        for (const char* sub : {"run", "config", "xdg-config", "state", "home", "tmp"}) {
            fs::create_directories(root_.path() / sub);
            fs::permissions(root_.path() / sub, fs::perms::owner_all);
        }
        // The window manager without a tray of its own (its system-wide configuration has one), so that
        // the system tray is the test's when it starts one.
        std::ofstream(root_.path() / "home" / ".jwmrc") << "<?xml version=\"1.0\"?>\n<JWM>\n</JWM>\n";
        // The idle time-out of the focus preset is 1 s; the usage-snapshot disclosure counts as seen and
        // the snapshot is off, updates are not looked for.
        std::ofstream(root_.path() / "config" / "preferences.json")
            << R"({"activePreset": "focus", "idleTimeout_focus": 1.0, "telemetryEnabled": false,)"
               R"( "telemetryDisclosureSeen": true, "updaterAutoCheckEnabled": false,)"
               R"( "softwareDimmingEnabled": true, "hasCompletedOnboarding": true})";
        // The kernel's side: the output's connector, with the same EDID, on i2c-5.
        devices_.connector("card0-DP-1", "connected", "i2c-5")
            .file("/sys/class/drm/card0-DP-1/edid", std::string(edid_.begin(), edid_.end()))
            .file(std::string("/") + FakeDdcDevices::kListFile, "i2c-5 " + std::to_string(kLitLevel) + "\n");
    }

    // xcompmgr on the private server (translucent windows show only under a compositor); returns once
    // it owns the compositing-manager selection (told by an XFixes selection event).
    void startCompositor() {
        const std::string xcompmgr = fakes::findProgram("xcompmgr");
        ASSERT_FALSE(xcompmgr.empty()) << "xcompmgr is missing (scripts/setup.sh installs it)";
        int fixesEvent = 0, fixesError = 0;
        ASSERT_TRUE(XFixesQueryExtension(x(), &fixesEvent, &fixesError)) << "XFIXES is missing";
        const Atom selection = XInternAtom(x(), "_NET_WM_CM_S0", False);
        XFixesSelectSelectionInput(x(), control_->rootWindow(), selection, XFixesSetSelectionOwnerNotifyMask);
        XSelectInput(x(), control_->rootWindow(), SubstructureNotifyMask);
        XSync(x(), False);
        compositor_ = fakes::startChild(xcompmgr, {xcompmgr, "-d", xvfb_->displayName()}, -1, -1, {});
        ASSERT_GT(compositor_, 0);
        ASSERT_TRUE(waitUntil([&] {
            drainEvents();
            return XGetSelectionOwner(x(), selection) != None;
        }, {ConnectionNumber(x())})) << "xcompmgr never took the compositing-manager selection";
    }
    void drainEvents() {
        while (XPending(x()) > 0) {
            XEvent event;
            XNextEvent(x(), &event);
        }
    }
    // A viewable override-redirect top-level window over exactly `frame` (x, y, width, height).
    bool overlayWindowOver(int left, int top, int width, int height) {
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x(), control_->rootWindow(), &root, &parent, &children, &count)) return false;
        bool found = false;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(x(), children[i], &a)) continue;
            found = a.override_redirect && a.map_state == IsViewable && a.x == left && a.y == top &&
                    a.width == width && a.height == height && a.depth == 32;
        }
        if (children) XFree(children);
        return found;
    }

    // The windows the window manager manages (_NET_CLIENT_LIST).
    std::vector<Window> clients() {
        std::vector<Window> out;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x(), control_->rootWindow(), XInternAtom(x(), "_NET_CLIENT_LIST", False), 0, 64,
                               False, XA_WINDOW, &type, &format, &items, &after, &data) == Success &&
            data && format == 32) {
            const auto* windows = reinterpret_cast<const unsigned long*>(data);
            out.assign(windows, windows + items);
        }
        if (data) XFree(data);
        return out;
    }

    void startWindowManager() {
        const std::string jwm = fakes::findProgram("jwm");
        ASSERT_FALSE(jwm.empty()) << "jwm is missing (scripts/setup.sh installs it)";
        windowManager_ = fakes::startChild(jwm, {jwm, "-display", xvfb_->displayName()}, -1, -1,
                                           {"HOME=" + (root_.path() / "home").string()});
        ASSERT_GT(windowManager_, 0);
        const Atom check = XInternAtom(x(), "_NET_SUPPORTING_WM_CHECK", False);
        XSelectInput(x(), control_->rootWindow(), PropertyChangeMask);
        ASSERT_TRUE(waitUntil([&] {
            drainEvents();
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            const bool found = XGetWindowProperty(x(), control_->rootWindow(), check, 0, 1, False, XA_WINDOW,
                                                  &type, &format, &items, &after, &data) == Success &&
                               items == 1;
            if (data) XFree(data);
            return found;
        }, {ConnectionNumber(x())})) << "the window manager never announced itself";
    }

    // The program's environment: every desktop, bus, folder and device of its own, whatever this process
    // has (the overridden names are replaced, not added after the inherited ones).
    std::vector<std::string> environment() const {
        const fs::path r = root_.path();
        const std::string nowhere = "unix:path=" + (r / "no-bus").string();
        return fakes::mergedEnvironment(
            {"DISPLAY=" + xvfb_->displayName(), "XDG_RUNTIME_DIR=" + (r / "run").string(),
             "HALVANE_CONFIG_HOME=" + (r / "config").string(), "XDG_CONFIG_HOME=" + (r / "xdg-config").string(),
             "XDG_STATE_HOME=" + (r / "state").string(), "HOME=" + (r / "home").string(),
             "TMPDIR=" + (r / "tmp").string(), "HALVANE_TEST_DEVICE_ROOT=" + devices_.root().string(),
             "DBUS_SYSTEM_BUS_ADDRESS=" + nowhere,
             "DBUS_SESSION_BUS_ADDRESS=" + (sessionBus_.empty() ? nowhere : sessionBus_),
             "PULSE_SERVER=unix:" + (r / "no-sound").string()},
            {"WAYLAND_DISPLAY", "HALVANE_NO_DDC", OrlinApp::kDisableGazeVariable, OrlinApp::kDisableGazeVariableAlias});
    }

    // Starts the program with its output in `log`, with `args` after its name.
    pid_t launch(const fs::path& log, const std::vector<std::string>& args = {}) const {
        const std::vector<std::string> env = environment();
        std::vector<char*> envp;
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // No signal blocked in the program, whatever this thread blocks.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t noSignals;
        sigemptyset(&noSignals);
        posix_spawnattr_setsigmask(&attributes, &noSignals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        std::vector<char*> argv{const_cast<char*>(HALVANE_TEST_DESKTOP)};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, HALVANE_TEST_DESKTOP, &actions, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? pid : -1;
    }

    // The exit status, or nothing when it has not ended within the deadline or was ended by a signal.
    static std::optional<int> exitStatus(pid_t& pid) {
        int status = 0;
        if (!fakes::waitForExit(pid, kDeadline, &status)) return std::nullopt;
        pid = -1;
        if (!WIFEXITED(status)) return std::nullopt;
        return WEXITSTATUS(status);
    }

    std::optional<int> level() const {
        const std::string text = readFile(devices_.at(std::string("/") + FakeDdcDevices::kStateFolder) / "i2c-5");
        if (text.empty()) return std::nullopt;
        return std::stoi(text);
    }

    void movePointer(int x0, int y0) {
        xtest_->moveTo(x(), x0, y0);
        XSync(x(), False);
    }

    // The CRTC's gamma ramps, red then green then blue.
    std::vector<unsigned short> gammaRamps() {
        std::vector<unsigned short> ramps;
        XRRCrtcGamma* gamma = XRRGetCrtcGamma(x(), crtc_);
        if (!gamma) return ramps;
        for (unsigned short* channel : {gamma->red, gamma->green, gamma->blue}) {
            ramps.insert(ramps.end(), channel, channel + gamma->size);
        }
        XRRFreeGamma(gamma);
        return ramps;
    }

    std::unique_ptr<fakes::XvfbServer> xvfb_;
    std::unique_ptr<platform::X11Connection> control_;
    std::unique_ptr<fakes::XTest> xtest_;
    RROutput output_ = None;
    RRCrtc crtc_ = None;
    const std::vector<std::uint8_t> edid_ = platform::sim::SimDisplayServer::makeEdid(0x10AC, 0xA0A0, 4242, {600, 340});
    halvane::testing::TempFolder root_{"halvane-whole"};
    fakes::FakeSysfs devices_;
    fs::path log_ = root_.path() / "program.log";
    int inotify_ = -1;
    pid_t windowManager_ = -1;
    pid_t compositor_ = -1;
    pid_t program_ = -1;
    pid_t secondProgram_ = -1;
    pid_t tray_ = -1;
    std::string sessionBus_;  // the program's session bus; empty: none

    // The _NET_WM_NAME (else WM_NAME) of a window.
    std::string title(Window window) {
        std::string out;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x(), window, XInternAtom(x(), "_NET_WM_NAME", False), 0, 256, False,
                               XInternAtom(x(), "UTF8_STRING", False), &type, &format, &items, &after, &data) == Success &&
            data && format == 8) {
            out.assign(reinterpret_cast<const char*>(data), items);
        }
        if (data) XFree(data);
        if (out.empty()) {
            char* name = nullptr;
            if (XFetchName(x(), window, &name) && name) out = name;
            if (name) XFree(name);
        }
        return out;
    }
    std::optional<unsigned long> windowPid(Window window) {
        std::optional<unsigned long> out;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x(), window, XInternAtom(x(), "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) == Success &&
            data && format == 32 && items == 1) {
            out = *reinterpret_cast<const unsigned long*>(data);
        }
        if (data) XFree(data);
        return out;
    }
    // Every window below `top` (itself included), depth first; windows that go meanwhile are skipped.
    std::vector<Window> tree(Window top) {
        std::vector<Window> out{top};
        const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        for (std::size_t i = 0; i < out.size(); ++i) {
            Window root = None, parent = None;
            Window* children = nullptr;
            unsigned count = 0;
            if (XQueryTree(x(), out[i], &root, &parent, &children, &count)) out.insert(out.end(), children, children + count);
            if (children) XFree(children);
        }
        XSync(x(), False);
        XSetErrorHandler(previous);
        return out;
    }
    bool isViewable(Window window) {
        const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        XWindowAttributes a;
        const bool viewable = XGetWindowAttributes(x(), window, &a) && a.map_state == IsViewable;
        XSetErrorHandler(previous);
        return viewable;
    }
    // A viewable window of the program titled `name`, anywhere on the screen.
    bool shows(const std::string& name) {
        for (Window window : tree(control_->rootWindow())) {
            if (windowPid(window) == static_cast<unsigned long>(program_) && title(window) == name && isViewable(window))
                return true;
        }
        return false;
    }

    // trayer, an XEmbed system tray, on the private server; returns once it owns the tray selection.
    void startTrayer() {
        const std::string trayer = fakes::findProgram("trayer");
        ASSERT_FALSE(trayer.empty()) << "trayer is missing (scripts/setup.sh installs it)";
        int fixesEvent = 0, fixesError = 0;
        ASSERT_TRUE(XFixesQueryExtension(x(), &fixesEvent, &fixesError)) << "XFIXES is missing";
        const Atom selection = XInternAtom(x(), "_NET_SYSTEM_TRAY_S0", False);
        XFixesSelectSelectionInput(x(), control_->rootWindow(), selection, XFixesSetSelectionOwnerNotifyMask);
        XSync(x(), False);
        tray_ = fakes::startChild(trayer, {trayer, "--edge", "top", "--align", "right", "--widthtype", "request",
                                           "--height", "24", "--expand", "true"},
                                  -1, -1, {"DISPLAY=" + xvfb_->displayName(), "HOME=" + (root_.path() / "home").string()});
        ASSERT_GT(tray_, 0);
        ASSERT_TRUE(waitUntil([&] {
            drainEvents();
            return (trayOwner_ = XGetSelectionOwner(x(), selection)) != None;
        }, {ConnectionNumber(x())})) << "trayer never took the system tray selection";
    }
    // The program's window embedded in the tray (below the tray selection owner's top-level window).
    std::optional<Window> embeddedIcon() {
        // The selection owner may be a window of its own; the icons sit in trayer's visible window.
        for (Window window : tree(control_->rootWindow())) {
            if (windowPid(window) != static_cast<unsigned long>(tray_) && title(window) != "panel") continue;
            for (Window inner : tree(window)) {
                if (inner != window && windowPid(inner) == static_cast<unsigned long>(program_) && isViewable(inner))
                    return inner;
            }
        }
        return std::nullopt;
    }
    Window trayOwner_ = None;
};

TEST_F(WholeProgram, TheUnattendedMonitorDimsOverDdcAndComesBackThenSigtermEndsItInOrder) {
    const std::vector<unsigned short> systemGamma = gammaRamps();
    ASSERT_FALSE(systemGamma.empty());
    movePointer(480, 540);  // on the left monitor
    program_ = launch(log_);
    ASSERT_GT(program_, 0);
    ASSERT_TRUE(poll([&] { return readFile(log_).find("notice: started") != std::string::npos; }))
        << "the program never finished its start-up";
    ASSERT_EQ(level(), kLitLevel);
    // Qt set the process's locale before any other thread started (the test program reports it).
    EXPECT_NE(readFile(log_).find("the locale was set from the environment while 1 thread(s) ran"), std::string::npos)
        << "Qt was started after other threads";

    // A second start in the same session asks the running one to show its popover, and ends at once;
    // with --settings it asks for the settings window.
    EXPECT_FALSE(shows("Halvane"));
    secondProgram_ = launch(root_.path() / "second.log");
    EXPECT_EQ(exitStatus(secondProgram_), 0) << readFile(root_.path() / "second.log");
    EXPECT_TRUE(poll([&] { return shows("Halvane"); })) << "the popover never showed";
    secondProgram_ = launch(root_.path() / "third.log", {"--settings"});
    EXPECT_EQ(exitStatus(secondProgram_), 0) << readFile(root_.path() / "third.log");
    EXPECT_TRUE(poll([&] { return shows("Halvane Settings"); })) << "the settings window never showed";
    EXPECT_TRUE(poll([&] { return !shows("Halvane"); })) << "the popover closes before the settings window opens";

    // The pointer goes to the right: the left monitor dims over DDC/CI once its countdown has run.
    movePointer(1440, 540);
    ASSERT_TRUE(poll([&] { return level().value_or(kLitLevel) < kLitLevel; })) << "never dimmed";
    ASSERT_TRUE(poll([&] { return level().value_or(kLitLevel) <= 30; })) << "never reached its floor";

    // Back on the left: restored to its level.
    movePointer(480, 540);
    ASSERT_TRUE(poll([&] { return level() == kLitLevel; })) << "never came back";

    // SIGTERM: the orderly quit, status 0, gamma tables as the system had them.
    ASSERT_EQ(::kill(program_, SIGTERM), 0);
    EXPECT_EQ(exitStatus(program_), 0);
    EXPECT_EQ(gammaRamps(), systemGamma);
    EXPECT_FALSE(fs::exists(root_.path() / "run" / "halvane" / "instance.sock")) << "the channel's socket is gone";
}

// On the first run the usage-snapshot disclosure is a message box on the desktop; the start-up goes on once
// it is answered (Escape: the last button, "turn it off"), and the program goes on running after its only
// window has closed.
TEST_F(WholeProgram, TheFirstRunsDisclosureBoxIsAnsweredAndTheProgramGoesOn) {
    std::ofstream(root_.path() / "config" / "preferences.json")
        << R"({"activePreset": "focus", "idleTimeout_focus": 1.0, "updaterAutoCheckEnabled": false,)"
           R"( "softwareDimmingEnabled": true, "hasCompletedOnboarding": true})";
    movePointer(480, 540);
    program_ = launch(log_);
    ASSERT_GT(program_, 0);
    std::vector<Window> shown;
    ASSERT_TRUE(poll([&] { return !(shown = clients()).empty(); })) << "no disclosure box";
    EXPECT_EQ(readFile(log_).find("notice: started"), std::string::npos) << "the start-up waits for the answer";

    // Escape to the box, again on each wake-up while it is there (a key that comes before the box has
    // its focus is lost); the focus may fail while the box is not yet viewable. The box's own map and focus
    // changes wake the wait, so that a lost key is sent again once the box can take it.
    const unsigned escape = XKeysymToKeycode(x(), XK_Escape);
    std::vector<Window> watched;
    ASSERT_TRUE(poll([&] {
        const std::vector<Window> now = clients();
        if (now.empty()) return true;
        const Window box = now.front();
        const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // the box may go
        if (std::find(watched.begin(), watched.end(), box) == watched.end()) {
            watched.push_back(box);
            XSelectInput(x(), box, StructureNotifyMask | FocusChangeMask);
        }
        XWindowAttributes a;
        const bool viewable = XGetWindowAttributes(x(), box, &a) && a.map_state == IsViewable;
        if (viewable) {
            XSetInputFocus(x(), box, RevertToParent, CurrentTime);
        }
        XSync(x(), False);
        XSetErrorHandler(previous);
        if (viewable) {
            xtest_->key(x(), escape, true);
            xtest_->key(x(), escape, false);
            XSync(x(), False);
        }
        return false;
    })) << "the box stayed";
    ASSERT_TRUE(poll([&] { return readFile(log_).find("notice: started") != std::string::npos; }))
        << "the start-up never went on";

    // Still running: the monitor the pointer leaves dims.
    ASSERT_EQ(level(), kLitLevel);
    movePointer(1440, 540);
    EXPECT_TRUE(poll([&] { return level().value_or(kLitLevel) < kLitLevel; })) << "the program is not running";

    ASSERT_EQ(::kill(program_, SIGTERM), 0);
    EXPECT_EQ(exitStatus(program_), 0);
    const std::string preferences = readFile(root_.path() / "config" / "preferences.json");
    EXPECT_NE(preferences.find(R"("telemetryDisclosureSeen": true)"), std::string::npos) << preferences;
    EXPECT_NE(preferences.find(R"("telemetryEnabled": false)"), std::string::npos) << preferences;
}

// Section dimming needs the desktop's overlay windows: a monitor of 39 inches or more has it on by default,
// so under a compositor the program lays a translucent, click-through window over the monitor the pointer
// is on.
TEST_F(WholeProgram, SectionDimmingLaysAnOverlayWindowOverALargeMonitorUnderACompositor) {
    XRRDeleteMonitor(x(), control_->rootWindow(), XInternAtom(x(), "RIGHT", False));
    addMonitor("RIGHT", 960, false, nullptr, 1000);  // about 39.4 inches wide
    XSync(x(), False);
    ASSERT_NO_FATAL_FAILURE(startCompositor());
    movePointer(1440, 540);  // on the right monitor, which is never dimmed as a whole then
    program_ = launch(log_);
    ASSERT_GT(program_, 0);
    ASSERT_TRUE(poll([&] { return readFile(log_).find("notice: started") != std::string::npos; }))
        << "the program never finished its start-up";
    movePointer(1400, 500);  // the pointer's section follows its moves
    EXPECT_TRUE(poll([&] { return overlayWindowOver(960, 0, 960, 1080); }))
        << "no overlay window over the right monitor";
    EXPECT_FALSE(overlayWindowOver(0, 0, 960, 1080)) << "the left monitor is not large";

    ASSERT_EQ(::kill(program_, SIGTERM), 0);
    EXPECT_EQ(exitStatus(program_), 0);
}

// Where no panel hosts StatusNotifierItems (no session bus here), the icon goes to the XEmbed tray: trayer
// embeds it, a click on it shows the popover, a second click hides it, and the popover's Quit ends the
// program in order (the gamma tables back as the system had them).
TEST_F(WholeProgram, TheIconInAnXEmbedTrayOpensThePopoverAndItsQuitEndsTheProgramInOrder) {
    ASSERT_NO_FATAL_FAILURE(startTrayer());
    const std::vector<unsigned short> systemGamma = gammaRamps();
    movePointer(480, 540);
    program_ = launch(log_);
    ASSERT_GT(program_, 0);
    ASSERT_TRUE(poll([&] { return readFile(log_).find("notice: started") != std::string::npos; }))
        << "the program never finished its start-up";
    std::optional<Window> icon;
    ASSERT_TRUE(poll([&] { return (icon = embeddedIcon()).has_value(); })) << "the icon was never embedded";

    // Clicks on the icon, left and right of its centre by turns: two clicks in a row at one place would be
    // a double click (which does not toggle the popover).
    int clicks = 0;
    auto clickIcon = [&] {
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(x(), *icon, &a));
        int rootX = 0, rootY = 0;
        Window child = None;
        const int offset = (clicks++ % 2 == 0 ? -1 : 1) * std::max(1, a.width / 3);
        XTranslateCoordinates(x(), *icon, control_->rootWindow(), a.width / 2 + offset, a.height / 2, &rootX, &rootY,
                              &child);
        movePointer(rootX, rootY);
        xtest_->button(x(), 1, true);
        xtest_->button(x(), 1, false);
        XSync(x(), False);
    };
    clickIcon();
    ASSERT_TRUE(poll([&] { return shows("Halvane"); })) << "a click on the icon never showed the popover";
    clickIcon();
    ASSERT_TRUE(poll([&] { return !shows("Halvane"); })) << "a second click never hid the popover";
    clickIcon();
    ASSERT_TRUE(poll([&] { return shows("Halvane"); }));

    // The popover's Quit (Ctrl+Q to the popover, which has the focus once shown).
    const unsigned control = XKeysymToKeycode(x(), XK_Control_L), q = XKeysymToKeycode(x(), XK_q);
    xtest_->key(x(), control, true);
    xtest_->key(x(), q, true);
    xtest_->key(x(), q, false);
    xtest_->key(x(), control, false);
    XSync(x(), False);
    EXPECT_EQ(exitStatus(program_), 0);
    EXPECT_EQ(gammaRamps(), systemGamma);
}

// A panel that hosts StatusNotifierItems, played by a watcher of the test's own on a private session bus:
// the icon registers with it, and its Activate (the panel's click) shows the popover.
TEST_F(WholeProgram, AStatusNotifierWatcherSeesTheIconRegisterAndItsActivateShowsThePopover) {
    std::string error;
    auto bus = fakes::DbusDaemon::start(&error);
    ASSERT_TRUE(bus) << error;
    sessionBus_ = bus->address();
    fakes::FakeStatusNotifierWatcher watcher(bus->address(), true);
    movePointer(480, 540);
    program_ = launch(log_);
    ASSERT_GT(program_, 0);
    ASSERT_TRUE(poll([&] { return !watcher.items().empty(); })) << "the icon never registered";
    EXPECT_FALSE(shows("Halvane"));
    ASSERT_TRUE(watcher.activateFirstItem(480, 10)) << watcher.lastError;
    EXPECT_TRUE(poll([&] { return shows("Halvane"); })) << "Activate never showed the popover";
    ASSERT_EQ(::kill(program_, SIGTERM), 0);
    EXPECT_EQ(exitStatus(program_), 0);
}

// A panel whose host registers after the program started still gets the icon (Qt decides once per process
// whether to use a StatusNotifierItem, so the icon waits for the host).
TEST_F(WholeProgram, AHostThatRegistersAfterTheStartStillGetsTheIcon) {
    std::string error;
    auto bus = fakes::DbusDaemon::start(&error);
    ASSERT_TRUE(bus) << error;
    sessionBus_ = bus->address();
    fakes::FakeStatusNotifierWatcher watcher(bus->address(), false);
    movePointer(480, 540);
    program_ = launch(log_);
    ASSERT_GT(program_, 0);
    ASSERT_TRUE(poll([&] { return readFile(log_).find("the tray icon waits for one") != std::string::npos; }))
        << "the program never waited for a host";
    EXPECT_TRUE(watcher.items().empty()) << "no icon before a host is there";
    watcher.registerHost();
    ASSERT_TRUE(poll([&] { return !watcher.items().empty(); })) << "the icon never registered once a host came";
    ASSERT_TRUE(watcher.activateFirstItem(480, 10)) << watcher.lastError;
    EXPECT_TRUE(poll([&] { return shows("Halvane"); })) << "Activate never showed the popover";
    ASSERT_EQ(::kill(program_, SIGTERM), 0);
    EXPECT_EQ(exitStatus(program_), 0);
}

// The X server goes away under the running program (the session ended): whatever its threads are doing
// then (all of them just started, or a DDC/CI fade under way), the program says so and ends with status
// 1, never by a signal. Ten times, each on a new server.
TEST_F(WholeProgram, AnXServerThatGoesAwayEndsTheProgramInOrderWithStatusOne) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round > 0) {
            ASSERT_NO_FATAL_FAILURE(restartDesk());
        }
        log_ = root_.path() / ("program-" + std::to_string(round) + ".log");
        movePointer(480, 540);  // on the left monitor
        program_ = launch(log_);
        ASSERT_GT(program_, 0);
        ASSERT_TRUE(poll([&] { return readFile(log_).find("notice: started") != std::string::npos; }))
            << "the program never finished its start-up";
        if (round % 2 == 1) {
            // The left monitor's fade has begun when the server goes.
            ASSERT_EQ(level(), kLitLevel);
            movePointer(1440, 540);
            ASSERT_TRUE(poll([&] { return level().value_or(kLitLevel) < kLitLevel; })) << "never dimmed";
        }
        xtest_.reset();
        control_.reset();
        xvfb_->stop();
        EXPECT_EQ(exitStatus(program_), 1) << "ended by a signal, or not within the deadline";
        const std::string text = readFile(log_);
        EXPECT_NE(text.find("X display " + xvfb_->displayName() + " went away: quitting"), std::string::npos) << text;
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace halvane::app
