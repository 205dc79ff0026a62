/*
 * Checks that formatLog applies printf-style conversions and drops the %{public} and %{private}
 * markers. Also checks that a LogCapture bound to a virtual clock records category, level, message
 * and time for both a named Log and logPlain.
 */
#include <gtest/gtest.h>

#include "runtime/Log.hpp"
#include "runtime/VirtualRuntime.hpp"

using namespace halvane::rt;

TEST(Log, PrivacyMarkersRenderAwayAndFormatsApply) {
    struct Row {
        const char* fmt;
        std::string expected;
    };
    // Only the %{public} prefix is removed, leaving ordinary %u and %d conversions.
    EXPECT_EQ(formatLog("dim display=%{public}u -> %{public}d", 3u, 40), "dim display=3 -> 40");
    EXPECT_EQ(formatLog("sleep: pre-sleep undim exceeded %.1fs budget, letting sleep proceed", 2.0),
              "sleep: pre-sleep undim exceeded 2.0s budget, letting sleep proceed");
    EXPECT_EQ(formatLog("100%% and %{private}s", "x"), "100% and x");
    EXPECT_EQ(formatLog("no arguments"), "no arguments");
    std::string longText(1000, 'a');
    // A 1000-character argument checks that the formatted result is not cut short.
    EXPECT_EQ(formatLog("%s!", longText.c_str()), longText + "!");
}

TEST(Log, CaptureRecordsCategoryLevelAndVirtualTime) {
    VirtualRuntime rt;
    LogCapture capture(&rt.clock());
    static const Log log("orchestrator");
    log.debug("attended %{public}u", 7u);
    // Advancing the virtual clock by 250ms between the two log calls gives the exact time
    // difference asserted below.
    rt.advance(250ms);
    logPlain("[Halvane/DDC] Write brightness %d", 50);
    auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].category, "orchestrator");
    EXPECT_EQ(records[0].level, LogLevel::debug);
    EXPECT_EQ(records[0].message, "attended 7");
    // Messages from logPlain are recorded under the "process" category.
    EXPECT_EQ(records[1].category, "process");
    EXPECT_EQ(*records[1].time - *records[0].time, 250ms);
    EXPECT_EQ(capture.messages("process"), std::vector<std::string>{"[Halvane/DDC] Write brightness 50"});
}
