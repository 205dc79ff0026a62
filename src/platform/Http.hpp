#pragma once
// Http: HTTPS requests for the usage snapshot, crash reports and updates. One backend serves the whole
// program (the real one runs every transfer on one worker thread).
//
// - Only https URLs are fetched, and the server's certificate is always verified (against the system's
//   trust store, or against the one CA bundle a backend was configured with). Redirects are followed only
//   to https, at most 5 times. Anything else fails with HttpError::invalidRequest or ::tlsFailure.
// - `timeout` is an idle time-out: the request fails with timedOut when no byte arrives for that long
//   (connecting and the TLS handshake included), so a slow but moving download is never cut off.
// - `maxBodyBytes` caps the received body: a declared length above the cap ends the request before any
//   body byte is taken, and a body that grows past the cap is aborted as soon as it does; both report
//   tooLarge.
// - `bodyFile`: the body goes to this file instead of memory. The backend creates it exclusively
//   (O_EXCL|O_NOFOLLOW, mode 0600; an existing file or link fails with fileFailure) and removes it again
//   when the request fails for any reason, so a failed download leaves nothing behind.
// - A response of any status is a response (404 and 500 included); `error` is set only when no complete
//   response arrived. A body shorter than its declared length is a transport error.
//
// Threads: start() may be called from any strand; `progress` and `completion` run as jobs on the strand
// given. `completion` runs exactly once per started request; progress runs zero or more times before it,
// never after, coalesced (at most one progress job waits on the strand at a time). cancel() may be called
// from any thread; a request cancelled before it completed completes with HttpError::cancelled.
// A backend must outlive the requests it runs and the strands it posts to; destroying it drops the
// handlers of requests still running without calling them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/Runtime.hpp"
#include "runtime/Task.hpp"
#include "runtime/Time.hpp"

namespace halvane::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The value of the first header of that name (case-insensitive), if any.
std::optional<std::string> findHeader(const HttpHeaders& headers, const std::string& name);

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;  // sent when not empty (and always for POST)
    rt::Duration timeout = std::chrono::seconds(60);
    std::optional<std::uint64_t> maxBodyBytes;
    std::optional<std::filesystem::path> bodyFile;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;                       // of the final response, in order
    std::string body;                          // empty when the body went to a file
    std::optional<std::uint64_t> declaredLength;  // Content-Length, when the server sent one
    std::uint64_t receivedBytes = 0;
    std::string finalUrl;                      // after redirects

    bool isSuccess() const { return status >= 200 && status <= 299; }
    std::optional<std::string> header(const std::string& name) const { return findHeader(headers, name); }
};

enum class HttpError {
    invalidRequest,  // not an https URL, a bad method or header
    cannotConnect,   // name resolution or connection failed
    tlsFailure,      // handshake failed or the certificate was not trusted
    timedOut,        // nothing arrived for `timeout`
    tooLarge,        // the body is (or was declared) larger than maxBodyBytes
    fileFailure,     // bodyFile could not be created or written
    cancelled,
    transport,       // any other failure (connection lost, body shorter than declared, ...)
};
const char* toString(HttpError error);

struct HttpResult {
    std::optional<HttpResponse> response;  // set when a complete response arrived
    HttpError error = HttpError::transport;  // meaningful only without a response
    std::string message;                   // what went wrong, for logs
    std::optional<std::uint64_t> tooLargeBytes;  // tooLarge: the declared length, else the bytes received

    bool ok() const { return response.has_value(); }
    static HttpResult failure(HttpError error, std::string message) {
        HttpResult r;
        r.error = error;
        r.message = std::move(message);
        return r;
    }
};

struct HttpProgress {
    std::uint64_t receivedBytes = 0;
    std::optional<std::uint64_t> expectedBytes;  // the declared length, when known
};

class HttpCall {
public:
    virtual ~HttpCall() = default;
    virtual void cancel() = 0;
};

class Http {
public:
    using ProgressHandler = std::function<void(const HttpProgress&)>;
    using CompletionHandler = std::function<void(HttpResult)>;

    virtual ~Http() = default;
    virtual std::shared_ptr<HttpCall> start(HttpRequest request, rt::Strand& strand, ProgressHandler progress,
                                            CompletionHandler completion) = 0;
};

// Runs one request from a task and resumes it on the task's strand with the result. Cancelling the task
// cancels the request (the result is then HttpError::cancelled). Must be awaited on a strand.
rt::Task<HttpResult> perform(Http& http, HttpRequest request, Http::ProgressHandler progress = {});

}  // namespace halvane::platform
