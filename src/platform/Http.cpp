#include "platform/Http.hpp"

#include <strings.h>

#include <coroutine>
#include <stdexcept>

#include "runtime/TaskContext.hpp"

namespace halvane::platform {

std::optional<std::string> findHeader(const HttpHeaders& headers, const std::string& name) {
    for (const auto& [key, value] : headers) {
        if (::strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return std::nullopt;
}

const char* toString(HttpError error) {
    switch (error) {
        case HttpError::invalidRequest: return "invalid request";
        case HttpError::cannotConnect: return "cannot connect";
        case HttpError::tlsFailure: return "TLS failure";
        case HttpError::timedOut: return "timed out";
        case HttpError::tooLarge: return "too large";
        case HttpError::fileFailure: return "file failure";
        case HttpError::cancelled: return "cancelled";
        case HttpError::transport: return "transport failure";
    }
    return "transport failure";
}

namespace {

struct PerformState {
    std::optional<HttpResult> result;
    std::coroutine_handle<> waiter;
    std::shared_ptr<HttpCall> call;
};

// Suspends the task until the request completes. The completion is a job on the task's own strand, so it
// cannot run before await_suspend has returned. When the task's frame goes away first (its runtime is
// destroyed), the awaiter cancels the request and forgets the waiter.
struct PerformAwaiter {
    std::shared_ptr<PerformState> state;
    Http& http;
    HttpRequest request;
    Http::ProgressHandler progress;
    rt::Strand& strand;
    rt::CancelToken token;
    std::uint64_t cancelCallback = 0;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        state->waiter = handle;
        state->call = http.start(std::move(request), strand, std::move(progress), [state = state](HttpResult r) {
            state->result = std::move(r);
            if (auto waiter = std::exchange(state->waiter, {})) waiter.resume();
        });
        if (token) {
            std::weak_ptr<HttpCall> weak = state->call;
            cancelCallback = token->onCancel([weak] {
                if (auto call = weak.lock()) call->cancel();
            });
        }
    }
    HttpResult await_resume() {
        if (token && cancelCallback != 0) token->removeCallback(std::exchange(cancelCallback, 0));
        return std::move(*state->result);
    }
    ~PerformAwaiter() {
        if (token && cancelCallback != 0) token->removeCallback(cancelCallback);
        if (state && state->waiter) {
            state->waiter = {};
            if (state->call) state->call->cancel();
        }
        // The request's completion handler holds the state; a completion that is never delivered (its
        // runtime shut down) would otherwise keep both alive for good.
        if (state) state->call.reset();
    }
};

}  // namespace

rt::Task<HttpResult> perform(Http& http, HttpRequest request, Http::ProgressHandler progress) {
    rt::Strand* strand = rt::Strand::current();
    if (strand == nullptr) throw std::logic_error("platform::perform must be awaited on a strand");
    // A named awaiter: this compiler mishandles the destruction of a temporary awaiter that holds
    // non-trivial members when it is awaited inside a co_return expression.
    PerformAwaiter awaiter{std::make_shared<PerformState>(), http, std::move(request), std::move(progress), *strand,
                           rt::currentCancelToken()};
    HttpResult result = co_await awaiter;
    co_return result;
}

}  // namespace halvane::platform
