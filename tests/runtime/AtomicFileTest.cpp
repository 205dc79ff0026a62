// The shared file helpers of the on-disk stores: atomic replacement with private folders, telling a
// missing file from an unreadable one, and moving damaged files aside without replacing anything.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/AtomicFile.hpp"
#include "support/TempFolder.hpp"

namespace halvane::rt {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
protected:
    static std::string read(const fs::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static mode_t modeOf(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 0777;
    }
    std::size_t entries(const fs::path& dir) const {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(dir)) n += entry.exists() ? 1 : 0;
        return n;
    }

    halvane::testing::TempFolder temp{"halvane-atomic"};
    const fs::path folder = temp.path();
};

TEST_F(AtomicFileTest, WritesReplacesAndMakesMissingFoldersPrivate) {
    const fs::path file = folder / "a" / "b" / "state.json";
    std::string error;
    ASSERT_TRUE(writeFileAtomically(file, "first", 0600, error)) << error;
    ASSERT_TRUE(writeFileAtomically(file, "second", 0640, error)) << error;
    EXPECT_EQ(read(file), "second");
    EXPECT_EQ(modeOf(file), 0640u);
    EXPECT_EQ(modeOf(folder / "a"), 0700u);
    EXPECT_EQ(modeOf(folder / "a" / "b"), 0700u);
    EXPECT_EQ(entries(folder / "a" / "b"), 1u) << "no temporary file stays";

    // An existing folder keeps the mode its owner gave it.
    fs::permissions(folder / "a", fs::perms(0755));
    ASSERT_TRUE(writeFileAtomically(folder / "a" / "other", "x", 0600, error)) << error;
    EXPECT_EQ(modeOf(folder / "a"), 0755u);
}

TEST_F(AtomicFileTest, FailureLeavesTheOldFileAndNoTemporaryFile) {
    std::string error;
    std::ofstream(folder / "blocker") << "x";
    EXPECT_FALSE(writeFileAtomically(folder / "blocker" / "state.json", "data", 0600, error));
    EXPECT_NE(error.find("is no folder"), std::string::npos) << error;

    // A folder where the file should be: the rename fails and the temporary file is removed.
    fs::create_directories(folder / "dir" / "state.json" / "inside");
    error.clear();
    EXPECT_FALSE(writeFileAtomically(folder / "dir" / "state.json", "data", 0600, error));
    EXPECT_NE(error.find("rename"), std::string::npos) << error;
    EXPECT_EQ(entries(folder / "dir"), 1u);
    EXPECT_TRUE(fs::exists(folder / "dir" / "state.json" / "inside"));
}

TEST_F(AtomicFileTest, ReadTellsMissingFromUnreadable) {
    std::string contents = "stale", error;
    EXPECT_EQ(readFileContents(folder / "absent", contents, error), FileRead::missing);
    EXPECT_TRUE(contents.empty());
    std::ofstream(folder / "plain") << "x";
    EXPECT_EQ(readFileContents(folder / "plain" / "below", contents, error), FileRead::missing);

    std::ofstream(folder / "file") << "hello";
    EXPECT_EQ(readFileContents(folder / "file", contents, error), FileRead::ok);
    EXPECT_EQ(contents, "hello");

    fs::create_directories(folder / "folder");
    EXPECT_EQ(readFileContents(folder / "folder", contents, error), FileRead::failed);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(contents.empty());
}

TEST_F(AtomicFileTest, MoveAsideNeverReplacesAnEarlierCopy) {
    const fs::path file = folder / "prefs.json";
    std::string error;
    std::ofstream(file) << "one";
    const auto first = moveFileAside(file, error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(first->filename().string().rfind("prefs.json.corrupt-", 0), 0u);

    std::ofstream(file) << "two";
    const auto second = moveFileAside(file, error);
    ASSERT_TRUE(second) << error;
    EXPECT_NE(*first, *second);
    EXPECT_EQ(read(*first), "one");
    EXPECT_EQ(read(*second), "two");
    EXPECT_FALSE(fs::exists(file));

    EXPECT_FALSE(moveFileAside(folder / "absent", error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace halvane::rt
