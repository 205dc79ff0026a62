/*
 * Tests resolveSwapPlan, which picks the install target from the name of the mounted bundle. The
 * same name, or a name without .app, keeps the install path and logs nothing. A new .app name
 * installs beside the old bundle under that name and records the old one for removal, unless that
 * name is taken or the folder cannot be written. The second test runs the built helper as an
 * unprivileged user, so the write check fails for real.
 */
#include "updater/SwapPlan.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "bundle/ProcessRunner.hpp"
#include "support/UpdaterFixture.hpp"

namespace halvane::updater {
namespace {

namespace fs = std::filesystem;

TEST(SwapPlan, SameNameAndRenamesInAWritableFolder) {
    testing::UpdaterFixture f;
    const std::string install = f.installed.string();

    // A trailing slash still counts as the same name.
    auto same = resolveSwapPlan("/Volumes/x/Halvane.app/", install, f.logger);
    EXPECT_EQ(same.target, install);
    EXPECT_FALSE(same.previousBundle);
    EXPECT_EQ(f.log(), "");

    auto notApp = resolveSwapPlan("/Volumes/x/Halvane", install, f.logger);
    EXPECT_EQ(notApp.target, install);
    EXPECT_EQ(f.log(), "");

    // The new name goes in the install's own folder; previousBundle marks the old bundle to
    // remove.
    auto renamed = resolveSwapPlan("/Volumes/x/Halvane Pro.app", install, f.logger);
    EXPECT_EQ(renamed.target, (f.apps / "Halvane Pro.app").string());
    EXPECT_EQ(renamed.previousBundle, install);
    EXPECT_NE(f.log().find("] Bundle renamed upstream: installing as " + (f.apps / "Halvane Pro.app").string() +
                           " and removing " + install + ".\n"),
              std::string::npos);

    // Once that name exists, the plan falls back to an in-place update and logs why.
    fs::create_directory(f.apps / "Halvane Pro.app");
    auto taken = resolveSwapPlan("/Volumes/x/Halvane Pro.app", install, f.logger);
    EXPECT_EQ(taken.target, install);
    EXPECT_FALSE(taken.previousBundle);
    EXPECT_NE(f.log().find("] Rename Halvane.app \u2192 Halvane Pro.app skipped: " + (f.apps / "Halvane Pro.app").string() +
                           " already exists. Updating in place.\n"),
              std::string::npos);
}

// Root ignores permissions, so this row runs the helper itself as an unprivileged user (setpriv), on a
// folder that user cannot write: it plans an in-place update, cannot stage the copy, and fails cleanly.
TEST(SwapPlan, AFolderTheUserCannotWriteKeepsTheOldName) {
    testing::UpdaterFixture f;
    ::chmod(f.tmp.path().c_str(), 0755);
    ::chmod(f.apps.c_str(), 0755);
    ::chmod(f.incoming.parent_path().c_str(), 0755);
    const std::string setpriv = "/usr/bin/setpriv";
    std::vector<std::string> command;
    std::string tool = HALVANE_UPDATER_EXE;
    if (::geteuid() == 0) {
        // The build folder must be reachable for that user.
        ASSERT_EQ(::access(tool.c_str(), X_OK), 0);
        // setpriv switches to an unprivileged user id and group id and drops supplementary groups
        // before running the helper.
        command = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", tool};
    } else {
        // Run without root, the test needs a folder the current user already cannot write.
        ASSERT_NE(::access(f.apps.c_str(), W_OK), 0) << "run as root, or as a user who cannot write the test folder";
        command = {"--", tool};
    }
    const fs::path renamedSource = f.tmp.path() / "volume/Halvane Next.app";
    fs::rename(f.incoming, renamedSource);
    // The parent id names no process, so the wait ends at once. The log path's folder does not
    // exist, so the log lines are read from the process output.
    for (const std::string& a : {std::string("--parent-pid"), std::to_string(testing::deadPid()), std::string("--mounted-app"),
                                 renamedSource.string(), std::string("--install-path"), f.installed.string(), std::string("--dmg"),
                                 std::string("/nonexistent.sqfs"), std::string("--mount-point"), std::string("/nonexistent"),
                                 std::string("--log"), std::string("/nonexistent/updater.log")})
        command.push_back(a);
    // The helper's private temporary folder (for the instance lock) in a folder that user can write.
    const fs::path shared = f.tmp.path() / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    testing::ScopedEnv tmpdir("TMPDIR", shared.string());
    // XDG_RUNTIME_DIR is cleared, so the shared folder from TMPDIR is the only one offered to the
    // helper.
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", "");
    const auto r = bundle::runProcess(setpriv, command);
    // Exit status 1: the helper planned an in-place update and could not go on.
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("] Rename Halvane.app \u2192 Halvane Next.app skipped: " + f.apps.string() +
                            " is not writable. Updating in place.\n"),
              std::string::npos)
        << r.output;
    // Moving the old bundle aside needs write access to its folder, so it fails, and the install
    // stays at 1.0 with its seal intact.
    EXPECT_NE(r.output.find("] Could not move existing bundle aside: "), std::string::npos) << r.output;
    EXPECT_EQ(testing::installedVersion(f.installed), "1.0");
    EXPECT_TRUE(bundle::verifySeal(f.installed).ok());
}

}  // namespace
}  // namespace halvane::updater
