// The helper program as the program starts it: a real image attached by the image tool, the real
// HalvaneUpdater executable, a stub bundle whose executable leaves a marker when it is launched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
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
using namespace std::chrono_literals;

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
        // value() throws when no private folder can be made, so a missing folder fails the test in
        // SetUp rather than later; the error text is not read here.
        privateFolder = bundle::privateTempFolder(f.tmp.path(), error).value();
    }
    testing::UpdaterFixture f;
    // Members are built in declaration order: f comes first, so its temporary folder exists before
    // runtime and both environment values are derived from it.
    fs::path runtime = f.tmp.path() / "run";
    // TMPDIR and XDG_RUNTIME_DIR point at folders inside the fixture's temporary folder, so the
    // private folder, the instance lock and the helpers all work inside it.
    testing::ScopedEnv tmpdir{"TMPDIR", f.tmp.path().string()};
    testing::ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.string()};
    fs::path privateFolder;
};

// The helper is driven from outside as a separate executable: a real image tool attach, then the
// helper with every required flag, then checks of the install, the seal, the relaunch marker and
// the detach.
TEST_F(UpdaterRunTest, AWholeRunReplacesSealsRelaunchesAndDetaches) {
    const fs::path marker = f.tmp.path() / "marker/launched";
    fs::create_directories(marker.parent_path());
    const fs::path contents = f.tmp.path() / "image-contents";
    testing::makeStubBundle(contents / "Halvane.app", "2.0", marker);
    testing::seal(contents / "Halvane.app", f.key);
    const fs::path image = privateFolder / "Halvane-2.0.sqfs";
    testing::makeImage(contents, image);

    // The mount point comes from the image tool's own output, parsed the same way the program
    // parses it, so the helper receives a real mount.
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
    // The relaunch is asynchronous, so the marker is polled for up to 10 s instead of checked
    // once.
    ASSERT_TRUE(waitForFile(marker, 10000)) << "the new bundle was not launched";
    EXPECT_EQ(testing::readText(marker), "launched 2.0\n");
    EXPECT_FALSE(bundle::isMountPoint(mountPoint));
    EXPECT_FALSE(bundle::pathExists(mountPoint));
    EXPECT_TRUE(fs::exists(image));  // the image file stays

    const std::string text = testing::readText(log);
    // The log file and standard error must carry identical text.
    EXPECT_EQ(text, run.output);  // the same lines on standard error
    // Each line is matched after "] ", the end of the line prefix, so a phrase counts only as the
    // start of a message.
    for (const std::string& line : {std::string("HalvaneUpdater starting. parentPID="), std::string("Parent exited."), std::string("Swapping bundle: "),
                                    "Detaching DMG mount: " + mountPoint.string(), "Relaunching " + f.installed.string(),
                                    std::string("Update completed successfully.")})
        EXPECT_NE(text.find("] " + line), std::string::npos) << line << "\n" << text;
}

// The incoming bundle is sealed with a different key, so its seal does not match the installed
// one; the old 1.0 bundle carries the marker, proving that it is the one relaunched.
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
    // extractOnly gives a mount point that is a plain folder; the test later expects the helper to
    // remove it even on failure.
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

// Starts the helper executable without waiting for it; its output goes nowhere (each has its own log).
pid_t startHelper(const std::vector<std::string>& args) {
    // argv points into `all`, so both are built before fork and stay alive until execv; the child
    // does no allocation.
    std::vector<std::string> all{HALVANE_UPDATER_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

int exitStatusOf(pid_t pid) {
    int status = 0;
    // -1 covers both a failed waitpid and a child ended by a signal, so neither can pass for 0 or
    // 1.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Two helpers for one install path, released at the same moment by their parent's exit, round after round:
// exactly one installs its bundle and reports success, the other refuses; the install path always holds a
// complete bundle sealed by the installed key, and nothing is left beside it.
TEST_F(UpdaterRunTest, TwoHelpersAtOnceLeaveOneCompleteSealedInstallAndOneSuccess) {
    // Several rounds give the two helpers more chances to interleave differently.
    constexpr int kRounds = 8;
    const fs::path sources[2] = {f.tmp.path() / "volume-a/Halvane.app", f.tmp.path() / "volume-b/Halvane.app"};
    const char* versions[2] = {"2.0", "3.0"};
    for (int i = 0; i < 2; ++i) {
        testing::makeStubBundle(sources[i], versions[i]);
        testing::seal(sources[i], f.key);
    }
    std::string error;
    // The installed key is read once; each round reseals with f.key, so the same identity must
    // hold after every round.
    const std::string key = bundle::readSealIdentity(f.installed, error).value().publicKeyHex;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(bundle::removeTree(f.installed, error)) << error;
        testing::makeStubBundle(f.installed, "1.0");
        testing::seal(f.installed, f.key);

        // The program both helpers wait for: it exits when the test closes the gate.
        int gate[2];
        // With O_CLOEXEC the exec'd helpers drop the pipe ends; if they kept the write end,
        // closing it here would never deliver EOF to the stub parent.
        ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);  // the helpers must not hold it open
        const pid_t parent = ::fork();
        // The stub parent inherits both ends across fork, closes its own write end, and blocks in
        // read until the test's close yields EOF, then exits.
        if (parent == 0) {
            char c;
            ::close(gate[1]);
            [[maybe_unused]] auto n = ::read(gate[0], &c, 1);
            ::_exit(0);
        }
        ::close(gate[0]);
        pid_t helpers[2];
        fs::path logs[2];
        for (int i = 0; i < 2; ++i) {
            logs[i] = privateFolder / ("OrlinUpdater-race-" + std::to_string(round) + "-" + std::to_string(i) + ".log");
            helpers[i] = startHelper({"--parent-pid", std::to_string(parent), "--mounted-app", sources[i].string(), "--install-path",
                                      f.installed.string(), "--dmg", "none", "--mount-point",
                                      (privateFolder / ("image-race" + std::to_string(i))).string(), "--log", logs[i].string()});
        }
        // Both helpers must have logged that they are waiting on this parent before the gate
        // closes; only then are they released together by one exit.
        for (const auto& log : logs) {
            ASSERT_TRUE(testing::waitForFileChange(
                log, [&] { return testing::readText(log).find("Waiting for parent PID") != std::string::npos; }, 10000ms));
        }
        ::close(gate[1]);
        int status = 0;
        ::waitpid(parent, &status, 0);

        const int results[2] = {exitStatusOf(helpers[0]), exitStatusOf(helpers[1])};
        // If helper 0 did not exit 0, helper 1 is taken as the winner; the next two checks then
        // catch the case where neither or both succeeded.
        const int winner = results[0] == 0 ? 0 : 1;
        EXPECT_EQ(results[winner], 0);
        EXPECT_EQ(results[1 - winner], 1) << testing::readText(logs[1 - winner]);
        EXPECT_EQ(testing::installedVersion(f.installed), versions[winner]);
        const auto check = bundle::verifySeal(f.installed, key);
        EXPECT_TRUE(check.ok()) << check.detail << "\n" << testing::readText(logs[0]) << testing::readText(logs[1]);
        EXPECT_NE(testing::readText(logs[1 - winner]).find("was replaced while this helper waited"), std::string::npos)
            << testing::readText(logs[1 - winner]);
        // Neither a staged ".new" nor a displaced ".old" copy may survive beside the install path
        // after the race.
        EXPECT_FALSE(bundle::pathExists(f.installed.string() + ".new"));
        EXPECT_FALSE(bundle::pathExists(f.installed.string() + ".old"));
    }
}

TEST_F(UpdaterRunTest, ABadCommandLineExits64WithoutALog) {
    const fs::path log = f.tmp.path() / "never.log";
    // The three cases are no arguments, a flag without its value, and a full set whose PID "0x2A"
    // is rejected; each must exit 64 with one fixed message.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"--parent-pid"}, {"--parent-pid", "0x2A", "--mounted-app", "a", "--install-path", "b", "--dmg", "c",
                                    "--mount-point", "d", "--log", log.string()}}) {
        const auto r = bundle::runProcess(HALVANE_UPDATER_EXE, args);
        EXPECT_EQ(r.status, 64);
        EXPECT_EQ(r.output, "HalvaneUpdater: missing required arguments\n");
    }
    // Argument checking happens before the log is opened, so the log path given in the third case
    // is never created.
    EXPECT_FALSE(fs::exists(log));
}

TEST_F(UpdaterRunTest, NoRelaunchWhileAnotherInstanceHoldsTheLock) {
    const fs::path marker = f.tmp.path() / "launched";
    std::string error;
    ASSERT_TRUE(bundle::removeTree(f.installed, error));
    testing::makeStubBundle(f.installed, "1.0", marker);
    const auto lock = bundle::instanceLockPath(error).value();
    // The test holds the instance lock through this descriptor, so relaunch sees another instance
    // running and returns 0 without starting the bundle.
    const int held = bundle::acquireInstanceLock(lock, error);
    ASSERT_GE(held, 0) << error;
    UpdaterTools tools;
    EXPECT_EQ(relaunch(tools, f.installed.string(), f.logger), 0);
    EXPECT_NE(f.log().find("] Halvane is already running; not starting " + f.installed.string() + " again.\n"), std::string::npos);
    ::close(held);
    // The marker is absent after the lock is released, so the bundle was never launched.
    EXPECT_FALSE(fs::exists(marker));
    // A bundle path that does not exist gives -1 and an ERROR line.
    EXPECT_EQ(relaunch(tools, (f.tmp.path() / "Missing.app").string(), f.logger), -1);
    EXPECT_NE(f.log().find("] ERROR: cannot relaunch " + (f.tmp.path() / "Missing.app").string()), std::string::npos);
}

TEST_F(UpdaterRunTest, ToolOutputIsLoggedTrimmedAndOnlyWhenThereIsAny) {
    // Output made only of newlines still leaves the logged command line, as the check below
    // expects.
    EXPECT_EQ(run("/bin/sh", {"-c", "printf '\\n\\n'"}, f.logger), 0);
    // A tool with no output leaves no log line at all, not even its command line.
    EXPECT_EQ(run("/bin/true", {}, f.logger), 0);
    // The tool's exit code comes back unchanged (2), and its output is logged with surrounding
    // spaces and the final newline trimmed: "  a\n b \n" becomes "a\n b".
    EXPECT_EQ(run("/bin/sh", {"-c", "printf '  a\\n b \\n'; exit 2"}, f.logger), 2);
    const std::string text = f.log();
    EXPECT_NE(text.find("] /bin/sh -c printf '\\n\\n' \u2192\n\n["), std::string::npos) << text;
    EXPECT_EQ(text.find("/bin/true"), std::string::npos);
    EXPECT_NE(text.find("\u2192\na\n b\n"), std::string::npos) << text;
}

TEST_F(UpdaterRunTest, DetachingIsBoundedAndNeverFailsTheRun) {
    // An image tool that hangs (a stuck FUSE server) is stopped at the bound.
    const fs::path hanging = f.tmp.path() / "hanging-image-tool";
    // exec makes sleep the process itself, so stopping it at the bound leaves no orphaned child
    // behind a shell.
    testing::writeText(hanging, "#!/bin/sh\nexec sleep 60\n", 0755);
    UpdaterTools tools;
    tools.imageTool = hanging.string();
    // A 20 ms bound appears in the log as "0.02 s".
    tools.detachTimeout = std::chrono::milliseconds(20);
    detachDMG(tools, "/m", f.logger);
    EXPECT_NE(f.log().find("] Detaching DMG mount: /m\n"), std::string::npos);
    EXPECT_NE(f.log().find(hanging.string() + " detach /m did not finish within 0.02 s; stopped it."), std::string::npos) << f.log();

    tools.imageTool = HALVANE_IMAGE_TOOL;
    // The default bound is restored before the real image tool is given a mount point that does
    // not exist; detachDMG returns nothing, so the failure shows only as a logged "detach failed".
    tools.detachTimeout = kDetachTimeout;
    detachDMG(tools, (privateFolder / "image-gone").string(), f.logger);
    EXPECT_NE(f.log().find("detach failed"), std::string::npos) << f.log();
}

}  // namespace
}  // namespace halvane::updater
