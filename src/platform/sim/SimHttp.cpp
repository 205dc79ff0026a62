/*
 * Answers Http requests from a table of scripted routes instead of the network. start() records
 * the request and copies the matching route. It then queues one job on the caller's strand, either
 * at once or after the route's delay capped at the request's time-out. The job turns the route
 * into a result through answer() and passes it to SimCall::finish, which calls the completion at
 * most once. Cancellation runs on the same strand, so whichever of cancel and the job runs first
 * decides the result.
 */
#include "platform/sim/SimHttp.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace halvane::platform::sim {

namespace {

// With no '?' find gives npos and the URL stays whole; "a/b?x=1" becomes "a/b".
std::string withoutQuery(const std::string& url) { return url.substr(0, url.find('?')); }

// One running request. `done` is touched only on the caller's strand.
struct SimCall final : HttpCall, std::enable_shared_from_this<SimCall> {
    std::shared_ptr<rt::Strand> strand;
    Http::ProgressHandler progress;
    Http::CompletionHandler completion;
    bool done = false;

    // done blocks a second completion, so a cancel after the answer, or an answer after a cancel,
    // is ignored; progress is cleared to release its captures.
    void finish(HttpResult result) {
        if (done) return;
        done = true;
        auto handler = std::move(completion);
        progress = nullptr;
        if (handler) handler(std::move(result));
    }
    void cancel() override {
        // Posting keeps finish on the strand that owns done; the captured shared pointer keeps the
        // call alive until the job runs.
        strand->post([self = shared_from_this()] {
            self->finish(HttpResult::failure(HttpError::cancelled, "cancelled"));
        });
    }
};

HttpResult answer(const HttpRequest& request, const SimHttp::Route& route, SimCall& call) {
    // Checks run in this order: a scripted error wins over the byte cap, and the cap wins over
    // writing the body file.
    if (route.error) return HttpResult::failure(*route.error, toString(*route.error));
    if (request.maxBodyBytes && route.body.size() > *request.maxBodyBytes) {
        HttpResult tooLarge = HttpResult::failure(HttpError::tooLarge, "body larger than the cap");
        // Example: a 10-byte body with a cap of 8 fails, with tooLargeBytes set to 10.
        tooLarge.tooLargeBytes = route.body.size();
        return tooLarge;
    }
    HttpResponse response;
    response.status = route.status;
    response.headers = route.headers;
    response.receivedBytes = route.body.size();
    response.finalUrl = request.url;
    if (route.declareLength) response.declaredLength = route.body.size();
    if (request.bodyFile) {
        // O_EXCL makes an existing file fail instead of being overwritten, and O_NOFOLLOW refuses
        // a symbolic link at the path.
        int fd = ::open(request.bodyFile->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return HttpResult::failure(HttpError::fileFailure, std::strerror(errno));
        bool written = ::write(fd, route.body.data(), route.body.size()) == static_cast<ssize_t>(route.body.size());
        ::close(fd);
        if (!written) {
            ::unlink(request.bodyFile->c_str());
            return HttpResult::failure(HttpError::fileFailure, "short write");
        }
    } else {
        response.body = route.body;
    }
    // Progress is reported once, with the whole size, just before the completion.
    if (call.progress) call.progress(HttpProgress{route.body.size(), response.declaredLength});
    HttpResult result;
    result.response = std::move(response);
    return result;
}

}  // namespace

SimHttp::SimHttp(rt::Runtime& runtime) : runtime_(runtime) {}

void SimHttp::setRoute(const std::string& url, Route route) {
    std::lock_guard lock(mutex_);
    routes_[url] = std::move(route);
}

void SimHttp::removeRoute(const std::string& url) {
    std::lock_guard lock(mutex_);
    routes_.erase(url);
}

std::vector<HttpRequest> SimHttp::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t SimHttp::requestCount(const std::string& url) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& r : requests_) n += withoutQuery(r.url) == url ? 1 : 0;
    return n;
}

std::shared_ptr<HttpCall> SimHttp::start(HttpRequest request, rt::Strand& strand, ProgressHandler progress,
                                         CompletionHandler completion) {
    auto call = std::make_shared<SimCall>();
    call->strand = strand.shared_from_this();
    call->progress = std::move(progress);
    call->completion = std::move(completion);

    std::optional<Route> route;
    {
        std::lock_guard lock(mutex_);
        // Every request is recorded, including those with no route.
        requests_.push_back(request);
        if (auto it = routes_.find(request.url); it != routes_.end()) {
            // The route is copied, so a later setRoute or removeRoute does not change this
            // request.
            route = it->second;
        } else if (auto bare = routes_.find(withoutQuery(request.url)); bare != routes_.end()) {
            route = bare->second;
        }
    }
    // Example: a 5 s delay with a 2 s time-out gives a job at 2 s that fails with timedOut; a
    // missing route means no delay.
    const rt::Duration delay = route ? std::min(route->delay, request.timeout) : rt::Duration{};
    auto run = [call, request = std::move(request), route]() {
        // A cancel that ran first has already finished the call.
        if (call->done) return;
        if (!route) {
            call->finish(HttpResult::failure(HttpError::cannotConnect, "no route to " + request.url));
        } else if (route->delay >= request.timeout) {
            call->finish(HttpResult::failure(HttpError::timedOut, "timed out"));
        } else {
            call->finish(answer(request, *route, *call));
        }
    };
    if (delay > rt::Duration{}) {
        runtime_.scheduleAt(strand, runtime_.now() + delay, rt::Duration{}, std::move(run));
    } else {
        strand.post(std::move(run));
    }
    return call;
}

}  // namespace halvane::platform::sim
