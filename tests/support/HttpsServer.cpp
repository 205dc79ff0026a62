/*
 * Builds a throw-away CA and a server certificate at construction, writes only the CA's PEM to a
 * temporary folder, loads the server certificate into a TLS context and listens on a loopback port
 * the kernel picks. An acceptor thread polls the listening socket and a stop pipe, and gives each
 * connection its own thread. That thread does the TLS handshake, parses one request, records it,
 * wakes waiters, then answers from the route table or with the route's fault. One mutex guards
 * every shared field; stop() sets `stopping`, shuts down open sockets, writes the pipe and joins
 * the acceptor, then the connection threads.
 */
#include "support/HttpsServer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "support/TempFolder.hpp"

namespace halvane::testing {

namespace {

// Endless bodies stop once at least 2^30 bytes went out: with the 64 KiB default chunk that is
// 16384 writes.
constexpr std::size_t kEndlessLimit = std::size_t{1} << 30;  // an endless body stops here at the latest
// Bound of waitForRequests, in real time.
constexpr auto kWaitLimit = std::chrono::seconds(20);

// Takes the oldest error from this thread's OpenSSL error queue, if any, and appends its text;
// always throws.
[[noreturn]] void fail(const std::string& what) {
    unsigned long e = ERR_get_error();
    char buf[256] = {};
    if (e) ERR_error_string_n(e, buf, sizeof buf);
    throw std::runtime_error("HttpsServer: " + what + (e ? std::string(": ") + buf : ""));
}

// The caller owns the key and frees it with EVP_PKEY_free.
EVP_PKEY* makeKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) fail("cannot make a key");
    return key;
}

// The context names both issuer and subject so that "hash" and "keyid" values can be computed; for
// a self-signed certificate the issuer is the certificate itself. The local extension is freed
// once added.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) fail("cannot make an extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// With a null issuer the certificate is self-signed: its issuer name is its own subject and its
// extensions refer to itself; it is signed with `issuerKey` either way. Version 2 is X.509 v3.
X509* makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial,
                      bool isCA) {
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Validity starts an hour in the past, so a client clock a little behind still sees it as
    // valid, and ends after seven days.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                               -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* issuerCert = issuer ? issuer : cert;
    if (isCA) {
        addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
        // The subject key identifier is what the server certificate's authority key identifier
        // ("keyid") is taken from.
        addExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    } else {
        addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, issuerCert, NID_key_usage, "critical,digitalSignature");
        addExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth");
        // Both names are listed so a client connecting by IP (as baseUrl does) or by "localhost"
        // passes host name checks.
        addExtension(cert, issuerCert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExtension(cert, issuerCert, NID_authority_key_identifier, "keyid");
    }
    if (X509_sign(cert, issuerKey, EVP_sha256()) == 0) fail("cannot sign a certificate");
    return cert;
}

// Only a failed fopen throws here.
void writePem(const std::filesystem::path& file, X509* cert) {
    FILE* f = std::fopen(file.c_str(), "w");
    if (!f) throw std::runtime_error("HttpsServer: cannot write " + file.string());
    PEM_write_X509(f, cert);
    std::fclose(f);
}

// Phrase for the status line; a status not listed, such as 418, is sent as "HTTP/1.1 418 Status".
const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

}  // namespace

// Compared without case; with a repeated header the first one wins.
std::optional<std::string> HttpsServer::Request::header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
        if (::strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    }
    return std::nullopt;
}

struct HttpsServer::Impl {
    TempFolder folder{"halvane-https"};
    std::filesystem::path caPath;
    SSL_CTX* ctx = nullptr;
    int listenFd = -1;
    // Written once by stop(); the byte is never read, so the read end stays readable for the
    // acceptor and every stall polling it.
    int stopPipe[2] = {-1, -1};
    std::uint16_t port = 0;
    std::thread acceptor;

    // Guards stopping, routes, requests, connections and openFds; `changed` is notified after each
    // recorded request.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    std::map<std::string, Route> routes;
    std::vector<Request> requests;
    std::vector<std::thread> connections;
    // Sockets of connections still being served, so stop() can shut them down and end blocked
    // reads, writes and stalls.
    std::set<int> openFds;

    // True once the server stops (or `fd`'s peer goes away, when watching it): used by stalls.
    bool waitForStopOrHangUp(int fd) {
        while (true) {
            pollfd fds[2] = {{stopPipe[0], POLLIN, 0}, {fd, POLLIN, 0}};
            // A failing poll ends the stall as if the server stopped; every exit returns true.
            if (::poll(fds, 2, -1) < 0) return true;
            if (fds[0].revents) return true;
            if (fds[1].revents) {
                char c;
                // Peeks so that a closed peer (0) or an error (<0) ends the stall without
                // consuming data.
                if (::recv(fd, &c, 1, MSG_PEEK) <= 0) return true;
                // Data from the client after its request: ignore it and keep stalling.
                char sink[512];
                // Drains raw socket bytes (TLS records, unread by OpenSSL) so poll does not report
                // the same data again.
                if (::recv(fd, sink, sizeof sink, 0) <= 0) return true;
            }
        }
    }

    // Polled between chunks of an endless body.
    bool isStopping() const {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // Writes in pieces of at most 16384 bytes, which also keeps the int cast in range; false on
    // the first failed write, such as a peer that hung up or a socket stop() shut down.
    static bool sendAll(SSL* ssl, const std::string& bytes) {
        std::size_t off = 0;
        while (off < bytes.size()) {
            int n = SSL_write(ssl, bytes.data() + off, static_cast<int>(std::min<std::size_t>(bytes.size() - off, 16384)));
            if (n <= 0) return false;
            off += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads until the blank line that ends the head, giving up on a failed TLS read or once more
    // than 1 MiB is buffered; bytes already read past the head are the start of the body.
    std::optional<Request> readRequest(SSL* ssl) {
        std::string data;
        char buf[4096];
        std::size_t headerEnd;
        while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
            int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0 || data.size() > (1 << 20)) return std::nullopt;
            data.append(buf, static_cast<std::size_t>(n));
        }
        Request r;
        std::string head = data.substr(0, headerEnd);
        std::string body = data.substr(headerEnd + 4);
        std::size_t lineEnd = head.find("\r\n");
        std::string requestLine = head.substr(0, lineEnd);
        auto s1 = requestLine.find(' ');
        auto s2 = requestLine.find(' ', s1 + 1);
        // The request line needs two spaces: "GET /a?b=1 HTTP/1.1" gives method "GET", path "/a"
        // and query "b=1".
        if (s1 == std::string::npos || s2 == std::string::npos) return std::nullopt;
        r.method = requestLine.substr(0, s1);
        std::string target = requestLine.substr(s1 + 1, s2 - s1 - 1);
        auto q = target.find('?');
        r.path = target.substr(0, q);
        if (q != std::string::npos) r.query = target.substr(q + 1);
        // A head holding only the request line has no headers.
        std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            std::size_t end = head.find("\r\n", pos);
            if (end == std::string::npos) end = head.size();
            std::string line = head.substr(pos, end - pos);
            // Lines without a colon are skipped; names are kept as sent and values lose only
            // leading blanks.
            auto colon = line.find(':');
            if (colon != std::string::npos) {
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(" \t"));
                r.headers.emplace_back(line.substr(0, colon), value);
            }
            pos = end + 2;
        }
        // The body length comes only from Content-Length; without it the body is empty.
        std::size_t length = 0;
        if (auto cl = r.header("Content-Length")) length = std::stoul(*cl);
        while (body.size() < length) {
            int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            body.append(buf, static_cast<std::size_t>(n));
        }
        // Trims to the declared length when more bytes arrived in the same reads.
        r.body = body.substr(0, length);
        return r;
    }

    // Runs on a connection thread; a failed handshake or unparsable request gets no response. The
    // socket leaves openFds under the lock before it is closed, so stop() never shuts down a
    // number already closed or reused.
    void serve(int fd) {
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            if (auto request = readRequest(ssl)) respond(ssl, fd, *request);
        }
        SSL_shutdown(ssl);
        SSL_free(ssl);
        {
            std::lock_guard lock(mutex);
            openFds.erase(fd);
        }
        ::close(fd);
    }

    // The request is recorded before the answer is chosen, so 404s and stalls count for
    // waitForRequests; the route is copied under the lock so later setRoute calls do not change a
    // response in progress.
    void respond(SSL* ssl, int fd, const Request& request) {
        Route route;
        bool found;
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
            auto it = routes.find(request.path);
            found = it != routes.end();
            if (found) route = it->second;
        }
        changed.notify_all();
        if (!found) {
            route.status = 404;
            route.body = "not found";
        }
        // Nothing at all is sent; serve then shuts the connection down.
        if (route.fault == Fault::stallBeforeResponse) {
            waitForStopOrHangUp(fd);
            return;
        }
        std::string head = "HTTP/1.1 " + std::to_string(route.status) + " " + reason(route.status) + "\r\n";
        for (const auto& [k, v] : route.headers) head += k + ": " + v + "\r\n";
        // wrongLength declares body size plus delta, e.g. body "abc" with delta 1 declares 4 and
        // with -1 declares 2; noLength and endless declare nothing, so the client reads until the
        // connection ends.
        switch (route.fault) {
            case Fault::wrongLength:
                head += "Content-Length: " +
                        std::to_string(static_cast<std::int64_t>(route.body.size()) + route.declaredLengthDelta) + "\r\n";
                break;
            case Fault::noLength:
            case Fault::endless: break;
            default: head += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        if (!sendAll(ssl, head)) return;
        // A HEAD gets the head only, with the Content-Length the body would have.
        if (request.method == "HEAD") return;
        switch (route.fault) {
            case Fault::endless: {
                // Repeats the route's body, or 64 KiB of 'x' when it is empty, until the limit, a
                // stop or a failed write.
                std::string chunk = route.body.empty() ? std::string(65536, 'x') : route.body;
                std::size_t sent = 0;
                while (sent < kEndlessLimit && !isStopping() && sendAll(ssl, chunk)) sent += chunk.size();
                return;
            }
            case Fault::stallAfterHeaders:
                // substr sends the whole body when stallAfterBytes exceeds its size and nothing
                // when it is 0.
                sendAll(ssl, route.body.substr(0, route.stallAfterBytes));
                waitForStopOrHangUp(fd);
                return;
            default: sendAll(ssl, route.body);
        }
    }

    // A failed poll is retried. `stopping` is checked under the lock after accept because stop()
    // shuts down only sockets in openFds: a connection accepted after that is closed, not served.
    void acceptLoop() {
        while (true) {
            pollfd fds[2] = {{stopPipe[0], POLLIN, 0}, {listenFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[0].revents) return;
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(mutex);
            if (stopping) {
                ::close(fd);
                return;
            }
            openFds.insert(fd);
            // The thread is added under the lock, so stop() joins it after taking `connections`.
            connections.emplace_back([this, fd] { serve(fd); });
        }
    }
};

// The CA is self-signed with its own key and the server certificate is signed by the CA key; only
// the CA goes to disk, while the server certificate and key are loaded into the TLS context and
// the local objects freed.
HttpsServer::HttpsServer() : impl_(std::make_shared<Impl>()) {
    Impl& s = *impl_;
    ::signal(SIGPIPE, SIG_IGN);  // a client that hangs up mid-body must not end the test program
    EVP_PKEY* caKey = makeKey();
    X509* ca = makeCertificate(caKey, "Halvane test CA", nullptr, caKey, 1, true);
    EVP_PKEY* key = makeKey();
    X509* cert = makeCertificate(key, "127.0.0.1", ca, caKey, 2, false);
    s.caPath = s.folder.path() / "ca.pem";
    writePem(s.caPath, ca);

    s.ctx = SSL_CTX_new(TLS_server_method());
    if (!s.ctx) fail("cannot make a TLS context");
    SSL_CTX_set_min_proto_version(s.ctx, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate(s.ctx, cert) != 1 || SSL_CTX_use_PrivateKey(s.ctx, key) != 1) fail("cannot load the certificate");
    X509_free(cert);
    X509_free(ca);
    EVP_PKEY_free(key);
    EVP_PKEY_free(caKey);

    s.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname reads it back.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (s.listenFd < 0 || ::bind(s.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(s.listenFd, 64) != 0 || ::getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("HttpsServer: cannot listen on 127.0.0.1");
    }
    s.port = ntohs(addr.sin_port);
    // The pipe must exist before the acceptor starts polling it.
    if (::pipe2(s.stopPipe, O_CLOEXEC) != 0) throw std::runtime_error("HttpsServer: cannot make a pipe");
    // Captures the Impl by reference; stop() joins this thread before the Impl can go.
    s.acceptor = std::thread([&s] { s.acceptLoop(); });
}

// stop() joins every thread first, since connection threads use the TLS context and the stop pipe.
HttpsServer::~HttpsServer() {
    stop();
    SSL_CTX_free(impl_->ctx);
    ::close(impl_->stopPipe[0]);
    ::close(impl_->stopPipe[1]);
}

// A second call returns at once. Acceptor is joined before `connections` is taken, so no thread
// can be added afterwards.
void HttpsServer::stop() {
    Impl& s = *impl_;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(s.mutex);
        if (s.stopping) return;
        s.stopping = true;
        for (int fd : s.openFds) ::shutdown(fd, SHUT_RDWR);
    }
    char c = 1;
    (void)!::write(s.stopPipe[1], &c, 1);
    s.acceptor.join();
    {
        std::lock_guard lock(s.mutex);
        threads.swap(s.connections);
    }
    // Joined outside the lock, since a finishing serve() takes the mutex.
    for (auto& t : threads) t.join();
    ::close(s.listenFd);
}

std::uint16_t HttpsServer::port() const { return impl_->port; }
// Uses the IP, matching the certificate's IP entry.
std::string HttpsServer::baseUrl() const { return "https://127.0.0.1:" + std::to_string(impl_->port); }
std::string HttpsServer::url(const std::string& path) const { return baseUrl() + path; }
const std::filesystem::path& HttpsServer::caFile() const { return impl_->caPath; }

// Replaces any route for the exact path (no query); it applies to requests whose respond() copies
// routes afterwards.
void HttpsServer::setRoute(const std::string& path, Route route) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[path] = std::move(route);
}

void HttpsServer::removeRoute(const std::string& path) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.erase(path);
}

// A copy, in the order requests were recorded.
std::vector<HttpsServer::Request> HttpsServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::size_t HttpsServer::requestCount(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<std::size_t>(std::count_if(impl_->requests.begin(), impl_->requests.end(),
                                                  [&](const Request& r) { return r.path == path; }));
}

// Counts every request to `path` since the server started, not only new ones; the predicate is
// checked first and again after each notify, and false comes back after 20 seconds.
bool HttpsServer::waitForRequests(const std::string& path, std::size_t count) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, kWaitLimit, [&] {
        return static_cast<std::size_t>(std::count_if(impl_->requests.begin(), impl_->requests.end(),
                                                      [&](const Request& r) { return r.path == path; })) >= count;
    });
}

}  // namespace halvane::testing
