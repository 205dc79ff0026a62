// The one UTF-8 decoder: well-formed sequences of every length decode; overlong forms, surrogates, values
// past U+10FFFF, stray and missing continuation bytes decode as U+FFFD one byte at a time, so the text
// after them is kept; cutting after a number of characters never splits one; encoding reads back.
#include "runtime/Utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvane::rt::utf8 {
namespace {

struct DecodeRow {
    const char* name;
    std::string bytes;
    std::vector<char32_t> decoded;
    bool valid;
};

TEST(Utf8Test, DecodesWellFormedTextAndReplacesEachMalformedByte) {
    const std::vector<DecodeRow> rows{
        {"ascii", "ab", {U'a', U'b'}, true},
        {"two bytes", "\xc3\xa9", {0xE9}, true},
        {"three bytes", "\xe2\x82\xac", {0x20AC}, true},
        {"four bytes", "\xf0\x9f\x98\x80", {0x1F600}, true},
        {"highest scalar", "\xf4\x8f\xbf\xbf", {0x10FFFF}, true},
        {"overlong slash", "\xc0\xaf" "a", {kReplacement, kReplacement, U'a'}, false},
        {"overlong three-byte", "\xe0\x80\xaf", {kReplacement, kReplacement, kReplacement}, false},
        {"surrogate", "\xed\xa0\x80", {kReplacement, kReplacement, kReplacement}, false},
        {"past U+10FFFF", "\xf4\x90\x80\x80", {kReplacement, kReplacement, kReplacement, kReplacement}, false},
        {"stray continuation", "\x80" "a", {kReplacement, U'a'}, false},
        {"truncated at the end", "a\xe2\x82", {U'a', kReplacement, kReplacement}, false},
        {"lead without continuation", "\xc3" "a", {kReplacement, U'a'}, false},
        {"byte never in UTF-8", "\xff", {kReplacement}, false},
    };
    for (const DecodeRow& row : rows) {
        std::vector<char32_t> decoded;
        for (std::size_t i = 0; i < row.bytes.size();) decoded.push_back(decode(row.bytes, i));
        EXPECT_EQ(decoded, row.decoded) << row.name;
        EXPECT_EQ(isValid(row.bytes), row.valid) << row.name;
    }
}

TEST(Utf8Test, CutsBetweenCharactersAndEncodesWhatItDecodes) {
    EXPECT_EQ(firstCharacters("\xc3\xa9t\xc3\xa9", 2), "\xc3\xa9t");
    EXPECT_EQ(firstCharacters("ab", 5), "ab");
    EXPECT_EQ(firstCharacters("\x80\x80x", 2), "\x80\x80");  // a malformed byte is one character
    for (char32_t cp : {char32_t{0x41}, char32_t{0x7FF}, char32_t{0xFFFD}, char32_t{0x10FFFF}}) {
        std::string bytes;
        append(bytes, cp);
        EXPECT_EQ(bytes.size(), encodedLength(cp));
        std::size_t i = 0;
        EXPECT_EQ(decode(bytes, i), cp);
        EXPECT_EQ(i, bytes.size());
    }
}

}  // namespace
}  // namespace halvane::rt::utf8
