/*
 * Tests parseArgs, which reads the helper's command line as the program name followed by
 * option-value pairs. It yields no value unless all six options are present and every option has a
 * value. full() builds a complete valid command line with the given parent pid text, so a test can
 * vary one argument at a time.
 */
#include "updater/UpdaterArgs.hpp"

#include <gtest/gtest.h>

namespace halvane::updater {
namespace {

// Positions: 2 is the pid, 4 the mounted app, 7 and 8 the --dmg pair.
std::vector<std::string> full(const std::string& pid = "42") {
    return {"HalvaneUpdater", "--parent-pid", pid, "--mounted-app", "/m/Halvane.app", "--install-path", "/A/Halvane.app",
            "--dmg", "/t/u.sqfs", "--mount-point", "/m", "--log", "/t/u.log"};
}

TEST(UpdaterArgs, ReadsTheSixOptions) {
    auto a = parseArgs(full());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->parentPid, 42);
    EXPECT_EQ(a->mountedApp, "/m/Halvane.app");
    EXPECT_EQ(a->installPath, "/A/Halvane.app");
    EXPECT_EQ(a->dmgPath, "/t/u.sqfs");
    EXPECT_EQ(a->mountPoint, "/m");
    EXPECT_EQ(a->logPath, "/t/u.log");
}

TEST(UpdaterArgs, ParentPidMustBeASigned32BitDecimal) {
    const struct {
        const char* text;
        std::optional<std::int32_t> value;
    } rows[] = {
        {"+42", 42}, {"-7", -7}, {"0", 0}, {"2147483647", 2147483647}, {"-2147483648", -2147483648LL},
        {"0x2A", std::nullopt}, {"4294967296", std::nullopt}, {"2147483648", std::nullopt}, {"42 ", std::nullopt},
        {" 42", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt}, {"4\u0662", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const auto& row : rows) {
        auto a = parseArgs(full(row.text));
        EXPECT_EQ(a.has_value(), row.value.has_value()) << row.text;
        if (a && row.value) {
            EXPECT_EQ(a->parentPid, *row.value) << row.text;
        }
    }
}

TEST(UpdaterArgs, PairsRepeatsUnknownsAndMissingOptions) {
    auto twice = full();
    // A repeated option takes its later value; an unknown option with a value is ignored.
    twice.insert(twice.end(), {"--log", "/t/second.log", "--verbose", "yes"});
    ASSERT_TRUE(parseArgs(twice));
    EXPECT_EQ(parseArgs(twice)->logPath, "/t/second.log");

    auto valueLikeOption = full();
    // A value is taken as it stands, even when it looks like an option.
    valueLikeOption[4] = "--not-an-option";
    ASSERT_TRUE(parseArgs(valueLikeOption));
    EXPECT_EQ(parseArgs(valueLikeOption)->mountedApp, "--not-an-option");

    auto emptyValues = full();
    // An empty value for --dmg is still accepted.
    emptyValues[8] = "";
    EXPECT_TRUE(parseArgs(emptyValues));

    EXPECT_FALSE(parseArgs({"HalvaneUpdater"}));
    EXPECT_FALSE(parseArgs({"HalvaneUpdater", "--parent-pid"}));
    EXPECT_FALSE(parseArgs({"HalvaneUpdater", "--parent-pid", "42"}));
    auto noDmg = full();
    // Erasing positions 7 and 8 removes --dmg and its value.
    noDmg.erase(noDmg.begin() + 7, noDmg.begin() + 9);
    EXPECT_FALSE(parseArgs(noDmg));
    auto stray = full();
    // A stray word shifts every later pair out of step, so the line is refused.
    stray.insert(stray.begin() + 1, "stray");
    EXPECT_FALSE(parseArgs(stray));
    auto odd = full();
    // An option left without a value is refused.
    odd.push_back("--extra");
    EXPECT_FALSE(parseArgs(odd));
}

}  // namespace
}  // namespace halvane::updater
