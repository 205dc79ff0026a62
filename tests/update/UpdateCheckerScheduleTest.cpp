// The checker's schedule and the order of its published values, on virtual time with a scripted server.

#include "update/UpdateChecker.hpp"

#include <gtest/gtest.h>

#include "platform/sim/SimHttp.hpp"
#include "runtime/VirtualRuntime.hpp"

namespace halvane::update {
namespace {

using namespace std::chrono_literals;
constexpr const char* kManifest = "https://r.test/orlin/latest/version.json";

class UpdateCheckerSchedule : public ::testing::Test {
protected:
    UpdateCheckerSchedule() {
        http_.setRoute(kManifest, {200, {}, R"({"version":"2.0","dmg":{"url":"","versionedUrl":"https://r.test/i.dmg","sha256":"","sizeBytes":1}})"});
    }
    std::shared_ptr<UpdateChecker> make() {
        return UpdateChecker::make({runtime_, http_, settings_, [this] { return kind_; }, [] { return std::string("1.0"); },
                                    [] { return std::string(kManifest); }});
    }
    rt::VirtualRuntime runtime_;
    platform::sim::SimHttp http_{runtime_};
    std::unique_ptr<rt::DefaultsStore> defaults_ = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings_{*defaults_};
    InstallationKind kind_ = InstallationKind::appBundle;
};

// The first check is due 30 s after start; 29 s sends nothing and one more second sends the first
// request.
TEST_F(UpdateCheckerSchedule, FirstCheckAfter30SecondsThenEvery24Hours) {
    auto checker = make();
    checker->start();
    checker->start();  // twice: still one pending first check and one timer
    runtime_.advance(29s);
    EXPECT_EQ(http_.requestCount(kManifest), 0u);
    runtime_.advance(1s);
    EXPECT_EQ(http_.requestCount(kManifest), 1u);
    // Time is now 30 s + (24 h − 31 s) = 24 h − 1 s, so the daily timer counts from start(), not
    // from the first check, and fires one second later at exactly 24 h.
    runtime_.advance(24h - 31s);
    EXPECT_EQ(http_.requestCount(kManifest), 1u);
    runtime_.advance(1s);
    EXPECT_EQ(http_.requestCount(kManifest), 2u);
    runtime_.advance(24h);
    EXPECT_EQ(http_.requestCount(kManifest), 3u);
    // After stop, 48 h of virtual time (two daily periods) passes without a request, so the
    // repeating timer is disarmed.
    checker->stop();
    runtime_.advance(48h);
    EXPECT_EQ(http_.requestCount(kManifest), 3u);
}

TEST_F(UpdateCheckerSchedule, NothingIsArmedOutsideABundleOrWithAutomaticChecksOff) {
    // kind_ is read through the lambda given to make(), so changing it here affects only the next
    // start().
    kind_ = InstallationKind::unbundled;
    auto checker = make();
    checker->start();
    EXPECT_FALSE(checker->isArmed());
    // runtime_.run drives the task to completion on virtual time.
    runtime_.run(checker->checkNow(true));  // a manual check still checks
    EXPECT_EQ(http_.requestCount(kManifest), 1u);

    kind_ = InstallationKind::appBundle;
    // Writing the defaults key turns automatic checks off, because settings_ reads through
    // defaults_.
    defaults_->set("updaterAutoCheckEnabled", false);
    checker->start();
    EXPECT_FALSE(checker->isArmed());
    runtime_.advance(48h);
    EXPECT_EQ(http_.requestCount(kManifest), 1u);
}

TEST_F(UpdateCheckerSchedule, StopCancelsTheFirstCheckAndAGoneCheckerDoesNothing) {
    auto checker = make();
    checker->start();
    runtime_.advance(10s);
    // The first check would have fired at 30 s, so stopping at 10 s cancels it.
    checker->stop();
    runtime_.advance(30s);
    EXPECT_EQ(http_.requestCount(kManifest), 0u);

    checker->start();
    // The checker is destroyed while armed; 25 h covers both the 30 s check and the first daily
    // one, and neither sends anything.
    checker.reset();
    runtime_.advance(25h);
    EXPECT_EQ(http_.requestCount(kManifest), 0u);
}

TEST_F(UpdateCheckerSchedule, PublishedValuesChangeInOrder) {
    auto checker = make();
    std::vector<std::string> events;
    // dropFirst skips each stream's first value, so events records only changes made during the
    // check.
    auto s1 = checker->isChecking.stream().dropFirst().sink([&](bool v) { events.push_back(v ? "checking" : "done"); });
    auto s2 = checker->lastCheckError.stream().dropFirst().sink([&](const auto& e) { events.push_back(e ? "error" : "no error"); });
    auto s3 = checker->available.stream().dropFirst().sink([&](const auto& a) { events.push_back(a ? "offer" : "no offer"); });
    runtime_.run(checker->checkNow(true));
    EXPECT_EQ(events, (std::vector<std::string>{"checking", "no error", "offer", "done"}));
    events.clear();
    http_.setRoute(kManifest, {503});
    runtime_.run(checker->checkNow(true));
    // "no error" also appears on a failing check: the old error is cleared as the check begins,
    // before the new one is set.
    EXPECT_EQ(events, (std::vector<std::string>{"checking", "no error", "error", "done"}));
    EXPECT_EQ(checker->lastCheckError.get(), "Update server returned HTTP 503.");
}

TEST_F(UpdateCheckerSchedule, TimeoutMessage) {
    // The reply is delayed 20 s, longer than the 15 s request timeout asserted below, so the
    // request times out.
    http_.setRoute(kManifest, {200, {}, "", std::nullopt, 20s});
    auto checker = make();
    runtime_.run(checker->checkNow(true));
    EXPECT_EQ(checker->lastCheckError.get(), "Update server timed out.");
    EXPECT_EQ(http_.requests().at(0).timeout, 15s);
}

}  // namespace
}  // namespace halvane::update
