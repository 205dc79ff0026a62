/*
 * Tests swapBundle, which copies an incoming sealed bundle beside the install path, checks the
 * copy's seal against an anchor key and swaps it into place. The fixture's installed bundle is
 * version 1.0 and its incoming one is 2.0. Each test swaps, then checks the installed version,
 * that its seal verifies, and that no staging or backup copy is left. The kill tests fork a child
 * whose onStep hook sends itself SIGKILL at a chosen step, then run the swap again in the parent
 * to show that a rerun recovers.
 */
#include "updater/BundleSwap.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bundle/FileTree.hpp"
#include "support/UpdaterFixture.hpp"

namespace halvane::updater {
namespace {

namespace fs = std::filesystem;

class BundleSwapTest : public ::testing::Test {
protected:
    SwapOptions options() const {
        SwapOptions o;
        std::string error;
        // The anchor is the public key in the installed bundle's seal, so only a bundle sealed by
        // that same key passes; value() throws if the installed bundle has no readable seal.
        o.anchorKey = bundle::readSealIdentity(f.installed, error).value().publicKeyHex;
        return o;
    }
    bool swap(const SwapOptions& o) { return swapBundle(f.incoming.string(), f.installed.string(), f.logger, o); }
    // A complete, validly sealed bundle of this version at the install path.
    void expectInstalled(const std::string& version) {
        EXPECT_EQ(testing::installedVersion(f.installed), version);
        const auto check = bundle::verifySeal(f.installed);
        EXPECT_TRUE(check.ok()) << check.detail;
    }
    void expectNoLeftovers() {
        EXPECT_FALSE(bundle::pathExists(stagingPath(f.installed.string())));
        EXPECT_FALSE(bundle::pathExists(backupPath(f.installed.string())));
    }
    // Runs the swap in a child process that is killed (SIGKILL) at `at`, as a logout would kill the helper.
    void swapKilledAt(std::optional<SwapStep> at, SwapOptions o) {
        // The hook runs inside swapBundle at each step; SIGKILL cannot be caught, so the swap gets
        // no chance to clean up.
        o.onStep = [at](SwapStep s) {
            if (at && s == *at) ::kill(::getpid(), SIGKILL);
        };
        // Forking keeps the test process alive to inspect what the killed swap left on disk; the
        // child logs to the same file through its own Logger.
        const pid_t child = ::fork();
        if (child == 0) {
            updater::Logger childLog(f.logPath.string(), f.quiet);
            swapBundle(f.incoming.string(), f.installed.string(), childLog, o);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // If the hook never fires, the child reaches _exit(0) and this check fails. With no step
        // given, the kill must come from elsewhere, as the mid-copy test's copier sends it.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the helper was not killed";
    }
    testing::UpdaterFixture f;
};

TEST_F(BundleSwapTest, ReplacesTheInstalledBundleAndLeavesNothingBeside) {
    ASSERT_TRUE(swap(options()));
    expectInstalled("2.0");
    expectNoLeftovers();
    EXPECT_NE(f.log().find("] Swapping bundle: " + f.incoming.string() + " \u2192 " + f.installed.string() + "\n"),
              std::string::npos);
}

TEST_F(BundleSwapTest, InstallsUnderANewNameWhereNothingIsInstalledYet) {
    const fs::path target = f.apps / "Halvane Pro.app";
    // Nothing exists at the new target yet, so the swap creates it there and leaves the bundle at
    // f.installed alone.
    ASSERT_TRUE(swapBundle(f.incoming.string(), target.string(), f.logger, options()));
    EXPECT_EQ(testing::installedVersion(target), "2.0");
    EXPECT_EQ(testing::installedVersion(f.installed), "1.0");
}

TEST_F(BundleSwapTest, AFailingCopierLeavesTheInstalledBundleAndNoStaging) {
    SwapOptions o = options();
    o.tools.copier = "/bin/sh";
    // With sh -c, "copier" becomes $0, so the script takes its second argument as the destination.
    // It leaves a half-written copy there and exits 3, and the swap must remove that copy.
    o.tools.copierOptions = {"-c", "mkdir -p \"$2/Contents\"; echo half > \"$2/Contents/half\"; exit 3", "copier"};
    EXPECT_FALSE(swap(o));
    expectInstalled("1.0");
    expectNoLeftovers();
    EXPECT_NE(f.log().find("] ditto failed with status 3. Attempting rollback.\n"), std::string::npos) << f.log();

    // A copier that cannot be started is logged with status -1 and takes the same rollback path.
    o.tools.copier = "/nonexistent/cp";
    EXPECT_FALSE(swap(o));
    EXPECT_NE(f.log().find("] FAILED to launch /nonexistent/cp: "), std::string::npos);
    EXPECT_NE(f.log().find("] ditto failed with status -1. Attempting rollback.\n"), std::string::npos);
    expectInstalled("1.0");
}

TEST_F(BundleSwapTest, ACopyThatFailsItsSealIsNotInstalled) {
    // The file changes after sealing, so the staged copy fails its seal check, which names that
    // file.
    testing::writeText(f.incoming / "Contents/Helpers/HalvaneUpdater", "tampered\n", 0755);
    EXPECT_FALSE(swap(options()));
    expectInstalled("1.0");
    expectNoLeftovers();
    EXPECT_NE(f.log().find("Contents/Helpers/HalvaneUpdater: modified. Attempting rollback."), std::string::npos) << f.log();
}

TEST_F(BundleSwapTest, ABundleSealedByAnotherKeyIsNotInstalled) {
    // Resealing with a new key gives a seal that is valid but whose key differs from the anchor.
    testing::seal(f.incoming, testing::makeKey(f.tmp.path(), "stranger.pem"));
    EXPECT_FALSE(swap(options()));
    expectInstalled("1.0");
    EXPECT_NE(f.log().find("sealed by another key"), std::string::npos);
}

TEST_F(BundleSwapTest, AnOldCopyBesideACompleteInstallIsDeleted) {
    const auto old = backupPath(f.installed.string());
    // A backup beside a complete install is stale: the swap deletes it instead of restoring it.
    testing::makeStubBundle(old, "0.9");
    ASSERT_TRUE(swap(options()));
    expectInstalled("2.0");
    expectNoLeftovers();
}

TEST_F(BundleSwapTest, AMissingInstallIsRestoredFromItsOldCopyFirst) {
    SwapOptions o = options();
    const auto old = backupPath(f.installed.string());
    // Only the backup exists at the start. The swap restores it first, and /bin/false then fails
    // the copy, so the restored 1.0 must stay in place.
    fs::rename(f.installed, old);
    o.tools.copier = "/bin/false";
    EXPECT_FALSE(swap(o));
    expectInstalled("1.0");
    EXPECT_NE(f.log().find("] Restored " + f.installed.string() + " from " + old + ", left by an interrupted update.\n"),
              std::string::npos);
}

TEST_F(BundleSwapTest, TheTwoRenameFallbackSwapsToo) {
    SwapOptions o = options();
    // Forces the path that moves the old bundle aside and the new one in with two separate
    // renames.
    o.forceTwoRenames = true;
    ASSERT_TRUE(swap(o));
    expectInstalled("2.0");
    expectNoLeftovers();
}

// Killed at each moment, the helper leaves a complete, sealed bundle at the install path; running it again
// completes the update.
TEST_F(BundleSwapTest, KilledAtAnyMomentTheInstallPathHoldsACompleteBundleAndARerunCompletes) {
    // installedAfterKill is 1.0 for kills before the exchange and 2.0 for kills after it.
    const struct {
        const char* name;
        SwapStep step;
        const char* installedAfterKill;
    } rows[] = {
        {"copy starting", SwapStep::copyStarting, "1.0"},
        {"copied, before the exchange", SwapStep::copied, "1.0"},
        {"right after the exchange", SwapStep::exchanged, "2.0"},
        {"before the old copy's deletion", SwapStep::oldDeleting, "2.0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        // Each row starts from a freshly sealed 1.0 install, because the previous row's rerun left
        // 2.0.
        ASSERT_TRUE(bundle::removeTree(f.installed, error)) << error;
        testing::makeStubBundle(f.installed, "1.0");
        testing::seal(f.installed, f.key);
        swapKilledAt(row.step, options());
        expectInstalled(row.installedAfterKill);
        ASSERT_TRUE(swap(options()));
        expectInstalled("2.0");
        expectNoLeftovers();
    }
}

TEST_F(BundleSwapTest, KilledMidCopyTheInstalledBundleIsUntouched) {
    // The copier copies part of the bundle, then the helper is killed (as a logout would).
    SwapOptions o = options();
    o.tools.copier = "/bin/sh";
    // $PPID of the shell is the forked child that runs the swap, so the copier kills the helper
    // partway through its copy.
    o.tools.copierOptions = {"-c", "mkdir -p \"$2/Contents\"; echo half > \"$2/Contents/half\"; kill -KILL $PPID", "copier"};
    swapKilledAt(std::nullopt, o);
    expectInstalled("1.0");
    // The partial staging copy is left behind, and the rerun must clear it before it copies again.
    EXPECT_TRUE(bundle::pathExists(stagingPath(f.installed.string())));
    ASSERT_TRUE(swap(options()));
    expectInstalled("2.0");
    expectNoLeftovers();
}

TEST_F(BundleSwapTest, KilledAfterMovingAsideWithoutExchangeTheRerunRestoresAndCompletes) {
    SwapOptions o = options();
    o.forceTwoRenames = true;
    swapKilledAt(SwapStep::movedAside, o);
    // The one moment the fallback leaves the install path empty: the old bundle waits beside it.
    EXPECT_FALSE(bundle::pathExists(f.installed));
    EXPECT_EQ(testing::installedVersion(backupPath(f.installed.string())), "1.0");
    // Clearing the hook lets the rerun go through to the end.
    o.onStep = nullptr;
    ASSERT_TRUE(swap(o));
    expectInstalled("2.0");
    expectNoLeftovers();
}

}  // namespace
}  // namespace halvane::updater
