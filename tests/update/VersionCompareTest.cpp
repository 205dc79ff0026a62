#include "update/VersionCompare.hpp"

#include <gtest/gtest.h>

namespace halvane::update {
namespace {

TEST(VersionCompare, NewerThan) {
    struct Row {
        const char* candidate;
        const char* installed;
        bool newer;
    } rows[] = {
        {"1.10", "1.9", true},
        {"1.2.1", "1.2", true},
        {"1.2.0", "1.2", false},
        {"1.2", "1.2.1", false},
        {"2.0-beta", "2.0", false},
        {"r2.1", "1.0", false},
        {"", "0.0.0", false},
        {"1.2", "1.2", false},
        {"1..3", "1.2", true},
        {".1.3", "1.2", true},
        {"1.3.", "1.3", false},
        {"1", "0.0.0", true},
        {"1.99999999999999999999", "1.1", false},         // the part overflows and reads 0
        {"1.9223372036854775807", "1.9223372036854775806", true},  // the largest part still reads
        {"1.9223372036854775808", "1.0", false},
        {"1.\u0663", "1.2", false},      // ARABIC-INDIC DIGIT THREE: not an ASCII digit, reads 0
        {"1.3\u0663", "1.2", false},     // a run that mixes in a non-ASCII digit reads 0
        {"1.3\u00BD", "1.2", false},     // VULGAR FRACTION ONE HALF is a number character too
        {"1.3x\u0663", "1.2", true},     // after the run, anything is ignored
        {"1.\uFF13", "1.2", false},      // FULLWIDTH DIGIT THREE
        {"0.0.1", "", true},
        {"", "", false},
        {"...", "0", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(VersionCompare::isNewer(row.candidate, row.installed), row.newer)
            << row.candidate << " against " << row.installed;
    }
}

TEST(VersionCompare, Parts) {
    EXPECT_EQ(VersionCompare::parts("1..3"), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(VersionCompare::parts("r2.1"), (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(VersionCompare::parts("2.0-beta"), (std::vector<std::int64_t>{2, 0}));
    EXPECT_EQ(VersionCompare::parts(""), (std::vector<std::int64_t>{}));
    EXPECT_EQ(VersionCompare::parts("\xff.4"), (std::vector<std::int64_t>{0, 4}));  // broken UTF-8
    EXPECT_TRUE(VersionCompare::isUnicodeNumber(U'\u0663'));
    EXPECT_TRUE(VersionCompare::isUnicodeNumber(U'\u2167'));  // ROMAN NUMERAL EIGHT (Nl)
    EXPECT_TRUE(VersionCompare::isUnicodeNumber(U'\u00B2'));
    EXPECT_FALSE(VersionCompare::isUnicodeNumber(U'a'));
    EXPECT_FALSE(VersionCompare::isUnicodeNumber(U'\u00E9'));
}

}  // namespace
}  // namespace halvane::update
