// The Linux desktop access probes on a fake sysfs and /dev tree and a fake logind on a private system bus.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/LinuxDesktopAccess.hpp"
#include "platform/sim/SimDesktopAccess.hpp"
#include "platform/sim/SimAccessibility.hpp"
#include "platform/sim/SimI2CLookup.hpp"
#include "platform/support/FakeDbusServices.hpp"
#include "platform/support/FakeSysfs.hpp"
#include "support/DbusDaemon.hpp"
#include "support/RowName.hpp"

namespace halvane::platform {
namespace {

using fakes::FakeSysfs;

// ---- DDC/CI ---------------------------------------------------------------------------------------------

struct DdcRow {
    // The row's name, passed to rowName to name each instantiated case.
    const char* name;
    bool drm = true;
    // loaded creates /sys/module/i2c_dev, builtIn creates /sys/class/i2c-dev instead, and none
    // creates neither.
    enum Module { none, loaded, builtIn } module = loaded;
    std::vector<std::pair<std::string, std::string>> connectors;  // connected connector -> its ddc bus
    std::vector<std::string> nodes;                               // /dev nodes present
    std::set<std::string> denied;                                 // /dev nodes the user may not open
    // The expected answer: its state, its reason and the device nodes it lists.
    AccessState state;
    AccessReason reason;
    std::vector<std::string> devices;
};

class LinuxDesktopAccessDdcTest : public ::testing::TestWithParam<DdcRow> {};

TEST_P(LinuxDesktopAccessDdcTest, Answers) {
    const DdcRow& row = GetParam();
    FakeSysfs fs;
    // When drm is false, neither the class directory nor the decoy connector exists.
    if (row.drm) fs.dir("/sys/class/drm").file("/sys/class/drm/version", "drm 1.1.0\n");
    if (row.module == DdcRow::loaded) fs.dir("/sys/module/i2c_dev");
    if (row.module == DdcRow::builtIn) fs.dir("/sys/class/i2c-dev");
    for (const auto& [connector, bus] : row.connectors) fs.connector(connector, "connected", bus);
    // The decoy's node /dev/i2c-9 is created below as well, so only its disconnected status keeps
    // the probe from asking about it, as the last check requires.
    if (row.drm) fs.connector("card0-HDMI-A-1", "disconnected", "i2c-9");  // never asked: nothing connected there
    for (const auto& node : row.nodes) fs.file(node, "");
    fs.file("/dev/i2c-9", "");

    std::vector<std::string> asked;
    // The options are the fake sysfs, no system bus address, and an access check standing in for
    // the system's. It returns 0 to allow and EACCES for a node listed in denied, and it records
    // each /dev name it is asked about.
    LinuxDesktopAccess::Options options{fs.sysfs(), {}, [&](const std::string& path, int mode) {
                                            // DDC needs the node to be both readable and writable.
                                            EXPECT_EQ(mode, R_OK | W_OK);
                                            const std::string node =
                                                "/dev/" + std::filesystem::path(path).filename().string();
                                            asked.push_back(node);
                                            // The probe must ask about the node's path inside the
                                            // fake tree, not the real /dev.
                                            EXPECT_EQ(std::filesystem::path(path), fs.at(node));
                                            return row.denied.contains(node) ? EACCES : 0;
                                        }};
    LinuxDesktopAccess access(options);
    const AccessAnswer answer = access.ddcAccess();
    // Compared through toString so that a mismatch prints names rather than numbers.
    EXPECT_EQ(toString(answer.state), toString(row.state));
    EXPECT_EQ(toString(answer.reason), toString(row.reason));
    EXPECT_EQ(answer.devices, row.devices);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "/dev/i2c-9"), 0);
}

// In oneOfTwoDenied both buses are connected and i2c-6 is denied, so the answer is pending with
// only /dev/i2c-6 listed. nodeMissing lists the absent node but stays unknown. The eDP connector
// alone gives noExternalBus with no devices. Without the drm class, even a present node gives
// unknown.
INSTANTIATE_TEST_SUITE_P(
    Rows, LinuxDesktopAccessDdcTest,
    ::testing::Values(
        DdcRow{"noDrmClass", false, DdcRow::loaded, {}, {"/dev/i2c-5"}, {}, AccessState::unknown, AccessReason::noDrm, {}},
        DdcRow{"moduleMissing", true, DdcRow::none, {{"card0-DP-1", "i2c-5"}}, {"/dev/i2c-5"}, {},
               AccessState::pending, AccessReason::i2cModuleMissing, {}},
        DdcRow{"nodePresentWithoutPermission", true, DdcRow::loaded, {{"card0-DP-1", "i2c-5"}}, {"/dev/i2c-5"},
               {"/dev/i2c-5"}, AccessState::pending, AccessReason::i2cNodeDenied, {"/dev/i2c-5"}},
        DdcRow{"permitted", true, DdcRow::loaded, {{"card0-DP-1", "i2c-5"}}, {"/dev/i2c-5"}, {},
               AccessState::granted, AccessReason::none, {"/dev/i2c-5"}},
        DdcRow{"moduleBuiltIn", true, DdcRow::builtIn, {{"card0-DP-1", "i2c-5"}}, {"/dev/i2c-5"}, {},
               AccessState::granted, AccessReason::none, {"/dev/i2c-5"}},
        DdcRow{"oneOfTwoDenied", true, DdcRow::loaded, {{"card0-DP-1", "i2c-5"}, {"card0-DP-2", "i2c-6"}},
               {"/dev/i2c-5", "/dev/i2c-6"}, {"/dev/i2c-6"}, AccessState::pending, AccessReason::i2cNodeDenied,
               {"/dev/i2c-6"}},
        DdcRow{"nodeMissing", true, DdcRow::loaded, {{"card0-DP-1", "i2c-5"}}, {}, {}, AccessState::unknown,
               AccessReason::i2cNodeMissing, {"/dev/i2c-5"}},
        DdcRow{"onlyTheBuiltInPanel", true, DdcRow::loaded, {{"card0-eDP-1", "i2c-3"}}, {"/dev/i2c-3"}, {},
               AccessState::unknown, AccessReason::noExternalBus, {}}),
    halvane::testing::rowName);

// Here the connector has no ddc entry, only a child directory named i2c-7, and that child is taken
// as the bus.
TEST(LinuxDesktopAccessTest, ADisplayPortAuxChannelChildIsTheBus) {
    FakeSysfs fs;
    fs.dir("/sys/module/i2c_dev").file("/sys/class/drm/card1-DP-3/status", "connected\n");
    fs.dir("/sys/class/drm/card1-DP-3/i2c-7").file("/dev/i2c-7", "");
    LinuxDesktopAccess access({fs.sysfs(), {}, [](const std::string&, int) { return 0; }});
    EXPECT_EQ(access.ddcAccess(), (AccessAnswer{AccessState::granted, AccessReason::none, {"/dev/i2c-7"}}));
}

// The real check (faccessat) as a user outside the node's group: root may open anything, so a root test
// drops to "nobody" in a child process first.
TEST(LinuxDesktopAccessTest, TheSystemCheckRefusesANodeTheUserMayNotOpen) {
    FakeSysfs fs;
    fs.dir("/sys/module/i2c_dev").connector("card0-DP-1", "connected", "i2c-5").connector("card0-DP-2", "connected", "i2c-6");
    fs.file("/dev/i2c-5", "").file("/dev/i2c-6", "");
    // The root is open for others to traverse. /dev/i2c-5 is readable and writable by its owner
    // only, and /dev/i2c-6 by everyone, so a user other than the owner is refused i2c-5 alone.
    ASSERT_EQ(::chmod(fs.root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(fs.at("/dev/i2c-5").c_str(), 0600), 0);
    ASSERT_EQ(::chmod(fs.at("/dev/i2c-6").c_str(), 0666), 0);

    auto probe = [&] {
        LinuxDesktopAccess access({fs.sysfs(), {}, LinuxDesktopAccess::systemAccessCheck});
        return access.ddcAccess() == AccessAnswer{AccessState::pending, AccessReason::i2cNodeDenied, {"/dev/i2c-5"}};
    };
    // When not running as root, the probe runs in this process.
    if (::geteuid() != 0) {
        EXPECT_TRUE(probe());
        return;
    }
    // Privileges are dropped in a child so that the test process keeps root.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The order matters: supplementary groups and group ids must be changed while still root,
        // before setresuid gives root up.
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
                             ::setresuid(65534, 65534, 65534) == 0;
        ::_exit(!dropped ? 2 : probe() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Anything but a normal exit, such as a crash in the child, fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not drop privileges, 1: wrong answer";
}

// ---- Backlight -------------------------------------------------------------------------------------------

class LinuxDesktopAccessBacklightThreadedTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // Each test gets its own system bus daemon, and starts logind, or not, itself.
        system = fakes::DbusDaemon::start(&error, fakes::DbusDaemon::Kind::system);
        ASSERT_TRUE(system) << error;
        // One firmware backlight with a maximum of 100, so every test but the last has a backlight
        // to ask about.
        fs.file("/sys/class/backlight/acpi_video0/type", "firmware\n")
            .file("/sys/class/backlight/acpi_video0/max_brightness", "100\n");
    }
    // A fresh LinuxDesktopAccess is built for each call, so each probe sees the fake logind's
    // state as the test left it.
    AccessAnswer probe() {
        LinuxDesktopAccess access({fs.sysfs(), system->address(), LinuxDesktopAccess::systemAccessCheck});
        return access.backlightAccess();
    }

    FakeSysfs fs;
    std::unique_ptr<fakes::DbusDaemon> system;
};

TEST_F(LinuxDesktopAccessBacklightThreadedTest, AnActiveLocalSessionMaySetIt) {
    fakes::FakeLogind logind(system->address());
    // A FakeLogind left as constructed counts as an active local session.
    EXPECT_EQ(probe(), (AccessAnswer{AccessState::granted, AccessReason::none, {}}));
}

TEST_F(LinuxDesktopAccessBacklightThreadedTest, AnInactiveSessionIsPending) {
    fakes::FakeLogind logind(system->address());
    logind.setActive(false);
    EXPECT_EQ(probe(), (AccessAnswer{AccessState::pending, AccessReason::sessionInactive, {}}));
}

TEST_F(LinuxDesktopAccessBacklightThreadedTest, ARemoteSessionIsPending) {
    fakes::FakeLogind logind(system->address());
    logind.setRemote(true);
    EXPECT_EQ(probe(), (AccessAnswer{AccessState::pending, AccessReason::sessionRemote, {}}));
}

TEST_F(LinuxDesktopAccessBacklightThreadedTest, NoSessionIsPending) {
    fakes::FakeLogind logind(system->address());
    logind.setNoSession(true);
    EXPECT_EQ(probe(), (AccessAnswer{AccessState::pending, AccessReason::noSession, {}}));
}

// The daemon runs, but nothing owns logind's name.
TEST_F(LinuxDesktopAccessBacklightThreadedTest, NoLogindOnTheBusIsUnknown) {
    EXPECT_EQ(probe(), (AccessAnswer{AccessState::unknown, AccessReason::noLogind, {}}));
}

TEST_F(LinuxDesktopAccessBacklightThreadedTest, NoSystemBusIsUnknown) {
    // The address is kept and the daemon stopped, so the probe dials an address that nothing
    // answers.
    const std::string address = system->address();
    system->stop();
    LinuxDesktopAccess access({fs.sysfs(), address, LinuxDesktopAccess::systemAccessCheck});
    EXPECT_EQ(access.backlightAccess(), (AccessAnswer{AccessState::unknown, AccessReason::noSystemBus, {}}));
}

TEST_F(LinuxDesktopAccessBacklightThreadedTest, WithoutABacklightNothingIsNeededOrAsked) {
    FakeSysfs empty;
    fakes::FakeLogind logind(system->address());
    logind.setActive(false);
    LinuxDesktopAccess access({empty.sysfs(), system->address(), LinuxDesktopAccess::systemAccessCheck});
    // The session is inactive, yet the answer is notNeeded: having no backlight outranks any
    // session state.
    EXPECT_EQ(access.backlightAccess(), (AccessAnswer{AccessState::notNeeded, AccessReason::noBacklight, {}}));
}

// ---- The two answers from other ports, and the simulated desk -----------------------------------------

class NoCompositor final : public OverlaySurface::Factory {
public:
    std::unique_ptr<OverlaySurface> create(const OverlaySurface::Style&, const Rect&) override { return nullptr; }
    bool canShow() const override { return shows; }
    bool shows = false;
};

TEST(DesktopAccessTest, OverlaysAndTheFocusedWindowComeFromTheirPorts) {
    NoCompositor overlays;
    sim::SimAccessibility trust(true);
    // No DDC and backlight source is given, so both come back unknown. Overlays and the focused
    // window are read from the two ports.
    auto report = probeDesktopAccess(nullptr, &overlays, &trust);
    EXPECT_EQ(report.overlays, (AccessAnswer{AccessState::pending, AccessReason::noCompositor, {}}));
    EXPECT_EQ(report.focusedWindow, (AccessAnswer{AccessState::granted, AccessReason::none, {}}));
    EXPECT_EQ(report.ddc.state, AccessState::unknown);
    EXPECT_EQ(report.backlight.state, AccessState::unknown);

    overlays.shows = true;
    // Flipping both ports flips both answers: overlays become granted, and an untrusted
    // accessibility port gives pending.
    trust.setTrusted(false);
    report = probeDesktopAccess(nullptr, &overlays, &trust);
    EXPECT_EQ(report.overlays.state, AccessState::granted);
    EXPECT_EQ(report.focusedWindow, (AccessAnswer{AccessState::pending, AccessReason::untrusted, {}}));

    // With no ports at all, each answer is unknown, with a reason naming the missing port.
    report = probeDesktopAccess(nullptr, nullptr, nullptr);
    EXPECT_EQ(report.overlays, (AccessAnswer{AccessState::unknown, AccessReason::noOverlayWindows, {}}));
    EXPECT_EQ(report.focusedWindow, (AccessAnswer{AccessState::unknown, AccessReason::noAccessibility, {}}));
}

TEST(SimDesktopAccessTest, DdcFollowsTheDesksDeniedBuses) {
    auto lookup = std::make_shared<sim::SimI2CLookup>();
    // There are two buses, but only the DP connector shows up in the answer; the eDP panel is left
    // out.
    lookup->add({1, "card0-eDP-1", 0, 0, nullptr});
    lookup->add({2, "card0-DP-1", 0, 0, nullptr});
    sim::SimDesktopAccess access(lookup);
    EXPECT_EQ(access.ddcAccess(), (AccessAnswer{AccessState::granted, AccessReason::none, {"card0-DP-1"}}));
    // Denying bus 2 makes the answer pending while the device list stays the same.
    lookup->setAccessDenied(2, true);
    EXPECT_EQ(access.ddcAccess(), (AccessAnswer{AccessState::pending, AccessReason::i2cNodeDenied, {"card0-DP-1"}}));
    access.setModuleLoaded(false);
    EXPECT_EQ(access.ddcAccess().reason, AccessReason::i2cModuleMissing);
    access.setBacklight(AccessState::pending, AccessReason::sessionInactive);
    EXPECT_EQ(access.backlightAccess(), (AccessAnswer{AccessState::pending, AccessReason::sessionInactive, {}}));
    // Four probes were made: three ddcAccess calls and one backlightAccess call.
    EXPECT_EQ(access.probeCount(), 4);
}

}  // namespace
}  // namespace halvane::platform
