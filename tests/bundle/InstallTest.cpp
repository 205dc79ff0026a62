// What `cmake --install` puts on the machine: the sealed bundle, whose programs carry no debug information
// or symbol table (stripped before sealing, so that the seal still holds once installed), and the link to
// its program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bundle/BundleSeal.hpp"
#include "bundle/ProcessRunner.hpp"
#include "support/TempFolder.hpp"

namespace halvane::bundle {
namespace {

namespace fs = std::filesystem;

TEST(Install, InstallsTheSealedBundleWithStrippedProgramsAndTheLinkToIt) {
    halvane::testing::TempFolder prefix("halvane-install");
    const ToolResult install = runProcess(HALVANE_CMAKE_COMMAND, {"--install", HALVANE_BUILD_DIR, "--prefix",
                                                                  prefix.path().string()});
    ASSERT_EQ(install.status, 0) << install.startError << install.output;

    const fs::path app = prefix.path() / "lib/halvane/Halvane.app";
    for (const char* program : {"Contents/MacOS/Halvane", "Contents/Helpers/HalvaneUpdater",
                                "Contents/Helpers/halvane-image"}) {
        const ToolResult sections = runProcess("/usr/bin/readelf", {"--section-headers", "--wide", (app / program).string()});
        ASSERT_EQ(sections.status, 0) << program << ": " << sections.startError << sections.output;
        EXPECT_EQ(sections.output.find(".debug_info"), std::string::npos) << program << " carries debug information";
        EXPECT_EQ(sections.output.find(".symtab"), std::string::npos) << program << " carries its symbol table";
    }
    const auto seal = verifySeal(app);
    EXPECT_TRUE(seal.ok()) << seal.detail;
    EXPECT_EQ(fs::read_symlink(prefix.path() / "bin/halvane"), "../lib/halvane/Halvane.app/Contents/MacOS/Halvane");
}

}  // namespace
}  // namespace halvane::bundle
