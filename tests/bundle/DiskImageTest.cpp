/*
 * Tests attaching a SquashFS update image, either as a FUSE mount or by extracting it into a
 * read-only copy, and detaching it again. The mount point is placed as an image- folder inside the
 * per-user private temp folder, and detaching leaves that folder empty. Each fixture test starts
 * from a fresh private folder and a fresh image, then attaches, inspects and detaches in that
 * order. The image holds a stub bundle at version 2.0, a text file and a link. Further tests cover
 * the folder name that carries the attach time, what detach refuses, the command-line image tool,
 * the parser of the tool's property-list output, and the listing of bundles in an image.
 */
#include "bundle/DiskImage.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "bundle/FileTree.hpp"
#include "bundle/PrivateTemp.hpp"
#include "bundle/support/StubBundle.hpp"
#include "support/TempFolder.hpp"

namespace halvane::bundle {
namespace {

namespace fs = std::filesystem;
using testing::writeText;

class DiskImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // value() throws if the private folder cannot be made, so a test stops here rather than
        // running against an empty path.
        folder = privateTempFolder(tmp.path(), error).value();
        const fs::path contents = tmp.path() / "contents";
        testing::makeStubBundle(contents / "Halvane.app", "2.0");
        writeText(contents / "README.txt", "read me");
        // Puts a link whose target lies outside the image into the contents, so every attach below
        // also has to carry one.
        fs::create_symlink("/usr/share", contents / "Applications");
        image = tmp.path() / "update.sqfs";
        testing::makeImage(contents, image);
    }
    // Nothing of ours is left in the private folder.
    void expectNothingAttached() {
        // The mount point is made directly in the private folder, so an empty folder shows that a
        // detach or a failed attach removed it.
        EXPECT_TRUE(fs::is_empty(folder));
    }
    halvane::testing::TempFolder tmp;
    fs::path folder;
    fs::path image;
};

TEST_F(DiskImageTest, ExtractedImageIsReadOnlyInsideThePrivateFolderAndDetachesCompletely) {
    std::string error;
    auto mp = attachImage(image, folder, AttachMode::extractOnly, error);
    ASSERT_TRUE(mp) << error;
    EXPECT_EQ(mp->parent_path(), folder);
    EXPECT_EQ(testing::installedVersion(*mp / "Halvane.app"), "2.0");
    struct stat st {};
    ASSERT_EQ(::stat((*mp / "Halvane.app/Contents").c_str(), &st), 0);
    // 0222 selects the owner, group and other write bits, and all three must be clear on the
    // extracted tree.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    // Extraction makes a plain folder rather than a mount, which tells this path apart from the
    // FUSE one below.
    EXPECT_FALSE(isMountPoint(*mp));
    ASSERT_TRUE(detachImage(*mp, folder, error)) << error;
    expectNothingAttached();
}

TEST_F(DiskImageTest, MountsWithFuseWhereItCanAndUnmountsOnDetach) {
    if (!fuseAvailable()) GTEST_SKIP() << "FUSE cannot be used here; the extraction path stands in (tested above)";
    std::string error;
    auto mp = attachImage(image, folder, AttachMode::automatic, error);
    ASSERT_TRUE(mp) << error;
    EXPECT_TRUE(isMountPoint(*mp));
    EXPECT_EQ(testing::installedVersion(*mp / "Halvane.app"), "2.0");
    // Mounted read-only: nobody, root included, can write there or think they could.
    EXPECT_NE(::access(mp->c_str(), W_OK), 0);
    // errno is read right after the failed access call. EROFS rather than EACCES shows the refusal
    // comes from a read-only mount, which root cannot get past either.
    EXPECT_EQ(errno, EROFS);
    ASSERT_TRUE(detachImage(*mp, folder, error)) << error;
    EXPECT_FALSE(isMountPoint(*mp));
    expectNothingAttached();
}

TEST_F(DiskImageTest, AFailedAttachLeavesNothingBehind) {
    const fs::path bad = tmp.path() / "bad.sqfs";
    // 8192 bytes of one letter are no SquashFS image, so both attach paths must fail on reading it
    // and still say why.
    writeText(bad, std::string(8192, 'x'));
    for (auto mode : {AttachMode::automatic, AttachMode::extractOnly}) {
        std::string error;
        EXPECT_FALSE(attachImage(bad, folder, mode, error));
        EXPECT_FALSE(error.empty());
        expectNothingAttached();
    }
    std::string error;
    // A missing image fails as well; only the cleanup is checked for it, not the message.
    EXPECT_FALSE(attachImage(tmp.path() / "missing.sqfs", folder, AttachMode::automatic, error));
    expectNothingAttached();
}

// The image tool's attach told to stop (the program quits) undoes its work like a failed one and says so.
TEST_F(DiskImageTest, AnAttachToldToStopLeavesNothingBehind) {
    // Set before the call, so the stop is seen at once; each mode must then report exactly
    // "stopped" and leave the private folder empty.
    const std::atomic<bool> stop{true};
    for (auto mode : {AttachMode::automatic, AttachMode::extractOnly}) {
        std::string error;
        EXPECT_FALSE(attachImage(image, folder, mode, error, &stop));
        EXPECT_EQ(error, "stopped");
        expectNothingAttached();
    }
}

TEST_F(DiskImageTest, TheAttachFolderCarriesTheTimeItWasMade) {
    // Floored to whole seconds because the folder name carries only seconds; without the floor, a
    // folder made in the same second could read as earlier than the start.
    const auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    std::string error;
    auto mp = attachImage(image, folder, AttachMode::extractOnly, error);
    ASSERT_TRUE(mp) << error;
    const auto made = attachFolderTime(mp->filename().string());
    ASSERT_TRUE(made) << *mp;
    EXPECT_GE(*made, before);
    EXPECT_LE(*made, std::chrono::system_clock::now());
    ASSERT_TRUE(detachImage(*mp, folder, error)) << error;
    // One rejected name per rule: no time field, an empty time, a time containing a letter, the
    // wrong prefix, and a twenty-digit number too large for a 64-bit count of seconds.
    for (const char* name : {"image-Ab12Cd", "image--x", "image-12a-x", "helper-1700000000-x", "image-99999999999999999999-x"}) {
        EXPECT_FALSE(attachFolderTime(name)) << name;
    }
    // A well-formed name yields its seconds since the epoch as a system_clock time point, whatever
    // its suffix.
    EXPECT_EQ(attachFolderTime("image-1700000000-Ab12Cd"), std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));
}

TEST_F(DiskImageTest, DetachActsOnlyOnImageFoldersOfThePrivateFolder) {
    std::string error;
    // Named like an image folder but lying outside the private folder; its file must survive every
    // refused detach below.
    const fs::path elsewhere = tmp.path() / "image-precious";
    writeText(elsewhere / "keep", "x");
    EXPECT_FALSE(detachImage(elsewhere, folder, error));
    fs::create_directory(folder / "notes");
    EXPECT_FALSE(detachImage(folder / "notes", folder, error));
    // A link with an image- name inside the private folder that points outside it; detach must
    // refuse it rather than act on the target.
    fs::create_symlink(elsewhere, folder / "image-link");
    EXPECT_FALSE(detachImage(folder / "image-link", folder, error));
    EXPECT_FALSE(detachImage(folder / "image-gone", folder, error));
    EXPECT_TRUE(fs::exists(elsewhere / "keep"));
}

TEST_F(DiskImageTest, TheImageToolPrintsTheMountPointAndDetaches) {
    // The tool finds the private folder through TMPDIR, as the program and the helper do.
    const halvane::testing::ScopedTmpdir tmpdir(tmp.path());
    const auto attach = runProcess(HALVANE_IMAGE_TOOL, {"attach", image.string()});
    fs::path mp;
    EXPECT_EQ(attach.status, 0) << attach.output;
    // The tool prints the property list that parseAttachOutput reads, and the mount point it names
    // must sit in the private folder.
    EXPECT_EQ(parseAttachOutput(attach.output, mp), AttachOutput::ok) << attach.output;
    EXPECT_EQ(mp.parent_path(), folder);
    std::string error;
    EXPECT_EQ(bundlesInImage(mp, error), std::vector<fs::path>{mp / "Halvane.app"});
    // A status of 0 plus an empty private folder show that the forced detach removed the mount
    // point.
    const auto detach = runProcess(HALVANE_IMAGE_TOOL, {"detach", mp.string(), "-force", "-quiet"});
    EXPECT_EQ(detach.status, 0) << detach.output;
    expectNothingAttached();
    // attach without an image path must exit with status 64.
    EXPECT_EQ(runProcess(HALVANE_IMAGE_TOOL, {"attach"}).status, 64);
}

TEST(AttachOutput, FirstEntityWithANonEmptyMountPointWins) {
    // Every row is wrapped in this head and tail, so only the entries of the system-entities array
    // vary between rows.
    const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>system-entities</key><array>";
    const std::string tail = "</array></dict></plist>";
    struct Row {
        std::string entities;
        AttachOutput result;
        std::string mountPoint;
    } rows[] = {
        {"<dict><key>content-hint</key><string>x</string></dict><dict><key>mount-point</key><string>/m/b</string></dict>",
         AttachOutput::ok, "/m/b"},
        {"<dict><key>mount-point</key><string></string></dict><dict><key>mount-point</key><string>/m/c</string></dict>",
         AttachOutput::ok, "/m/c"},
        {"<dict><key>mount-point</key><integer>3</integer></dict>", AttachOutput::noMountPoint, ""},
        {"", AttachOutput::noMountPoint, ""},
        {"<string>not a dict</string>", AttachOutput::unparseable, ""},
    };
    // For each row, both the result and the mount point are checked; mp stays empty whenever no
    // entity qualifies.
    for (const auto& row : rows) {
        fs::path mp;
        EXPECT_EQ(parseAttachOutput(head + row.entities + tail, mp), row.result) << row.entities;
        EXPECT_EQ(mp.string(), row.mountPoint);
    }
    fs::path mp;
    EXPECT_EQ(parseAttachOutput("garbage", mp), AttachOutput::unparseable);
    // A property list without a system-entities array counts as unparseable, not as one without a
    // mount point.
    EXPECT_EQ(parseAttachOutput("<plist version=\"1.0\"><dict/></plist>", mp), AttachOutput::unparseable);
    // The path holds characters XML must escape, so an exact round trip shows that
    // attachPropertyList escapes them and the parser unescapes them.
    EXPECT_EQ(parseAttachOutput(attachPropertyList("/a & <b>"), mp), AttachOutput::ok);
    EXPECT_EQ(mp, "/a & <b>");
}

TEST(BundlesInImage, SortedAndOnlyTheExactExtension) {
    halvane::testing::TempFolder tmp;
    // Loud.APP differs only in case, and .app has no name before the extension; both are left out,
    // as is notes.txt.
    for (const char* name : {"Zeta.app", "Alpha.app", "Loud.APP", "notes.txt", ".app"}) fs::create_directory(tmp.path() / name);
    std::string error;
    // Alpha.app is expected first even though Zeta.app was made first, so the result is sorted
    // rather than in directory order.
    EXPECT_EQ(bundlesInImage(tmp.path(), error), (std::vector<fs::path>{tmp.path() / "Alpha.app", tmp.path() / "Zeta.app"}));
}

}  // namespace
}  // namespace halvane::bundle
