#pragma once
// HttpsServer: a private HTTPS server on 127.0.0.1 for tests, with a throw-away certificate authority made
// at start (an EC P-256 CA and a server certificate for 127.0.0.1 and "localhost"). Clients trust it only
// through caFile(); nothing is added to any trust store.
//
// Routes are set per path (the query is ignored for matching and recorded with the request). Each route
// answers with a status, headers and body, or with a fault: a wrong declared length, no declared length
// (the end of the body is the end of the connection), an endless body, or a stall (before the response,
// or after the headers and `stallAfterBytes` body bytes) that lasts until the client gives up or the
// server stops. Unknown paths get 404. One connection per request (Connection: close).
//
// Threads: one accepting thread and one thread per connection; every method is thread-safe. stop() (and
// the destructor) ends stalls and endless bodies and joins every thread.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvane::testing {

class HttpsServer {
public:
    enum class Fault { none, wrongLength, noLength, endless, stallBeforeResponse, stallAfterHeaders };

    struct Route {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        Fault fault = Fault::none;
        std::int64_t declaredLengthDelta = 1;  // wrongLength: declared = body size + delta
        std::size_t stallAfterBytes = 0;       // stallAfterHeaders: body bytes sent before the stall
    };

    struct Request {
        std::string method;
        std::string path;   // without the query
        std::string query;  // after '?', empty when none
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        std::optional<std::string> header(const std::string& name) const;
    };

    // Starts listening on an ephemeral port of 127.0.0.1. Certificates and the CA file go to a private
    // temporary folder removed with the server.
    HttpsServer();
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    std::uint16_t port() const;
    std::string baseUrl() const;                     // "https://127.0.0.1:<port>"
    std::string url(const std::string& path) const;  // baseUrl() + path
    const std::filesystem::path& caFile() const;      // PEM of the CA that signed this server's certificate

    void setRoute(const std::string& path, Route route);
    void removeRoute(const std::string& path);
    std::vector<Request> requests() const;
    std::size_t requestCount(const std::string& path) const;
    // Waits (bounded, real time) until `count` requests to `path` have been received; false on time-out.
    bool waitForRequests(const std::string& path, std::size_t count) const;

    void stop();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace halvane::testing
