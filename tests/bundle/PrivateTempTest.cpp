/*
 * Tests the per-user private temp folder: it is made as halvane-<euid> with mode 0700, tightened
 * again if loosened, and refused when it is a link or owned by another user. Also tests opening
 * own files without following links or hard links, and removing read-only trees without following
 * links.
 */
#include "bundle/PrivateTemp.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bundle/FileTree.hpp"
#include "bundle/support/StubBundle.hpp"
#include "support/TempFolder.hpp"

namespace halvane::bundle {
namespace {

namespace fs = std::filesystem;

// lstat measures a link itself rather than its target, and 07777 keeps the setuid, setgid and
// sticky bits along with the permissions.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(PrivateTemp, MadeOnceAsAPrivateFolderAndTightenedWhenLoose) {
    halvane::testing::TempFolder tmp;
    std::string error;
    const auto folder = privateTempFolder(tmp.path(), error);
    ASSERT_TRUE(folder) << error;
    EXPECT_EQ(folder->filename(), "halvane-" + std::to_string(::geteuid()));
    EXPECT_EQ(modeOf(*folder), 0700u);
    ::chmod(folder->c_str(), 0777);
    // A second call returns the same folder and sets the 0777 left above back to 0700 instead of
    // failing.
    EXPECT_EQ(privateTempFolder(tmp.path(), error), folder);
    EXPECT_EQ(modeOf(*folder), 0700u);
}

TEST(PrivateTemp, ALinkInItsPlaceIsRefused) {
    halvane::testing::TempFolder tmp;
    fs::create_directory(tmp.path() / "elsewhere");
    fs::create_directory_symlink(tmp.path() / "elsewhere", tmp.path() / ("halvane-" + std::to_string(::geteuid())));
    std::string error;
    EXPECT_FALSE(privateTempFolder(tmp.path(), error));
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
}

TEST(PrivateTemp, AFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder of another user";
    halvane::testing::TempFolder tmp;
    // Named after root's effective uid, which the skip above guarantees, so this is exactly the
    // path privateTempFolder looks at.
    const fs::path squat = tmp.path() / "halvane-0";
    fs::create_directory(squat);
    ASSERT_EQ(::chown(squat.c_str(), 65534, 65534), 0);
    std::string error;
    EXPECT_FALSE(privateTempFolder(tmp.path(), error));
    EXPECT_NE(error.find("another user"), std::string::npos) << error;
}

TEST(PrivateTemp, OwnFilesAreCreatedOrEmptiedButNeverFollowed) {
    halvane::testing::TempFolder tmp;
    std::string error;
    const fs::path log = tmp.path() / "a.log";
    int fd = openOwnFileTruncated(log, 0600, error);
    ASSERT_GE(fd, 0) << error;
    ::close(fd);
    testing::writeText(log, "old lines");
    // Reopening an existing own file empties it; the size check below shows the old lines are
    // gone.
    fd = openOwnFileTruncated(log, 0600, error);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(fs::file_size(log), 0u);

    const fs::path victim = tmp.path() / "victim";
    testing::writeText(victim, "precious");
    fs::create_symlink(victim, tmp.path() / "b.log");
    EXPECT_LT(openOwnFileTruncated(tmp.path() / "b.log", 0600, error), 0);
    // A hard link is a regular file that shares the victim's data, so it is refused as well and
    // the victim keeps its text.
    fs::create_hard_link(victim, tmp.path() / "c.log");
    EXPECT_LT(openOwnFileTruncated(tmp.path() / "c.log", 0600, error), 0);
    EXPECT_EQ(testing::readText(victim), "precious");
    // createExclusive fails on a file that already exists.
    EXPECT_LT(createExclusive(log, 0600, error), 0);
}

TEST(FileTree, RemovesReadOnlyTreesWithoutFollowingLinks) {
    halvane::testing::TempFolder tmp;
    const fs::path outside = tmp.path() / "outside";
    testing::writeText(outside / "keep", "x");
    const fs::path tree = tmp.path() / "tree";
    testing::writeText(tree / "a/b/file", "x");
    fs::create_directory_symlink(outside, tree / "a/link");
    std::string error;
    // Making the tree read-only first shows that removeTree can still delete entries it has no
    // write permission to.
    ASSERT_TRUE(makeTreeReadOnly(tree, error)) << error;
    ASSERT_TRUE(removeTree(tree, error)) << error;
    EXPECT_FALSE(pathExists(tree));
    // The link inside the tree is removed as a link; the file outside that it pointed to survives.
    EXPECT_TRUE(fs::exists(outside / "keep"));
    EXPECT_TRUE(removeTree(tree, error));  // nothing there: done
}

}  // namespace
}  // namespace halvane::bundle
