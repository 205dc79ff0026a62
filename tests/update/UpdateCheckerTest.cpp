// The update checker against a release server on loopback HTTPS (real time, real libcurl backend).

#include "update/UpdateChecker.hpp"

#include <gtest/gtest.h>

#include "platform/linux/CurlHttp.hpp"
#include "runtime/RealRuntime.hpp"
#include "update/support/ReleaseServer.hpp"

namespace halvane::update {
namespace {

using testing::ReleaseServer;

// Waits for the handles in the order given, then quits, so that runtime.run() in the fixture
// returns.
rt::Task<void> thenQuit(rt::RealRuntime& runtime, std::vector<rt::TaskHandle> handles) {
    for (auto& h : handles) co_await h.join();
    runtime.quit();
}

class UpdateCheckerTest : public ::testing::Test {
protected:
    // An empty URL means the release server's own manifest URL.
    std::shared_ptr<UpdateChecker> makeChecker(std::string manifestUrl = {}) {
        if (manifestUrl.empty()) manifestUrl = server_.manifestUrl();
        // The installed version is read from installed_ on every call.
        return UpdateChecker::make({runtime_, http_, settings_, [] { return InstallationKind::appBundle; },
                                    [this] { return installed_; }, [manifestUrl] { return manifestUrl; }});
    }
    // Runs the given checks (started in this order) to their end on the real main loop.
    void run(const std::shared_ptr<UpdateChecker>& checker, std::vector<bool> manualTriggers) {
        std::vector<rt::TaskHandle> handles;
        // All checks are spawned before the loop runs, so they start in list order on the main
        // strand.
        for (bool manual : manualTriggers) handles.push_back(rt::spawn(runtime_.mainStrand(), checker->checkNow(manual)));
        rt::spawn(runtime_.mainStrand(), thenQuit(runtime_, handles));
        runtime_.run();
    }
    void check(const std::shared_ptr<UpdateChecker>& checker, bool manual) { run(checker, {manual}); }

    // server_ must be declared before http_, which is built from the server's CA file; members
    // initialize in declaration order. settings_ likewise needs defaults_ above it.
    ReleaseServer server_;
    rt::RealRuntime runtime_;
    platform::CurlHttp http_{platform::CurlHttp::Options{server_.https().caFile(), "Halvane-test"}};
    std::unique_ptr<rt::DefaultsStore> defaults_ = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings_{*defaults_};
    // publish({}) releases 1.5.0, one step above this version, so a default release is offered.
    std::string installed_ = "1.4.0";
};

TEST_F(UpdateCheckerTest, OffersANewerVersionWithItsNotes) {
    server_.publish({});
    auto checker = makeChecker();
    // An automatic check with no skipped version or remind date still produces the offer.
    check(checker, false);
    ASSERT_TRUE(checker->available.get());
    EXPECT_EQ(checker->available.get()->manifest.version, "1.5.0");
    EXPECT_EQ(checker->available.get()->releaseNotesMarkdown, "## New\n- faster\n");
    EXPECT_EQ(checker->available.get()->installedVersion, "1.4.0");
    EXPECT_FALSE(checker->isChecking.get());
    EXPECT_FALSE(checker->lastCheckError.get());
    ASSERT_TRUE(checker->lastCheckedAt.get());
    // The check time is also persisted to settings.
    EXPECT_EQ(settings_.updaterLastCheckTimestamp(), checker->lastCheckedAt.get());
}

TEST_F(UpdateCheckerTest, TheQueryItemIsAppended) {
    server_.publish({});
    // The URL already carries a query, so the checker appends "&_=" plus the wall-clock seconds.
    auto checker = makeChecker(server_.manifestUrl() + "?channel=beta");
    const auto before = static_cast<long long>(runtime_.clock().wallSeconds());
    check(checker, true);
    auto requests = server_.https().requests();
    ASSERT_FALSE(requests.empty());
    const std::string query = requests[0].query;
    ASSERT_EQ(query.rfind("channel=beta&_=", 0), 0u) << query;
    // 15 is the length of "channel=beta&_=", so the rest is the seconds value.
    const long long seconds = std::stoll(query.substr(15));
    EXPECT_GE(seconds, before);
    // The seconds must fall within a minute of the time taken before the check.
    EXPECT_LE(seconds, before + 60);
    EXPECT_TRUE(requests[0].body.empty());
}

TEST_F(UpdateCheckerTest, AServerErrorKeepsTheEarlierOfferAndCheckTime) {
    server_.publish({});
    auto checker = makeChecker();
    check(checker, true);
    ASSERT_TRUE(checker->available.get());
    const auto checkedAt = checker->lastCheckedAt.get();

    // The manifest now fails with HTTP 500.
    server_.https().setRoute(ReleaseServer::kManifestPath, {500, {}, "oops"});
    check(checker, true);
    EXPECT_EQ(checker->lastCheckError.get(), "Update server returned HTTP 500.");
    EXPECT_TRUE(checker->available.get());
    // A failed check leaves the last check time unchanged.
    EXPECT_EQ(checker->lastCheckedAt.get(), checkedAt);
    EXPECT_FALSE(checker->isChecking.get());
}

TEST_F(UpdateCheckerTest, Failures) {
    struct Row {
        const char* name;
        testing::HttpsServer::Route route;
        std::string message;
    } rows[] = {
        {"malformed", {200, {}, R"({"version":"1.5.0"})"}, "Update manifest was malformed."},
        {"not JSON", {200, {}, "<html></html>"}, "Update manifest was malformed."},
        {"not found", {404, {}, "no"}, "Update server returned HTTP 404."},
    };
    auto checker = makeChecker();
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        server_.https().setRoute(ReleaseServer::kManifestPath, row.route);
        check(checker, true);
        EXPECT_EQ(checker->lastCheckError.get(), row.message);
    }
    // A server that is not there.
    auto gone = makeChecker("https://127.0.0.1:1/orlin/latest/version.json");
    check(gone, true);
    EXPECT_EQ(gone->lastCheckError.get(), "Couldn't reach the update server.");
}

TEST_F(UpdateCheckerTest, NotesThatCannotBeFetchedAreLeftOut) {
    server_.publish({});
    // A missing notes page still yields an offer, with no notes.
    server_.https().setRoute(ReleaseServer::notesPath("1.5.0"), {404, {}, "gone"});
    auto checker = makeChecker();
    check(checker, true);
    ASSERT_TRUE(checker->available.get());
    EXPECT_FALSE(checker->available.get()->releaseNotesMarkdown);

    // The notes body is not valid UTF-8, so it is dropped in the same way.
    server_.https().setRoute(ReleaseServer::notesPath("1.5.0"), {200, {}, "bad \xC3\x28 utf-8"});
    check(checker, true);
    ASSERT_TRUE(checker->available.get());
    EXPECT_FALSE(checker->available.get()->releaseNotesMarkdown);
}

TEST_F(UpdateCheckerTest, SameOrOlderVersionWithdrawsTheOffer) {
    server_.publish({});
    auto checker = makeChecker();
    check(checker, true);
    ASSERT_TRUE(checker->available.get());
    // A release equal to the installed version clears the offer and is not an error.
    server_.publish({.version = "1.4.0"});
    check(checker, true);
    EXPECT_FALSE(checker->available.get());
    EXPECT_FALSE(checker->lastCheckError.get());
}

TEST_F(UpdateCheckerTest, SkipAndRemindApplyToAutomaticChecksOnly) {
    server_.publish({.version = "1.5"});
    auto checker = makeChecker();
    // The skip is written straight into the defaults store, which settings_ reads.
    defaults_->set("updaterSkippedVersion", "1.5");
    check(checker, false);
    EXPECT_FALSE(checker->available.get());
    // A manual check ignores the skipped version.
    check(checker, true);
    EXPECT_TRUE(checker->available.get());

    server_.publish({.version = "1.5.0"});  // the skip is an exact string, not the version rule
    check(checker, false);
    EXPECT_TRUE(checker->available.get());

    // A remind date an hour ahead suppresses automatic checks; a manual one still offers.
    settings_.setUpdaterRemindAfterDate(runtime_.clock().wallSeconds() + 3600);
    check(checker, false);
    EXPECT_FALSE(checker->available.get());
    check(checker, true);
    EXPECT_TRUE(checker->available.get());
    // Once the remind date is in the past, automatic checks offer again.
    settings_.setUpdaterRemindAfterDate(runtime_.clock().wallSeconds() - 1);
    check(checker, false);
    EXPECT_TRUE(checker->available.get());
}

TEST_F(UpdateCheckerTest, TwoQuickChecksSendOneRequest) {
    server_.publish({});
    auto checker = makeChecker();
    // Both manual checks start before either ends; the second sends no request of its own and
    // still ends with the offer.
    run(checker, {true, true});
    EXPECT_EQ(server_.https().requestCount(ReleaseServer::kManifestPath), 1u);
    EXPECT_TRUE(checker->available.get());
}

}  // namespace
}  // namespace halvane::update
