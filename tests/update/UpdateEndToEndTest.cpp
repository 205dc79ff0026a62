// End to end on one machine: a sealed 1.0 bundle, installed in a temporary folder, whose executable is the
// update driver (linked to the update library), updates itself to 2.0 from the release server - installing
// at once, and installing on quit. Everything is real: the HTTPS download, the image tool, the seals, the
// update helper, the swap and the relaunch.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sstream>

#include "bundle/BundleSeal.hpp"
#include "bundle/FileTree.hpp"
#include "bundle/PrivateTemp.hpp"
#include "support/FileWait.hpp"
#include "support/TempFolder.hpp"
#include "update/support/RealBundles.hpp"
#include "update/support/ReleaseServer.hpp"

namespace halvane::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kTeam = "TEAMTEST";

// Waits (without sleeping) until the process has ended; true when it did within `timeout`.
bool waitForExit(pid_t pid, std::chrono::milliseconds timeout) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;  // gone already
    pollfd p{fd, POLLIN, 0};
    const bool ended = ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
    ::close(fd);
    return ended;
}

// Waits (without sleeping) until `file` holds `text`; true when it did within `timeout`.
bool waitForText(const fs::path& file, const std::string& text, std::chrono::milliseconds timeout) {
    return testing::waitForFileChange(file, [&] { return testing::readText(file).find(text) != std::string::npos; }, timeout);
}

// The words of the first report line that starts with `tag`.
std::vector<std::string> reportLine(const std::string& report, const std::string& tag) {
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(tag + " ", 0) != 0) continue;
        std::istringstream words(line.substr(tag.size() + 1));
        std::vector<std::string> out;
        for (std::string w; words >> w;) out.push_back(w);
        return out;
    }
    return {};
}

class UpdateEndToEndTest : public ::testing::TestWithParam<std::string> {
protected:
    UpdateEndToEndTest() { fs::create_directories(runtimeFolder_); ::chmod(runtimeFolder_.c_str(), 0700); }

    // A sealed bundle whose program is the driver, with the real helper and image tool.
    void makeBundle(const fs::path& bundle, const std::string& version) {
        testing::writeInfoPlist(bundle, version);
        testing::copyExecutable(HALVANE_UPDATE_DRIVER, bundle / "Contents/MacOS/Halvane");
        testing::copyExecutable(HALVANE_UPDATER_EXE, bundle / "Contents/Helpers/HalvaneUpdater");
        testing::copyExecutable(HALVANE_IMAGE_TOOL, bundle / "Contents/Helpers/halvane-image");
        testing::seal(bundle, key_, kTeam);
    }

    testing::TempFolder tmp_;
    fs::path runtimeFolder_ = tmp_.path() / "run";
    testing::ScopedEnv tmpdir_{"TMPDIR", tmp_.path().string()};
    testing::ScopedEnv xdg_{"XDG_RUNTIME_DIR", runtimeFolder_.string()};
    fs::path key_ = testing::makeKey(tmp_.path());
    fs::path installed_ = tmp_.path() / "Applications/Halvane.app";
    fs::path report_ = tmp_.path() / "report/driver.txt";
    testing::ReleaseServer server_;
};

TEST_P(UpdateEndToEndTest, ChecksInstallsAndRelaunchesTheNewVersion) {
    makeBundle(installed_, "1.0");
    const fs::path release = tmp_.path() / "release";
    makeBundle(release / "Halvane.app", "2.0");
    testing::makeImage(release, tmp_.path() / "Halvane-2.0.sqfs");
    server_.publish({.version = "2.0", .image = testing::fileBytes(tmp_.path() / "Halvane-2.0.sqfs"), .notes = "## 2.0\n"});
    fs::create_directories(report_.parent_path());

    testing::ScopedEnv manifest{"HALVANE_DRIVER_MANIFEST", server_.manifestUrl()};
    testing::ScopedEnv ca{"HALVANE_DRIVER_CA", server_.https().caFile().string()};
    testing::ScopedEnv mode{"HALVANE_DRIVER_MODE", GetParam()};
    testing::ScopedEnv reportFile{"HALVANE_DRIVER_REPORT", report_.string()};
    const auto run = bundle::runProcess((installed_ / "Contents/MacOS/Halvane").string(), {}, std::chrono::milliseconds(120s));
    const std::string report = testing::readText(report_);
    ASSERT_EQ(run.status, 0) << run.output << run.startError << "\n" << report;

    const auto launched = reportLine(report, "launched");
    ASSERT_EQ(launched.size(), 2u) << report;
    EXPECT_EQ(launched[0], "1.0");
    const std::string driverPid = launched[1];
    EXPECT_EQ(reportLine(report, "offered"), std::vector<std::string>{"2.0"});
    if (GetParam() == "quit") {
        EXPECT_EQ(reportLine(report, "prepared").size(), 2u) << report;
    }
    const auto helper = reportLine(report, "helper");
    ASSERT_EQ(helper.size(), 2u) << report;
    ASSERT_TRUE(waitForExit(std::stoi(helper[0]), 60s)) << "the helper did not finish";
    ASSERT_TRUE(waitForText(report_, "up to date 2.0", 60s)) << "2.0 was not launched, or did not check\n" << testing::readText(report_);
    EXPECT_EQ(reportLine(testing::readText(report_), "failed"), std::vector<std::string>{});

    // The helper's log: its steps in order.
    const fs::path log = helper[1];
    std::string error;
    EXPECT_EQ(log.parent_path(), bundle::privateTempFolder(error).value());
    const std::string text = testing::readText(log);
    const std::string marker = "Detaching DMG mount: ";
    const auto at = text.find(marker);
    ASSERT_NE(at, std::string::npos) << text;
    const fs::path mountPoint = text.substr(at + marker.size(), text.find('\n', at) - at - marker.size());
    const fs::path mountedApp = mountPoint / "Halvane.app";
    std::size_t pos = 0;
    for (const std::string& line :
         {"HalvaneUpdater starting. parentPID=" + driverPid + " mounted=" + mountedApp.string() + " install=" + installed_.string(),
          "Waiting for parent PID " + driverPid + " to exit (max 60s)...", std::string("Parent exited."),
          "Swapping bundle: " + mountedApp.string() + " \u2192 " + installed_.string(), "Detaching DMG mount: " + mountPoint.string(),
          "Relaunching " + installed_.string(), std::string("Update completed successfully.")}) {
        const auto found = text.find("] " + line + "\n", pos);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << text;
        pos = found + line.size();
    }

    // 2.0 is installed - exactly the released bundle - and sealed by the same key; nothing stays attached.
    EXPECT_EQ(testing::snapshotTree(installed_), testing::snapshotTree(release / "Halvane.app"));
    EXPECT_TRUE(bundle::verifySeal(installed_, bundle::sealKeyPublicHex(key_, error)).ok());
    EXPECT_FALSE(bundle::pathExists(installed_.string() + ".old"));
    EXPECT_FALSE(bundle::pathExists(installed_.string() + ".new"));
    EXPECT_TRUE(testing::mountsUnder(tmp_.path()).empty());
    EXPECT_FALSE(bundle::pathExists(mountPoint));
    // 2.0 was launched by the helper (and found itself up to date).
    const auto relaunched = [&] {
        std::istringstream lines(testing::readText(report_));
        std::vector<std::string> versions;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("launched ", 0) == 0) versions.push_back(line.substr(9, line.find(' ', 9) - 9));
        }
        return versions;
    }();
    EXPECT_EQ(relaunched, (std::vector<std::string>{"1.0", "2.0"}));
}

INSTANTIATE_TEST_SUITE_P(InstallNowAndOnQuit, UpdateEndToEndTest, ::testing::Values(std::string("now"), std::string("quit")),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace halvane::update
