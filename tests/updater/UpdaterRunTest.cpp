// The helper program as the program starts it: a real image attached by the image tool, the real
// HalvaneUpdater executable, a stub bundle whose executable leaves a marker when it is launched.
#include <gtest/gtest.h>
#include <unistd.h>

#include "bundle/DiskImage.hpp"
#include "bundle/FileTree.hpp"
#include "bundle/InstanceLock.hpp"
#include "bundle/PrivateTemp.hpp"
#include "support/FileWait.hpp"
#include "support/UpdaterFixture.hpp"
#include "updater/Logger.hpp"
#include "updater/ToolRunner.hpp"
#include "updater/UpdaterFlow.hpp"

namespace halvane::updater {
namespace {

namespace fs = std::filesystem;

// Waits (without sleeping) until `file` exists and holds something, at most `timeoutMs`.
bool waitForFile(const fs::path& file, int timeoutMs) {
    auto holdsSomething = [&] {
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        return !ec && size > 0;
    };
    return testing::waitForFileChange(file, holdsSomething, std::chrono::milliseconds(timeoutMs));
}

class UpdaterRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        std::string error;
        privateFolder = bundle::privateTempFolder(f.tmp.path(), error).value();
    }
    testing::UpdaterFixture f;
    fs::path runtime = f.tmp.path() / "run";
    testing::ScopedEnv tmpdir{"TMPDIR", f.tmp.path().string()};
    testing::ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.string()};
    fs::path privateFolder;
};

TEST_F(UpdaterRunTest, AWholeRunReplacesSealsRelaunchesAndDetaches) {
    const fs::path marker = f.tmp.path() / "marker/launched";
    fs::create_directories(marker.parent_path());
    const fs::path contents = f.tmp.path() / "image-contents";
    testing::makeStubBundle(contents / "Halvane.app", "2.0", marker);
    testing::seal(contents / "Halvane.app", f.key);
    const fs::path image = privateFolder / "Halvane-2.0.sqfs";
    testing::makeImage(contents, image);

    const auto attach = bundle::runProcess(HALVANE_IMAGE_TOOL, {"attach", image.string()});
    ASSERT_EQ(attach.status, 0) << attach.output;
    fs::path mountPoint;
    ASSERT_EQ(bundle::parseAttachOutput(attach.output, mountPoint), bundle::AttachOutput::ok);

    const fs::path log = privateFolder / "OrlinUpdater-TEST.log";
    const auto run = bundle::runProcess(
        HALVANE_UPDATER_EXE, {"--parent-pid", std::to_string(testing::deadPid()), "--mounted-app", (mountPoint / "Halvane.app").string(),
                              "--install-path", f.installed.string(), "--dmg", image.string(), "--mount-point",
                              mountPoint.string(), "--log", log.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(testing::installedVersion(f.installed), "2.0");
    EXPECT_TRUE(bundle::verifySeal(f.installed).ok());
    ASSERT_TRUE(waitForFile(marker, 10000)) << "the new bundle was not launched";
    EXPECT_EQ(testing::readText(marker), "launched 2.0\n");
    EXPECT_FALSE(bundle::isMountPoint(mountPoint));
    EXPECT_FALSE(bundle::pathExists(mountPoint));
    EXPECT_TRUE(fs::exists(image));  // the image file stays

    const std::string text = testing::readText(log);
    EXPECT_EQ(text, run.output);  // the same lines on standard error
    for (const std::string& line : {std::string("HalvaneUpdater starting. parentPID="), std::string("Parent exited."), std::string("Swapping bundle: "),
                                    "Detaching DMG mount: " + mountPoint.string(), "Relaunching " + f.installed.string(),
                                    std::string("Update completed successfully.")})
        EXPECT_NE(text.find("] " + line), std::string::npos) << line << "\n" << text;
}

TEST_F(UpdaterRunTest, AFailedSwapStillDetachesAndRelaunchesThePreviousBundle) {
    const fs::path marker = f.tmp.path() / "marker/launched";
    fs::create_directories(marker.parent_path());
    std::string error;
    ASSERT_TRUE(bundle::removeTree(f.installed, error));
    testing::makeStubBundle(f.installed, "1.0", marker);
    testing::seal(f.installed, f.key);
    const fs::path contents = f.tmp.path() / "image-contents";
    testing::makeStubBundle(contents / "Halvane.app", "2.0");
    testing::seal(contents / "Halvane.app", testing::makeKey(f.tmp.path(), "stranger.pem"));
    const fs::path image = privateFolder / "u.sqfs";
    testing::makeImage(contents, image);
    auto mountPoint = bundle::attachImage(image, privateFolder, bundle::AttachMode::extractOnly, error);
    ASSERT_TRUE(mountPoint) << error;

    const auto run = bundle::runProcess(HALVANE_UPDATER_EXE,
                                        {"--parent-pid", std::to_string(testing::deadPid()), "--mounted-app",
                                         (*mountPoint / "Halvane.app").string(), "--install-path", f.installed.string(), "--dmg",
                                         image.string(), "--mount-point", mountPoint->string(), "--log", ""});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_FALSE(bundle::pathExists(*mountPoint));
    EXPECT_NE(run.output.find("] Update FAILED. Relaunching previous version.\n"), std::string::npos) << run.output;
    ASSERT_TRUE(waitForFile(marker, 10000));
    EXPECT_EQ(testing::readText(marker), "launched 1.0\n");
    EXPECT_EQ(testing::installedVersion(f.installed), "1.0");
}

TEST_F(UpdaterRunTest, ABadCommandLineExits64WithoutALog) {
    const fs::path log = f.tmp.path() / "never.log";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"--parent-pid"}, {"--parent-pid", "0x2A", "--mounted-app", "a", "--install-path", "b", "--dmg", "c",
                                    "--mount-point", "d", "--log", log.string()}}) {
        const auto r = bundle::runProcess(HALVANE_UPDATER_EXE, args);
        EXPECT_EQ(r.status, 64);
        EXPECT_EQ(r.output, "HalvaneUpdater: missing required arguments\n");
    }
    EXPECT_FALSE(fs::exists(log));
}

TEST_F(UpdaterRunTest, NoRelaunchWhileAnotherInstanceHoldsTheLock) {
    const fs::path marker = f.tmp.path() / "launched";
    std::string error;
    ASSERT_TRUE(bundle::removeTree(f.installed, error));
    testing::makeStubBundle(f.installed, "1.0", marker);
    const auto lock = bundle::instanceLockPath(error).value();
    const int held = bundle::acquireInstanceLock(lock, error);
    ASSERT_GE(held, 0) << error;
    UpdaterTools tools;
    EXPECT_EQ(relaunch(tools, f.installed.string(), f.logger), 0);
    EXPECT_NE(f.log().find("] Halvane is already running; not starting " + f.installed.string() + " again.\n"), std::string::npos);
    ::close(held);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(relaunch(tools, (f.tmp.path() / "Missing.app").string(), f.logger), -1);
    EXPECT_NE(f.log().find("] ERROR: cannot relaunch " + (f.tmp.path() / "Missing.app").string()), std::string::npos);
}

TEST_F(UpdaterRunTest, ToolOutputIsLoggedTrimmedAndOnlyWhenThereIsAny) {
    EXPECT_EQ(run("/bin/sh", {"-c", "printf '\\n\\n'"}, f.logger), 0);
    EXPECT_EQ(run("/bin/true", {}, f.logger), 0);
    EXPECT_EQ(run("/bin/sh", {"-c", "printf '  a\\n b \\n'; exit 2"}, f.logger), 2);
    const std::string text = f.log();
    EXPECT_NE(text.find("] /bin/sh -c printf '\\n\\n' \u2192\n\n["), std::string::npos) << text;
    EXPECT_EQ(text.find("/bin/true"), std::string::npos);
    EXPECT_NE(text.find("\u2192\na\n b\n"), std::string::npos) << text;
}

TEST_F(UpdaterRunTest, DetachingIsBoundedAndNeverFailsTheRun) {
    // An image tool that hangs (a stuck FUSE server) is stopped at the bound.
    const fs::path hanging = f.tmp.path() / "hanging-image-tool";
    testing::writeText(hanging, "#!/bin/sh\nexec sleep 60\n", 0755);
    UpdaterTools tools;
    tools.imageTool = hanging.string();
    tools.detachTimeout = std::chrono::milliseconds(20);
    detachDMG(tools, "/m", f.logger);
    EXPECT_NE(f.log().find("] Detaching DMG mount: /m\n"), std::string::npos);
    EXPECT_NE(f.log().find(hanging.string() + " detach /m did not finish within 0.02 s; stopped it."), std::string::npos) << f.log();

    tools.imageTool = HALVANE_IMAGE_TOOL;
    tools.detachTimeout = kDetachTimeout;
    detachDMG(tools, (privateFolder / "image-gone").string(), f.logger);
    EXPECT_NE(f.log().find("detach failed"), std::string::npos) << f.log();
}

}  // namespace
}  // namespace halvane::updater
