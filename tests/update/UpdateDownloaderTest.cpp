// Preparing an update against the release server: download, checksum, attach, bundle, seal, and what each
// failure leaves behind (nothing).

#include "update/UpdateDownloader.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/Sha256.hpp"
#include "platform/linux/CurlHttp.hpp"
#include "platform/sim/SimHttp.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "support/TempFolder.hpp"
#include "update/support/FakeImageTools.hpp"
#include "update/support/RealLoop.hpp"
#include "update/support/ReleaseServer.hpp"

namespace halvane::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeImageTools;
using testing::HttpsServer;
using testing::ReleaseServer;

// Image byte cap passed to the fixture's downloader. The fault rows derive sizes from it: kCap + 1
// gives the 100001 in the expected message.
constexpr std::int64_t kCap = 100'000;

// The digest on the virtual runtime's one thread (a worker's answer would arrive outside virtual time).
rt::Task<ImageDigest> digestInPlace(fs::path file) {
    // A cancel flag that is never set, so the digest always runs to the end. It is static, so the
    // reference passed to sha256OfImage cannot outlive it.
    static const std::atomic<bool> never{false};
    co_return sha256OfImage(file, never);
}

class UpdateDownloaderTest : public ::testing::Test {
protected:
    // Both folders must exist before the image tools mount into mounts() and the downloader writes
    // into temp().
    UpdateDownloaderTest() { fs::create_directories(mounts()); fs::create_directories(temp()); }

    fs::path temp() const { return folder_.path() / "private"; }
    fs::path mounts() const { return folder_.path() / "mounts"; }

    // Publishes the release, then decodes the served manifest JSON the same way a client receiving
    // it would. A decode error is reported as a test failure.
    UpdateManifest manifest(const ReleaseServer::Release& release) {
        server_.publish(release);
        std::string error;
        auto m = UpdateManifest::decode(server_.manifestJson(release), error);
        EXPECT_TRUE(m) << error;
        return *m;
    }
    // Runs the preparation on the real runtime's loop and returns its result once it has finished.
    std::optional<PreparedUpdate> prepare(const UpdateManifest& m) { return testing::runOnLoop(runtime_, downloader_.prepare(m)); }
    // Lists everything left in the private folder. A cleanup or any failed preparation must leave
    // it empty.
    std::vector<fs::path> imagesLeft() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(temp())) out.push_back(e.path());
        return out;
    }
    // An image with a plain file and a bundle sealed as TEAM1/KEY1, matching the running identity
    // the fault rows use by default.
    static std::string goodImage() { return FakeImageTools::image({"file README.txt", "bundle Halvane.app TEAM1 KEY1"}); }

    testing::TempFolder folder_;
    ReleaseServer server_;
    rt::RealRuntime runtime_;
    // The HTTP client trusts the release server's test certificate authority through its CA file.
    platform::CurlHttp http_{platform::CurlHttp::Options{server_.https().caFile(), "Halvane-test"}};
    FakeImageTools tools_{mounts()};
    // The folder provider always yields temp(). The options also set the byte cap, a 2 s download
    // timeout and "1.0" as the installed version, which the version rows compare against.
    UpdateDownloader downloader_{{http_, tools_, [this](std::string&) -> std::optional<fs::path> { return temp(); },
                                  kCap, 2s, [] { return std::string("1.0"); }}};
};

TEST_F(UpdateDownloaderTest, PreparesAVerifiedAttachedBundle) {
    std::vector<double> progress;
    // dropFirst skips the value current at subscription, so the first recorded value is this
    // preparation's reset to 0.
    auto sub = downloader_.progress.stream().dropFirst().sink([&](double p) { progress.push_back(p); });
    // 60,000 filler bytes make the body large enough that the asserts below require at least three
    // progress values, not only 0 and 1.
    std::string image = goodImage() + std::string(60'000, '#');
    auto m = manifest({.version = "1.5.0", .image = image});
    auto prepared = prepare(m);
    ASSERT_TRUE(prepared) << downloader_.error.get().value_or("");
    EXPECT_EQ(downloader_.phase.get(), UpdateDownloader::Phase::ready);
    EXPECT_EQ(downloader_.progress.get(), 1.0);
    EXPECT_FALSE(downloader_.error.get());
    EXPECT_EQ(prepared->dmgPath.parent_path(), temp());
    // rfind with position 0 returns 0 only when the name starts with the prefix.
    EXPECT_EQ(prepared->dmgPath.filename().string().rfind("OrlinUpdate-", 0), 0u);
    EXPECT_EQ(prepared->dmgPath.extension(), ".dmg");
    EXPECT_EQ(prepared->mountedAppPath, prepared->mountPoint / "Halvane.app");
    EXPECT_EQ(prepared->manifest, m);
    // The file on disk is byte-identical to the served image.
    EXPECT_EQ(platform::Sha256::hexOfFile(prepared->dmgPath), platform::Sha256::hex(image));
    // Reset to 0, then forwarded fractions that grow by at least 0.005 and stay at most 1, then 1 once the
    // file is in place.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), 0.0);
    EXPECT_GE(progress[1], 0.005);
    // Skips the first two values and the final 1, and checks each interior step. The 1e-12 allows
    // for floating rounding at exactly 0.005.
    for (std::size_t i = 2; i + 1 < progress.size(); ++i) EXPECT_GE(progress[i] - progress[i - 1], 0.005 - 1e-12);
    for (double p : progress) EXPECT_LE(p, 1.0);
    EXPECT_EQ(progress.back(), 1.0);

    testing::runOnLoop(runtime_, downloader_.cleanup(prepared));
    EXPECT_TRUE(imagesLeft().empty());
    EXPECT_TRUE(tools_.mounted().empty());
    // Cleaning an already cleaned update still calls detach, so the count reaches 2, but its
    // failure is not surfaced.
    testing::runOnLoop(runtime_, downloader_.cleanup(prepared));  // twice: failures ignored
    EXPECT_EQ(tools_.detaches, 2);
}

// The digest runs on a worker while the main strand serves other work: a job queued on the main strand as
// the Checksum step begins runs while that step still shows (hashed in place, it would run only after the
// preparation had moved on).
TEST_F(UpdateDownloaderTest, TheChecksumRunsOffTheMainStrandWhileItsStepShows) {
    std::optional<UpdateDownloader::Phase> seenMeanwhile;
    auto sub = downloader_.phase.stream().sink([&](UpdateDownloader::Phase p) {
        if (p == UpdateDownloader::Phase::verifyingChecksum) {
            // Posted from inside the phase callback, so it can run only after the preparation
            // yields the strand. Seeing verifyingChecksum then shows the preparation was suspended
            // during the digest.
            runtime_.mainStrand().post([&] { seenMeanwhile = downloader_.phase.get(); });
        }
    });
    auto prepared = prepare(manifest({.version = "1.5.0", .image = goodImage() + std::string(60'000, '#')}));
    ASSERT_TRUE(prepared) << downloader_.error.get().value_or("");
    ASSERT_TRUE(seenMeanwhile);
    EXPECT_EQ(*seenMeanwhile, UpdateDownloader::Phase::verifyingChecksum);
    testing::runOnLoop(runtime_, downloader_.cleanup(prepared));
}

TEST_F(UpdateDownloaderTest, UpperCaseDigestVerifies) {
    std::string image = goodImage();
    std::string upper = platform::Sha256::hex(image);
    // Casting through unsigned char keeps toupper defined for every byte value.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto prepared = prepare(manifest({.image = image, .sha256 = upper}));
    ASSERT_TRUE(prepared) << downloader_.error.get().value_or("");
    testing::runOnLoop(runtime_, downloader_.cleanup(prepared));
}

TEST_F(UpdateDownloaderTest, FaultTable) {
    const std::string good = goodImage();
    const std::string digest = platform::Sha256::hex(good);
    struct Row {
        const char* name;
        ReleaseServer::Release release;
        // Empty: the server serves the published image unchanged.
        std::optional<HttpsServer::Route> imageRoute;  // replaces the image route
        std::string message;                           // exact, or a prefix when it ends in "*"
        UpdateDownloader::Phase phaseReached;          // the phase the failure happened in
        // The running program's seal identity. The default matches goodImage's bundle, and nullopt
        // makes the running program unsealed.
        std::optional<FakeImageTools::Identity> running = FakeImageTools::Identity{"TEAM1", "KEY1"};
        // False for rows the downloader must refuse before requesting the image, such as a
        // declared size over the cap.
        bool imageRequested = true;
    };
    std::vector<Row> rows = {
        {"wrong checksum", {.image = good, .sha256 = std::string(64, 'a')}, {},
         "Downloaded file didn't match the expected checksum. The update may be corrupted.",
         UpdateDownloader::Phase::verifyingChecksum},
        {"digest with a trailing blank", {.image = good, .sha256 = digest + " "}, {},
         "Downloaded file didn't match the expected checksum. The update may be corrupted.",
         UpdateDownloader::Phase::verifyingChecksum},
        {"declared size one byte over the cap", {.image = good, .sizeBytes = kCap + 1}, {},
         "Update is unexpectedly large (100001 bytes). Refusing to download.", UpdateDownloader::Phase::downloading,
         FakeImageTools::Identity{"TEAM1", "KEY1"}, false},
        {"served length over the cap", {.image = good}, HttpsServer::Route{200, {}, std::string(kCap + 7, 'x')},
         "Update is unexpectedly large (100007 bytes). Refusing to download.", UpdateDownloader::Phase::downloading},
        {"endless body", {.image = good}, HttpsServer::Route{200, {}, "", HttpsServer::Fault::endless},
         "Update is unexpectedly large (*", UpdateDownloader::Phase::downloading},
        {"not found", {.image = good}, HttpsServer::Route{404, {}, "no"}, "Download failed with HTTP 404.",
         UpdateDownloader::Phase::downloading},
        {"server error", {.image = good}, HttpsServer::Route{500, {}, "no"}, "Download failed with HTTP 500.",
         UpdateDownloader::Phase::downloading},
        {"body shorter than declared", {.image = good, .sizeBytes = static_cast<std::int64_t>(good.size()) + 100},
         HttpsServer::Route{200, {}, good, HttpsServer::Fault::wrongLength, 100}, "Download interrupted: *",
         UpdateDownloader::Phase::downloading},
        {"stalled body", {.image = good},
         HttpsServer::Route{200, {}, good, HttpsServer::Fault::stallAfterHeaders, 0, 5}, "Download interrupted: *",
         UpdateDownloader::Phase::downloading},
        {"not an image", {.image = "just some bytes"}, {},
         "Couldn't mount the update disk image. (image not recognised)", UpdateDownloader::Phase::mounting},
        {"no bundle inside", {.image = FakeImageTools::image({"file README.txt", "bundle Halvane.APP TEAM1 KEY1"})}, {},
         "Update disk image didn't contain the Halvane app.", UpdateDownloader::Phase::mounting},
        {"another team", {.image = FakeImageTools::image({"bundle Halvane.app TEAM2 KEY2"})}, {},
         "Update signature didn't match this build (expected TEAM1, got TEAM2).",
         UpdateDownloader::Phase::verifyingSignature},
        {"right team, another key", {.image = FakeImageTools::image({"bundle Halvane.app TEAM1 KEY2"})}, {},
         "Update signature verification failed.", UpdateDownloader::Phase::verifyingSignature},
        {"tampered file", {.image = FakeImageTools::image({"bundle Halvane.app TEAM1 KEY1 tampered"})}, {},
         "Update signature verification failed.", UpdateDownloader::Phase::verifyingSignature},
        {"body longer than declared", {.image = good, .sizeBytes = 40}, HttpsServer::Route{200, {}, std::string(5000, 'x')},
         "Update is unexpectedly large (5000 bytes). Refusing to download.", UpdateDownloader::Phase::downloading},
        // The manifest's version is only a claim; the sealed bundle's own is what gets installed.
        {"an older genuine bundle offered as newer", {.version = "3.0", .image = FakeImageTools::image({"bundle Halvane.app TEAM1 KEY1 intact 0.9"})},
         {}, "Update signature verification failed.", UpdateDownloader::Phase::verifyingSignature},
        {"a bundle of another version than offered", {.version = "3.0", .image = FakeImageTools::image({"bundle Halvane.app TEAM1 KEY1 intact 2.0"})},
         {}, "Update signature verification failed.", UpdateDownloader::Phase::verifyingSignature},
        {"the installed version again", {.version = "1.0", .image = FakeImageTools::image({"bundle Halvane.app TEAM1 KEY1 intact 1.0"})},
         {}, "Update signature verification failed.", UpdateDownloader::Phase::verifyingSignature},
        {"running bundle unsealed", {.image = good}, {},
         "Couldn't read code signature: the running program carries no seal",
         UpdateDownloader::Phase::verifyingSignature, std::nullopt},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        tools_.running = row.running;
        // The server persists across rows, so the request count is taken before and compared
        // after, to isolate this row's requests.
        const std::size_t before = server_.https().requestCount(ReleaseServer::imagePath(row.release.version));
        std::vector<UpdateDownloader::Phase> phases;
        // Subscribed anew each row. dropFirst skips the failed phase the previous row left
        // current.
        auto sub = downloader_.phase.stream().dropFirst().sink([&](UpdateDownloader::Phase p) { phases.push_back(p); });
        auto m = manifest(row.release);
        // The route is replaced after manifest() has published, so the fault applies to the image
        // address the manifest names.
        if (row.imageRoute) server_.https().setRoute(ReleaseServer::imagePath(row.release.version), *row.imageRoute);
        EXPECT_FALSE(prepare(m));
        const std::string message = downloader_.error.get().value_or("<none>");
        // A trailing "*" turns the expected message into a prefix, for details that vary between
        // runs.
        if (!row.message.empty() && row.message.back() == '*') {
            EXPECT_EQ(message.rfind(row.message.substr(0, row.message.size() - 1), 0), 0u) << message;
        } else {
            EXPECT_EQ(message, row.message);
        }
        EXPECT_EQ(downloader_.phase.get(), UpdateDownloader::Phase::failed);
        ASSERT_GE(phases.size(), 2u);
        // The last phase is failed, so the one before it is where the failure happened.
        EXPECT_EQ(phases[phases.size() - 2], row.phaseReached);
        // No row may leave a downloaded file or a mounted image behind.
        EXPECT_TRUE(imagesLeft().empty());
        EXPECT_TRUE(tools_.mounted().empty());
        EXPECT_EQ(server_.https().requestCount(ReleaseServer::imagePath(row.release.version)) - before,
                  row.imageRequested ? 1u : 0u);
    }
}

// A version the sealed bundle names that equals the offer under the version rule passes, spelled otherwise.
TEST_F(UpdateDownloaderTest, TheSealedVersionMayBeSpelledOtherwise) {
    // The offer says 2.0 and the sealed bundle says 2.0.0. The version rule treats them as equal,
    // so preparation succeeds.
    auto prepared = prepare(manifest({.version = "2.0", .image = FakeImageTools::image({"bundle Halvane.app TEAM1 KEY1 intact 2.0.0"})}));
    ASSERT_TRUE(prepared) << downloader_.error.get().value_or("");
    testing::runOnLoop(runtime_, downloader_.cleanup(prepared));
}

// Declared 4096 bytes, the server streams without end: the download stops just past 4096, not at the cap.
TEST_F(UpdateDownloaderTest, AnEndlessBodyStopsAtTheDeclaredSize) {
    // The declared size of 4096 is far below kCap, so the downloader must stop at the declared
    // size, not at the cap.
    auto m = manifest({.image = goodImage(), .sizeBytes = 4096});
    server_.https().setRoute(ReleaseServer::imagePath("1.5.0"), HttpsServer::Route{200, {}, "", HttpsServer::Fault::endless});
    EXPECT_FALSE(prepare(m));
    const std::string message = downloader_.error.get().value_or("");
    const std::string prefix = "Update is unexpectedly large (";
    ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
    // stoll reads the leading digits and stops at " bytes", giving the received count.
    const long long received = std::stoll(message.substr(prefix.size()));
    EXPECT_GT(received, 4096);
    // More than 4096 bytes but no more than 65536 bytes past it: the read stopped close to the
    // declared size.
    EXPECT_LE(received, 4096 + 65536) << "read far past the declared size";
    EXPECT_TRUE(imagesLeft().empty());
}

TEST(UpdateDownloaderRules, SizeLimitInvalidAddressAndMessages) {
    rt::VirtualRuntime runtime;
    platform::sim::SimHttp http(runtime);
    testing::TempFolder folder;
    FakeImageTools tools(folder.path());
    // Only the first three options are given, so the size limit and the other options keep the
    // downloader's defaults.
    UpdateDownloader downloader({http, tools, [&](std::string&) -> std::optional<fs::path> { return folder.path(); }});
    UpdateManifest m;
    m.dmg.versionedUrl = "https://r.test/i.dmg";
    // One byte over the default limit: refused before any request is made, as the empty request
    // list confirms.
    m.dmg.sizeBytes = 209'715'201;
    EXPECT_FALSE(runtime.run(downloader.prepare(m)));
    EXPECT_EQ(downloader.error.get(), "Update is unexpectedly large (209715201 bytes). Refusing to download.");
    EXPECT_TRUE(http.requests().empty());

    // Exactly at the limit, the image is requested, so one request appears.
    m.dmg.sizeBytes = 209'715'200;  // at the limit: requested
    runtime.run(downloader.prepare(m));
    EXPECT_EQ(http.requests().size(), 1u);

    m.dmg.versionedUrl = "";
    // An empty address combined with an oversized declared size yields the address message, so the
    // address is checked before the size.
    m.dmg.sizeBytes = 1'000'000'000;  // the address is tested first
    EXPECT_FALSE(runtime.run(downloader.prepare(m)));
    EXPECT_EQ(downloader.error.get(), "Update manifest contained an invalid download URL.");

    DownloaderError mount;
    mount.kind = DownloaderError::Kind::mountFailed;
    // With no detail, the message ends in a space and has no parentheses.
    EXPECT_EQ(mount.message(), "Couldn't mount the update disk image. ");
    mount.detail = std::string(200, 'e');
    // A 200-character detail is cut to its first 140 characters inside the parentheses.
    EXPECT_EQ(mount.message(), "Couldn't mount the update disk image. (" + std::string(140, 'e') + ")");
    mount.detail = std::string(150, 'x') + "\u00e9";
    // The non-ASCII character lies past the first 140 bytes, so it is dropped along with the rest
    // of the overflow.
    EXPECT_EQ(mount.message(), "Couldn't mount the update disk image. (" + std::string(140, 'x') + ")");
}

TEST(UpdateDownloaderRules, ADownloadWithoutLengthJumpsFrom0To1) {
    rt::VirtualRuntime runtime;
    platform::sim::SimHttp http(runtime);
    testing::TempFolder folder;
    fs::create_directories(folder.path() / "mounts");
    FakeImageTools tools(folder.path() / "mounts");
    // The last argument replaces the default digest with digestInPlace, so hashing completes
    // inside virtual time on the runtime's one thread.
    UpdateDownloader downloader({http, tools, [&](std::string&) -> std::optional<fs::path> { return folder.path(); }, UpdateDownloader::kMaxImageBytes,
                                 UpdateDownloader::kDownloadTimeout, [] { return std::string("1.0"); }, &digestInPlace});
    const std::string image = FakeImageTools::image({"bundle Halvane.app TEAM1 KEY1"});
    http.setRoute("https://r.test/i.dmg", {200, {}, image, std::nullopt, {}, false});
    UpdateManifest m;
    m.version = "1.5.0";
    m.dmg.versionedUrl = "https://r.test/i.dmg";
    m.dmg.sha256 = platform::Sha256::hex(image);
    std::vector<double> progress;
    auto sub = downloader.progress.stream().sink([&](double p) { progress.push_back(p); });
    auto prepared = runtime.run(downloader.prepare(m));
    ASSERT_TRUE(prepared) << downloader.error.get().value_or("");
    // Without dropFirst, the first 0.0 is the value current at subscription and the second is the
    // preparation's reset. With no intermediate fractions, progress then goes straight to 1.
    EXPECT_EQ(progress, (std::vector<double>{0.0, 0.0, 1.0}));
    runtime.run(downloader.cleanup(prepared));
}

TEST(UpdateDownloaderRules, SweepRemovesOurOldLeftoversOnly) {
    testing::TempFolder folder;
    const fs::path p = folder.path();
    // Covers the cases the sweep distinguishes: the file-name prefix, the extension, and the
    // separate log-name prefix.
    for (const char* name : {"OrlinUpdate-A.dmg", "OrlinUpdater-A.log", "OrlinUpdate-B.dmg", "other.dmg", "OrlinUpdate-C.txt"}) {
        std::ofstream(p / name) << "x";
    }
    const auto now = fs::file_time_type::clock::now();
    // These files are aged two hours, while OrlinUpdate-B.dmg keeps its fresh time.
    for (const char* name : {"OrlinUpdate-A.dmg", "OrlinUpdater-A.log", "other.dmg", "OrlinUpdate-C.txt"}) {
        fs::last_write_time(p / name, now - 2h);
    }
    // A symlink whose name matches the image pattern. The test expects the sweep to leave it in
    // place.
    fs::create_symlink(p / "other.dmg", p / "OrlinUpdate-link.dmg");
    // The image-tool folders a killed helper left: an old one goes, a recent one (a helper at work) stays.
    for (const char* name : {"helper-old", "helper-new"}) {
        fs::create_directories(p / name);
        std::ofstream(p / name / "halvane-image") << "x";
    }
    // Only the old directory's own time is aged. The file inside it keeps a fresh time, and the
    // directory is still removed.
    fs::last_write_time(p / "helper-old", now - 2h);
    // The current time is passed in, so the age comparison uses the same now as the aging above.
    UpdateDownloader::sweepLeftovers(p, now);
    EXPECT_FALSE(fs::exists(p / "helper-old"));
    EXPECT_TRUE(fs::exists(p / "helper-new/halvane-image"));
    EXPECT_FALSE(fs::exists(p / "OrlinUpdate-A.dmg"));
    EXPECT_FALSE(fs::exists(p / "OrlinUpdater-A.log"));
    EXPECT_TRUE(fs::exists(p / "OrlinUpdate-B.dmg"));  // recent: an update may be under way
    EXPECT_TRUE(fs::exists(p / "other.dmg"));
    EXPECT_TRUE(fs::exists(p / "OrlinUpdate-C.txt"));
    EXPECT_TRUE(fs::is_symlink(p / "OrlinUpdate-link.dmg"));
}

}  // namespace
}  // namespace halvane::update
