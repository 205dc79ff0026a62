// The libcurl backend against a private HTTPS server with a throw-away CA. Handlers run on a strand with
// its own thread; the test waits for the completion (bounded), it never sleeps.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <vector>

#include "platform/linux/CurlHttp.hpp"
#include "runtime/RealRuntime.hpp"
#include "support/HttpsServer.hpp"
#include "support/TempFolder.hpp"

namespace halvane::platform {
namespace {

using namespace std::chrono_literals;
using testing::HttpsServer;

// Every test drives a CurlHttp against server_, whose throw-away authority http_ is given as its
// CA file. run blocks the test thread until the completion handler has fired on strand_.
class CurlHttpTest : public ::testing::Test {
protected:
    // What one request produced, as filled in by the handlers. progressAfterCompletion records any
    // progress report that arrived after the completion handler had already run.
    struct Outcome {
        HttpResult result;
        std::vector<HttpProgress> progress;
        bool progressAfterCompletion = false;
    };

    Outcome run(HttpRequest request, CurlHttp& http, std::shared_ptr<HttpCall>* callOut = nullptr,
                std::function<void()> afterStart = {}) {
        // The outcome and the completed flag live on the heap and are captured by value in both
        // handlers, so they stay valid however long the backend keeps the handlers.
        auto outcome = std::make_shared<Outcome>();
        auto completed = std::make_shared<bool>(false);
        std::promise<void> done;
        auto call = http.start(
            std::move(request), *strand_,
            [outcome, completed](const HttpProgress& p) {
                // Only the completion handler sets completed, so true here means the backend
                // reported progress after it had delivered the result.
                if (*completed) outcome->progressAfterCompletion = true;
                outcome->progress.push_back(p);
            },
            [outcome, completed, &done](HttpResult r) {
                *completed = true;
                outcome->result = std::move(r);
                // Releases the bounded wait in run. A std::promise can be set only once, so a
                // second completion would throw here.
                done.set_value();
            });
        // The handle is stored before afterStart runs, so a hook such as the cancel test's can
        // reach the call.
        if (callOut) *callOut = call;
        if (afterStart) afterStart();
        // A backend that never completes fails the test after 30 seconds instead of hanging it.
        // The outcome is returned either way.
        EXPECT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
        return *outcome;
    }
    Outcome run(HttpRequest request) { return run(std::move(request), http_); }

    // Every test request starts as a GET to server_ with a 5-second timeout. The time-out tests
    // lower it to 300 ms.
    HttpRequest get(const std::string& path) {
        HttpRequest r;
        r.url = server_.url(path);
        r.timeout = 5s;
        return r;
    }

    // Members are built in declaration order: server_ must exist before http_ reads its CA file,
    // and runtime_ before strand_ is made from it. Destruction runs the other way, so http_ goes
    // before the strand and the server.
    HttpsServer server_;
    rt::RealRuntime runtime_;
    std::shared_ptr<rt::Strand> strand_ = runtime_.makeStrand("http-test", true);
    CurlHttp http_{CurlHttp::Options{server_.caFile(), "Halvane-test"}};
};

TEST_F(CurlHttpTest, ReturnsStatusHeadersAndBody) {
    // The header is set as X-Thing but looked up as x-thing, so header() must match names without
    // regard to case.
    server_.setRoute("/hello", {200, {{"X-Thing", "yes"}}, "hello world"});
    Outcome out = run(get("/hello?a=1"));
    ASSERT_TRUE(out.result.ok()) << out.result.message;
    EXPECT_EQ(out.result.response->status, 200);
    EXPECT_EQ(out.result.response->body, "hello world");
    EXPECT_EQ(out.result.response->header("x-thing"), "yes");
    // 11 is the length of "hello world", both as announced in the headers and as counted on
    // arrival.
    EXPECT_EQ(out.result.response->declaredLength, 11u);
    EXPECT_EQ(out.result.response->receivedBytes, 11u);
    EXPECT_FALSE(out.progressAfterCompletion);
    ASSERT_FALSE(out.progress.empty());
    // The server recorded the query separately from the path, which shows the query string was
    // sent as given.
    EXPECT_EQ(server_.requests().at(0).query, "a=1");
}

TEST_F(CurlHttpTest, AnErrorStatusIsAResponse) {
    Outcome out = run(get("/missing"));
    // ok() means a response came back, not that it was a success: the unrouted path yields 404 and
    // ok() is still true.
    ASSERT_TRUE(out.result.ok());
    EXPECT_EQ(out.result.response->status, 404);
    EXPECT_FALSE(out.result.response->isSuccess());
}

TEST_F(CurlHttpTest, PostsBodyAndHeaders) {
    server_.setRoute("/telemetry", {204});
    HttpRequest r = get("/telemetry");
    r.method = "POST";
    r.headers = {{"Content-Type", "application/json"}};
    r.body = R"({"a":1})";
    Outcome out = run(r);
    ASSERT_TRUE(out.result.ok()) << out.result.message;
    EXPECT_EQ(out.result.response->status, 204);
    auto req = server_.requests().at(0);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.body, R"({"a":1})");
    EXPECT_EQ(req.header("Content-Type"), "application/json");
}

TEST_F(CurlHttpTest, ACertificateFromAnotherAuthorityIsRefused) {
    HttpsServer other;
    other.setRoute("/x", {200, {}, "secret"});
    HttpRequest r = get("/x");
    r.url = other.url("/x");
    Outcome out = run(r);  // trusts only server_'s CA
    ASSERT_FALSE(out.result.ok());
    EXPECT_EQ(out.result.error, HttpError::tlsFailure) << out.result.message;
    // The other server recorded no request, so the handshake failed before anything was sent.
    EXPECT_EQ(other.requestCount("/x"), 0u);
}

TEST_F(CurlHttpTest, WithoutTheTestAuthorityTheSystemStoreDoesNotTrustTheServer) {
    // Built without the test authority, this client has nothing that vouches for server_'s
    // throw-away certificate, so the request must fail at TLS.
    CurlHttp plain;
    Outcome out = run(get("/x"), plain);
    ASSERT_FALSE(out.result.ok());
    EXPECT_EQ(out.result.error, HttpError::tlsFailure) << out.result.message;
}

TEST_F(CurlHttpTest, PlainHttpIsNeverFetched) {
    HttpRequest r = get("/x");
    // Same host and port as server_, but with the http scheme. The error is invalidRequest, not
    // transport or tlsFailure, so the scheme is refused as a fault of the request.
    r.url = "http://127.0.0.1:" + std::to_string(server_.port()) + "/x";
    Outcome out = run(r);
    ASSERT_FALSE(out.result.ok());
    EXPECT_EQ(out.result.error, HttpError::invalidRequest);
}

TEST_F(CurlHttpTest, AHeaderWithALineBreakIsRefused) {
    HttpRequest r = get("/x");
    r.headers = {{"X-Bad", "a\r\nInjected: 1"}};
    Outcome out = run(r);
    ASSERT_FALSE(out.result.ok());
    EXPECT_EQ(out.result.error, HttpError::invalidRequest);
    // Zero recorded requests shows the header was rejected before anything went out.
    EXPECT_EQ(server_.requests().size(), 0u);
}

TEST_F(CurlHttpTest, TimesOutWhenNothingArrives) {
    HttpsServer::Route stall;
    stall.fault = HttpsServer::Fault::stallBeforeResponse;
    server_.setRoute("/stall", stall);
    HttpRequest r = get("/stall");
    r.timeout = 300ms;
    Outcome out = run(r);
    ASSERT_FALSE(out.result.ok());
    EXPECT_EQ(out.result.error, HttpError::timedOut);
}

TEST_F(CurlHttpTest, TimesOutWhenTheBodyStalls) {
    HttpsServer::Route stall{200, {}, std::string(1000, 'a')};
    stall.fault = HttpsServer::Fault::stallAfterHeaders;
    // The body stops after its first 10 of 1000 bytes, so the timeout must still fire after data
    // has started to flow.
    stall.stallAfterBytes = 10;
    server_.setRoute("/stall", stall);
    HttpRequest r = get("/stall");
    r.timeout = 300ms;
    Outcome out = run(r);
    ASSERT_FALSE(out.result.ok());
    EXPECT_EQ(out.result.error, HttpError::timedOut);
}

TEST_F(CurlHttpTest, AnEndlessBodyIsAbortedAtTheCap) {
    HttpsServer::Route endless;
    endless.fault = HttpsServer::Fault::endless;
    server_.setRoute("/endless", endless);
    HttpRequest r = get("/endless");
    r.maxBodyBytes = 200'000;
    Outcome out = run(r);
    ASSERT_FALSE(out.result.ok());
    EXPECT_EQ(out.result.error, HttpError::tooLarge);
    // tooLargeBytes reports a count past the 200,000-byte cap, while the loop below checks that no
    // progress report ever showed more than the cap.
    EXPECT_GT(out.result.tooLargeBytes.value_or(0), 200'000u);
    for (const auto& p : out.progress) EXPECT_LE(p.receivedBytes, 200'000u);
}

TEST_F(CurlHttpTest, ADeclaredLengthAboveTheCapIsRefusedBeforeTheBody) {
    server_.setRoute("/big", {200, {}, std::string(1001, 'b')});
    HttpRequest r = get("/big");
    r.maxBodyBytes = 1000;
    Outcome out = run(r);
    ASSERT_FALSE(out.result.ok());
    EXPECT_EQ(out.result.error, HttpError::tooLarge);
    // The declared Content-Length of 1001 is over the cap of 1000. tooLargeBytes is that declared
    // size and every progress report shows 0 bytes received, so the refusal comes from the headers
    // alone.
    EXPECT_EQ(out.result.tooLargeBytes, 1001u);
    for (const auto& p : out.progress) EXPECT_EQ(p.receivedBytes, 0u);

    r.maxBodyBytes = 1001;  // exactly at the cap is fine
    EXPECT_TRUE(run(r).result.ok());
}

TEST_F(CurlHttpTest, ABodyShorterThanDeclaredFails) {
    HttpsServer::Route wrong{200, {}, "short body"};
    wrong.fault = HttpsServer::Fault::wrongLength;
    // "short body" is 10 bytes and the delta makes the declared length 5 more, 15. The connection
    // ends early, and this gives a transport error rather than a short success.
    wrong.declaredLengthDelta = 5;
    server_.setRoute("/wrong", wrong);
    Outcome out = run(get("/wrong"));
    ASSERT_FALSE(out.result.ok());
    EXPECT_EQ(out.result.error, HttpError::transport) << out.result.message;
}

TEST_F(CurlHttpTest, ABodyWithoutLengthEndsWithTheConnection) {
    HttpsServer::Route noLength{200, {}, "until close"};
    noLength.fault = HttpsServer::Fault::noLength;
    server_.setRoute("/nolength", noLength);
    Outcome out = run(get("/nolength"));
    ASSERT_TRUE(out.result.ok()) << out.result.message;
    EXPECT_EQ(out.result.response->body, "until close");
    // No Content-Length was sent, so declaredLength stays empty and the body is whatever arrived
    // before the server closed the connection.
    EXPECT_FALSE(out.result.response->declaredLength);
}

TEST_F(CurlHttpTest, WritesTheBodyToANewFileAndRemovesItOnFailure) {
    testing::TempFolder folder;
    server_.setRoute("/image", {200, {}, std::string(70'000, 'i')});
    HttpRequest r = get("/image");
    r.bodyFile = folder.path() / "image";
    Outcome out = run(r);
    ASSERT_TRUE(out.result.ok()) << out.result.message;
    // With bodyFile set, the bytes go only to disk and the in-memory body stays empty.
    EXPECT_TRUE(out.result.response->body.empty());
    EXPECT_EQ(std::filesystem::file_size(*r.bodyFile), 70'000u);
    // Masked to its permission bits, the new file must be exactly owner read and write (0600),
    // with no group or other access.
    EXPECT_EQ(std::filesystem::status(*r.bodyFile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // The file exists now: a second download to it is refused and the file stays as it was.
    out = run(r);
    ASSERT_FALSE(out.result.ok());
    EXPECT_EQ(out.result.error, HttpError::fileFailure);
    EXPECT_EQ(std::filesystem::file_size(*r.bodyFile), 70'000u);

    // A link in its place is not followed.
    std::filesystem::path link = folder.path() / "link";
    // The link's target does not exist, so a download that followed the link would create it. The
    // check after the run makes sure it did not.
    std::filesystem::create_symlink(folder.path() / "target", link);
    r.bodyFile = link;
    EXPECT_EQ(run(r).result.error, HttpError::fileFailure);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "target"));

    // A failed download leaves no partial file.
    r.bodyFile = folder.path() / "partial";
    // 40,000 is below the 70,000-byte body, so the run fails with tooLarge and no file may remain
    // at the path.
    r.maxBodyBytes = 40'000;
    EXPECT_EQ(run(r).result.error, HttpError::tooLarge);
    EXPECT_FALSE(std::filesystem::exists(*r.bodyFile));
}

TEST_F(CurlHttpTest, CancelCompletesWithCancelled) {
    HttpsServer::Route stall;
    stall.fault = HttpsServer::Fault::stallBeforeResponse;
    server_.setRoute("/stall", stall);
    std::shared_ptr<HttpCall> call;
    Outcome out = run(get("/stall"), http_, &call, [&] {
        // Waiting until the server has the request makes the cancel hit a transfer in flight
        // rather than one not yet sent. The stalled route keeps the transfer open until then.
        ASSERT_TRUE(server_.waitForRequests("/stall", 1));
        call->cancel();
    });
    ASSERT_FALSE(out.result.ok());
    EXPECT_EQ(out.result.error, HttpError::cancelled);
}

TEST_F(CurlHttpTest, ManyRequestsAtOnce) {
    server_.setRoute("/n", {200, {}, "n"});
    std::vector<std::future<void>> futures;
    std::atomic<int> ok{0};
    // Each promise is shared with its handler, so it stays alive for as long as the backend holds
    // the handler.
    std::vector<std::shared_ptr<std::promise<void>>> promises;
    for (int i = 0; i < 8; ++i) {
        auto p = std::make_shared<std::promise<void>>();
        futures.push_back(p->get_future());
        promises.push_back(p);
        // All eight start before any is waited on, so they are in flight together. The progress
        // handler is left empty.
        http_.start(get("/n"), *strand_, {}, [p, &ok](HttpResult r) {
            // ok is atomic because the handlers run on strand_'s thread while the test thread
            // reads the count after the waits.
            if (r.ok() && r.response->body == "n") ++ok;
            p->set_value();
        });
    }
    for (auto& f : futures) ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(ok.load(), 8);
}

// The worker's wait in one poll: bounded while transfers run (their idle time-outs), unbounded without
// any, so that an idle program's HTTP worker never wakes by itself (a new transfer wakes it).
TEST(CurlHttpPollWait, BoundedByTheNearestTimeOutWhileTransfersRunAndUnboundedWithout) {
    struct Row {
        const char* name;
        std::optional<std::chrono::steady_clock::duration> nearest;
        std::optional<std::chrono::milliseconds> waits;
    };
    // The rows trace pollWait. No transfer gives no bound. A time-out 30 s away is capped at 100
    // ms. A time-out 2.5 ms away rounds up to 3 ms, not down to 2. A time-out due now still gives
    // 1 ms.
    const std::vector<Row> rows{
        {"no transfer", std::nullopt, std::nullopt},
        {"a time-out far away", 30s, 100ms},
        {"a time-out soon, rounded up", 2500us, 3ms},
        {"a time-out now", 0ms, 1ms},
    };
    for (const Row& row : rows) EXPECT_EQ(CurlHttp::pollWait(row.nearest), row.waits) << row.name;
}

}  // namespace
}  // namespace halvane::platform
