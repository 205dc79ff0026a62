#pragma once
// CurlHttp: the Http port on libcurl. One worker thread runs every transfer of the process through one
// curl multi handle; handlers are posted to the caller's strand. Certificates are always verified: against
// the system's trust store, or only against `caBundle` when one is given (tests trust a throw-away CA that
// way, never by switching verification off).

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

    struct Worker;

private:
    std::shared_ptr<Worker> worker_;
};

}  // namespace halvane::platform
