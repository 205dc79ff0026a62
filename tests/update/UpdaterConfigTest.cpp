/*
 * Checks the updater's settings helpers: which manifest address is used, how a values file
 * overrides the app's information, the fallback version strings, and how a query item is added to
 * an address. It also checks how InstallationKinds::of sorts a path into a self-updating bundle, a
 * package-managed copy or an unbundled program. The classification tests build folders, links and
 * package markers inside a temporary folder and compare the kind returned for each path.
 */
#include "update/UpdaterConfig.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "support/TempFolder.hpp"

namespace halvane::update {
namespace {

namespace fs = std::filesystem;

// A custom address replaces the built-in one only when it is well formed, and its query is kept as
// written.
TEST(UpdaterConfig, ManifestAddress) {
    diagnostics::AppInfo app;
    EXPECT_EQ(UpdaterConfig::manifestURL(app), UpdaterConfig::builtInManifestURL());
    EXPECT_NE(UpdaterConfig::builtInManifestURL().find("/orlin/latest/version.json"), std::string::npos);
    app.updateManifestUrl = "https://mirror.test/m.json?channel=beta";
    EXPECT_EQ(UpdaterConfig::manifestURL(app), "https://mirror.test/m.json?channel=beta");
    // Each of these is refused and falls back: empty, no scheme, a scheme with no host, a missing
    // scheme name, a space in the host, and a scheme starting with a digit.
    for (const char* bad : {"", "not a url", "https://", "://x", "https://ex ample.test/", "1https://x"}) {
        app.updateManifestUrl = bad;
        EXPECT_EQ(UpdaterConfig::manifestURL(app), UpdaterConfig::builtInManifestURL()) << bad;
    }
}

TEST(UpdaterConfig, ManifestAddressFromTheValuesFile) {
    testing::TempFolder folder;
    auto file = folder.path() / "info.json";
    {
        std::ofstream(file) << R"({"OrlinUpdateManifestURL": 5, "CFBundleShortVersionString": "2.1"})";
    }
    diagnostics::AppInfo base;
    base.updateManifestUrl = "https://a.test/x.json";
    std::string error;
    // The number does not make withOverrides fail, and the base's address is not kept either: the
    // override leaves the address unset.
    auto info = diagnostics::AppInfo::withOverrides(base, file, error);
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_FALSE(info.updateManifestUrl);  // a number reads as absent
    EXPECT_EQ(UpdaterConfig::manifestURL(info), UpdaterConfig::builtInManifestURL());
    // The version key in the same file still applies.
    EXPECT_EQ(InstalledVersion::shortVersion(info), "2.1");
}

TEST(UpdaterConfig, InstalledVersionFallbacks) {
    diagnostics::AppInfo app;
    // With nothing set, both fall back to fixed strings, which give way to any value that is set.
    EXPECT_EQ(InstalledVersion::shortVersion(app), "0.0.0");
    EXPECT_EQ(InstalledVersion::build(app), "0");
    app.shortVersion = "1.4";
    app.buildNumber = "77";
    EXPECT_EQ(InstalledVersion::shortVersion(app), "1.4");
    EXPECT_EQ(InstalledVersion::build(app), "77");
}

TEST(UpdaterConfig, QueryItemAppended) {
    // A ? is added when there is no query and & otherwise; a trailing bare ? is reused rather than
    // doubled, and a fragment stays at the end after the new item.
    EXPECT_EQ(appendingQueryItem("https://r.test/v.json", "_", "17"), "https://r.test/v.json?_=17");
    EXPECT_EQ(appendingQueryItem("https://r.test/v.json?channel=beta", "_", "17"),
              "https://r.test/v.json?channel=beta&_=17");
    EXPECT_EQ(appendingQueryItem("https://r.test/v.json?", "_", "17"), "https://r.test/v.json?_=17");
    EXPECT_EQ(appendingQueryItem("https://r.test/v.json#top", "_", "17"), "https://r.test/v.json?_=17#top");
    // An address without a scheme gives no result at all.
    EXPECT_FALSE(appendingQueryItem("v.json", "_", "17"));
}

TEST(InstallationKind, OverFoldersAndLinks) {
    testing::TempFolder folder;
    const fs::path root = folder.path();
    fs::create_directories(root / "Applications" / "Halvane.app" / "Contents");
    // A folder name means nothing here: only the package marker tells a package manager's copy.
    fs::create_directories(root / "opt" / "Caskroom" / "halvane" / "1.4" / "Halvane.app" / "Contents");
    // Unlike the bundles above, this one has an upper-case suffix and no Contents folder, and it
    // counts as unbundled.
    fs::create_directories(root / "Other" / "Halvane.App");
    fs::create_directories(root / "bin");
    // Linked.app resolves to the Caskroom copy, and both come out as appBundle, since no marker
    // sits beside either.
    fs::create_directory_symlink(root / "opt" / "Caskroom" / "halvane" / "1.4" / "Halvane.app",
                                 root / "Applications" / "Linked.app");

    struct Row {
        fs::path path;
        InstallationKind kind;
    } rows[] = {
        {root / "Applications" / "Halvane.app", InstallationKind::appBundle},
        {root / "Applications" / "Linked.app", InstallationKind::appBundle},
        {root / "opt" / "Caskroom" / "halvane" / "1.4" / "Halvane.app", InstallationKind::appBundle},
        {root / "Other" / "Halvane.App", InstallationKind::unbundled},
        {root / "bin", InstallationKind::unbundled},
        {root / "Applications" / "Halvane.app/", InstallationKind::unbundled},  // as the platform reports it: no slash
    };
    for (const auto& row : rows) EXPECT_EQ(InstallationKinds::of(row.path), row.kind) << row.path;
}

// The Debian package's marker beside the bundle, in every form it may take. Anything under the marker's name
// counts, never read and never followed: the marker only turns in-app updates off, so a doubt keeps them off.
TEST(InstallationKind, PackageMarkerBesideTheBundle) {
    testing::TempFolder folder;
    const fs::path root = folder.path();
    auto bundleIn = [&](const std::string& name) {
        fs::create_directories(root / name / "Halvane.app" / "Contents");
        return root / name / "Halvane.app";
    };
    // The marker is looked for in the folder that holds the bundle, not inside the bundle.
    auto markerIn = [&](const std::string& name) { return root / name / InstallationKinds::kPackageMarker; };

    const fs::path plain = bundleIn("plain");
    std::ofstream(markerIn("plain")) << "deb\n";
    const fs::path empty = bundleIn("empty");
    std::ofstream{markerIn("empty")};
    const fs::path unreadable = bundleIn("unreadable");
    std::ofstream(markerIn("unreadable")) << "deb\n";
    // With no permissions at all the marker cannot be read, yet it still counts.
    fs::permissions(markerIn("unreadable"), fs::perms::none);
    const fs::path elsewhere = bundleIn("elsewhere");
    fs::create_symlink("/etc/hostname", markerIn("elsewhere"));
    const fs::path dangling = bundleIn("dangling");
    fs::create_symlink(root / "nowhere", markerIn("dangling"));
    const fs::path folderMarker = bundleIn("folder");
    fs::create_directory(markerIn("folder"));
    const fs::path absent = bundleIn("absent");
    std::ofstream(root / "absent" / "installed-by-package.old") << "deb\n";  // another name: no marker
    const fs::path inside = bundleIn("inside");
    std::ofstream(inside / "Contents" / InstallationKinds::kPackageMarker) << "deb\n";  // in the sealed tree: no
    // A link to the packaged bundle from an unmarked folder: the bundle it resolves to is the package's.
    fs::create_directories(root / "links");
    fs::create_directory_symlink(plain, root / "links" / "Halvane.app");
    // A marked folder holding a link to an unmarked bundle: the folder the program is run from says so.
    fs::create_directory_symlink(absent, root / "plain" / "Other.app");

    // The last two rows together show that a marker beside either the path given or the bundle it
    // resolves to is enough.
    struct Row {
        const char* name;
        fs::path path;
        InstallationKind kind;
    } rows[] = {
        {"plain file", plain, InstallationKind::homebrewCask},
        {"empty file", empty, InstallationKind::homebrewCask},
        {"unreadable file", unreadable, InstallationKind::homebrewCask},
        {"link pointing elsewhere", elsewhere, InstallationKind::homebrewCask},
        {"dangling link", dangling, InstallationKind::homebrewCask},
        {"folder", folderMarker, InstallationKind::homebrewCask},
        {"absent", absent, InstallationKind::appBundle},
        {"inside the bundle", inside, InstallationKind::appBundle},
        {"reached through a link", root / "links" / "Halvane.app", InstallationKind::homebrewCask},
        {"link in a marked folder", root / "plain" / "Other.app", InstallationKind::homebrewCask},
    };
    for (const auto& row : rows) EXPECT_EQ(InstallationKinds::of(row.path), row.kind) << row.name;

    // A marker beside something that is no bundle changes nothing: that program is unbundled.
    fs::create_directories(root / "bin-marked");
    std::ofstream(root / "bin-marked" / InstallationKinds::kPackageMarker) << "deb\n";
    EXPECT_EQ(InstallationKinds::of(root / "bin-marked"), InstallationKind::unbundled);
}

TEST(InstallationKind, UnsearchableFolderCountsAsMarked) {
    // The superuser can search a folder whatever its mode, so the locked case would read as
    // appBundle.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    testing::TempFolder folder;
    const fs::path locked = folder.path() / "locked";
    fs::create_directories(locked / "Halvane.app");
    // Without search permission the marker's presence cannot be learned, and that doubt yields
    // package-managed; giving search back turns the same bundle into appBundle.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_write);  // no search
    EXPECT_EQ(InstallationKinds::of(locked / "Halvane.app"), InstallationKind::homebrewCask);
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(InstallationKinds::of(locked / "Halvane.app"), InstallationKind::appBundle);
}

TEST(InstallationKind, Descriptions) {
    // Each kind used in these tests has fixed wording.
    EXPECT_STREQ(describe(InstallationKind::appBundle), "self-updating bundle");
    EXPECT_STREQ(describe(InstallationKind::homebrewCask), "package-managed");
    EXPECT_STREQ(describe(InstallationKind::unbundled), "unbundled");
}

}  // namespace
}  // namespace halvane::update
