/*
 * Tests how LaunchAtLogin turns a login item's current status into a register or unregister call.
 * It runs first on the simulated item, then on the XDG autostart backend, which keeps a desktop
 * entry file in a temporary config folder. setEnabled reads the item's status, calls register or
 * unregister as the table below lays out, and reports false when that call fails, logging the
 * error under the launch category.
 */
#include "diagnostics/LaunchAtLogin.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/linux/XdgLoginItem.hpp"
#include "platform/sim/SimLoginItem.hpp"
#include "runtime/Log.hpp"
#include "support/TempFolder.hpp"

namespace halvane::diagnostics {
namespace {

using platform::LoginItemStatus;

TEST(LaunchAtLogin, StatusTable) {
    struct Row {
        LoginItemStatus status;
        bool ask;
        int registers;
        int unregisters;
        bool result;
    } rows[] = {
        {LoginItemStatus::notRegistered, true, 1, 0, true},
        {LoginItemStatus::notFound, true, 1, 0, true},
        {LoginItemStatus::enabled, true, 0, 0, true},
        {LoginItemStatus::requiresApproval, true, 0, 0, true},  // waiting for approval counts as enabled
        {LoginItemStatus::enabled, false, 0, 1, true},
        {LoginItemStatus::requiresApproval, false, 0, 1, true},
        {LoginItemStatus::notRegistered, false, 0, 0, true},
        {LoginItemStatus::notFound, false, 0, 0, true},
    };
    // Enabling registers only from notRegistered or notFound, and disabling unregisters only from
    // enabled or requiresApproval. Every other pair makes no call and still returns true.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(platform::toString(row.status)) + (row.ask ? " enable" : " disable"));
        platform::sim::SimLoginItem item;
        item.setStatus(row.status);
        LaunchAtLogin launch(item);
        EXPECT_EQ(launch.setEnabled(row.ask), row.result);
        EXPECT_EQ(item.registerCalls(), row.registers);
        EXPECT_EQ(item.unregisterCalls(), row.unregisters);
    }
}

TEST(LaunchAtLogin, FailuresAreLoggedAndReportedFalse) {
    platform::sim::SimLoginItem item;
    item.setStatus(LoginItemStatus::notFound);  // an earlier registration is still in place
    item.failRegister("disk full");
    rt::LogCapture capture;
    LaunchAtLogin launch(item);
    // The failed register returns false. The status is then moved to enabled so that disabling
    // reaches unregister, which fails as well.
    EXPECT_FALSE(launch.setEnabled(true));
    item.setStatus(LoginItemStatus::enabled);
    item.failUnregister("read-only");
    EXPECT_FALSE(launch.setEnabled(false));
    // Each failure gives one log line: the failing call's name followed by the error text given to
    // the simulated item.
    EXPECT_EQ(capture.messages("launch"),
              (std::vector<std::string>{"SMAppService register failed: disk full",
                                        "SMAppService unregister failed: read-only"}));
}

// The same table on the XDG autostart backend, against a temporary config folder.
class XdgLaunchAtLogin : public ::testing::Test {
protected:
    std::filesystem::path entry() const { return folder_.path() / "autostart" / "halvane.desktop"; }
    void writeEntry(const std::string& text) {
        std::filesystem::create_directories(entry().parent_path());
        std::ofstream(entry()) << text;
    }
    testing::TempFolder folder_;
    std::filesystem::path program_ = "/bin/true";
    // Members are initialised in declaration order, so item_ is built after folder_ and program_,
    // and launch_ after item_. The entry file sits inside the autostart folder beneath the
    // temporary folder.
    platform::XdgLoginItem item_{folder_.path() / "autostart", program_};
    LaunchAtLogin launch_{item_};
};

TEST_F(XdgLaunchAtLogin, EnableWritesAnEntryAndDisableRemovesIt) {
    EXPECT_EQ(item_.status(), LoginItemStatus::notRegistered);
    EXPECT_TRUE(launch_.setEnabled(true));
    EXPECT_EQ(item_.status(), LoginItemStatus::enabled);
    std::ifstream in(entry());
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
    // The program path is written quoted in the Exec line.
    EXPECT_NE(text.find("\nExec=\"/bin/true\"\n"), std::string::npos);
    EXPECT_TRUE(launch_.setEnabled(true));  // already enabled

    EXPECT_TRUE(launch_.setEnabled(false));
    EXPECT_FALSE(std::filesystem::exists(entry()));
    // Disabling twice succeeds: with no entry the status is notRegistered, so no removal is
    // attempted.
    EXPECT_TRUE(launch_.setEnabled(false));  // nothing to remove
}

TEST_F(XdgLaunchAtLogin, StatusOfEntries) {
    struct Row {
        const char* text;
        LoginItemStatus status;
    } rows[] = {
        {"[Desktop Entry]\nType=Application\nExec=/bin/true\n", LoginItemStatus::enabled},
        {"[Desktop Entry]\nExec=/bin/true\nHidden=true\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nExec=/bin/true\nHidden=false\n", LoginItemStatus::enabled},
        {"[Desktop Entry]\nExec=/bin/true\nX-GNOME-Autostart-enabled=false\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nExec=\"/nowhere/halvane\" --x\n", LoginItemStatus::notFound},
        {"[Desktop Entry]\nExec=/bin/true\n[Other]\nHidden=true\n", LoginItemStatus::enabled},
    };
    // Hidden=true, or the autostart-enabled key set to false, counts as not registered. An Exec
    // naming a program that does not exist counts as notFound. Keys under any section other than
    // [Desktop Entry] are ignored.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        writeEntry(row.text);
        EXPECT_EQ(item_.status(), row.status);
    }
    // A hidden entry is replaced when enabling.
    writeEntry("[Desktop Entry]\nExec=/bin/true\nHidden=true\n");
    EXPECT_TRUE(launch_.setEnabled(true));
    EXPECT_EQ(item_.status(), LoginItemStatus::enabled);
    // An entry that names a program no longer there is replaced too.
    writeEntry("[Desktop Entry]\nExec=/nowhere/halvane\n");
    EXPECT_TRUE(launch_.setEnabled(true));
    EXPECT_EQ(item_.status(), LoginItemStatus::enabled);
}

TEST_F(XdgLaunchAtLogin, AFolderThatCannotBeMadeFailsTheRegistration) {
    // A plain file where the autostart folder should be stops the folder from being created, so
    // register fails. The XDG backend logs with the same prefix as the other backend.
    std::ofstream(folder_.path() / "autostart") << "a file, not a folder";
    rt::LogCapture capture;
    EXPECT_FALSE(launch_.setEnabled(true));
    ASSERT_EQ(capture.messages("launch").size(), 1u);
    EXPECT_EQ(capture.messages("launch")[0].rfind("SMAppService register failed: ", 0), 0u);
}

TEST(XdgLoginItemExec, PathsStayOneLiteralArgument) {
    for (std::string path : {"/opt/Halvane/bin/halvane", "/home/a b/Halvane.app/Contents/MacOS/Halvane",
                             "/tmp/q\"uote/$HOME/`x`/back\\slash/100%/halvane"}) {
        SCOPED_TRACE(path);
        // execValue must quote and escape the path so that programOfExec gives back the exact
        // path. This includes spaces, quotes, dollar signs, backticks, backslashes and percent
        // signs, all kept on one line.
        const std::string exec = platform::XdgLoginItem::execValue(path);
        EXPECT_EQ(platform::XdgLoginItem::programOfExec(exec), path);
        EXPECT_EQ(exec.find('\n'), std::string::npos);
    }
}

}  // namespace
}  // namespace halvane::diagnostics
