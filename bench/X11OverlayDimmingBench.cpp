// Overlay dimming while the user works, as the user's desk sees it: the program (halvane-test-desktop, the
// program with fake devices in place of the machine's) on a private Xvfb with two 1920 x 1080 monitors
// (the left one answering DDC/CI through a fake i2c-dev node, the right one output-less), a window manager
// (jwm) and a compositing manager (xcompmgr). Focus dimming and section dimming are on for both monitors,
// the focus preset has a 2 s time-out. For 60 s a seeded script moves the pointer by XTEST every 0.2 to
// 2 s, each move a glide of ten motion events over 0.1 s: within the lit section, to another section, to
// the other monitor, and now and then it activates a window through the window manager
// (_NET_ACTIVE_WINDOW).
//
// Reported, for the program's process:
//  - cpu_pct: its CPU time (user and system) over the 60 s, in % of one core;
//  - repaints_per_s: paints of its overlay windows (every override-redirect 32-bit window it maps),
//    counted with the DAMAGE extension: one report per paint that reaches the server;
//  - rss_mean_mib, rss_peak_mib: its resident memory, sampled every second;
//  - overlays: how many overlay windows it made.
// The time shown by the benchmark library is this process's and means nothing here.
//
// HALVANE_BENCH_PROGRAM names another build of halvane-test-desktop to measure (an older one, for a
// before and after); HALVANE_BENCH_SECONDS and HALVANE_BENCH_SEED change the length and the script.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/X11Connection.hpp"
#include "platform/linux/X11DisplayServer.hpp"
#include "platform/sim/SimDisplayServer.hpp"
#include "platform/support/FakeSysfs.hpp"
#include "platform/support/XTest.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "support/ChildProcess.hpp"
#include "support/ResidentMemory.hpp"
#include "support/TempFolder.hpp"
#include "support/XvfbServer.hpp"

// X11 last: its macros clash with other names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

using namespace halvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kColumns = 3;  // a 1920 x 1080 monitor is cut in thirds by default
// The fake DDC/CI node of the left monitor (the program's test build reads these below its device root).
constexpr const char* kI2cList = "/dev/halvane-test-i2c";

// libXdamage, loaded at run time (its development files are not needed to build this).
class Damage {
public:
    static std::unique_ptr<Damage> load(Display* display) {
        void* library = ::dlopen("libXdamage.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        auto damage = std::unique_ptr<Damage>(new Damage);
        damage->query_ = reinterpret_cast<Query>(::dlsym(library, "XDamageQueryExtension"));
        damage->create_ = reinterpret_cast<Create>(::dlsym(library, "XDamageCreate"));
        damage->subtract_ = reinterpret_cast<Subtract>(::dlsym(library, "XDamageSubtract"));
        if (!damage->query_ || !damage->create_ || !damage->subtract_) return nullptr;
        int error = 0;
        if (!damage->query_(display, &damage->eventBase_, &error)) return nullptr;
        return damage;
    }
    // Reports (one per paint) of `window` from now on; ReportNonEmpty (3), emptied after each report.
    XID watch(Display* display, Window window) { return create_(display, window, 3); }
    void subtract(Display* display, XID damage) { subtract_(display, damage, 0, 0); }
    bool isNotify(const XEvent& event) const { return event.type == eventBase_; }

    // The head of XDamageNotifyEvent.
    struct NotifyHead {
        int type;
        unsigned long serial;
        Bool sendEvent;
        Display* display;
        Drawable drawable;
        XID damage;
    };

private:
    using Query = Bool (*)(Display*, int*, int*);
    using Create = XID (*)(Display*, Drawable, int);
    using Subtract = void (*)(Display*, XID, XID, XID);
    Damage() = default;
    Query query_ = nullptr;
    Create create_ = nullptr;
    Subtract subtract_ = nullptr;
    int eventBase_ = 0;
};

std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// CPU ticks (user + system) of a process.
long long cpuTicks(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return utime + stime;
}

double envNumber(const char* name, double fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end && *end == '\0' && value > 0 ? value : fallback;
}

class Desk {
public:
    bool open(std::string* error) {
        xvfb_ = fakes::XvfbServer::start(error, std::to_string(2 * kWidth) + "x" + std::to_string(kHeight) + "x24");
        if (!xvfb_) return false;
        control_ = platform::X11Connection::open(xvfb_->displayName(), error);
        if (!control_) return false;
        xtest_ = fakes::XTest::load(x());
        damage_ = Damage::load(x());
        if (!xtest_ || !damage_) {
            *error = "XTEST or DAMAGE is missing";
            return false;
        }
        if (!makeMonitors(error)) return false;
        makeDevices();
        if (!startWindowManager(error) || !startCompositor(error)) return false;
        XSelectInput(x(), root(), SubstructureNotifyMask);
        for (const auto& frame : {std::array{150, 120, 1000, 700}, std::array{700, 300, 1000, 650},
                                  std::array{kWidth + 150, 120, 1000, 700}, std::array{kWidth + 700, 300, 1000, 650}}) {
            clients_.push_back(clientWindow(frame[0], frame[1], frame[2], frame[3]));
        }
        XSync(x(), False);
        return true;
    }

    ~Desk() {
        for (pid_t pid : {program_, windowManager_, compositor_}) {
            if (pid > 0) fakes::stopChild(pid);
        }
        control_.reset();
        xvfb_.reset();
    }

    Display* x() const { return control_->display(); }
    Window root() const { return control_->rootWindow(); }

    // The display IDs the program gives the two monitors (the backend's own derivation).
    std::vector<platform::DisplayID> displayIDs() {
        rt::VirtualRuntime runtime;
        std::string error;
        auto displays = platform::X11DisplayServer::open(runtime.mainStrand(), xvfb_->displayName(), &error);
        if (!displays) return {};
        runtime.runUntilIdle();
        return displays->activeDisplays();
    }

    bool launch(const std::string& program, const std::vector<platform::DisplayID>& displays) {
        std::ostringstream prefs;
        prefs << R"({"activePreset": "focus", "idleTimeout_focus": 2.0, "telemetryEnabled": false,)"
              << R"( "telemetryDisclosureSeen": true, "updaterAutoCheckEnabled": false,)"
              << R"( "softwareDimmingEnabled": true, "hasCompletedOnboarding": true,)"
              << R"( "richPoseEnabled": true, "focusDimEnabled": true)";
        for (platform::DisplayID id : displays) prefs << ", \"sectionDim_" << id << "\": true";
        prefs << "}";
        std::ofstream(root_.path() / "config" / "preferences.json") << prefs.str();

        const fs::path r = root_.path();
        const std::string nowhere = "unix:path=" + (r / "no-bus").string();
        const int log = ::open((r / "program.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        program_ = fakes::startChild(
            program, {program}, log, 2,
            {"DISPLAY=" + xvfb_->displayName(), "XDG_RUNTIME_DIR=" + (r / "run").string(),
             "HALVANE_CONFIG_HOME=" + (r / "config").string(), "XDG_CONFIG_HOME=" + (r / "xdg-config").string(),
             "XDG_STATE_HOME=" + (r / "state").string(), "HOME=" + (r / "home").string(),
             "TMPDIR=" + (r / "tmp").string(), "HALVANE_TEST_DEVICE_ROOT=" + devices_.root().string(),
             "DBUS_SYSTEM_BUS_ADDRESS=" + nowhere, "DBUS_SESSION_BUS_ADDRESS=" + nowhere,
             "PULSE_SERVER=unix:" + (r / "no-sound").string()},
            {"WAYLAND_DISPLAY", "HALVANE_NO_DDC", "ORLIN_DISABLE_GAZE", "HALVANE_DISABLE_GAZE"});
        if (log >= 0) ::close(log);
        return program_ > 0;
    }
    pid_t program() const { return program_; }
    std::string programLog() const { return readFile(root_.path() / "program.log"); }

    // Glides the pointer to (x, y) in ten steps over 0.1 s, counting paints meanwhile.
    void glide(int toX, int toY) {
        const int fromX = pointerX_, fromY = pointerY_;
        for (int step = 1; step <= 10; ++step) {
            xtest_->moveTo(x(), fromX + (toX - fromX) * step / 10, fromY + (toY - fromY) * step / 10);
            XFlush(x());
            pump(10ms);
        }
        pointerX_ = toX;
        pointerY_ = toY;
    }
    int pointerX() const { return pointerX_; }
    int pointerY() const { return pointerY_; }

    // Asks the window manager to activate a client window on the monitor under the pointer.
    void activateClientUnderPointer(std::mt19937& random) {
        const bool right = pointerX_ >= kWidth;
        const Window target = clients_[(right ? 2 : 0) + std::uniform_int_distribution<int>(0, 1)(random)];
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = target;
        message.xclient.message_type = XInternAtom(x(), "_NET_ACTIVE_WINDOW", False);
        message.xclient.format = 32;
        message.xclient.data.l[0] = 2;  // from a pager: honoured at once
        message.xclient.data.l[1] = CurrentTime;
        XSendEvent(x(), root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
        XFlush(x());
    }

    // Reads X events for `duration`: counts paint reports of the program's overlay windows and starts
    // watching every overlay window it maps.
    void pump(std::chrono::milliseconds duration) {
        const auto end = Clock::now() + duration;
        for (;;) {
            while (XPending(x()) > 0) {
                XEvent event;
                XNextEvent(x(), &event);
                if (damage_->isNotify(event)) {
                    const auto* head = reinterpret_cast<const Damage::NotifyHead*>(&event);
                    ++repaints_;
                    damage_->subtract(x(), head->damage);
                } else if (event.type == MapNotify) {
                    watchIfOverlay(event.xmap.window);
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0) return;
            pollfd fd{ConnectionNumber(x()), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left.count()));
        }
    }
    std::size_t repaints() const { return repaints_; }
    std::size_t overlays() const { return watched_.size(); }

private:
    bool makeMonitors(std::string* error) {
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x(), root());
        if (!resources || resources->noutput == 0) {
            *error = "no RandR output";
            return false;
        }
        RROutput output = resources->outputs[0];
        XRRFreeScreenResources(resources);
        XRRChangeOutputProperty(x(), output, XInternAtom(x(), RR_PROPERTY_RANDR_EDID, False), XA_INTEGER, 8,
                                PropModeReplace, edid_.data(), static_cast<int>(edid_.size()));
        addMonitor("LEFT", 0, true, &output);
        addMonitor("RIGHT", kWidth, false, nullptr);
        XSync(x(), False);
        return true;
    }
    void addMonitor(const char* name, int left, bool primary, RROutput* output) {
        XRRMonitorInfo* monitor = XRRAllocateMonitor(x(), output ? 1 : 0);
        monitor->name = XInternAtom(x(), name, False);
        monitor->primary = primary;
        monitor->x = left;
        monitor->y = 0;
        monitor->width = kWidth;
        monitor->height = kHeight;
        monitor->mwidth = 530;
        monitor->mheight = 300;
        if (output) monitor->outputs[0] = *output;
        XRRSetMonitor(x(), root(), monitor);
        XFree(monitor);
    }
    void makeDevices() {
        for (const char* sub : {"run", "config", "xdg-config", "state", "home", "tmp"}) {
            fs::create_directories(root_.path() / sub);
            fs::permissions(root_.path() / sub, fs::perms::owner_all);
        }
        devices_.connector("card0-DP-1", "connected", "i2c-5")
            .file("/sys/class/drm/card0-DP-1/edid", std::string(edid_.begin(), edid_.end()))
            .file(kI2cList, "i2c-5 80\n");
    }
    bool waitFor(const std::function<bool()>& done, std::chrono::seconds timeout) {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            while (XPending(x()) > 0) {
                XEvent event;
                XNextEvent(x(), &event);
            }
            if (done()) return true;
            pollfd fd{ConnectionNumber(x()), POLLIN, 0};
            ::poll(&fd, 1, 100);
        }
        return false;
    }
    bool startWindowManager(std::string* error) {
        const std::string jwm = fakes::findProgram("jwm");
        if (jwm.empty()) {
            *error = "jwm is missing";
            return false;
        }
        windowManager_ = fakes::startChild(jwm, {jwm, "-display", xvfb_->displayName()}, -1, -1,
                                           {"HOME=" + (root_.path() / "home").string()});
        const Atom check = XInternAtom(x(), "_NET_SUPPORTING_WM_CHECK", False);
        XSelectInput(x(), root(), PropertyChangeMask);
        const bool up = waitFor([&] {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            const bool found = XGetWindowProperty(x(), root(), check, 0, 1, False, XA_WINDOW, &type, &format, &items,
                                                  &after, &data) == Success && items == 1;
            if (data) XFree(data);
            return found;
        }, 10s);
        if (!up) *error = "the window manager never announced itself";
        return up;
    }
    bool startCompositor(std::string* error) {
        const std::string xcompmgr = fakes::findProgram("xcompmgr");
        if (xcompmgr.empty()) {
            *error = "xcompmgr is missing";
            return false;
        }
        compositor_ = fakes::startChild(xcompmgr, {xcompmgr, "-d", xvfb_->displayName()}, -1, -1, {});
        const Atom selection = XInternAtom(x(), "_NET_WM_CM_S0", False);
        const bool up = waitFor([&] { return XGetSelectionOwner(x(), selection) != None; }, 10s);
        if (!up) *error = "xcompmgr never took the compositing-manager selection";
        return up;
    }
    Window clientWindow(int left, int top, int width, int height) {
        const Window w = XCreateSimpleWindow(x(), root(), left, top, static_cast<unsigned>(width),
                                             static_cast<unsigned>(height), 0, 0, WhitePixel(x(), 0));
        const unsigned long pid = 4242;
        XChangeProperty(x(), w, XInternAtom(x(), "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        XStoreName(x(), w, "Editor");
        XMapWindow(x(), w);
        return w;
    }
    void watchIfOverlay(Window window) {
        if (watched_.contains(window)) return;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(x(), window, &attributes)) return;
        if (!attributes.override_redirect || attributes.depth != 32) return;
        watched_[window] = damage_->watch(x(), window);
    }

    const std::vector<std::uint8_t> edid_ =
        platform::sim::SimDisplayServer::makeEdid(0x10AC, 0xA0A0, 4242, {530, 300});
    halvane::testing::TempFolder root_{"halvane-bench-overlay"};
    fakes::FakeSysfs devices_;
    std::unique_ptr<fakes::XvfbServer> xvfb_;
    std::unique_ptr<platform::X11Connection> control_;
    std::unique_ptr<fakes::XTest> xtest_;
    std::unique_ptr<Damage> damage_;
    std::vector<Window> clients_;
    std::map<Window, XID> watched_;
    std::size_t repaints_ = 0;
    pid_t program_ = -1;
    pid_t windowManager_ = -1;
    pid_t compositor_ = -1;
    int pointerX_ = kWidth / 2;
    int pointerY_ = kHeight / 2;
};

// One step of the script: where the pointer goes next, or a window activation.
void scriptStep(Desk& desk, std::mt19937& random) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double pick = unit(random);
    const bool right = desk.pointerX() >= kWidth;
    const int monitorLeft = right ? kWidth : 0;
    const int sectionWidth = kWidth / kColumns;
    const int section = (desk.pointerX() - monitorLeft) / sectionWidth;
    auto within = [&](int leftEdge, int width) {
        return leftEdge + 20 + static_cast<int>(unit(random) * (width - 40));
    };
    const int y = 40 + static_cast<int>(unit(random) * (kHeight - 80));
    if (pick < 0.45) {  // within the lit section
        desk.glide(within(monitorLeft + section * sectionWidth, sectionWidth), y);
    } else if (pick < 0.70) {  // another section of this monitor
        const int other = (section + 1 + static_cast<int>(unit(random) * (kColumns - 1))) % kColumns;
        desk.glide(within(monitorLeft + other * sectionWidth, sectionWidth), y);
    } else if (pick < 0.85) {  // the other monitor
        desk.glide(within(right ? 0 : kWidth, kWidth), y);
    } else {
        desk.activateClientUnderPointer(random);
    }
}

void BM_OverlayDimmingWhileWorking(benchmark::State& state) {
    const char* override = std::getenv("HALVANE_BENCH_PROGRAM");
    const std::string program = override && *override ? override : HALVANE_TEST_DESKTOP;
    const double seconds = envNumber("HALVANE_BENCH_SECONDS", 60.0);
    std::mt19937 random(static_cast<unsigned>(envNumber("HALVANE_BENCH_SEED", 1.0)));

    for (auto _ : state) {
        Desk desk;
        std::string error;
        if (!desk.open(&error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const std::vector<platform::DisplayID> displays = desk.displayIDs();
        if (displays.size() != 2 || !desk.launch(program, displays)) {
            state.SkipWithError("two monitors and the program were expected");
            return;
        }
        // Start-up, the pointer on the left monitor.
        desk.glide(300, 300);
        desk.pump(6s);

        const long long ticks0 = cpuTicks(desk.program());
        const std::size_t repaints0 = desk.repaints();
        const auto start = Clock::now();
        auto nextSample = start;
        double rssSum = 0.0, rssPeak = 0.0;
        int samples = 0;
        std::uniform_int_distribution<int> pause(200, 2000);
        while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
            scriptStep(desk, random);
            const auto until = Clock::now() + std::chrono::milliseconds(pause(random));
            while (Clock::now() < until) {
                if (Clock::now() >= nextSample) {
                    const double rss = bench::residentMiB(desk.program());
                    rssSum += rss;
                    rssPeak = std::max(rssPeak, rss);
                    ++samples;
                    nextSample += 1s;
                }
                desk.pump(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()),
                                   std::chrono::milliseconds(100)));
            }
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const long long ticks1 = cpuTicks(desk.program());
        if (ticks0 < 0 || ticks1 < 0 || desk.overlays() == 0) {
            state.SkipWithError(("the program ended early or showed no overlay:\n" + desk.programLog()).c_str());
            return;
        }
        state.counters["cpu_pct"] =
            100.0 * static_cast<double>(ticks1 - ticks0) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / elapsed;
        state.counters["repaints_per_s"] = static_cast<double>(desk.repaints() - repaints0) / elapsed;
        state.counters["rss_mean_mib"] = samples ? rssSum / samples : 0.0;
        state.counters["rss_peak_mib"] = rssPeak;
        state.counters["overlays"] = static_cast<double>(desk.overlays());
        state.counters["seconds"] = elapsed;
    }
}

}  // namespace

BENCHMARK(BM_OverlayDimmingWhileWorking)->Iterations(1)->Unit(benchmark::kSecond);
