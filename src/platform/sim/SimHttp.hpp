#pragma once
// SimHttp: a scripted Http backend for tests. Each URL answers with the route set for it (matched on the
// whole URL first, then on the URL without its query); an unknown URL fails with cannotConnect. A route
// may take virtual time (`delay`, on the runtime's timers): a delay at or past the request's time-out
// fails with timedOut at the time-out. The backend applies the port's rules that callers rely on: the
// byte cap, the body file (created exclusively, removed on failure) and cancellation. Every request is
// recorded. Thread-safe; handlers run on the caller's strand like the real backend's.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Http.hpp"

namespace halvane::platform::sim {

class SimHttp final : public Http {
public:
    struct Route {
        int status = 200;
        HttpHeaders headers;
        std::string body;
        std::optional<HttpError> error;  // fail instead of answering
        rt::Duration delay{};
        bool declareLength = true;       // report the body size as the declared length
    };

    explicit SimHttp(rt::Runtime& runtime);

    void setRoute(const std::string& url, Route route);
    void removeRoute(const std::string& url);
    std::vector<HttpRequest> requests() const;
    std::size_t requestCount(const std::string& url) const;  // requests whose URL without query is `url`

    std::shared_ptr<HttpCall> start(HttpRequest request, rt::Strand& strand, ProgressHandler progress,
                                    CompletionHandler completion) override;

private:
    rt::Runtime& runtime_;
    mutable std::mutex mutex_;
    std::map<std::string, Route> routes_;
    std::vector<HttpRequest> requests_;
};

}  // namespace halvane::platform::sim
