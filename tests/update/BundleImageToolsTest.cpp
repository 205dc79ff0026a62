// Preparing an update with the real image tool and real seals: SquashFS images made in temporary folders,
// attached by halvane-image, bundles sealed with throw-away keys. Every failure must leave nothing behind:
// no mount, no image file, the installed bundle unchanged.

#include "update/BundleImageTools.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "bundle/DiskImage.hpp"
#include "bundle/PrivateTemp.hpp"
#include "bundle/ProcessRunner.hpp"
#include "platform/linux/CurlHttp.hpp"
#include "runtime/DefaultsStore.hpp"
#include "settings/SettingsStore.hpp"
#include "support/TempFolder.hpp"
#include "update/UpdateSystem.hpp"
#include "update/support/RealBundles.hpp"
#include "update/support/RealLoop.hpp"
#include "update/support/ReleaseServer.hpp"

namespace halvane::update {
namespace {

namespace fs = std::filesystem;
using testing::ReleaseServer;
using Phase = UpdateDownloader::Phase;
using namespace std::chrono_literals;

constexpr const char* kTeam = "TEAMTEST";

class RealImagePreparationTest : public ::testing::Test {
protected:
    RealImagePreparationTest() {
        std::string error;
        privateFolder_ = bundle::privateTempFolder(error).value();
        runningBundle(installed_);
    }

    // A sealed 1.0 bundle with the real image tool, as the program runs from.
    void runningBundle(const fs::path& bundle) {
        testing::makeStubBundle(bundle, "1.0");
        testing::copyExecutable(HALVANE_IMAGE_TOOL, bundle / "Contents/Helpers/halvane-image");
        testing::seal(bundle, key_, kTeam);
    }

    // An image of a folder that `fill` populates, served as release 2.0; returns the manifest.
    template <class Fill>
    UpdateManifest publish(Fill fill) {
        const fs::path contents = tmp_.path() / ("contents-" + std::to_string(++images_));
        fs::create_directories(contents);
        fill(contents);
        const fs::path image = tmp_.path() / ("image-" + std::to_string(images_) + ".sqfs");
        testing::makeImage(contents, image);
        return publishBytes(testing::fileBytes(image));
    }
    UpdateManifest publishBytes(const std::string& bytes) {
        ReleaseServer::Release release{.version = "2.0", .image = bytes};
        server_.publish(release);
        std::string error;
        auto m = UpdateManifest::decode(server_.manifestJson(release), error);
        EXPECT_TRUE(m) << error;
        return *m;
    }
    // A sealed 2.0 bundle at `contents/Halvane.app`.
    void newBundle(const fs::path& contents, const fs::path& key, const std::string& team = kTeam) {
        testing::makeStubBundle(contents / "Halvane.app", "2.0");
        testing::seal(contents / "Halvane.app", key, team);
    }
    // A sealed bundle's image mounted (squashfuse with `options`) in an attach folder made long ago, as a
    // program killed with an update prepared leaves it.
    fs::path mountLeftover(const std::string& options) {
        const fs::path contents = tmp_.path() / "contents";
        newBundle(contents, key_);
        testing::makeImage(contents, tmp_.path() / "leftover.sqfs");
        const fs::path leftover = privateFolder_ / "image-1600000000-Ab12Cd";
        fs::create_directory(leftover);
        const auto mount = bundle::runProcess(bundle::kSquashfuse, {"-o", options, (tmp_.path() / "leftover.sqfs").string(), leftover.string()});
        EXPECT_EQ(mount.status, 0) << mount.output;
        return leftover;
    }
    // A FUSE server stopped by a test; it goes on when this goes, whatever the test's end.
    struct StoppedServer {
        pid_t pid = 0;
        void resume() const {
            if (pid > 0) ::kill(pid, SIGCONT);
        }
        ~StoppedServer() { resume(); }
    };
    // A leftover mounted with no attributes cached, as for a mount made long ago (every look into it asks its
    // server), and its server then stopped: it hangs as a server on a disk that hangs does.
    fs::path mountHungLeftover(StoppedServer& server) {
        const fs::path leftover = mountLeftover("ro,attr_timeout=0,entry_timeout=0");
        server.pid = testing::squashfuseServerOf(leftover);
        EXPECT_GT(server.pid, 0);
        if (server.pid > 0) {
            EXPECT_EQ(::kill(server.pid, SIGSTOP), 0);
        }
        return leftover;
    }
    std::optional<PreparedUpdate> prepare(const UpdateManifest& m) {
        return testing::runOnLoop(runtime_, downloader_.prepare(m));
    }

    testing::TempFolder tmp_;
    testing::ScopedEnv tmpdir_{"TMPDIR", tmp_.path().string()};
    fs::path privateFolder_;
    fs::path key_ = testing::makeKey(tmp_.path());
    fs::path installed_ = tmp_.path() / "Applications/Halvane.app";
    int images_ = 0;
    ReleaseServer server_;
    rt::RealRuntime runtime_;
    platform::CurlHttp http_{platform::CurlHttp::Options{server_.https().caFile(), "Halvane-test"}};
    BundleImageTools tools_{{installed_}};
    UpdateDownloader downloader_{{http_, tools_, &UpdateSystem::privateFolder, UpdateDownloader::kMaxImageBytes,
                                  UpdateDownloader::kDownloadTimeout, [] { return std::string("1.0"); }}};
};

TEST_F(RealImagePreparationTest, PreparesAnAttachedSealedBundleAndCleansItUp) {
    auto m = publish([&](const fs::path& c) {
        testing::writeText(c / "README.txt", "read me\n");
        fs::create_symlink("/opt", c / "Applications");
        newBundle(c, key_);
    });
    auto prepared = prepare(m);
    ASSERT_TRUE(prepared) << downloader_.error.get().value_or("");
    EXPECT_EQ(downloader_.phase.get(), Phase::ready);
    EXPECT_EQ(prepared->dmgPath.parent_path(), privateFolder_);
    EXPECT_EQ(prepared->mountPoint.parent_path(), privateFolder_);
    EXPECT_EQ(prepared->mountedAppPath, prepared->mountPoint / "Halvane.app");
    EXPECT_EQ(testing::installedVersion(prepared->mountedAppPath), "2.0");
    if (bundle::fuseAvailable()) {
        EXPECT_TRUE(bundle::isMountPoint(prepared->mountPoint));
    }

    testing::runOnLoop(runtime_, downloader_.cleanup(prepared));
    EXPECT_TRUE(testing::mountsUnder(tmp_.path()).empty());
    EXPECT_TRUE(testing::entriesOf(privateFolder_).empty());
    testing::runOnLoop(runtime_, downloader_.cleanup(prepared));  // twice: the failures are ignored
}

TEST_F(RealImagePreparationTest, FaultTable) {
    const fs::path stranger = testing::makeKey(tmp_.path(), "stranger.pem");
    const std::string certificate = (installed_ / bundle::kSealFolder / "Certificate").string();
    struct Row {
        const char* name;
        std::function<UpdateManifest()> publish;
        std::string message;  // exact, or a prefix when it ends in "*"
        Phase phaseReached;
        bool unsealRunning = false;
    };
    std::vector<Row> rows = {
        {"not an image", [&] { return publishBytes("just some bytes, not an image"); },
         "Couldn't mount the update disk image. (halvane-image: attach failed: *", Phase::mounting},
        {"no bundle inside",
         [&] {
             return publish([&](const fs::path& c) {
                 testing::writeText(c / "README.txt", "read me\n");
                 newBundle(c, key_);
                 fs::rename(c / "Halvane.app", c / "Halvane.APP");
             });
         },
         "Update disk image didn't contain the Halvane app.", Phase::mounting},
        {"another team", [&] { return publish([&](const fs::path& c) { newBundle(c, key_, "OTHERTEAM"); }); },
         "Update signature didn't match this build (expected TEAMTEST, got OTHERTEAM).", Phase::verifyingSignature},
        {"the right team with another key", [&] { return publish([&](const fs::path& c) { newBundle(c, stranger); }); },
         "Update signature verification failed.", Phase::verifyingSignature},
        {"a tampered file",
         [&] {
             return publish([&](const fs::path& c) {
                 newBundle(c, key_);
                 testing::writeText(c / "Halvane.app/Contents/Resources/notes.txt", "version 2.0 and a little more\n");
             });
         },
         "Update signature verification failed.", Phase::verifyingSignature},
        // Release "2.0" whose image holds the genuine, sealed 1.0: a rollback.
        {"a genuine older bundle", [&] {
             return publish([&](const fs::path& c) {
                 testing::makeStubBundle(c / "Halvane.app", "1.0");
                 testing::seal(c / "Halvane.app", key_, kTeam);
             });
         },
         "Update signature verification failed.", Phase::verifyingSignature},
        {"an unsealed bundle", [&] { return publish([&](const fs::path& c) { testing::makeStubBundle(c / "Halvane.app", "2.0"); }); },
         "Couldn't read code signature: the update: the bundle is not sealed (*", Phase::verifyingSignature},
        {"the running bundle unsealed", [&] { return publish([&](const fs::path& c) { newBundle(c, key_); }); },
         "Couldn't read code signature: the running program: the bundle is not sealed (" + certificate +
             ": No such file or directory)",
         Phase::verifyingSignature, true},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.unsealRunning) fs::remove_all(installed_ / bundle::kSealFolder);
        const auto before = testing::snapshotTree(installed_);
        std::vector<Phase> phases;
        auto sub = downloader_.phase.stream().dropFirst().sink([&](Phase p) { phases.push_back(p); });
        EXPECT_FALSE(prepare(row.publish()));
        const std::string message = downloader_.error.get().value_or("<none>");
        if (row.message.back() == '*') {
            EXPECT_EQ(message.rfind(row.message.substr(0, row.message.size() - 1), 0), 0u) << message;
        } else {
            EXPECT_EQ(message, row.message);
        }
        EXPECT_EQ(downloader_.phase.get(), Phase::failed);
        ASSERT_GE(phases.size(), 2u);
        EXPECT_EQ(phases[phases.size() - 2], row.phaseReached);
        EXPECT_TRUE(testing::mountsUnder(tmp_.path()).empty());
        EXPECT_TRUE(testing::entriesOf(privateFolder_).empty()) << ::testing::PrintToString(testing::entriesOf(privateFolder_));
        EXPECT_EQ(testing::snapshotTree(installed_), before);
    }
}

rt::Task<void> checkThenInstallNow(UpdateSystem& updates) {
    co_await updates.checker().checkNow(true);
    co_await updates.coordinator().installNow();
}

// The hand-over through the whole assembly: a verified update that the running bundle cannot hand to its
// helper is given up entirely.
TEST_F(RealImagePreparationTest, HandOverFailuresLeaveNothingBehind) {
    auto defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings(*defaults);
    // A running bundle on a read-only file system: straight from an attached image.
    const fs::path readOnlyContents = tmp_.path() / "running-image";
    runningBundle(readOnlyContents / "Halvane.app");
    testing::makeImage(readOnlyContents, tmp_.path() / "running.sqfs");
    const auto attached = BundleImageTools::attachBlocking(tools_.options(), tmp_.path() / "running.sqfs");
    ASSERT_TRUE(std::holds_alternative<fs::path>(attached)) << std::get<std::string>(attached);
    const fs::path readOnlyMount = std::get<fs::path>(attached);

    struct Row {
        const char* name;
        fs::path running;
        std::string message;
        std::function<void()> arrange;
    };
    const std::vector<Row> rows = {
        {"helper missing", installed_, "Update helper is missing from the app bundle. Reinstall Halvane to recover.",
         [&] { fs::permissions(installed_ / "Contents/Helpers/HalvaneUpdater", fs::perms::owner_read | fs::perms::owner_write); }},
        {"install folder not writable", readOnlyMount / "Halvane.app",
         "Cannot write to " + readOnlyMount.string() + ". The update needs permission to replace the app.", [] {}},
    };
    std::size_t tested = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.running == readOnlyMount / "Halvane.app" && ::access(readOnlyMount.c_str(), W_OK) == 0) {
            continue;  // extracted (no FUSE here) and we are root: the image holds no read-only place
        }
        ++tested;
        row.arrange();
        const auto before = testing::snapshotTree(row.running);
        server_.publish({.version = "2.0", .image = [&] {
                             const fs::path c = tmp_.path() / ("contents-" + std::string(row.name));
                             newBundle(c, key_);
                             testing::makeImage(c, c.string() + ".sqfs");
                             return testing::fileBytes(c.string() + ".sqfs");
                         }()});
        int exits = 0;
        UpdateSystem::Options options{runtime_, http_, settings, row.running};
        options.installedVersion = [] { return std::string("1.0"); };
        options.manifestURL = [this] { return server_.manifestUrl(); };
        options.exitProcess = [&exits](int) { ++exits; };
        auto updates = UpdateSystem::make(std::move(options));
        testing::runOnLoop(runtime_, checkThenInstallNow(*updates));

        const UpdatePhase phase = updates->coordinator().phase.get();
        EXPECT_EQ(phase.kind, UpdatePhase::Kind::failed);
        EXPECT_EQ(phase.message, row.message);
        EXPECT_EQ(updates->downloader().phase.get(), Phase::ready);  // prepared, then given up
        EXPECT_FALSE(updates->installer().lastHelperPid());
        EXPECT_EQ(exits, 0);
        EXPECT_EQ(testing::mountsUnder(tmp_.path()), bundle::fuseAvailable() ? std::vector<std::string>{readOnlyMount.string()}
                                                                              : std::vector<std::string>{});
        EXPECT_EQ(testing::entriesOf(privateFolder_), std::vector<std::string>{readOnlyMount.filename().string()});
        EXPECT_EQ(testing::snapshotTree(row.running), before);
    }
    if (bundle::fuseAvailable()) {
        EXPECT_EQ(tested, rows.size());
    }
    BundleImageTools::detachBlocking(tools_.options(), readOnlyMount);
    EXPECT_TRUE(testing::mountsUnder(tmp_.path()).empty());
    EXPECT_TRUE(testing::entriesOf(privateFolder_).empty());
}

TEST_F(RealImagePreparationTest, TheAssemblySweepsOldLeftoversAtStart) {
    const auto old = fs::file_time_type::clock::now() - 2h;
    for (const char* name : {"OrlinUpdate-OLD.dmg", "OrlinUpdater-OLD.log", "OrlinUpdate-NEW.dmg"}) {
        testing::writeText(privateFolder_ / name, "x");
    }
    fs::last_write_time(privateFolder_ / "OrlinUpdate-OLD.dmg", old);
    fs::last_write_time(privateFolder_ / "OrlinUpdater-OLD.log", old);
    auto defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings(*defaults);
    auto updates = UpdateSystem::make({runtime_, http_, settings, installed_});
    EXPECT_EQ(testing::entriesOf(privateFolder_), std::vector<std::string>{"OrlinUpdate-NEW.dmg"});
    EXPECT_EQ(updates->imageTools().options().imageTool, installed_ / "Contents/Helpers/halvane-image");
}

// What a killed program leaves (an image attached, never detached) and what an earlier release's
// attach left: the start-up sweep deletes them once they are an hour old, but a mounted folder is not ended
// by deleting its files: that one is returned, for the image tool to detach.
TEST_F(RealImagePreparationTest, TheSweepTakesOldAttachFoldersAway) {
    const fs::path contents = tmp_.path() / "contents";
    newBundle(contents, key_);
    testing::makeImage(contents, tmp_.path() / "leftover.sqfs");
    const auto attached = BundleImageTools::attachBlocking(tools_.options(), tmp_.path() / "leftover.sqfs");
    ASSERT_TRUE(std::holds_alternative<fs::path>(attached)) << std::get<std::string>(attached);
    const fs::path leftover = std::get<fs::path>(attached);
    const fs::path earlier = privateFolder_ / "image-Ab12Cd";  // no time in its name
    testing::writeText(earlier / "Halvane.app/Contents/Info.plist", "x");

    const auto now = fs::file_time_type::clock::now();
    EXPECT_EQ(UpdateDownloader::sweepLeftovers(privateFolder_, now), std::vector<fs::path>{});
    EXPECT_TRUE(fs::exists(leftover / "Halvane.app")) << "attached within the hour: an update may be under way";
    EXPECT_FALSE(fs::exists(earlier));

    const auto mounted = UpdateDownloader::sweepLeftovers(privateFolder_, now + 2h);
    if (bundle::fuseAvailable()) {
        EXPECT_EQ(mounted, std::vector<fs::path>{leftover});
        for (const fs::path& folder : mounted) BundleImageTools::detachBlocking(tools_.options(), folder);
    } else {
        EXPECT_EQ(mounted, std::vector<fs::path>{}) << "extracted: deleted with the rest";
    }
    EXPECT_TRUE(testing::mountsUnder(tmp_.path()).empty());
    EXPECT_TRUE(testing::entriesOf(privateFolder_).empty()) << ::testing::PrintToString(testing::entriesOf(privateFolder_));
    if (!testing::mountsUnder(tmp_.path()).empty()) BundleImageTools::detachBlocking(tools_.options(), leftover);
}

// An image still mounted in an attach folder made long ago (the program was killed with an update
// prepared): the assembly detaches it at start, off the main strand.
TEST_F(RealImagePreparationTest, TheAssemblyDetachesALeftoverMountAtStart) {
    if (!bundle::fuseAvailable()) GTEST_SKIP() << "no FUSE here: an extracted leftover is deleted (tested above)";
    const fs::path leftover = mountLeftover("ro");
    ASSERT_EQ(testing::mountsUnder(tmp_.path()), std::vector<std::string>{leftover.string()});
    auto defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings(*defaults);
    auto updates = UpdateSystem::make({runtime_, http_, settings, installed_});
    updates->awaitSweep();
    EXPECT_TRUE(testing::mountsUnder(tmp_.path()).empty());
    EXPECT_TRUE(testing::entriesOf(privateFolder_).empty()) << ::testing::PrintToString(testing::entriesOf(privateFolder_));
    if (!testing::mountsUnder(tmp_.path()).empty()) BundleImageTools::detachBlocking(tools_.options(), leftover);
}

// A leftover mount whose FUSE server hangs (stopped here) holds nothing at start: the sweep tells the folder
// by its name and the mount table without looking into it, and the image tool's lazy detach needs no answer
// from the server either.
TEST_F(RealImagePreparationTest, AHungLeftoverMountHoldsNothingAtStart) {
    if (!bundle::fuseAvailable()) GTEST_SKIP() << "no FUSE here";
    StoppedServer server;
    const fs::path leftover = mountHungLeftover(server);
    ASSERT_GT(server.pid, 0);
    ASSERT_EQ(testing::mountsUnder(tmp_.path()), std::vector<std::string>{leftover.string()});
    // Each step runs on a thread of its own so that a step held by the server fails the test, not hangs it.
    auto within = [&](std::function<void()> step) {
        auto done = std::async(std::launch::async, std::move(step));
        const bool inTime = done.wait_for(20s) == std::future_status::ready;
        if (!inTime) server.resume();
        done.get();
        return inTime;
    };

    std::vector<fs::path> mounted;
    EXPECT_TRUE(within([&] { mounted = UpdateDownloader::sweepLeftovers(privateFolder_, fs::file_time_type::clock::now()); }))
        << "the sweep waited on the stopped server";
    EXPECT_EQ(mounted, std::vector<fs::path>{leftover});
    EXPECT_TRUE(within([&] {
        auto defaults = rt::DefaultsStore::inMemory();
        settings::SettingsStore settings(*defaults);
        auto updates = UpdateSystem::make({runtime_, http_, settings, installed_});
        updates->awaitSweep();
    })) << "the start or its detach waited on the stopped server";
    EXPECT_TRUE(testing::mountsUnder(tmp_.path()).empty());
    EXPECT_TRUE(testing::entriesOf(privateFolder_).empty()) << ::testing::PrintToString(testing::entriesOf(privateFolder_));
    if (!testing::mountsUnder(tmp_.path()).empty()) bundle::runProcess(bundle::kFusermount, {"-u", "-z", leftover.string()});
}

rt::Task<void> findAndQuit(rt::RealRuntime& runtime, UpdateImageTools& tools, fs::path mountPoint, std::optional<AppLookup>& out) {
    out = co_await tools.findApp(std::move(mountPoint));
    runtime.quit();
}

// The top of a mounted image is listed off the main strand: while the listing waits on a FUSE server that
// hangs (stopped here), the main strand serves other work; here that work lets the server go on.
TEST_F(RealImagePreparationTest, FindingTheBundleInAMountNeverHoldsTheMainStrand) {
    if (!bundle::fuseAvailable()) GTEST_SKIP() << "no FUSE here";
    StoppedServer server;
    const fs::path mounted = mountHungLeftover(server);
    ASSERT_GT(server.pid, 0);
    std::promise<void> ended;
    std::thread watchdog([&server, done = ended.get_future()] {
        if (done.wait_for(20s) != std::future_status::ready) server.resume();  // a held strand fails, not hangs
    });
    std::optional<AppLookup> found;
    bool servedWhileListing = false;
    rt::spawn(runtime_.mainStrand(), findAndQuit(runtime_, tools_, mounted, found));
    runtime_.mainStrand().post([&] {
        servedWhileListing = !found.has_value();
        server.resume();
    });
    runtime_.run();
    ended.set_value();
    watchdog.join();
    EXPECT_TRUE(servedWhileListing) << "the listing held the main strand";
    ASSERT_TRUE(found);
    EXPECT_EQ(found->app, std::optional<fs::path>(mounted / "Halvane.app")) << found->error;
    BundleImageTools::detachBlocking(tools_.options(), mounted);
    EXPECT_TRUE(testing::mountsUnder(tmp_.path()).empty());
}

rt::Task<void> attachAndKeep(UpdateImageTools& tools, fs::path image, std::optional<std::variant<fs::path, std::string>>* out) {
    *out = co_await tools.attach(std::move(image));
}

// The tool has attached the image and its answer waits on the main strand when the program quits: the
// mount is detached as the waiting task goes, not left behind.
TEST_F(RealImagePreparationTest, AnAttachWhoseAnswerNobodyTakesIsDetached) {
    const fs::path contents = tmp_.path() / "contents";
    newBundle(contents, key_);
    testing::makeImage(contents, tmp_.path() / "update.sqfs");
    std::optional<std::variant<fs::path, std::string>> answer;
    rt::spawn(runtime_.mainStrand(), attachAndKeep(tools_, tmp_.path() / "update.sqfs", &answer));
    std::atomic<int> posts{0};
    runtime_.setWakeHandler([&posts] {
        posts.fetch_add(1);
        posts.notify_all();
    });
    runtime_.runReady();  // the task starts; the tool runs on the job's thread
    posts.wait(0);        // the answer is queued on the main strand
    runtime_.setWakeHandler({});
    EXPECT_EQ(testing::entriesOf(privateFolder_).size(), 1u) << "the tool attached the image";
    runtime_.shutdown();
    EXPECT_FALSE(answer);
    EXPECT_TRUE(testing::mountsUnder(tmp_.path()).empty());
    EXPECT_TRUE(testing::entriesOf(privateFolder_).empty()) << ::testing::PrintToString(testing::entriesOf(privateFolder_));
    for (const auto& name : testing::entriesOf(privateFolder_)) BundleImageTools::detachBlocking(tools_.options(), privateFolder_ / name);
}

TEST_F(RealImagePreparationTest, ASealCheckToldToStopEndsStopped) {
    const fs::path contents = tmp_.path() / "contents";
    newBundle(contents, key_);
    std::atomic<bool> stop{false};
    EXPECT_EQ(BundleImageTools::checkSealBlocking(installed_, contents / "Halvane.app", stop).kind, SealVerdict::Kind::accepted);
    stop = true;
    const SealVerdict stopped = BundleImageTools::checkSealBlocking(installed_, contents / "Halvane.app", stop);
    EXPECT_EQ(stopped.kind, SealVerdict::Kind::stopped) << stopped.detail;
}

TEST(BundleImageToolsRules, AttachAnswersAndTheToolsOwnFailures) {
    testing::TempFolder tmp;
    const fs::path script = tmp.path() / "tool";
    auto answer = [&](const std::string& output, int status) {
        testing::writeText(script, "#!/bin/sh\ncat <<'END'\n" + output + "\nEND\nexit " + std::to_string(status) + "\n", 0755);
        return BundleImageTools::attachBlocking({tmp.path() / "Halvane.app", script}, tmp.path() / "image.dmg");
    };
    const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>system-entities</key><array>";
    EXPECT_EQ(std::get<fs::path>(answer(head + "<dict><key>content-hint</key><string>x</string></dict>"
                                               "<dict><key>mount-point</key><string></string></dict>"
                                               "<dict><key>mount-point</key><string>/m/2</string></dict></array></dict></plist>",
                                        0)),
              fs::path("/m/2"));
    EXPECT_EQ(std::get<std::string>(answer(head + "<dict><key>dev-entry</key><string>/dev/x</string></dict></array></dict></plist>", 0)),
              "hdiutil plist contained no mount-point");
    EXPECT_EQ(std::get<std::string>(answer("mounted somewhere", 0)), "hdiutil produced unparseable plist");
    EXPECT_EQ(std::get<std::string>(answer("no such image", 1)), "no such image\n");
    EXPECT_EQ(std::get<std::string>(BundleImageTools::attachBlocking({tmp.path() / "Halvane.app", tmp.path() / "missing"}, "/i.dmg")),
              "Failed to launch " + (tmp.path() / "missing").string() + ": No such file or directory");
    // The tool of a bundle is its own Contents/Helpers/halvane-image.
    EXPECT_EQ(BundleImageTools({"/A/Halvane.app"}).options().imageTool, fs::path("/A/Halvane.app/Contents/Helpers/halvane-image"));
}

}  // namespace
}  // namespace halvane::update
