/*
 * Table test of applicationIdentity. The first usable candidate wins, tried in the order WM_CLASS
 * class, instance, then executable path. Surrounding whitespace is trimmed and only ASCII letters
 * are lower-cased. A candidate holding a control character or longer than
 * kMaxApplicationIdentityLength is passed over. The executable contributes its last path component
 * without " (deleted)", and "/" yields no identity.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/WindowServer.hpp"

namespace halvane::platform {
namespace {

TEST(ApplicationIdentity, FollowsTheWrittenRule) {
    struct Row {
        const char* name;
        std::string wmClass, wmInstance, executable;
        std::optional<std::string> expected;
    };
    // One character over the limit, so the class is skipped, the instance is empty, and the
    // executable's "short" is used.
    const std::string tooLong(kMaxApplicationIdentityLength + 1, 'a');
    const std::string kCapitalEAcute = "\xC3\x89";  // UTF-8 of a capital E with an acute accent
    const Row rows[] = {
        {"class, lower-cased", "Firefox", "Navigator", "/usr/lib/firefox/firefox", "firefox"},
        {"sandboxed application ID", "  Org.Gnome.Nautilus\n", "nautilus", "/app/bin/nautilus",
         "org.gnome.nautilus"},
        {"instance when the class is empty", "", "Gnome-Terminal-Server", "/usr/libexec/x",
         "gnome-terminal-server"},
        {"instance when the class is only blanks", " \t ", "xterm", "", "xterm"},
        {"executable when WM_CLASS gives nothing", "", "", "/usr/bin/Python3.11", "python3.11"},
        {"replaced executable", "", "", "/opt/tool/bin/tool (deleted)", "tool"},
        {"control character: next candidate", "Bad\x01Class", "good", "", "good"},
        {"too long: next candidate", tooLong, "", "/usr/bin/short", "short"},
        {"exactly the longest allowed", std::string(kMaxApplicationIdentityLength, 'B'), "", "",
         std::string(kMaxApplicationIdentityLength, 'b')},
        {"only ASCII letters are lower-cased", kCapitalEAcute + "DITEUR", "", "", kCapitalEAcute + "diteur"},
        {"nothing at all", "", "", "", std::nullopt},
        {"root directory is no name", "", "", "/", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(applicationIdentity(row.wmClass, row.wmInstance, row.executable), row.expected);
    }
}

}  // namespace
}  // namespace halvane::platform
