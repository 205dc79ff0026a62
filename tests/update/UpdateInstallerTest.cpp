/*
 * Starts UpdateInstaller against a bundle built in a temporary folder and checks what it hands the
 * update helper. Each test writes shell-script helpers that record their own arguments, one per
 * line, in an args-<name> file beside them. It then builds an installer whose private-folder
 * lookup returns the fixture's private folder and whose writability check can be swapped. Finally
 * it calls launchHelper, whose empty result means the helper started, and waits on the helper's
 * pid before reading what it recorded.
 */
#include "update/UpdateInstaller.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>

#include "support/TempFolder.hpp"

namespace halvane::update {
namespace {

namespace fs = std::filesystem;

class UpdateInstallerTest : public ::testing::Test {
protected:
    UpdateInstallerTest() {
        fs::create_directories(bundle() / "Contents" / "Helpers");
        fs::create_directories(privateFolder());
    }
    fs::path bundle() const { return folder_.path() / "Applications" / "Halvane.app"; }
    fs::path privateFolder() const { return folder_.path() / "private"; }
    // Defaults to owner_all so the script can run; passing permissions without execute makes the
    // installer treat the helper as missing.
    void helper(const char* name, fs::perms perms = fs::perms::owner_all) {
        const fs::path p = bundle() / "Contents" / "Helpers" / name;
        std::ofstream(p) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args-$(basename \"$0\")\"\n";
        fs::permissions(p, perms);
    }
    // The process id given here is what the helper later receives after --parent-pid, as the first
    // test checks.
    UpdateInstaller installer(std::function<bool(const fs::path&)> writable = UpdateInstaller::defaultIsWritable) {
        return UpdateInstaller({bundle(), [this](std::string&) -> std::optional<fs::path> { return privateFolder(); },
                                std::move(writable), 4242});
    }
    // Waits for the last helper so its args file is fully written before the test reads it; does
    // nothing when no helper was started.
    static void reap(const UpdateInstaller& i) {
        int status = 0;
        if (auto pid = i.lastHelperPid()) ::waitpid(*pid, &status, 0);
    }
    PreparedUpdate prepared_{"/p/OrlinUpdate-X.dmg", "/p/image-1", "/p/image-1/Halvane.app", {}};
    testing::TempFolder folder_;
};

TEST_F(UpdateInstallerTest, StartsTheHelperWithItsCommandLine) {
    helper("HalvaneUpdater");
    helper("OrlinUpdater");
    auto i = installer();
    // With both helper names present, the arguments are read from args-HalvaneUpdater, so that is
    // the name launched.
    ASSERT_FALSE(i.launchHelper(prepared_));
    reap(i);
    std::ifstream in(bundle() / "Contents" / "Helpers" / "args-HalvaneUpdater");
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) args.push_back(line);
    ASSERT_TRUE(i.lastLogPath());
    EXPECT_EQ(i.lastLogPath()->parent_path(), privateFolder());
    // rfind from position 0 returning 0 checks that the log's file name starts with OrlinUpdater-.
    EXPECT_EQ(i.lastLogPath()->filename().string().rfind("OrlinUpdater-", 0), 0u);
    EXPECT_EQ(args, (std::vector<std::string>{"--parent-pid", "4242", "--mounted-app", "/p/image-1/Halvane.app",
                                              "--install-path", bundle().string(), "--dmg", "/p/OrlinUpdate-X.dmg",
                                              "--mount-point", "/p/image-1", "--log", i.lastLogPath()->string()}));
    EXPECT_FALSE(fs::exists(*i.lastLogPath()));  // the helper creates it

    // A second installer picks its own log, so a later launch does not reuse the earlier log path.
    auto again = installer();
    ASSERT_FALSE(again.launchHelper(prepared_));
    reap(again);
    EXPECT_NE(again.lastLogPath(), i.lastLogPath());
}

TEST_F(UpdateInstallerTest, TheEarlierHelperNameServes) {
    helper("OrlinUpdater");
    auto i = installer();
    ASSERT_FALSE(i.launchHelper(prepared_));
    reap(i);
    EXPECT_TRUE(fs::exists(bundle() / "Contents" / "Helpers" / "args-OrlinUpdater"));
}

TEST_F(UpdateInstallerTest, AHelperWithoutExecutePermissionIsMissing) {
    helper("HalvaneUpdater", fs::perms::owner_read | fs::perms::owner_write);
    // A check that returns false would refuse the launch on its own; the expected text shows the
    // missing helper is found first.
    auto error = installer([](const fs::path&) { return false; }).launchHelper(prepared_);
    ASSERT_TRUE(error);  // missing is reported even though the folder is not writable either
    EXPECT_EQ(error->message(), "Update helper is missing from the app bundle. Reinstall Halvane to recover.");
}

TEST_F(UpdateInstallerTest, AFolderThatCannotBeWrittenIsRefusedBeforeAnythingStarts) {
    helper("HalvaneUpdater");
    fs::path asked;
    auto i = installer([&](const fs::path& p) {
        asked = p;
        return false;
    });
    auto error = i.launchHelper(prepared_);
    ASSERT_TRUE(error);
    EXPECT_EQ(asked, bundle().parent_path());  // the folder that holds the bundle, not the bundle
    EXPECT_EQ(error->message(), "Cannot write to " + bundle().parent_path().string() +
                                    ". The update needs permission to replace the app.");
    // No pid and no args file, so the refusal comes before any process is started.
    EXPECT_FALSE(i.lastHelperPid());
    EXPECT_FALSE(fs::exists(bundle() / "Contents" / "Helpers" / "args-HalvaneUpdater"));
}

TEST(InstallErrorMessages, Texts) {
    EXPECT_EQ((InstallError{InstallError::Kind::launchFailed, "No such file"}).message(),
              "Couldn't launch the update helper: No such file");
}

}  // namespace
}  // namespace halvane::update
