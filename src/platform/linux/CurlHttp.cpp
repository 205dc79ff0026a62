/*
 * Runs HTTPS requests on one worker thread driving a curl multi handle. start() queues a Transfer
 * under the mutex and wakes the worker. Each loop of run() sets up queued transfers, lets curl
 * progress, finishes completed, cancelled or idle ones, and then polls until the nearest deadline.
 * The curl callbacks record data on the worker thread, while progress and the single completion
 * are posted to the caller's strand.
 */
#include "platform/linux/CurlHttp.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <limits>
#include <thread>
#include <vector>

namespace halvane::platform {

namespace {

using Steady = std::chrono::steady_clock;

// The longest the worker waits in one poll while transfers run, so that their idle time-outs are seen
// promptly even while curl has nothing to say.
constexpr std::chrono::milliseconds kMaxPollWait{100};
constexpr long kMaxRedirects = 5;

bool startsWithHttps(const std::string& url) {
    return url.size() > 8 && ::strncasecmp(url.c_str(), "https://", 8) == 0;
}

// A CR or LF inside a method or header would split the request's header lines.
bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

std::string trim(std::string s) {
    auto notSpace = [](unsigned char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

HttpError classify(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return HttpError::timedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT: return HttpError::cannotConnect;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE: return HttpError::tlsFailure;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT: return HttpError::invalidRequest;
        case CURLE_FILESIZE_EXCEEDED: return HttpError::tooLarge;
        default: return HttpError::transport;
    }
}

}  // namespace

namespace {

// One request. Fields marked (worker) are touched only by the worker thread; `done` and the handlers only
// on the caller's strand once the request has started.
struct Transfer final : HttpCall, std::enable_shared_from_this<Transfer> {
    // Weak, so a Transfer kept by a caller does not keep the worker alive; once the worker is
    // gone, cancel() only sets the flag.
    std::weak_ptr<CurlHttp::Worker> worker;
    HttpRequest request;
    std::shared_ptr<rt::Strand> strand;
    Http::ProgressHandler progress;
    Http::CompletionHandler completion;
    bool done = false;  // (strand)
    bool wantsProgress = false;  // set before the request starts, then only read

    CURL* easy = nullptr;            // (worker)
    curl_slist* headerList = nullptr;  // (worker)
    int fd = -1;                     // (worker)
    bool createdFile = false;        // (worker)
    HttpResponse response;           // (worker)
    Steady::time_point lastActivity;  // (worker)
    curl_off_t lastUploaded = 0;     // (worker)
    std::optional<HttpError> abortReason;  // (worker)
    std::optional<std::uint64_t> tooLargeBytes;  // (worker)
    std::string abortMessage;        // (worker)
    // curl writes its detailed message here, and finish() prefers it to the generic text of the
    // code.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // These atomics cross threads: cancelRequested goes from callers to the worker, and the byte
    // counts go from the worker to the strand's progress task.
    std::atomic<bool> cancelRequested{false};
    std::atomic<bool> progressPending{false};
    std::atomic<std::uint64_t> received{0};
    std::atomic<std::int64_t> declared{-1};

    void cancel() override;
    void abort(HttpError reason, std::string message) {
        // Only the first reason is kept, so finish() reports the cause that was recorded first.
        if (!abortReason) {
            abortReason = reason;
            abortMessage = std::move(message);
        }
    }
    void postProgress() {
        // Coalesces updates: while a posted task waits, further calls post nothing. The task
        // clears the flag before reading the counters, so bytes arriving after that read post a
        // new task.
        if (!wantsProgress || progressPending.exchange(true)) return;
        strand->post([self = shared_from_this()] {
            self->progressPending.store(false);
            if (self->done || !self->progress) return;
            HttpProgress p;
            p.receivedBytes = self->received.load();
            if (std::int64_t d = self->declared.load(); d >= 0) p.expectedBytes = static_cast<std::uint64_t>(d);
            self->progress(p);
        });
    }
    void deliver(HttpResult result) {
        strand->post([self = shared_from_this(), result = std::move(result)]() mutable {
            // done makes the completion run at most once and silences progress from then on.
            if (self->done) return;
            self->done = true;
            self->progress = nullptr;
            auto handler = std::move(self->completion);
            if (handler) handler(std::move(result));
        });
    }
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    t.lastActivity = Steady::now();
    std::string line(data, n);
    // "HTTP/1.1 200 OK" has its first space at 8, and atoi of "200 OK" gives 200. The headers and
    // length of any earlier response are discarded.
    if (line.rfind("HTTP/", 0) == 0) {  // a new response starts (after a redirect or an interim answer)
        t.response.headers.clear();
        t.response.declaredLength.reset();
        t.declared.store(-1);
        auto space = line.find(' ');
        t.response.status = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
        return n;
    }
    // Interim 1xx answers and redirects carrying a Location are skipped because more headers
    // follow. Only the final response's declared length meets the cap.
    if (trim(line).empty()) {  // end of this response's headers
        const int status = t.response.status;
        const bool interim = status >= 100 && status <= 199;
        const bool redirect = status >= 300 && status <= 399 && findHeader(t.response.headers, "Location");
        if (interim || redirect) return n;
        curl_off_t length = -1;
        if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
            t.response.declaredLength = static_cast<std::uint64_t>(length);
            t.declared.store(length);
            if (t.request.maxBodyBytes && static_cast<std::uint64_t>(length) > *t.request.maxBodyBytes) {
                t.tooLargeBytes = static_cast<std::uint64_t>(length);
                t.abort(HttpError::tooLarge, "declared length " + std::to_string(length) + " is above the cap");
                // Returning 0 makes curl fail the transfer, and finish() reports the recorded
                // tooLarge reason instead of curl's code.
                return 0;
            }
        }
        t.postProgress();
        return n;
    }
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        t.response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    t.lastActivity = Steady::now();
    // The cap is checked before storing. With a cap of 1000 and 900 bytes received, a 200-byte
    // piece gives 1100 and aborts.
    const std::uint64_t total = t.received.load() + n;
    if (t.request.maxBodyBytes && total > *t.request.maxBodyBytes) {
        t.tooLargeBytes = total;
        t.abort(HttpError::tooLarge, "body passed the cap of " + std::to_string(*t.request.maxBodyBytes) + " bytes");
        return 0;
    }
    if (t.fd >= 0) {
        size_t off = 0;
        // write may store fewer bytes than asked, so the loop resumes from the offset. It retries
        // after a signal and aborts on a zero or failed write.
        while (off < n) {
            ssize_t w = ::write(t.fd, data + off, n - off);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                t.abort(HttpError::fileFailure, std::string("cannot write the body file: ") + std::strerror(errno));
                return 0;
            }
            off += static_cast<size_t>(w);
        }
    } else {
        t.response.body.append(data, n);
    }
    // received advances only after the bytes are stored.
    t.received.store(total);
    t.postProgress();
    return n;
}

int onTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto& t = *static_cast<Transfer*>(user);
    // Uploads trigger no header or body callbacks, so a change in the uploaded count is what keeps
    // a slow upload clear of the idle time-out.
    if (uploaded != t.lastUploaded) {
        t.lastUploaded = uploaded;
        t.lastActivity = Steady::now();
    }
    return 0;
}

}  // namespace

struct CurlHttp::Worker : std::enable_shared_from_this<CurlHttp::Worker> {
    Options options;
    CURLM* multi = nullptr;
    std::mutex mutex;
    std::vector<std::shared_ptr<Transfer>> incoming;  // (mutex)
    bool stopping = false;                            // (mutex)
    // Keyed by the easy handle, which is how curl's completion messages name a transfer. The
    // shared pointers keep each Transfer alive while curl holds raw pointers to it.
    std::map<CURL*, std::shared_ptr<Transfer>> active;  // (worker)
    std::thread thread;

    // Makes a waiting curl_multi_poll return early, so new requests, cancels and the stop are seen
    // at once.
    void wake() { curl_multi_wakeup(multi); }

    // Returns a failure when the request cannot start, or nullopt when the handle is ready. A
    // failure may leave parts of the handle behind, which finish() frees.
    std::optional<HttpResult> setUp(Transfer& t) {
        const HttpRequest& r = t.request;
        if (!startsWithHttps(r.url)) return HttpResult::failure(HttpError::invalidRequest, "only https URLs are fetched");
        if (r.method.empty() || hasLineBreak(r.method) || r.method.find(' ') != std::string::npos) {
            return HttpResult::failure(HttpError::invalidRequest, "bad method");
        }
        t.easy = curl_easy_init();
        if (!t.easy) return HttpResult::failure(HttpError::transport, "cannot make a transfer");
        CURL* e = t.easy;
        curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
        // Both the first URL and every redirect are limited to https.
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (options.caBundle) curl_easy_setopt(e, CURLOPT_CAINFO, options.caBundle->c_str());
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_USERAGENT, options.userAgent.c_str());
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
        // Clamped to at least 1 ms, because 0 means curl's default. curl applies it only to
        // connecting; run() enforces the idle time-out.
        const long timeoutMs = std::max<long>(
            1, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(r.timeout).count()));
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &onTransferInfo);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);

        if (r.method == "GET") {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (r.method == "HEAD") {
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else {
            if (r.method == "POST") {
                curl_easy_setopt(e, CURLOPT_POST, 1L);
            } else {
                curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
            }
            // A POST always sends a body, even an empty one; other methods send one only when it
            // is non-empty. COPYPOSTFIELDS keeps its own copy.
            if (r.method == "POST" || !r.body.empty()) {
                curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
                curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, r.body.c_str());
            }
        }
        for (const auto& [name, value] : r.headers) {
            if (name.empty() || hasLineBreak(name) || hasLineBreak(value) || name.find(':') != std::string::npos) {
                return HttpResult::failure(HttpError::invalidRequest, "bad header");
            }
            t.headerList = curl_slist_append(t.headerList, (name + ": " + value).c_str());
        }
        // An empty "Expect:" stops curl adding "Expect: 100-continue" and waiting for an interim
        // answer before sending the body.
        t.headerList = curl_slist_append(t.headerList, "Expect:");
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);

        if (r.bodyFile) {
            // O_EXCL never opens an existing file and O_NOFOLLOW refuses a final symbolic link.
            // The body therefore goes only to a new owner-only file, which finish() may delete.
            t.fd = ::open(r.bodyFile->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (t.fd < 0) {
                return HttpResult::failure(HttpError::fileFailure,
                                           "cannot create " + r.bodyFile->string() + ": " + std::strerror(errno));
            }
            t.createdFile = true;
        }
        t.lastActivity = Steady::now();
        return std::nullopt;
    }

    // Ends a transfer: frees curl's parts, settles the body file, posts the result.
    void finish(Transfer& t, std::optional<CURLcode> code) {
        HttpResult result;
        // Precedence: an abort reason comes first, then a cancel, then curl's outcome. No code at
        // all means the worker ended the transfer itself.
        if (t.abortReason) {
            result = HttpResult::failure(*t.abortReason, t.abortMessage);
            result.tooLargeBytes = t.tooLargeBytes;
        } else if (t.cancelRequested.load()) {
            result = HttpResult::failure(HttpError::cancelled, "cancelled");
        } else if (code && *code == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
            char* url = nullptr;
            curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &url);
            t.response.status = static_cast<int>(status);
            t.response.finalUrl = url ? url : t.request.url;
            t.response.receivedBytes = t.received.load();
            result.response = std::move(t.response);
        } else if (code) {
            std::string message = t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(*code);
            result = HttpResult::failure(classify(*code), std::move(message));
        } else {
            result = HttpResult::failure(HttpError::transport, "stopped");
        }
        if (t.fd >= 0) {
            // Success is reported only once the body is synced to disk. A failed sync becomes a
            // file failure, and the file is then removed.
            if (result.ok() && ::fsync(t.fd) != 0) {
                result = HttpResult::failure(HttpError::fileFailure, std::string("cannot sync the body file: ") +
                                                                         std::strerror(errno));
            }
            ::close(t.fd);
            t.fd = -1;
        }
        if (!result.ok() && t.createdFile) ::unlink(t.request.bodyFile->c_str());
        if (t.easy) {
            curl_multi_remove_handle(multi, t.easy);
            curl_easy_cleanup(t.easy);
            t.easy = nullptr;
        }
        curl_slist_free_all(std::exchange(t.headerList, nullptr));
        t.deliver(std::move(result));
    }

    void run() {
        while (true) {
            std::vector<std::shared_ptr<Transfer>> fresh;
            {
                std::lock_guard lock(mutex);
                if (stopping) break;
                fresh.swap(incoming);
            }
            for (auto& t : fresh) {
                if (auto failure = setUp(*t)) {
                    t->abort(failure->error, failure->message);
                    // Transfers that fail before curl holds them are finished at once and never
                    // enter active.
                    finish(*t, std::nullopt);
                } else if (curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
                    t->abort(HttpError::transport, "cannot start the transfer");
                    finish(*t, std::nullopt);
                } else {
                    active.emplace(t->easy, t);
                }
            }
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                auto it = active.find(msg->easy_handle);
                if (it == active.end()) continue;
                auto t = it->second;
                active.erase(it);
                finish(*t, msg->data.result);
            }
            const auto now = Steady::now();
            std::optional<Steady::duration> nearest;  // the nearest idle time-out of a transfer
            for (auto it = active.begin(); it != active.end();) {
                auto t = it->second;
                const auto deadline = t->lastActivity + t->request.timeout;
                // A cancel is noticed here after a wake-up. A transfer times out when nothing has
                // moved for request.timeout since its last activity, not since it started.
                if (t->cancelRequested.load() || now >= deadline) {
                    if (!t->cancelRequested.load()) t->abort(HttpError::timedOut, "no data for the time-out");
                    it = active.erase(it);
                    finish(*t, std::nullopt);
                    continue;
                }
                // Keeps the smallest remaining time: transfers with 3 s and 40 ms left give 40 ms.
                nearest = std::min(nearest.value_or(deadline - now), deadline - now);
                ++it;
            }
            const auto wait = CurlHttp::pollWait(nearest);
            // With no live transfers the wait is unbounded until start(), cancel() or the
            // destructor wakes it.
            curl_multi_poll(multi, nullptr, 0,
                            wait ? static_cast<int>(wait->count()) : std::numeric_limits<int>::max(), nullptr);
        }
        // On stop, live transfers are torn down and their body files removed without any result
        // being posted. Queued requests are never started.
        for (auto& [easy, t] : active) {
            curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
            t->easy = nullptr;
            curl_slist_free_all(std::exchange(t->headerList, nullptr));
            if (t->fd >= 0) ::close(t->fd);
            if (t->createdFile) ::unlink(t->request.bodyFile->c_str());
        }
        active.clear();
    }
};

std::optional<std::chrono::milliseconds> CurlHttp::pollWait(std::optional<std::chrono::steady_clock::duration> nearest) {
    // Rounds up so the poll does not end before the deadline. 2.3 ms gives 3 ms, 0.2 ms gives 1
    // ms, and 500 ms is cut to 100 ms.
    if (!nearest) return std::nullopt;
    return std::clamp(std::chrono::ceil<std::chrono::milliseconds>(*nearest), std::chrono::milliseconds(1),
                      kMaxPollWait);
}

void Transfer::cancel() {
    // Only flags and wakes; run() ends the transfer as cancelled unless an abort reason came
    // first.
    cancelRequested.store(true);
    if (auto w = worker.lock()) w->wake();
}

CurlHttp::CurlHttp() : CurlHttp(Options{}) {}

CurlHttp::CurlHttp(Options options) : worker_(std::make_shared<Worker>()) {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // The TLS library writes to sockets without MSG_NOSIGNAL: a server hanging up mid-request would
        // otherwise end the process with SIGPIPE. Left alone when the program already handles it.
        struct sigaction current {};
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) ::signal(SIGPIPE, SIG_IGN);
    });
    worker_->options = std::move(options);
    worker_->multi = curl_multi_init();
    // The thread gets a raw pointer, which stays valid because the destructor joins the thread.
    worker_->thread = std::thread([w = worker_.get()] { w->run(); });
}

CurlHttp::~CurlHttp() {
    {
        std::lock_guard lock(worker_->mutex);
        worker_->stopping = true;
    }
    worker_->wake();
    worker_->thread.join();
    // The multi handle is freed only after the thread using it has ended.
    curl_multi_cleanup(worker_->multi);
}

std::shared_ptr<HttpCall> CurlHttp::start(HttpRequest request, rt::Strand& strand, ProgressHandler progress,
                                          CompletionHandler completion) {
    auto t = std::make_shared<Transfer>();
    t->worker = worker_;
    t->request = std::move(request);
    // The Transfer keeps the strand alive until its posted tasks have run.
    t->strand = strand.shared_from_this();
    // Set before queuing, so the worker can read it without further locking.
    t->wantsProgress = static_cast<bool>(progress);
    t->progress = std::move(progress);
    t->completion = std::move(completion);
    {
        std::lock_guard lock(worker_->mutex);
        worker_->incoming.push_back(t);
    }
    worker_->wake();
    return t;
}

}  // namespace halvane::platform
