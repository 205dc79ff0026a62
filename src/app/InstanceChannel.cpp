/*
 * Carries a one-line request from one process to another over a Unix stream socket. serve() binds
 * and listens at a path, and a thread in run() accepts one client at a time. serveClient() checks
 * the peer's user, reads one line, hands a known request to onRequest and answers "ok" or
 * "refused". ask() is the client side: it connects, writes the request line and reads the answer
 * line. Both sides use non-blocking sockets and wait with poll() against one deadline; a pipe
 * written by the destructor wakes the thread so it can be joined.
 */
#include "app/InstanceChannel.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/Log.hpp"

namespace halvane::app {

namespace {

constexpr std::string_view kPopover = "popover";
constexpr std::string_view kSettings = "settings";
constexpr std::string_view kOk = "ok\n";
constexpr std::string_view kRefused = "refused\n";
constexpr int kBacklog = 4;
constexpr std::size_t kLongestLineRead = 128;

const rt::Log& channelLog() {
    static const rt::Log log("instance");
    return log;
}

std::string errnoText(int error) { return std::strerror(error); }

// Refuses an empty path, and any path that with its NUL would not fit sun_path (108 bytes on
// Linux): a 107-byte path fits, a 108-byte one does not. The NUL is copied too.
bool socketAddress(const std::filesystem::path& socket, sockaddr_un& address, std::string& error) {
    address = {};
    address.sun_family = AF_UNIX;
    const std::string& text = socket.native();
    if (text.empty() || text.size() >= sizeof address.sun_path) {
        error = "the socket path " + text + " is too long for a Unix socket";
        return false;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

using Clock = std::chrono::steady_clock;

// Clamps at 0, so an expired deadline makes poll() return at once; a negative value would make it
// wait forever.
int millisecondsLeft(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on `fd` until `end`; false on a time-out or an error.
bool waitFor(int fd, short events, Clock::time_point end) {
    // Retries only on EINTR, each time with the time left recomputed, so signals cannot stretch
    // the wait past `end`.
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, millisecondsLeft(end));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

// Writes all of `text` before `end`; false when it could not.
bool writeAll(int fd, std::string_view text, Clock::time_point end) {
    while (!text.empty()) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE, and MSG_DONTWAIT leaves
        // all waiting to poll() and its deadline.
        const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT, end)) continue;
        // A send of 0 bytes, any other error, or a wait that timed out ends the write.
        return false;
    }
    return true;
}

// Reads one line (without its '\n') of at most `longest` bytes before `end`. Nothing on a time-out, an
// error, a line that is too long, or the peer closing before the line ended.
std::optional<std::string> readLine(int fd, std::size_t longest, Clock::time_point end) {
    std::string line;
    char buffer[kLongestLineRead];
    for (;;) {
        if (!waitFor(fd, POLLIN, end)) return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // Readiness from poll() may still find nothing to read, so these errors go back to
        // waiting; n == 0 below is the peer closing.
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return std::nullopt;
        line.append(buffer, static_cast<std::size_t>(n));
        // Bytes after the first newline are dropped.
        if (auto newline = line.find('\n'); newline != std::string::npos) {
            // A newline at index `longest` or earlier is accepted, so the returned line holds at
            // most `longest` bytes.
            if (newline > longest) return std::nullopt;
            line.resize(newline);
            return line;
        }
        // Checked after each read, so at most `longest` plus one 128-byte buffer is held before
        // giving up.
        if (line.size() > longest) return std::nullopt;
    }
}

}  // namespace

std::string_view toWire(InstanceRequest request) {
    // Every value other than showSettings is sent as the popover request.
    return request == InstanceRequest::showSettings ? kSettings : kPopover;
}

// Only exact matches count; a trailing '\r' or space makes the line unknown.
std::optional<InstanceRequest> requestFromWire(std::string_view line) {
    if (line == kPopover) return InstanceRequest::showPopover;
    if (line == kSettings) return InstanceRequest::showSettings;
    return std::nullopt;
}

// The socket sits in the lock file's folder under a fixed name.
std::filesystem::path InstanceChannel::pathBeside(const std::filesystem::path& lockFile) {
    return lockFile.parent_path() / "instance.sock";
}

InstanceChannel::ServeOptions InstanceChannel::defaultServeOptions() { return ServeOptions{.allowedUid = ::getuid()}; }

std::unique_ptr<InstanceChannel> InstanceChannel::serve(const std::filesystem::path& socket,
                                                        std::function<void(InstanceRequest)> onRequest,
                                                        std::string& error, ServeOptions options) {
    sockaddr_un address;
    if (!socketAddress(socket, address, error)) return nullptr;
    // Non-blocking, so accept4() fails rather than blocks when a client went away between poll()
    // and accept.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = "cannot make a socket: " + errnoText(errno);
        return nullptr;
    }
    // A socket of an earlier run that ended without removing it (the lock says none runs now). Only a
    // socket is removed: anything else in its place is an error.
    struct stat st;
    if (::lstat(socket.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = socket.string() + " exists and is not a socket";
            ::close(fd);
            return nullptr;
        }
        ::unlink(socket.c_str());
    }
    // Only this user may connect (the folder is private too).
    const mode_t previous = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // errno is saved before umask() so the message reports bind's own failure.
    const int bindError = errno;
    ::umask(previous);
    if (bound < 0 || ::listen(fd, kBacklog) < 0) {
        error = "cannot listen at " + socket.string() + ": " + errnoText(bound < 0 ? bindError : errno);
        ::close(fd);
        return nullptr;
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) < 0) {
        error = "cannot make a pipe: " + errnoText(errno);
        ::close(fd);
        ::unlink(socket.c_str());
        return nullptr;
    }
    return std::unique_ptr<InstanceChannel>(new InstanceChannel(socket, fd, wake, std::move(onRequest), options));
}

InstanceChannel::InstanceChannel(std::filesystem::path socket, int listenFd, int wakeFd[2],
                                 std::function<void(InstanceRequest)> onRequest, ServeOptions options)
    : socket_(std::move(socket)),
      listenFd_(listenFd),
      wakeRead_(wakeFd[0]),
      wakeWrite_(wakeFd[1]),
      onRequest_(std::move(onRequest)),
      options_(options) {
    // The thread starts last, once every member it reads is set.
    thread_ = std::thread([this] { run(); });
}

InstanceChannel::~InstanceChannel() {
    const char byte = 0;
    // One byte makes the wake end readable and the thread's poll() return; only EINTR is retried.
    while (::write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
    }
    // Joining before closing keeps the thread from polling closed or reused descriptors.
    thread_.join();
    ::close(listenFd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
    ::unlink(socket_.c_str());
}

void InstanceChannel::run() {
    for (;;) {
        pollfd polls[2] = {{wakeRead_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        // No timeout: the thread sleeps until a client connects or the wake pipe is written.
        if (::poll(polls, 2, -1) < 0) {
            if (errno == EINTR) continue;
            channelLog().error("instance channel: poll failed: %s", errnoText(errno).c_str());
            return;
        }
        // The wake pipe wins even when a client is waiting at the same time.
        if (polls[0].revents) return;
        if (!(polls[1].revents & POLLIN)) continue;
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // Clients are served one at a time on this thread, each for at most readTimeout.
        if (client < 0) continue;
        serveClient(client);
        ::close(client);
    }
}

void InstanceChannel::serveClient(int fd) {
    // One deadline covers both reading the request and writing the answer.
    const auto end = Clock::now() + options_.readTimeout;
    ucred peer{};
    socklen_t length = sizeof peer;
    // SO_PEERCRED gives the connecting process's user and process IDs; a failed or short answer is
    // refused.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) < 0 || length != sizeof peer) {
        channelLog().notice("instance channel: a request without the peer's credentials was refused");
        writeAll(fd, kRefused, end);
        return;
    }
    if (peer.uid != options_.allowedUid) {
        channelLog().notice("instance channel: a request from user %u (process %d) was refused",
                             static_cast<unsigned>(peer.uid), static_cast<int>(peer.pid));
        writeAll(fd, kRefused, end);
        return;
    }
    const auto line = readLine(fd, kLongestRequest, end);
    // An unknown line and no line at all both end as refused.
    const auto request = line ? requestFromWire(*line) : std::nullopt;
    if (!request) {
        channelLog().notice("instance channel: a request from process %d was refused (%s)",
                             static_cast<int>(peer.pid), line ? "not a known request" : "no line in time");
        writeAll(fd, kRefused, end);
        return;
    }
    // Handed on before the answer, so a client told "ok" knows the request is on its way.
    if (onRequest_) onRequest_(*request);
    writeAll(fd, kOk, end);
}

bool InstanceChannel::ask(const std::filesystem::path& socket, InstanceRequest request, std::string& error,
                          std::chrono::milliseconds timeout) {
    sockaddr_un address;
    if (!socketAddress(socket, address, error)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = "cannot make a socket: " + errnoText(errno);
        return false;
    }
    const auto end = Clock::now() + timeout;
    bool ok = false;
    // The socket is non-blocking, so a connect that does not complete at once is reported as an
    // error rather than waited for.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        error = "cannot reach the running instance at " + socket.string() + ": " + errnoText(errno);
    } else if (!writeAll(fd, std::string(toWire(request)) + "\n", end)) {
        // An instance that refuses a peer answers before reading and closes, so the write can fail with
        // its answer already waiting to be read.
        const auto answer = readLine(fd, kLongestRequest, end);
        // readLine strips the newline, so it is put back before comparing with the wire answers.
        error = answer && *answer + "\n" == kRefused ? "the running instance refused the request"
                                                      : "the running instance did not take the request";
    } else if (auto answer = readLine(fd, kLongestRequest, end); !answer) {
        error = "the running instance did not answer in time";
    } else if (*answer + "\n" != kOk) {
        error = "the running instance refused the request";
    } else {
        ok = true;
    }
    ::close(fd);
    // The socket is closed on every path, and ok is true only when "ok" came back.
    return ok;
}

}  // namespace halvane::app
