/*
 * Feeds UpdateManifest::decode one full document, reading every field back, and a table of texts
 * that must each be accepted or refused, where every refusal must also leave a non-empty error
 * text.
 */
#include "update/UpdateManifest.hpp"

#include <gtest/gtest.h>

namespace halvane::update {
namespace {

// The dmg object with all four fields it needs; doc puts version before it and appends rest after
// it, so a non-empty rest must begin with a comma.
constexpr const char* kDmg =
    R"("dmg":{"url":"https://r.test/Halvane.dmg","versionedUrl":"https://r.test/Halvane-1.5.dmg","sha256":"ab","sizeBytes":1234})";

std::string doc(const std::string& rest) { return std::string(R"({"version":"1.5",)") + kDmg + rest + "}"; }

TEST(UpdateManifest, DecodesTheFullDocument) {
    std::string error;
    // The extra array is a member decode does not know; accepting the document shows such members
    // are skipped.
    auto m = UpdateManifest::decode(
        doc(R"(,"updatedAt":"2026-12-01","cask":{"url":"c","versionedUrl":"cv"},)"
            R"("releaseNotes":{"url":"https://r.test/notes.md","format":"markdown"},"extra":[1,2])"),
        error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->version, "1.5");
    EXPECT_EQ(m->updatedAt, "2026-12-01");
    EXPECT_EQ(m->dmg.versionedUrl, "https://r.test/Halvane-1.5.dmg");
    EXPECT_EQ(m->dmg.sizeBytes, 1234);
    EXPECT_EQ(m->cask, (UpdateManifest::CaskInfo{"c", "cv"}));
    EXPECT_EQ(m->releaseNotes, (UpdateManifest::ReleaseNotesInfo{"https://r.test/notes.md", "markdown"}));
}

// The rows fix the rules: strings are kept with their spaces and case, and sizeBytes must be a
// plain integer literal within the signed 64-bit range, so 9223372036854775807 passes while one
// more, 12.0 and 1e3 fail, and a negative size passes; a null cask, updatedAt or format reads as
// absent, but a null dmg does not, and releaseNotes and cask need all their required members.
TEST(UpdateManifest, AcceptedAndRejectedDocuments) {
    struct Row {
        const char* name;
        std::string text;
        bool accepted;
    } rows[] = {
        {"minimal", doc(""), true},
        {"cask null", doc(R"(,"cask":null)"), true},
        {"release notes without format", doc(R"(,"releaseNotes":{"url":"u"})"), true},
        {"release notes format null", doc(R"(,"releaseNotes":{"url":"u","format":null})"), true},
        {"updatedAt null", doc(R"(,"updatedAt":null)"), true},
        {"strings as they stand", R"({"version":" 1.5 ","dmg":{"url":"","versionedUrl":" x","sha256":"AB ","sizeBytes":0}})", true},
        {"negative size", R"({"version":"1","dmg":{"url":"","versionedUrl":"","sha256":"","sizeBytes":-5}})", true},
        {"largest size", R"({"version":"1","dmg":{"url":"","versionedUrl":"","sha256":"","sizeBytes":9223372036854775807}})", true},
        {"no dmg", R"({"version":"1.5"})", false},
        {"dmg null", R"({"version":"1.5","dmg":null})", false},
        {"dmg not an object", R"({"version":"1.5","dmg":"x"})", false},
        {"no version", std::string("{") + kDmg + "}", false},
        {"version a number", std::string(R"({"version":1.5,)") + kDmg + "}", false},
        {"size a string", R"({"version":"1","dmg":{"url":"","versionedUrl":"","sha256":"","sizeBytes":"12"}})", false},
        {"size a fraction", R"({"version":"1","dmg":{"url":"","versionedUrl":"","sha256":"","sizeBytes":12.5}})", false},
        {"size written with a fraction", R"({"version":"1","dmg":{"url":"","versionedUrl":"","sha256":"","sizeBytes":12.0}})", false},
        {"size in exponent form", R"({"version":"1","dmg":{"url":"","versionedUrl":"","sha256":"","sizeBytes":1e3}})", false},
        {"size one past the range", R"({"version":"1","dmg":{"url":"","versionedUrl":"","sha256":"","sizeBytes":9223372036854775808}})", false},
        {"size far past the range", R"({"version":"1","dmg":{"url":"","versionedUrl":"","sha256":"","sizeBytes":123456789012345678901234567890}})", false},
        {"size missing", R"({"version":"1","dmg":{"url":"","versionedUrl":"","sha256":""}})", false},
        {"sha256 missing", R"({"version":"1","dmg":{"url":"","versionedUrl":"","sizeBytes":1}})", false},
        {"empty release notes", doc(R"(,"releaseNotes":{})"), false},
        {"release notes a string", doc(R"(,"releaseNotes":"u")"), false},
        {"cask without versionedUrl", doc(R"(,"cask":{"url":"c"})"), false},
        {"format a number", doc(R"(,"releaseNotes":{"url":"u","format":1})"), false},
        {"not an object", "[]", false},
        {"not JSON", "<html>", false},
        {"empty", "", false},
    };
    for (const auto& row : rows) {
        std::string error;
        // Prints the row's name and the decoder's error so a failing row can be told apart from
        // the others.
        EXPECT_EQ(UpdateManifest::decode(row.text, error).has_value(), row.accepted) << row.name << ": " << error;
        // Only refusals are held to a non-empty error; what error holds after an accepted text is
        // not checked.
        if (!row.accepted) {
            EXPECT_FALSE(error.empty()) << row.name;
        }
    }
}

}  // namespace
}  // namespace halvane::update
