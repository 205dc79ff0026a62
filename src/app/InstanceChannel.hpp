#pragma once
// InstanceChannel: how a second start of the program reaches the running one. The running instance (the
// one holding the single-instance lock) listens on a Unix socket beside the lock, "instance.sock" in the
// same private folder ($XDG_RUNTIME_DIR/halvane); a second `halvane` asks it to show the popover at the
// pointer, `halvane --settings` to show the settings window, and exits.
//
// Wire format: the client sends one line, "popover\n" or "settings\n"; the server answers "ok\n" once it
// has handed the request on, "refused\n" otherwise, and closes. The server takes requests only from a peer of the
// allowed user (SO_PEERCRED), reads at most kLongestRequest bytes and waits at most its read time-out for
// them; anything else is refused and reported in the log.
//
// Threads: the server reads on a thread of its own and calls `onRequest` there (the caller posts it to
// its strand). The destructor stops the thread and removes the socket.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace halvane::app {

enum class InstanceRequest { showPopover, showSettings };

std::string_view toWire(InstanceRequest request);
std::optional<InstanceRequest> requestFromWire(std::string_view line);

class InstanceChannel {
public:
    static constexpr std::size_t kLongestRequest = 64;
    static constexpr std::chrono::milliseconds kReadTimeout{1000};
    static constexpr std::chrono::milliseconds kAskTimeout{3000};

    // The socket beside the single-instance lock file.
    static std::filesystem::path pathBeside(const std::filesystem::path& lockFile);

    struct ServeOptions {
        uid_t allowedUid;  // the only user whose requests are taken (this process's)
        std::chrono::milliseconds readTimeout = kReadTimeout;
    };
    static ServeOptions defaultServeOptions();

    // Listens at `socket`; a socket file left there by an earlier run is replaced (call it only while
    // holding the single-instance lock). Nothing, with the reason in `error`, when it cannot listen.
    static std::unique_ptr<InstanceChannel> serve(const std::filesystem::path& socket,
                                                  std::function<void(InstanceRequest)> onRequest, std::string& error,
                                                  ServeOptions options = defaultServeOptions());

    // The client: sends `request` and waits (at most `timeout`) for the answer. True when the running
    // instance took it; otherwise false with the reason in `error`.
    static bool ask(const std::filesystem::path& socket, InstanceRequest request, std::string& error,
                    std::chrono::milliseconds timeout = kAskTimeout);

    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

private:
    InstanceChannel(std::filesystem::path socket, int listenFd, int wakeFd[2],
                    std::function<void(InstanceRequest)> onRequest, ServeOptions options);
    void run();
    void serveClient(int fd);

    std::filesystem::path socket_;
    int listenFd_;
    int wakeRead_;
    int wakeWrite_;
    std::function<void(InstanceRequest)> onRequest_;
    ServeOptions options_;
    std::thread thread_;
};

}  // namespace halvane::app
