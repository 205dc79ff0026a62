// The helper's whole run in this process (the real swap, seals and files; a stub image tool; a virtual clock
// for every wait): what it refuses, what a kill leaves, the swap lock and the image tool it detaches with.
#include "updater/UpdaterFlow.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "bundle/FileTree.hpp"
#include "bundle/PrivateTemp.hpp"
#include "support/UpdaterFixture.hpp"

namespace halvane::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every entry below `root` with its mode and contents (a link's target), by relative path.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // Unlike a digest-based snapshot, this records each regular file's full text, so a mismatch
    // shows the contents that changed.
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        // lstat does not follow links; an entry that vanishes mid-walk is skipped.
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        std::string value = std::to_string(st.st_mode);
        if (S_ISLNK(st.st_mode)) value += " -> " + fs::read_symlink(it->path()).string();
        else if (S_ISREG(st.st_mode)) value += " " + testing::readText(it->path());
        out[fs::relative(it->path(), root).string()] = value;
    }
    return out;
}

struct VirtualClock {
    std::chrono::steady_clock::time_point now{};
    int sleeps = 0;
    ParentWaitDeps deps() {
        return {[this] { return now; },
                [this](std::chrono::milliseconds d) {
                    ++sleeps;
                    now += d;
                },
                [](pid_t) { return ESRCH; }};
    }
};

class UpdaterFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        // The stub tool appends its arguments to detachLog, so a test reads back each call, such
        // as "detach <mount point>".
        testing::writeText(imageTool, "#!/bin/sh\necho \"$@\" >> '" + detachLog.string() + "'\n", 0755);
    }
    std::vector<std::string> argv(const fs::path& source, const fs::path& install) const {
        return {"HalvaneUpdater", "--parent-pid", "4242", "--mounted-app", source.string(), "--install-path", install.string(),
                "--dmg", (f.tmp.path() / "u.dmg").string(), "--mount-point", mountPoint.string(), "--log", f.logPath.string()};
    }
    UpdaterEnvironment env() {
        UpdaterEnvironment e;
        e.tools.imageTool = imageTool.string();
        e.parentWait = clock.deps();
        // The helper's error output goes to /dev/null, so only the log file is read back.
        e.errorFd = f.quiet;
        return e;
    }
    int runHelper(const fs::path& source, const fs::path& install) { return runUpdater(argv(source, install), env()); }
    // A copy of the new bundle changed by `edit` and sealed again with the installed bundle's key.
    fs::path variant(const std::string& name, const std::function<void(const fs::path&)>& edit) {
        // Each variant gets its own folder named after `name`, so rows cannot overwrite each
        // other.
        const fs::path bundle = f.tmp.path() / name / "Halvane.app";
        testing::makeStubBundle(bundle, "2.0");
        edit(bundle);
        // Resealing after the edit keeps the seal valid, so only the checks on the bundle's
        // contents can refuse it.
        testing::seal(bundle, f.key);
        return bundle;
    }
    void expectNoLeftovers(const fs::path& install) {
        EXPECT_FALSE(bundle::pathExists(stagingPath(install.string())));
        EXPECT_FALSE(bundle::pathExists(backupPath(install.string())));
    }
    void reinstall(const std::string& version) {
        std::string error;
        ASSERT_TRUE(bundle::removeTree(f.installed, error)) << error;
        testing::makeStubBundle(f.installed, version);
        testing::seal(f.installed, f.key);
    }
    std::string installedKey() {
        std::string error;
        return bundle::readSealIdentity(f.installed, error).value().publicKeyHex;
    }

    testing::UpdaterFixture f;
    // The runtime folder and other paths below sit in f's temporary folder, so f is declared
    // first.
    fs::path runtime = f.tmp.path() / "run";
    testing::ScopedEnv tmpdir{"TMPDIR", f.tmp.path().string()};
    testing::ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.string()};
    fs::path imageTool = f.tmp.path() / "tools/halvane-image";
    fs::path detachLog = f.tmp.path() / "detached.txt";
    fs::path mountPoint = f.tmp.path() / "image-TEST";
    VirtualClock clock;
};

TEST_F(UpdaterFlowTest, AnUpdateInstallsTheNewSealedBundle) {
    EXPECT_EQ(runHelper(f.incoming, f.installed), kExitSuccess) << f.log();
    EXPECT_EQ(testing::installedVersion(f.installed), "2.0");
    EXPECT_TRUE(bundle::verifySeal(f.installed, installedKey()).ok());
    expectNoLeftovers(f.installed);
    EXPECT_EQ(testing::readText(detachLog), "detach " + mountPoint.string() + "\n");
}

// Each refusal changes nothing at the install path, still detaches the image and exits 1.
TEST_F(UpdaterFlowTest, RefusalsLeaveTheInstallAsItWas) {
    const fs::path stranger = testing::makeKey(f.tmp.path(), "stranger.pem");
    const fs::path documents = f.tmp.path() / "Documents";
    struct Row {
        const char* name;
        std::function<fs::path()> setUp;  // returns the source
        fs::path install;
        const char* logged;
    };
    const Row rows[] = {
        {"an ordinary folder as the install path, a bundle of another key",
         [&] {
             testing::writeText(documents / "letter.txt", "dear\n");
             testing::writeText(documents / "photos/a.jpg", "jpg\n");
             const fs::path source = f.tmp.path() / "foreign-1/Halvane.app";
             testing::makeStubBundle(source, "2.0");
             testing::seal(source, stranger);
             return source;
         },
         documents, "ERROR: no readable seal at " },
        {"an ordinary folder as the install path, a bundle of our key",
         [&] {
             testing::writeText(documents / "letter.txt", "dear\n");
             return f.incoming;
         },
         documents, "ERROR: no readable seal at "},
        {"an interrupted swap, then a bundle of another key",
         [&] {
             // Only the backup is left. The run restores it, then refuses the foreign bundle, so
             // the install path ends up equal to the original snapshot.
             fs::rename(f.installed, backupPath(f.installed.string()));
             const fs::path source = f.tmp.path() / "foreign-2/Halvane.app";
             testing::makeStubBundle(source, "2.0");
             testing::seal(source, stranger);
             return source;
         },
         f.installed, "sealed by another key"},
        {"no executable", [&] { return variant("noexe", [](const fs::path& b) { fs::remove(b / "Contents/MacOS/Halvane"); }); },
         f.installed, "has no executable Contents/MacOS/Halvane"},
        {"the executable is a link",
         [&] {
             return variant("link", [](const fs::path& b) {
                 fs::remove(b / "Contents/MacOS/Halvane");
                 // The link points at an executable helper, yet it is refused because it is a
                 // link.
                 fs::create_symlink("../Helpers/HalvaneUpdater", b / "Contents/MacOS/Halvane");
             });
         },
         f.installed, "has no executable Contents/MacOS/Halvane"},
        {"the executable cannot be run",
         [&] { return variant("noexec", [](const fs::path& b) { ::chmod((b / "Contents/MacOS/Halvane").c_str(), 0644); }); },
         f.installed, "has no executable Contents/MacOS/Halvane"},
        {"no image tool",
         [&] { return variant("notool", [](const fs::path& b) { fs::remove(b / "Contents/Helpers/halvane-image"); }); },
         f.installed, "has no executable Contents/Helpers/halvane-image"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a fresh 1.0 install, with no Documents folder and no detach record.
        reinstall("1.0");
        const auto original = snapshot(f.installed);
        std::error_code ec;
        fs::remove_all(documents, ec);
        fs::remove(detachLog, ec);
        const fs::path source = row.setUp();
        // For the install path, the snapshot taken before setUp must be used, because a row may
        // move the install aside.
        const auto before = row.install == f.installed ? original : snapshot(row.install);

        // Each refusal must end with exit status 1, log the failure and relaunch line, and log no
        // success.
        EXPECT_EQ(runHelper(source, row.install), kExitSwapFailed);
        const std::string log = f.log();
        EXPECT_NE(log.find(row.logged), std::string::npos) << log;
        EXPECT_NE(log.find("] Update FAILED. Relaunching previous version.\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("Update completed successfully."), std::string::npos) << log;
        EXPECT_EQ(snapshot(row.install), before);
        expectNoLeftovers(row.install);
        // The image is detached even when the update is refused.
        EXPECT_EQ(testing::readText(detachLog), "detach " + mountPoint.string() + "\n");
    }
}

// Killed at each step (as a logout kills it), the helper leaves a complete bundle sealed by the installed
// key at the install path, and the next run completes the update.
TEST_F(UpdaterFlowTest, KilledAtEachStepItLeavesASealedBundleAndTheNextRunCompletes) {
    const struct {
        const char* name;
        SwapStep step;
        const char* installedAfterKill;
    } rows[] = {
        {"holding the lock", SwapStep::locked, "1.0"},
        {"copy starting", SwapStep::copyStarting, "1.0"},
        {"copied, before the exchange", SwapStep::copied, "1.0"},
        {"right after the exchange", SwapStep::exchanged, "2.0"},
        {"before the old copy's deletion", SwapStep::oldDeleting, "2.0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        reinstall("1.0");
        // The key is read before the run, so both later seal checks use the original key.
        const std::string key = installedKey();
        const pid_t child = ::fork();
        if (child == 0) {
            UpdaterEnvironment e = env();
            // The child is a separate copy of the test process, so capturing row by reference
            // refers to the child's own copy.
            e.onStep = [&](SwapStep s) {
                if (s == row.step) ::kill(::getpid(), SIGKILL);
            };
            runUpdater(argv(f.incoming, f.installed), e);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the helper was not killed";
        EXPECT_EQ(testing::installedVersion(f.installed), row.installedAfterKill);
        // Whichever side of the exchange the kill fell on, the bundle at the install path must
        // verify against the original key.
        const auto check = bundle::verifySeal(f.installed, key);
        EXPECT_TRUE(check.ok()) << check.detail;

        EXPECT_EQ(runHelper(f.incoming, f.installed), kExitSuccess) << f.log();
        EXPECT_EQ(testing::installedVersion(f.installed), "2.0");
        EXPECT_TRUE(bundle::verifySeal(f.installed, key).ok());
        expectNoLeftovers(f.installed);
    }
}

TEST_F(UpdaterFlowTest, WhileAnotherHelperHoldsTheLockItWaitsThenGivesUpWithoutTouching) {
    const std::string lockFile = swapLockPath(f.installed.string());
    // The lock is a hidden file beside the bundle: Halvane.app gets .Halvane.app.update-lock in
    // the same folder.
    EXPECT_EQ(lockFile, (f.apps / ".Halvane.app.update-lock").string());
    const int other = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    // An exclusive flock on a separate descriptor stands in for another helper that holds the
    // lock.
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    const auto before = snapshot(f.installed);
    EXPECT_EQ(runHelper(f.incoming, f.installed), kExitSwapFailed);
    // The helper gives up before copying, so the install is unchanged.
    EXPECT_EQ(snapshot(f.installed), before);
    const std::string log = f.log();
    EXPECT_NE(log.find("] Another update of this bundle is in progress; waiting for it to finish.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] ERROR: another update of this bundle still runs after 120s; giving up.\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Swapping bundle"), std::string::npos) << log;
    // The lock wait pauses exactly kSwapLockWait / kSwapLockPoll times; the parent wait adds no
    // pauses because its probe reports the parent gone at once.
    EXPECT_EQ(clock.sleeps, static_cast<int>(kSwapLockWait / kSwapLockPoll));  // the virtual clock's pauses only

    // Once the other helper is done, the lock is ours and the update goes through.
    ::close(other);
    EXPECT_EQ(runHelper(f.incoming, f.installed), kExitSuccess) << f.log();
    EXPECT_EQ(testing::installedVersion(f.installed), "2.0");
}

// After the swap, the tool path beside the helper holds the new release's tool; the detach must not run it.
TEST_F(UpdaterFlowTest, TheImageIsDetachedWithTheToolTheHelperStartedWith) {
    const fs::path installedTool = f.installed / "Contents/Helpers/halvane-image";
    // The installed tool logs "old" and the incoming one logs "new"; each bundle is resealed after
    // the change so both still verify.
    testing::writeText(installedTool, "#!/bin/sh\necho old \"$@\" >> '" + detachLog.string() + "'\n", 0755);
    testing::seal(f.installed, f.key);
    testing::writeText(f.incoming / "Contents/Helpers/halvane-image", "#!/bin/sh\necho new \"$@\" >> '" + detachLog.string() + "'\n",
                       0755);
    testing::seal(f.incoming, f.key);
    UpdaterEnvironment e = env();
    // The helper is pointed at the installed bundle's tool path, which the swap fills with the new
    // tool.
    e.tools.imageTool = installedTool.string();
    EXPECT_EQ(runUpdater(argv(f.incoming, f.installed), e), kExitSuccess) << f.log();
    // "old detach" shows the helper ran a copy of the tool it took before the swap.
    EXPECT_EQ(testing::readText(detachLog), "old detach " + mountPoint.string() + "\n");
    // The copy it ran is gone again.
    std::string error;
    const fs::path privateFolder = bundle::privateTempFolder(error).value();
    // The private copies carry a "helper-" prefix; none may be left after the run.
    for (const auto& entry : fs::directory_iterator(privateFolder))
        EXPECT_NE(entry.path().filename().string().rfind("helper-", 0), 0u) << entry.path();
}

}  // namespace
}  // namespace halvane::updater
