#pragma once
// XvfbServer: a private virtual X server for the tests of the X11 backends. It starts Xvfb with
// -displayfd, so the server itself picks a free display number and writes it on a pipe once it accepts
// connections (no polling, no sleeps, no clash with other tests or a desktop), and ends it when the object
// goes. Tests pass displayName() explicitly to what they open; nothing here reads $DISPLAY.
//
// The server runs with -noreset, so that it keeps its RandR state while the test's connections come and
// go, and without TCP.

#include <chrono>
#include <memory>
#include <string>
#include <sys/types.h>

namespace halvane::fakes {

class XvfbServer {
public:
    // Starts Xvfb with one screen of the given geometry ("1920x1080x24"); nullptr and a reason in *error
    // when it cannot be started or does not announce itself within `timeout`.
    static std::unique_ptr<XvfbServer> start(std::string* error, const std::string& screen = "1920x1080x24",
                                             std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N"
    const std::string& displayName() const { return displayName_; }
    // Ends the server now (for tests of a server that goes away); waits for it to exit.
    void stop();

private:
    XvfbServer(pid_t pid, std::string displayName) : pid_(pid), displayName_(std::move(displayName)) {}

    pid_t pid_ = -1;
    std::string displayName_;
};

}  // namespace halvane::fakes
