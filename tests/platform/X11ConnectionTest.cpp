// X11Connection against a private Xvfb: protocol errors are counted on the connection whichever way Xlib
// reads them, and never end the process.

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/linux/X11Connection.hpp"
#include "support/XvfbServer.hpp"

#include <X11/Xlib.h>

using namespace halvane;
using platform::X11Connection;

namespace {

class X11ConnectionXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        xvfb_ = fakes::XvfbServer::start(&error);
        ASSERT_TRUE(xvfb_) << error;
        connection = X11Connection::open(xvfb_->displayName(), &error);
        ASSERT_TRUE(connection) << error;
    }

    // A window that existed and is gone: every request naming it fails with BadWindow.
    Window destroyedWindow() {
        Display* x = connection->display();
        const Window window = XCreateSimpleWindow(x, connection->rootWindow(), 0, 0, 10, 10, 0, 0, 0);
        XDestroyWindow(x, window);
        XSync(x, False);
        return window;
    }

    std::unique_ptr<fakes::XvfbServer> xvfb_;
    std::unique_ptr<X11Connection> connection;
};

}  // namespace

TEST_F(X11ConnectionXvfb, AnErrorSeenWhileWaitingForAReplyIsCounted) {
    const Window gone = destroyedWindow();
    X11Connection::ErrorTrap trap(*connection);
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    EXPECT_FALSE(XQueryTree(connection->display(), gone, &root, &parent, &children, &count));
    EXPECT_EQ(children, nullptr);
    EXPECT_FALSE(trap.clean());
    EXPECT_EQ(connection->lastErrorCode(), BadWindow);
    EXPECT_FALSE(connection->isLost());
}

TEST_F(X11ConnectionXvfb, AnErrorReadWithTheEventsIsCountedAndTheProcessLivesOn) {
    const Window gone = destroyedWindow();
    Display* x = connection->display();
    const std::uint64_t before = connection->errorCount();
    // A request without a reply, not synced: its error arrives on the socket like an event, and reading
    // the events (XFlush reads what is there, XPending too) is what finds it.
    XSelectInput(x, gone, PropertyChangeMask);
    XFlush(x);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (connection->errorCount() == before && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{connection->fd(), POLLIN, 0};
        ::poll(&fd, 1, 100);
        EXPECT_EQ(XPending(x), 0);
    }
    EXPECT_EQ(connection->errorCount(), before + 1);
    EXPECT_EQ(connection->lastErrorCode(), BadWindow);

    // The connection works on.
    XWindowAttributes attributes{};
    EXPECT_TRUE(XGetWindowAttributes(x, connection->rootWindow(), &attributes));
    EXPECT_EQ(connection->errorCount(), before + 1);
}
