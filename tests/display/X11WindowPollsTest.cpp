// The attention polls that read the desk's windows (the focused window, the fullscreen displays) over the
// real X11 window server, on a private Xvfb run by a real window manager (jwm): a change made through the
// window manager reaches each poll within its cadence, and polls of an unchanged desk ask the X server
// nothing. The polls run on virtual time; every wait for the X server is a bounded wait on the test's
// own connection, never a sleep.

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "attention/FullscreenWatcher.hpp"
#include "attention/WindowFocusTracker.hpp"
#include "platform/linux/X11WindowServer.hpp"
#include "platform/sim/SimAccessibility.hpp"
#include "platform/sim/SimDisplayServer.hpp"
#include "platform/support/XvfbServer2Desk.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempFolder.hpp"
#include "support/XvfbServer.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace halvane {
namespace {

using namespace std::chrono_literals;
using platform::DisplayID;
using platform::ProcessID;
using platform::Rect;
using DisplaySet = std::set<DisplayID>;

constexpr DisplayID kDisplay = 1;
constexpr ProcessID kEditor = 4101;
constexpr ProcessID kPlayer = 4102;

class X11WindowPollsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        xvfb_ = fakes::XvfbServer::start(&error, "1600x1200x24");
        ASSERT_TRUE(xvfb_) << "no Xvfb (scripts/setup.sh installs it): " << error;
        desk_ = fakes::XvfbServer2Desk::open(xvfb_->displayName());
        ASSERT_TRUE(desk_);
        XSelectInput(x(), desk_->root(), PropertyChangeMask | SubstructureNotifyMask);
        desk_->sync();

        // The window manager, without a configuration of its own (no tray, no panel).
        std::ofstream(home_.path() / ".jwmrc") << "<?xml version=\"1.0\"?>\n<JWM>\n</JWM>\n";
        const std::string jwm = fakes::findProgram("jwm");
        ASSERT_FALSE(jwm.empty()) << "jwm is missing (scripts/setup.sh installs it)";
        windowManager_ = fakes::startChild(jwm, {jwm, "-display", xvfb_->displayName()}, -1, -1,
                                           {"HOME=" + home_.path().string()});
        ASSERT_GT(windowManager_, 0);
        ASSERT_TRUE(waitUntil([&] { return rootWindows("_NET_SUPPORTING_WM_CHECK").size() == 1; }))
            << "the window manager never announced itself";

        editor_ = createClient({100, 100, 640, 480}, kEditor, "editor", "Editor");
        player_ = createClient({700, 200, 800, 600}, kPlayer, "player", "Player");
        ASSERT_TRUE(waitUntil([&] {
            const auto stacked = rootWindows("_NET_CLIENT_LIST_STACKING");
            return stacked.size() == 2 && isViewable(editor_) && isViewable(player_);
        })) << "the window manager never managed the windows";
        activate(editor_);

        displays_.addDisplaySilently(platform::sim::SimDisplayServer::externalMonitor(
            kDisplay, {0, 0, 1600, 1200}, 1, 1, "DP-1"));
        server_ = platform::X11WindowServer::connect(rt_.mainStrand(), xvfb_->displayName(),
                                                     platform::X11WindowServer::EventReading::manual);
        ASSERT_TRUE(server_);
        focus_ = std::make_shared<attention::WindowFocusTracker>(rt_, *server_, displays_, accessibility_);
        fullscreen_ = std::make_shared<attention::FullscreenWatcher>(rt_, *server_, displays_,
                                                                     static_cast<ProcessID>(::getpid()));
        focus_->startTracking();
        fullscreen_->startMonitoring();
    }

    void TearDown() override {
        focus_.reset();
        fullscreen_.reset();
        server_.reset();
        if (windowManager_ > 0) fakes::stopChild(windowManager_);
    }

    Display* x() const { return desk_->display(); }

    ::Window createClient(Rect frame, ProcessID pid, const std::string& instance, const std::string& className) {
        const ::Window window = desk_->createWindow(frame, /*map=*/false);
        desk_->setCardinals(window, "_NET_WM_PID", {static_cast<unsigned long>(pid)});
        desk_->setWmClass(window, instance, className);
        XSelectInput(x(), window, PropertyChangeMask | StructureNotifyMask);
        XMapWindow(x(), window);
        desk_->sync();
        return window;
    }

    // Waits at most 10 s, on the test's own connection, until `done` holds.
    bool waitUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            while (XPending(x()) > 0) {
                XEvent event;
                XNextEvent(x(), &event);
            }
            if (done()) return true;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{ConnectionNumber(x()), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
        }
    }

    std::vector<unsigned long> rootWindows(const char* property) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> out;
        if (XGetWindowProperty(x(), desk_->root(), desk_->atom(property), 0, 64, False, XA_WINDOW, &type, &format,
                               &count, &after, &data) == Success &&
            format == 32 && data) {
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            out.assign(items, items + count);
        }
        if (data) XFree(data);
        return out;
    }

    bool isViewable(::Window window) {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(x(), window, &attributes) && attributes.map_state == IsViewable;
    }

    // The window's rectangle in root coordinates (without the frame).
    Rect rootRect(::Window window) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(x(), window, &attributes)) return {};
        int rootX = 0, rootY = 0;
        ::Window child = None;
        XTranslateCoordinates(x(), window, desk_->root(), 0, 0, &rootX, &rootY, &child);
        return {static_cast<double>(rootX), static_cast<double>(rootY), static_cast<double>(attributes.width),
                static_cast<double>(attributes.height)};
    }

    // An EWMH request to the window manager about `window`, as a pager or the window itself sends it.
    void askWindowManager(::Window window, const char* message, long a, long b = 0, long c = 0) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = desk_->atom(message);
        event.xclient.format = 32;
        event.xclient.data.l[0] = a;
        event.xclient.data.l[1] = b;
        event.xclient.data.l[2] = c;
        XSendEvent(x(), desk_->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        desk_->sync();
    }

    void activate(::Window window) {
        askWindowManager(window, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
        ASSERT_TRUE(waitUntil([&] {
            const auto active = rootWindows("_NET_ACTIVE_WINDOW");
            return active.size() == 1 && active.front() == window;
        })) << "the window manager never activated the window";
    }

    void setFullscreen(::Window window, bool on) {
        askWindowManager(window, "_NET_WM_STATE", on ? 1 : 0, static_cast<long>(desk_->atom("_NET_WM_STATE_FULLSCREEN")));
        ASSERT_TRUE(waitUntil([&] { return (rootRect(window) == Rect{0, 0, 1600, 1200}) == on; }))
            << "the window manager never changed the fullscreen state";
    }

    // The window manager is done (nothing it does reaches the test's connection for a while: it may
    // finish a change in several steps) and the events of its changes have reached the window server's
    // connection: from here on, the polls' next turn must see them.
    void settle() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            desk_->sync();
            bool any = false;
            while (XPending(x()) > 0) {
                XEvent event;
                XNextEvent(x(), &event);
                any = true;
            }
            if (!any) {
                pollfd fd{ConnectionNumber(x()), POLLIN, 0};
                if (::poll(&fd, 1, 250) == 0 || std::chrono::steady_clock::now() > deadline) break;
            }
        }
        server_->catchUp();
    }

    // Runs the polls for `span` of virtual time and returns how many times they waited for the X server.
    std::size_t serverWaitsOver(rt::Duration span) {
        const std::size_t before = server_->serverWaits();
        rt_.advance(span);
        return server_->serverWaits() - before;
    }

    rt::VirtualRuntime rt_;
    testing::TempFolder home_{"halvane-jwm"};
    std::unique_ptr<fakes::XvfbServer> xvfb_;
    std::unique_ptr<fakes::XvfbServer2Desk> desk_;
    pid_t windowManager_ = -1;
    ::Window editor_ = 0, player_ = 0;
    platform::sim::SimDisplayServer displays_{rt_.mainStrand()};
    platform::sim::SimAccessibility accessibility_{true};
    std::unique_ptr<platform::X11WindowServer> server_;
    std::shared_ptr<attention::WindowFocusTracker> focus_;
    std::shared_ptr<attention::FullscreenWatcher> fullscreen_;
};

const auto kFocusCadence = attention::WindowFocusTracker::kPollInterval + attention::WindowFocusTracker::kPollTolerance;
const auto kFullscreenCadence =
    attention::FullscreenWatcher::kPollInterval + attention::FullscreenWatcher::kPollTolerance;

TEST_F(X11WindowPollsTest, PollsOfAnUnchangedDeskAskTheXServerNothing) {
    EXPECT_EQ(focus_->frontmostBundleID().get(), "editor");
    rt_.advance(kFullscreenCadence);
    // Ten focus polls and five fullscreen polls, well within the time the kept state is trusted.
    EXPECT_EQ(serverWaitsOver(5s), 0u);
    EXPECT_EQ(focus_->frontmostBundleID().get(), "editor");
    EXPECT_EQ(fullscreen_->fullscreenDisplays().get(), DisplaySet{});
}

// Without any workspace event read (this test never reads the event connection): only the polls.
TEST_F(X11WindowPollsTest, TheFocusPollFollowsTheActiveWindowWithinItsCadence) {
    ASSERT_EQ(focus_->frontmostBundleID().get(), "editor");
    activate(player_);
    settle();
    rt_.advance(kFocusCadence);
    EXPECT_EQ(focus_->frontmostBundleID().get(), "player");
    const auto frame = focus_->focusedWindowFrame().get();
    ASSERT_TRUE(frame);
    const Rect client = rootRect(player_);
    EXPECT_TRUE(frame->contains({client.midX(), client.midY()})) << "the player's window, with its frame";
    EXPECT_EQ(focus_->focusedWindowDisplayID().get(), kDisplay);

    // The window moved by the window manager (no activation): the next poll has the new frame.
    XMoveWindow(x(), player_, 50, 550);
    ASSERT_TRUE(waitUntil([&] { return rootRect(player_).x != client.x; }));
    settle();
    rt_.advance(kFocusCadence);
    const Rect moved = rootRect(player_);
    ASSERT_TRUE(focus_->focusedWindowFrame().get());
    EXPECT_TRUE(focus_->focusedWindowFrame().get()->contains({moved.midX(), moved.midY()}));
    EXPECT_FALSE(focus_->focusedWindowFrame().get()->contains({client.midX(), client.midY()}));
    EXPECT_EQ(serverWaitsOver(2s), 0u) << "then nothing is asked again";
}

TEST_F(X11WindowPollsTest, TheFullscreenPollFollowsFullscreenAndMapping) {
    struct Row {
        const char* name;
        std::function<void()> change;
        DisplaySet expected;
    };
    const std::vector<Row> rows = {
        {"fullscreen on", [&] { setFullscreen(player_, true); }, {kDisplay}},
        {"fullscreen off", [&] { setFullscreen(player_, false); }, {}},
        {"fullscreen again", [&] { setFullscreen(player_, true); }, {kDisplay}},
        {"the fullscreen window minimised",
         [&] {
             XIconifyWindow(x(), player_, DefaultScreen(x()));
             desk_->sync();
             ASSERT_TRUE(waitUntil([&] { return !isViewable(player_); }));
         },
         {}},
        {"shown again",
         [&] {
             activate(player_);
             ASSERT_TRUE(waitUntil([&] { return isViewable(player_); }));
         },
         {kDisplay}},
        {"closed (withdrawn)",
         [&] {
             XUnmapWindow(x(), player_);
             desk_->sync();
             ASSERT_TRUE(waitUntil([&] { return rootWindows("_NET_CLIENT_LIST_STACKING").size() == 1; }));
         },
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.change();
        settle();
        rt_.advance(kFullscreenCadence);
        EXPECT_EQ(fullscreen_->fullscreenDisplays().get(), row.expected);
        // Then the nine polls of the next 3 s ask nothing, but for the one full read that renews the
        // kept state's trust (the rows add up to more than kLongestTrust): the root state (two waits)
        // and the layouts (one).
        EXPECT_LE(serverWaitsOver(3s), 3u) << "no round trip per poll";
        EXPECT_EQ(fullscreen_->fullscreenDisplays().get(), row.expected);
    }
}

}  // namespace
}  // namespace halvane
