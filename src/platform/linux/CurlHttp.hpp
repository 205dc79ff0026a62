#pragma once
// CurlHttp: the Http port on libcurl. One worker thread runs every transfer of the process through one
// curl multi handle; handlers are posted to the caller's strand. Certificates are always verified: against
// the system's trust store, or only against `caBundle` when one is given (tests trust a throw-away CA that
// way, never by switching verification off).

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/Http.hpp"

namespace halvane::platform {

class CurlHttp final : public Http {
public:
    struct Options {
        std::optional<std::filesystem::path> caBundle;
        std::string userAgent = "Halvane";
    };

    CurlHttp();
    explicit CurlHttp(Options options);
    ~CurlHttp() override;
    CurlHttp(const CurlHttp&) = delete;
    CurlHttp& operator=(const CurlHttp&) = delete;

    std::shared_ptr<HttpCall> start(HttpRequest request, rt::Strand& strand, ProgressHandler progress,
                                    CompletionHandler completion) override;

    // How long the worker waits in one poll: with transfers running, until the nearest idle time-out of
    // one (at least 1 ms, at most 100 ms); with none, nothing (until a new transfer or a cancellation
    // wakes it: an idle worker never wakes by itself).
    static std::optional<std::chrono::milliseconds> pollWait(std::optional<std::chrono::steady_clock::duration> nearest);

    struct Worker;

private:
    std::shared_ptr<Worker> worker_;
};

}  // namespace halvane::platform
