// The shared file helpers of the on-disk stores: atomic replacement with private folders, telling a
// missing file from an unreadable one, and moving damaged files aside without replacing anything.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>
#include <fstream>
#include <sstream>

#include "runtime/AtomicFile.hpp"
#include "support/TempFolder.hpp"

namespace halvane::rt {
namespace {

namespace fs = std::filesystem;

// Fixture that gives each test a fresh temporary folder, with helpers to read a file, read its
// permission bits and count the entries of a folder.
class AtomicFileTest : public ::testing::Test {
protected:
    // Reads the whole file as text; if the file cannot be opened, the stream supplies nothing and
    // the result is an empty string.
    static std::string read(const fs::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Masks with 0777 so that only permission bits are compared, never the file-type bits. A
    // failing stat is reported as a non-fatal expectation, and the zeroed struct then yields 0.
    static mode_t modeOf(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 0777;
    }
    // entry.exists() follows symlinks, so a dangling link is not counted.
    std::size_t entries(const fs::path& dir) const {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(dir)) n += entry.exists() ? 1 : 0;
        return n;
    }

    // Members initialise in declaration order, so temp exists before folder reads its path.
    halvane::testing::TempFolder temp{"halvane-atomic"};
    const fs::path folder = temp.path();
};

// Writes twice through two missing folder levels. The second write replaces the content and takes
// the new mode 0640, each created folder gets 0700, and only state.json remains in b.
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
    // Writing into the already existing folder a must not change its mode, so the 0755 set just
    // before stays.
    ASSERT_TRUE(writeFileAtomically(folder / "a" / "other", "x", 0600, error)) << error;
    EXPECT_EQ(modeOf(folder / "a"), 0755u);
}

// A regular file where a folder is needed makes the write fail before any temporary file exists,
// with an error naming that cause.
TEST_F(AtomicFileTest, FailureLeavesTheOldFileAndNoTemporaryFile) {
    std::string error;
    std::ofstream(folder / "blocker") << "x";
    EXPECT_FALSE(writeFileAtomically(folder / "blocker" / "state.json", "data", 0600, error));
    EXPECT_NE(error.find("is no folder"), std::string::npos) << error;

    // A folder where the file should be: the rename fails and the temporary file is removed.
    fs::create_directories(folder / "dir" / "state.json" / "inside");
    // Cleared so that the next search checks only the second failure's message.
    error.clear();
    EXPECT_FALSE(writeFileAtomically(folder / "dir" / "state.json", "data", 0600, error));
    EXPECT_NE(error.find("rename"), std::string::npos) << error;
    // Only the obstructing folder is left in dir, so the temporary file created before the failed
    // rename was removed.
    EXPECT_EQ(entries(folder / "dir"), 1u);
    EXPECT_TRUE(fs::exists(folder / "dir" / "state.json" / "inside"));
}

// An absent file and a path below a regular file both count as missing. A folder opens but cannot
// be read, so it counts as failed, with a message and cleared contents.
TEST_F(AtomicFileTest, ReadTellsMissingFromUnreadable) {
    // Starts non-empty so the test proves that a missing read clears contents.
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

// Each move renames the file to a name starting with prefs.json.corrupt- and returns that name. A
// second move must choose a different name, so the first copy keeps its content.
TEST_F(AtomicFileTest, MoveAsideNeverReplacesAnEarlierCopy) {
    const fs::path file = folder / "prefs.json";
    std::string error;
    std::ofstream(file) << "one";
    const auto first = moveFileAside(file, error);
    ASSERT_TRUE(first) << error;
    // rfind with start position 0 looks for the prefix only at the beginning, which makes it a
    // starts-with check.
    EXPECT_EQ(first->filename().string().rfind("prefs.json.corrupt-", 0), 0u);

    std::ofstream(file) << "two";
    const auto second = moveFileAside(file, error);
    ASSERT_TRUE(second) << error;
    EXPECT_NE(*first, *second);
    EXPECT_EQ(read(*first), "one");
    EXPECT_EQ(read(*second), "two");
    EXPECT_FALSE(fs::exists(file));

    // Moving a file that does not exist gives an empty optional and a message.
    EXPECT_FALSE(moveFileAside(folder / "absent", error));
    EXPECT_FALSE(error.empty());
}

// Records the steps of a durable write (the calls still happen), and can make one step fail.
class RecordingCalls : public FileCalls {
public:
    // Every call name in order, including the one made to fail, which is recorded before it fails.
    std::vector<std::string> steps;
    std::string failing;  // the step that fails with EIO

    // Only the last path component is recorded, so expected lists read "mkdir a", "mkdir b".
    int mkdir(const char* path, mode_t mode) override {
        return step("mkdir " + fs::path(path).filename().string(), [&] { return FileCalls::mkdir(path, mode); });
    }
    // Remembers the temporary file's descriptor so that fsync and close can tell it apart from
    // folder descriptors.
    int makeTemporary(std::string& pathTemplate) override {
        const int fd = step("create temporary", [&] { return FileCalls::makeTemporary(pathTemplate); });
        temporaryFd = fd;
        return fd;
    }
    int fchmod(int fd, mode_t mode) override { return step("fchmod", [&] { return FileCalls::fchmod(fd, mode); }); }
    ssize_t write(int fd, const void* bytes, std::size_t count) override {
        return step("write", [&] { return static_cast<int>(FileCalls::write(fd, bytes, count)); });
    }
    // Labels the call by descriptor: the temporary file's, or else the folder name stored when
    // openFolder returned that descriptor.
    int fsync(int fd) override {
        return step(fd == temporaryFd ? "fsync temporary" : "fsync folder " + folderOf[fd],
                    [&] { return FileCalls::fsync(fd); });
    }
    // The label is taken before temporaryFd is reset. The reset stops a descriptor number that is
    // later reused for a folder from being mistaken for the temporary file.
    int close(int fd) override {
        const std::string what = fd == temporaryFd ? "close temporary" : "close folder";
        if (fd == temporaryFd) temporaryFd = -1;
        return step(what, [&] { return FileCalls::close(fd); });
    }
    int rename(const char* from, const char* to) override {
        return step("rename", [&] { return FileCalls::rename(from, to); });
    }
    // Maps the returned descriptor to the folder's last path component, for the fsync label.
    int openFolder(const char* path) override {
        const int fd = step("open folder", [&] { return FileCalls::openFolder(path); });
        folderOf[fd] = fs::path(path).filename().string();
        return fd;
    }
    int unlink(const char* path) override { return step("unlink", [&] { return FileCalls::unlink(path); }); }

private:
    // Records the name, then either simulates a failure (errno EIO and -1, without the real call)
    // or makes the real call. Names must match exactly, so failing "fsync temporary" leaves the
    // folder fsyncs alone.
    template <class F>
    int step(const std::string& name, F call) {
        steps.push_back(name);
        if (name == failing) {
            errno = EIO;
            return -1;
        }
        return call();
    }
    int temporaryFd = -1;
    // An entry is overwritten when a descriptor number comes back for another folder.
    std::map<int, std::string> folderOf;
};

// A write into an existing folder makes no mkdir, syncs the data before the rename, then opens and
// syncs the containing folder so that the rename itself is durable.
TEST_F(AtomicFileTest, DataReachesTheDiskBeforeTheRenameAndTheFolderAfterIt) {
    RecordingCalls calls;
    std::string error;
    ASSERT_TRUE(writeFileAtomically(folder / "prefs.json", "{}", 0600, error, calls)) << error;
    const std::string name = folder.filename().string();
    EXPECT_EQ(calls.steps, (std::vector<std::string>{"create temporary", "fchmod", "write", "fsync temporary",
                                                     "close temporary", "rename", "open folder",
                                                     "fsync folder " + name, "close folder"}));
    EXPECT_EQ(read(folder / "prefs.json"), "{}");
}

// Each created folder is followed by open, fsync and close of its parent: the temporary root after
// a is made, then a after b is made. All of this happens before the temporary file is created.
TEST_F(AtomicFileTest, ANewFolderIsMadeDurableInItsParent) {
    RecordingCalls calls;
    std::string error;
    ASSERT_TRUE(writeFileAtomically(folder / "a" / "b" / "prefs.json", "{}", 0600, error, calls)) << error;
    const std::vector<std::string> expectedStart{"mkdir a", "open folder", "fsync folder " + folder.filename().string(),
                                                 "close folder", "mkdir b", "open folder", "fsync folder a",
                                                 "close folder", "create temporary"};
    // Stops the test before the slice below could run past the end of steps.
    ASSERT_GE(calls.steps.size(), expectedStart.size());
    EXPECT_EQ(std::vector<std::string>(calls.steps.begin(), calls.steps.begin() + expectedStart.size()), expectedStart);
}

// For every failing step, the old content survives and only prefs.json remains. A failure before
// the rename means the rename is never attempted; a failed rename itself is still recorded in
// steps.
TEST_F(AtomicFileTest, AFailedStepLeavesTheOldFileAndNoTemporaryFile) {
    for (const char* failing : {"fchmod", "write", "fsync temporary", "close temporary", "rename"}) {
        SCOPED_TRACE(failing);
        // Rewritten each round so that every case starts from "old".
        std::ofstream(folder / "prefs.json") << "old";
        RecordingCalls calls;
        calls.failing = failing;
        std::string error;
        EXPECT_FALSE(writeFileAtomically(folder / "prefs.json", "new", 0600, error, calls));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(read(folder / "prefs.json"), "old");
        EXPECT_EQ(entries(folder), 1u) << "the temporary file was removed";
        const auto rename = std::find(calls.steps.begin(), calls.steps.end(), "rename");
        if (std::string(failing) != "rename") {
            EXPECT_EQ(rename, calls.steps.end()) << "no rename after a failure";
        }
    }
}

// Only regular files named prefs.json.tmp- plus exactly six characters are removed. Shorter or
// longer suffixes, another file's temporaries, corrupt copies, folders and links all stay, so the
// count is 2.
TEST_F(AtomicFileTest, StaleTemporaryFilesOfTheFileAreRemoved) {
    for (const char* name : {"prefs.json.tmp-Ab3xQ9", "prefs.json.tmp-000000"}) std::ofstream(folder / name) << "x";
    const std::vector<std::string> kept{"prefs.json", "prefs.json.tmp-short", "prefs.json.tmp-toolong7",
                                        "other.json.tmp-Ab3xQ9", "prefs.json.corrupt-1700000000"};
    for (const auto& name : kept) std::ofstream(folder / name) << "x";
    fs::create_directory(folder / "prefs.json.tmp-folder");
    // The link's suffix is six characters like a real temporary, so only its being a link keeps
    // it.
    fs::create_symlink(folder / "prefs.json", folder / "prefs.json.tmp-link00");

    EXPECT_EQ(removeStaleTemporaryFiles(folder / "prefs.json"), 2u);
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::is_directory(folder / "prefs.json.tmp-folder"));
    EXPECT_TRUE(fs::is_symlink(folder / "prefs.json.tmp-link00"));
    EXPECT_FALSE(fs::exists(folder / "prefs.json.tmp-Ab3xQ9"));
    // A folder that does not exist is no error; the result is zero.
    EXPECT_EQ(removeStaleTemporaryFiles(folder / "missing-folder" / "prefs.json"), 0u);
}

}  // namespace
}  // namespace halvane::rt
