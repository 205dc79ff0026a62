// The instance channel on a real Unix socket in a private folder: the server's thread answers, the test
// collects what it handed on. Waits are bounded by the channel's own time-outs, never by sleeps.

#include "app/InstanceChannel.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "support/TempFolder.hpp"

namespace halvane::app {
namespace {

using namespace std::chrono_literals;

// Collects the requests the server hands on, under a mutex, because the handler runs on the
// server's thread while the test reads from its own.
class Requests {
public:
    void add(InstanceRequest request) {
        std::lock_guard lock(mutex_);
        seen_.push_back(request);
        changed_.notify_all();
    }
    // Returns a copy taken under the lock, so the test compares a stable snapshot.
    std::vector<InstanceRequest> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<InstanceRequest> seen_;
};

// A raw client: sends `bytes` (then, with `shutdownAfter`, ends its side) and returns what came back.
std::string rawExchange(const std::filesystem::path& socket, const std::string& bytes, bool shutdownAfter = true) {
    // A bare client that bypasses InstanceChannel::ask, so the tests can send bytes ask never
    // would.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zero-filled and at most size-1 bytes are copied, so the path always stays
    // terminated.
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    // The marker returned on failure never equals "refused\n", so a failed connect shows up as a
    // mismatch in the caller's check.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        ::close(fd);
        return "<no connection>";
    }
    // MSG_NOSIGNAL turns a peer that already closed into an error return instead of a SIGPIPE that
    // would end the test process.
    if (!bytes.empty()) (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // Ending the write side gives the server end-of-file, so a request without a newline is judged
    // at once instead of after the read time-out.
    if (shutdownAfter) ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[256];
    // Reads until the server closes its side (0) or an error (negative), gathering the whole
    // answer.
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

class InstanceChannelTest : public ::testing::Test {
protected:
    std::unique_ptr<InstanceChannel> serve(InstanceChannel::ServeOptions options = InstanceChannel::defaultServeOptions()) {
        std::string error;
        // The handler runs on the channel's thread, hence the locking in Requests.
        auto channel = InstanceChannel::serve(socket_, [this](InstanceRequest r) { requests_.add(r); }, error, options);
        EXPECT_TRUE(channel) << error;
        return channel;
    }

    halvane::testing::TempFolder folder_{"halvane-instance"};
    // The socket's path is derived from the lock file's path; the next test shows the ".lock" to
    // ".sock" rule.
    std::filesystem::path socket_ = InstanceChannel::pathBeside(folder_.path() / "instance.lock");
    Requests requests_;
};

TEST_F(InstanceChannelTest, TheSocketSitsBesideTheLock) {
    EXPECT_EQ(InstanceChannel::pathBeside("/run/user/1000/halvane/instance.lock"),
              std::filesystem::path("/run/user/1000/halvane/instance.sock"));
}

TEST_F(InstanceChannelTest, ASecondStartsRequestsReachTheRunningInstance) {
    auto channel = serve();
    ASSERT_TRUE(channel);
    struct stat st;
    ASSERT_EQ(::stat(socket_.c_str(), &st), 0);
    // Only the permission bits are compared: read and write for the owner, nothing for group or
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "only this user may connect";
    std::string error;
    EXPECT_TRUE(InstanceChannel::ask(socket_, InstanceRequest::showPopover, error)) << error;
    EXPECT_TRUE(InstanceChannel::ask(socket_, InstanceRequest::showSettings, error)) << error;
    // Both requests arrive, in the order they were asked.
    EXPECT_EQ(requests_.seen(), (std::vector{InstanceRequest::showPopover, InstanceRequest::showSettings}));
}

TEST_F(InstanceChannelTest, AnotherUsersRequestIsRefused) {
    auto options = InstanceChannel::defaultServeOptions();
    // Any uid other than the test's own makes the test's connection a foreign one, so the server
    // must answer "refused".
    options.allowedUid = ::getuid() + 1;  // as if the test's own user were someone else
    auto channel = serve(options);
    ASSERT_TRUE(channel);
    std::string error;
    EXPECT_FALSE(InstanceChannel::ask(socket_, InstanceRequest::showPopover, error));
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
    EXPECT_TRUE(requests_.seen().empty());
}

TEST_F(InstanceChannelTest, WhatIsNotARequestIsRefused) {
    auto options = InstanceChannel::defaultServeOptions();
    // The short time-out bounds the rows that leave the server waiting for more bytes.
    options.readTimeout = 200ms;
    auto channel = serve(options);
    ASSERT_TRUE(channel);
    const struct {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"an unknown word", "quit\n"},
        {"another case", "Popover\n"},
        {"trailing space", "popover \n"},
        {"a command line", "settings; rm -rf ~\n"},
        {"no end of line before the peer closes", "popover"},
        {"nothing at all", ""},
        {"a line longer than a request may be", std::string(InstanceChannel::kLongestRequest + 1, 'p') + "\n"},
        {"a flood without an end of line", std::string(100000, 'x')},
        {"a zero byte inside", std::string("pop\0over\n", 9)},
    };
    // Each row is a fresh connection, and every one must get exactly "refused\n" back.
    for (const auto& row : rows) {
        EXPECT_EQ(rawExchange(socket_, row.bytes), "refused\n") << row.name;
    }
    EXPECT_TRUE(requests_.seen().empty());
    std::string error;
    // After all the refusals the server still answers a proper request.
    EXPECT_TRUE(InstanceChannel::ask(socket_, InstanceRequest::showPopover, error)) << "still serving: " << error;
}

TEST_F(InstanceChannelTest, ASilentClientIsDroppedAfterTheReadTimeOut) {
    auto options = InstanceChannel::defaultServeOptions();
    options.readTimeout = 100ms;
    // The 100 ms time-out is what ends the next exchange: that client keeps its write side open,
    // so only the server can end it.
    auto channel = serve(options);
    ASSERT_TRUE(channel);
    // Connected, says nothing, keeps its side open: the server gives up on it and serves the next.
    EXPECT_EQ(rawExchange(socket_, "", false), "refused\n");
    std::string error;
    EXPECT_TRUE(InstanceChannel::ask(socket_, InstanceRequest::showSettings, error)) << error;
    EXPECT_EQ(requests_.seen(), (std::vector{InstanceRequest::showSettings}));
}

TEST_F(InstanceChannelTest, ASocketLeftByAnEarlierRunIsReplacedAndOtherFilesAreNot) {
    {
        auto first = serve();
        ASSERT_TRUE(first);
    }
    // Leaving the scope destroys the first channel, which takes its socket file with it.
    EXPECT_FALSE(std::filesystem::exists(socket_)) << "the server removes its socket when it goes";
    // A socket file nobody listens on any more.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
    // bind alone creates the socket file; closing without listen leaves a file that no one answers
    // on, which the second serve must replace.
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    // A serve on a path with a stale socket succeeds, and the next ask reaches it.
    auto second = serve();
    ASSERT_TRUE(second);
    std::string error;
    EXPECT_TRUE(InstanceChannel::ask(socket_, InstanceRequest::showPopover, error)) << error;
    second.reset();

    // A regular file at the socket's path: serve must fail and must not delete it.
    std::ofstream(socket_) << "not a socket";
    std::string reason;
    // The empty handler is never called, because this serve is expected to fail.
    EXPECT_FALSE(InstanceChannel::serve(socket_, {}, reason));
    EXPECT_NE(reason.find("not a socket"), std::string::npos) << reason;
    EXPECT_TRUE(std::filesystem::exists(socket_)) << "a file that is not a socket is left alone";
}

TEST_F(InstanceChannelTest, AskingWhenNoInstanceListensFailsWithAReason) {
    std::string error;
    // No file at the path yet, so the failure reason names the unreachable instance.
    EXPECT_FALSE(InstanceChannel::ask(socket_, InstanceRequest::showPopover, error));
    EXPECT_NE(error.find("cannot reach"), std::string::npos) << error;
    // 200 characters do not fit sun_path (108 bytes on Linux), so ask fails before connecting,
    // with "too long" in the error.
    EXPECT_FALSE(InstanceChannel::ask(std::string(200, 'a'), InstanceRequest::showPopover, error));
    EXPECT_NE(error.find("too long"), std::string::npos) << error;
}

}  // namespace
}  // namespace halvane::app
