#include "update/UpdaterConfig.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TempFolder.hpp"

namespace halvane::update {
namespace {

namespace fs = std::filesystem;

TEST(UpdaterConfig, ManifestAddress) {
    diagnostics::AppInfo app;
    EXPECT_EQ(UpdaterConfig::manifestURL(app), UpdaterConfig::builtInManifestURL());
    EXPECT_NE(UpdaterConfig::builtInManifestURL().find("/orlin/latest/version.json"), std::string::npos);
    app.updateManifestUrl = "https://mirror.test/m.json?channel=beta";
    EXPECT_EQ(UpdaterConfig::manifestURL(app), "https://mirror.test/m.json?channel=beta");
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
    auto info = diagnostics::AppInfo::withOverrides(base, file, error);
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_FALSE(info.updateManifestUrl);  // a number reads as absent
    EXPECT_EQ(UpdaterConfig::manifestURL(info), UpdaterConfig::builtInManifestURL());
    EXPECT_EQ(InstalledVersion::shortVersion(info), "2.1");
}

TEST(UpdaterConfig, InstalledVersionFallbacks) {
    diagnostics::AppInfo app;
    EXPECT_EQ(InstalledVersion::shortVersion(app), "0.0.0");
    EXPECT_EQ(InstalledVersion::build(app), "0");
    app.shortVersion = "1.4";
    app.buildNumber = "77";
    EXPECT_EQ(InstalledVersion::shortVersion(app), "1.4");
    EXPECT_EQ(InstalledVersion::build(app), "77");
}

TEST(UpdaterConfig, QueryItemAppended) {
    EXPECT_EQ(appendingQueryItem("https://r.test/v.json", "_", "17"), "https://r.test/v.json?_=17");
    EXPECT_EQ(appendingQueryItem("https://r.test/v.json?channel=beta", "_", "17"),
              "https://r.test/v.json?channel=beta&_=17");
    EXPECT_EQ(appendingQueryItem("https://r.test/v.json?", "_", "17"), "https://r.test/v.json?_=17");
    EXPECT_EQ(appendingQueryItem("https://r.test/v.json#top", "_", "17"), "https://r.test/v.json?_=17#top");
    EXPECT_FALSE(appendingQueryItem("v.json", "_", "17"));
}

TEST(InstallationKind, OverFoldersAndLinks) {
    testing::TempFolder folder;
    const fs::path root = folder.path();
    fs::create_directories(root / "Applications" / "Halvane.app" / "Contents");
    fs::create_directories(root / "opt" / "Caskroom" / "halvane" / "1.4" / "Halvane.app" / "Contents");
    fs::create_directories(root / "Other" / "Halvane.App");
    fs::create_directories(root / "bin");
    fs::create_directory_symlink(root / "opt" / "Caskroom" / "halvane" / "1.4" / "Halvane.app",
                                 root / "Applications" / "Linked.app");

    struct Row {
        fs::path path;
        InstallationKind kind;
    } rows[] = {
        {root / "Applications" / "Halvane.app", InstallationKind::appBundle},
        {root / "Applications" / "Linked.app", InstallationKind::homebrewCask},
        {root / "opt" / "Caskroom" / "halvane" / "1.4" / "Halvane.app", InstallationKind::homebrewCask},
        {root / "Other" / "Halvane.App", InstallationKind::unbundled},
        {root / "bin", InstallationKind::unbundled},
        {root / "Applications" / "Halvane.app/", InstallationKind::unbundled},  // as the platform reports it: no slash
    };
    for (const auto& row : rows) EXPECT_EQ(InstallationKinds::of(row.path), row.kind) << row.path;
}

}  // namespace
}  // namespace halvane::update
