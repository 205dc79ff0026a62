// The coordinator's phases with fake parts, on virtual time.

#include "update/UpdateCoordinator.hpp"

#include <gtest/gtest.h>

#include <coroutine>
#include <deque>

#include "platform/sim/SimHttp.hpp"
#include "runtime/VirtualRuntime.hpp"

namespace halvane::update {
namespace {

using namespace std::chrono_literals;
using K = UpdatePhase::Kind;

// The address the checker asks for: offer() serves a manifest at it through SimHttp, and make()
// hands the same string to the checker as its manifest address.
constexpr const char* kManifestUrl = "https://r.test/orlin/latest/version.json";

// A preparer whose preparations the test finishes by hand (or at once).
class FakePreparer final : public UpdatePreparer {
public:
    // When true, prepare() suspends at Hold until release() resumes it, so a test can dismiss or
    // re-request while a preparation is in flight.
    bool holdPreparations = false;
    std::optional<std::string> failWith;  // set: preparations fail with this error text (empty: no text)
    // Counts calls to prepare(). The count also numbers the fake paths, so the first preparation's
    // image name ends in -1.dmg and the second's in -2.dmg.
    int prepares = 0;
    bool preparationSawCancel = false;  // whether the last preparation was cancelled while it was held
    // Filenames of the images passed to cleanup(), in call order. Tests compare the whole list to
    // prove an image was cleaned exactly once.
    std::vector<std::string> cleanedImages;

    rt::Task<std::optional<PreparedUpdate>> prepare(UpdateManifest manifest) override {
        ++prepares;
        // Cleared before any hold, so lastError() never reports the previous run's text while this
        // run is pending or after it succeeds.
        error_.reset();
        // While suspended here, a dismissal by the coordinator can request cancellation, which the
        // next line then observes.
        if (holdPreparations) co_await Hold{*this};
        // Read after resuming, so it reflects a cancellation requested while held. Without a hold
        // it reads the state at once.
        preparationSawCancel = rt::isCancelled();
        if (failWith) {
            if (!failWith->empty()) error_ = *failWith;
            co_return std::nullopt;
        }
        // prepares was already incremented, so the first call builds paths with "1".
        const std::string n = std::to_string(prepares);
        co_return PreparedUpdate{"/tmp/private/OrlinUpdate-" + n + ".dmg", "/tmp/private/image-" + n,
                                 "/tmp/private/image-" + n + "/Halvane.app", manifest};
    }
    std::optional<std::string> lastError() const override { return error_; }
    rt::Task<void> cleanup(std::optional<PreparedUpdate> prepared) override {
        // A nullopt argument records nothing, so only real prepared updates appear in
        // cleanedImages.
        if (prepared) cleanedImages.push_back(prepared->dmgPath.filename().string());
        co_return;
    }
    void release() {
        // std::exchange empties waiter_ before resuming, so isHeld() is false afterwards and a
        // second release() does nothing.
        if (auto h = std::exchange(waiter_, {})) h.resume();
    }
    bool isHeld() const { return static_cast<bool>(waiter_); }

private:
    // An awaiter that always suspends and stores the handle in waiter_. A second held preparation
    // would overwrite the first handle, so tests hold only one at a time.
    struct Hold {
        FakePreparer& p;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { p.waiter_ = h; }
        void await_resume() const noexcept {}
    };
    std::coroutine_handle<> waiter_;
    std::optional<std::string> error_;
};

class FakeLauncher final : public HelperLauncher {
public:
    // When set, every launchHelper call returns this error; when empty, launches succeed.
    std::optional<InstallError> failure;
    std::vector<std::string> launched;
    // The image name is recorded before the result is returned, so failed launches also count in
    // launched.
    std::optional<InstallError> launchHelper(const PreparedUpdate& p) override {
        launched.push_back(p.dmgPath.filename().string());
        return failure;
    }
};

class UpdateCoordinatorTest : public ::testing::Test {
protected:
    // Every test starts with 1.5.0 on offer against the installed 1.4.0 that make() reports, so a
    // check yields an available update.
    UpdateCoordinatorTest() { offer("1.5.0"); }

    void offer(const std::string& version) {
        // A 200 reply whose only download address is versionedUrl, with sizeBytes 1. The version
        // is spliced into the JSON text unescaped.
        http_.setRoute(kManifestUrl, {200, {}, R"({"version":")" + version +
                                                   R"(","dmg":{"url":"","versionedUrl":"https://r.test/i.dmg","sha256":"","sizeBytes":1}})"});
    }
    // Builds a fresh checker and coordinator on each call. The checker always sees an app bundle;
    // only the coordinator gets kind, which lets the refusal test vary it. The two lambdas count
    // closed windows and record exit statuses instead of closing or exiting.
    std::shared_ptr<UpdateCoordinator> make(InstallationKind kind = InstallationKind::appBundle) {
        checker_ = UpdateChecker::make({runtime_, http_, settings_, [] { return InstallationKind::appBundle; },
                                        [] { return std::string("1.4.0"); }, [] { return std::string(kManifestUrl); }});
        return UpdateCoordinator::make({runtime_, settings_, checker_, preparer_, launcher_, kind,
                                        [this] { ++windowsClosed_; }, [this](int status) { exits_.push_back(status); }});
    }
    // Runs one forced check, then drains posted work, so the phase changes the checker's results
    // cause are visible when it returns.
    void check() { runtime_.run(checker_->checkNow(true)); runtime_.runUntilIdle(); }
    // Drains the runtime after the task, so work the task posted (such as cleanup) has finished
    // before the assertions run.
    void run(rt::Task<void> task) { runtime_.run(std::move(task)); runtime_.runUntilIdle(); }

    rt::VirtualRuntime runtime_;
    platform::sim::SimHttp http_{runtime_};
    // In-memory defaults, so every fixture starts with no skipped version and no remind date.
    std::unique_ptr<rt::DefaultsStore> defaults_ = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings_{*defaults_};
    std::shared_ptr<UpdateChecker> checker_;
    FakePreparer preparer_;
    FakeLauncher launcher_;
    int windowsClosed_ = 0;
    std::vector<int> exits_;
};

TEST_F(UpdateCoordinatorTest, CheckerValuesMoveThePhase) {
    auto c = make();
    EXPECT_EQ(c->phase.get().kind, K::idle);
    std::vector<K> kinds;
    // The expected list starts with idle, the value current when the sink subscribes, followed by
    // the check's checking and available.
    auto sub = c->phase.stream().sink([&](const UpdatePhase& p) { kinds.push_back(p.kind); });
    check();
    EXPECT_EQ(kinds, (std::vector<K>{K::idle, K::checking, K::available}));
    EXPECT_TRUE(c->isSheetPresented.get());
    ASSERT_TRUE(c->activeUpdate());
    EXPECT_EQ(c->activeUpdate()->manifest.version, "1.5.0");

    // The offer now equals the installed 1.4.0, so the checker finds nothing newer.
    offer("1.4.0");  // nothing newer: available becomes idle
    check();
    EXPECT_EQ(c->phase.get().kind, K::idle);

    // The check gets a 500 reply. The test expects the phase to stay at checking instead of
    // returning to idle or failing.
    http_.setRoute(kManifestUrl, {500});  // a failed check leaves checking as it is
    check();
    EXPECT_EQ(c->phase.get().kind, K::checking);
}

TEST_F(UpdateCoordinatorTest, NothingOnOfferChangesNothing) {
    auto c = make();
    // With no offer, all three requests return without preparing, and presentSheet does not show
    // the sheet.
    run(c->installNow());
    run(c->installOnQuit());
    c->presentSheet();
    EXPECT_EQ(c->phase.get().kind, K::idle);
    EXPECT_FALSE(c->isSheetPresented.get());
    EXPECT_EQ(preparer_.prepares, 0);
}

TEST_F(UpdateCoordinatorTest, InstallNowPreparesLaunchesAndExitsAfter300ms) {
    auto c = make();
    check();
    run(c->installNow());
    EXPECT_EQ(c->phase.get().kind, K::installing);
    EXPECT_EQ(launcher_.launched, (std::vector<std::string>{"OrlinUpdate-1.dmg"}));
    EXPECT_FALSE(c->isSheetPresented.get());
    EXPECT_EQ(windowsClosed_, 1);
    EXPECT_TRUE(exits_.empty());
    // The exit is due 300 ms of virtual time after the hand-over: at 299 ms exits_ is still empty,
    // and the next 1 ms delivers status 0.
    runtime_.advance(299ms);
    EXPECT_TRUE(exits_.empty());
    runtime_.advance(1ms);
    EXPECT_EQ(exits_, (std::vector<int>{0}));
    c->handleWillTerminate();  // a hand-over already started: nothing more
    EXPECT_EQ(launcher_.launched.size(), 1u);
}

TEST_F(UpdateCoordinatorTest, RefusalsByInstallationKind) {
    // Each refused installation kind and the exact message the failed phase must carry. Each row
    // gets a fresh coordinator but shares preparer_, so the count after the loop proves no row
    // ever prepared.
    for (auto [kind, message] : {std::pair{InstallationKind::homebrewCask,
                                           "Use `sudo apt install --only-upgrade halvane` \u2014 this Halvane install is managed by "
                                           "the system's package manager."},
                                 std::pair{InstallationKind::unbundled, "In-app updates require a packaged build of Halvane."}}) {
        auto c = make(kind);
        check();
        run(c->installNow());
        EXPECT_EQ(c->phase.get().kind, K::failed);
        EXPECT_EQ(c->phase.get().message, message);
        // The failed phase keeps the offered update, so the sheet still has something to show or
        // retry.
        EXPECT_TRUE(c->phase.get().update);
        run(c->installOnQuit());  // no message, no change
        EXPECT_EQ(c->phase.get().message, message);
    }
    EXPECT_EQ(preparer_.prepares, 0);
}

TEST_F(UpdateCoordinatorTest, AFailedPreparationShowsTheDownloaderMessage) {
    auto c = make();
    check();
    preparer_.failWith = "Download failed with HTTP 404.";
    run(c->installNow());
    // Compares the whole phase, including the update carried into it, not only the message.
    EXPECT_EQ(c->phase.get(), UpdatePhase::failed("Download failed with HTTP 404.", c->phase.get().update));
    EXPECT_EQ(c->phase.get().message, "Download failed with HTTP 404.");
    // An empty text makes the fake report no error, so the coordinator falls back to its generic
    // message.
    preparer_.failWith = "";
    run(c->installNow());  // try again, without a message from the downloader
    EXPECT_EQ(c->phase.get().message, "Download failed.");
    // A forced check that offers again moves failed back to available.
    check();  // a new offer replaces the failure and shows the sheet again
    EXPECT_EQ(c->phase.get().kind, K::available);
}

TEST_F(UpdateCoordinatorTest, AHelperThatCannotStartFailsAndCleansUp) {
    auto c = make();
    check();
    // The preparation succeeds and only the launch fails, so the prepared image must be cleaned
    // and no exit scheduled.
    launcher_.failure = InstallError{InstallError::Kind::helperMissing, {}};
    run(c->installNow());
    EXPECT_EQ(c->phase.get().kind, K::failed);
    EXPECT_EQ(c->phase.get().message, "Update helper is missing from the app bundle. Reinstall Halvane to recover.");
    EXPECT_EQ(preparer_.cleanedImages, (std::vector<std::string>{"OrlinUpdate-1.dmg"}));
    EXPECT_TRUE(exits_.empty());
    // A later install on quit can still hand over.
    launcher_.failure.reset();
    run(c->installOnQuit());
    c->handleWillTerminate();
    // Two launches: the failed one from installNow and the hand-over at termination.
    EXPECT_EQ(launcher_.launched.size(), 2u);
}

TEST_F(UpdateCoordinatorTest, OnQuitThenNowReusesThePreparedUpdate) {
    auto c = make();
    check();
    run(c->installOnQuit());
    EXPECT_EQ(c->phase.get().kind, K::ready);
    EXPECT_TRUE(c->hasUpdatePreparedForQuit());
    EXPECT_FALSE(c->isSheetPresented.get());
    run(c->installNow());
    // installNow after installOnQuit reuses the ready preparation. prepares stays 1, and the
    // launched image is the first one.
    EXPECT_EQ(preparer_.prepares, 1);
    EXPECT_FALSE(c->hasUpdatePreparedForQuit());
    EXPECT_EQ(launcher_.launched, (std::vector<std::string>{"OrlinUpdate-1.dmg"}));
}

TEST_F(UpdateCoordinatorTest, TerminationAfterInstallOnQuitStartsTheHelperOnce) {
    auto c = make();
    // Before any offer or preparation, termination starts nothing.
    c->handleWillTerminate();  // nothing prepared: nothing started
    EXPECT_TRUE(launcher_.launched.empty());
    check();
    run(c->installOnQuit());
    c->handleWillTerminate();
    // A second termination notice launches nothing more. The helper took the image over, so
    // nothing is cleaned.
    c->handleWillTerminate();
    EXPECT_EQ(launcher_.launched.size(), 1u);
    EXPECT_TRUE(preparer_.cleanedImages.empty());
}

TEST_F(UpdateCoordinatorTest, AFailedHandOverAtTerminationOnlyCleansUp) {
    auto c = make();
    check();
    run(c->installOnQuit());
    // The failure is set after preparation, so only the hand-over at termination fails.
    launcher_.failure = InstallError{InstallError::Kind::launchFailed, "boom"};
    c->handleWillTerminate();
    // Cleanup after the failed hand-over runs as posted work, so the runtime is drained before
    // checking it.
    runtime_.runUntilIdle();
    EXPECT_EQ(c->phase.get().kind, K::ready);
    EXPECT_EQ(preparer_.cleanedImages, (std::vector<std::string>{"OrlinUpdate-1.dmg"}));
}

TEST_F(UpdateCoordinatorTest, DismissalDuringPreparationDiscardsTheResult) {
    auto c = make();
    check();
    preparer_.holdPreparations = true;
    // Spawned rather than run, so the test regains control while the preparation is held. The
    // handle later reports whether the task finished.
    rt::TaskHandle install = rt::spawn(runtime_.mainStrand(), c->installNow());
    runtime_.runUntilIdle();
    ASSERT_TRUE(preparer_.isHeld());
    EXPECT_EQ(c->phase.get().kind, K::preparing);

    // A second request while preparing returns at once: no second download, no second helper.
    run(c->installNow());
    run(c->installOnQuit());
    EXPECT_EQ(preparer_.prepares, 1);

    c->remindLater();
    EXPECT_EQ(c->phase.get().kind, K::idle);
    EXPECT_FALSE(c->isSheetPresented.get());
    // remindLater stores a remind date a fixed number of seconds past the virtual wall clock.
    EXPECT_EQ(settings_.updaterRemindAfterDate(), runtime_.clock().wallSeconds() + 86400);
    // Resumes the held preparation after the dismissal. Its result must be cleaned, never
    // launched, and the phase must stay idle.
    preparer_.release();
    runtime_.runUntilIdle();
    EXPECT_TRUE(install.isDone());
    EXPECT_EQ(c->phase.get().kind, K::idle);
    EXPECT_EQ(preparer_.cleanedImages, (std::vector<std::string>{"OrlinUpdate-1.dmg"}));
    EXPECT_TRUE(launcher_.launched.empty());
    EXPECT_TRUE(exits_.empty());

    // The checker still offers the update: the sheet can come back and install it.
    c->presentSheet();
    EXPECT_TRUE(c->isSheetPresented.get());
}

// Later and Skip stop the preparation under way (its download or checksum), not only discard its result;
// a preparation that ends by itself is not cancelled.
TEST_F(UpdateCoordinatorTest, DismissalCancelsThePreparationUnderWay) {
    // A row gives a trace name, a dismissal action, and whether both the held preparation and the
    // spawned task should see cancellation.
    struct Row {
        const char* name;
        void (*dismiss)(UpdateCoordinator&);
        bool cancelled;
    };
    const Row rows[] = {
        {"later", [](UpdateCoordinator& c) { c.remindLater(); }, true},
        {"skip", [](UpdateCoordinator& c) { c.skipCurrentVersion(); }, true},
        {"none", [](UpdateCoordinator&) {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // defaults_ outlives each row's coordinator, so the previous row's skip or remind setting
        // is removed to let this row's check offer 1.5.0 again.
        defaults_->remove("updaterSkippedVersion");
        defaults_->remove("updaterRemindAfterDate");
        auto c = make();
        check();
        preparer_.holdPreparations = true;
        // Spawned as installOnQuit, so the row also covers dismissing a preparation meant for
        // quit.
        rt::TaskHandle install = rt::spawn(runtime_.mainStrand(), c->installOnQuit());
        runtime_.runUntilIdle();
        ASSERT_TRUE(preparer_.isHeld());
        row.dismiss(*c);
        preparer_.release();
        runtime_.runUntilIdle();
        EXPECT_TRUE(install.isDone());
        EXPECT_EQ(preparer_.preparationSawCancel, row.cancelled);
        // For the row with no dismissal, the task ends by itself and must not report cancellation.
        EXPECT_EQ(install.isCancelled(), row.cancelled);
    }
}

TEST_F(UpdateCoordinatorTest, DismissalDuringAFailingPreparationDoesNotFail) {
    auto c = make();
    check();
    preparer_.holdPreparations = true;
    // The held preparation will fail once released, after the dismissal.
    preparer_.failWith = "nope";
    rt::spawn(runtime_.mainStrand(), c->installNow());
    runtime_.runUntilIdle();
    c->skipCurrentVersion();
    // Skipping stores the offered version at once, while the preparation is still held.
    EXPECT_EQ(defaults_->stringValue("updaterSkippedVersion"), "1.5.0");
    preparer_.release();
    runtime_.runUntilIdle();
    // The failure arriving after the dismissal is dropped: the phase stays idle instead of
    // becoming failed.
    EXPECT_EQ(c->phase.get().kind, K::idle);
}

TEST_F(UpdateCoordinatorTest, DismissalAfterInstallOnQuitCleansTheSharedDownloadOnce) {
    auto c = make();
    check();
    run(c->installOnQuit());
    c->skipCurrentVersion();
    // The image the ready phase and the quit hand-over share is cleaned by posted work, so the
    // runtime is drained first.
    runtime_.runUntilIdle();
    EXPECT_EQ(preparer_.cleanedImages, (std::vector<std::string>{"OrlinUpdate-1.dmg"}));
    EXPECT_FALSE(c->hasUpdatePreparedForQuit());
    c->handleWillTerminate();
    // With the prepared update discarded, termination has nothing to hand over.
    EXPECT_TRUE(launcher_.launched.empty());
}

TEST_F(UpdateCoordinatorTest, OffersAreIgnoredWhileAnUpdateIsBeingPreparedOrReady) {
    auto c = make();
    check();
    run(c->installOnQuit());
    // A newer offer arriving while a preparation is ready must not replace it. The phase keeps
    // 1.5.0.
    offer("1.6.0");
    check();
    EXPECT_EQ(c->phase.get().kind, K::ready);
    EXPECT_EQ(c->phase.get().update->manifest.version, "1.5.0");
}

TEST(UpdatePhaseEquality, Rules) {
    AvailableUpdate a;
    a.manifest.version = "1";
    AvailableUpdate b = a;
    b.manifest.version = "2";
    PreparedUpdate p1{"/a", "/m1", "/m1/x.app", {}}, p2{"/b", "/m2", "/m2/x.app", {}};
    // Ready phases compare equal when their available updates match, even if the prepared paths
    // differ.
    EXPECT_EQ(UpdatePhase::ready(p1, a), UpdatePhase::ready(p2, a));
    EXPECT_NE(UpdatePhase::ready(p1, a), UpdatePhase::ready(p1, b));
    EXPECT_EQ(UpdatePhase::failed("m", std::nullopt), UpdatePhase::failed("m", std::nullopt));
    // The presence of an update in a failed phase takes part in equality, as does the message on
    // the next line.
    EXPECT_NE(UpdatePhase::failed("m", a), UpdatePhase::failed("m", std::nullopt));
    EXPECT_NE(UpdatePhase::failed("m", a), UpdatePhase::failed("n", a));
    EXPECT_NE(UpdatePhase::available(a), UpdatePhase::preparing(a));
    EXPECT_EQ(UpdatePhase::installing(), UpdatePhase::installing());
}

}  // namespace
}  // namespace halvane::update
