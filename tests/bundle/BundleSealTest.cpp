/*
 * Tests bundle sealing. sealBundle writes into the seal folder a manifest with a header and one
 * line per entry (kind, mode, path and a value or link target), a certificate naming a team, and a
 * hex signature over a prefix line, certificate and manifest. verifySeal checks the bundle against
 * that signed manifest and reports a SealProblem with a detail naming what failed.
 * readSealIdentity and sealKeyPublicHex give the signer's team and public key, and passing a
 * public key to verifySeal makes a seal by any other key untrusted. The command-line tool and the
 * built bundle are checked the same way.
 */
#include "bundle/BundleSeal.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "bundle/support/StubBundle.hpp"
#include "support/TempFolder.hpp"

namespace halvane::bundle {
namespace {

namespace fs = std::filesystem;
using testing::makeKey;
using testing::makeStubBundle;
using testing::writeText;

class BundleSealTest : public ::testing::Test {
protected:
    // Each test gets a new stub bundle sealed with a newly made key inside its own temp folder;
    // key holds the key file's path.
    void SetUp() override {
        app = tmp.path() / "Halvane.app";
        makeStubBundle(app, "1.0");
        key = makeKey(tmp.path());
        testing::seal(app, key);
    }
    halvane::testing::TempFolder tmp;
    fs::path app;
    fs::path key;
};

TEST_F(BundleSealTest, AFreshSealVerifiesDeepAndCarriesItsIdentity) {
    EXPECT_TRUE(verifySeal(app).ok());
    std::string error;
    auto id = readSealIdentity(app, error);
    ASSERT_TRUE(id) << error;
    EXPECT_EQ(id->teamIdentifier, "TEAMTEST");
    // The identity's public key must equal the one derived from the key file, and anchoring to
    // that key still verifies.
    EXPECT_EQ(id->publicKeyHex, sealKeyPublicHex(key, error).value());
    EXPECT_TRUE(verifySeal(app, id->publicKeyHex).ok());
}

struct Breakage {
    const char* name;
    std::function<void(const fs::path& app, const fs::path& tmp)> apply;
    SealProblem problem;
    const char* detail;
};

TEST_F(BundleSealTest, EveryBreakageIsRejected) {
    const Breakage rows[] = {
        {"tampered helper", [](const fs::path& a, const fs::path&) { writeText(a / "Contents/Helpers/HalvaneUpdater", "evil\n", 0755); },
         SealProblem::invalid, "Contents/Helpers/HalvaneUpdater: modified"},
        {"extra file", [](const fs::path& a, const fs::path&) { writeText(a / "Contents/MacOS/extra", "x"); },
         SealProblem::invalid, "Contents/MacOS/extra: not sealed"},
        {"missing file", [](const fs::path& a, const fs::path&) { fs::remove(a / "Contents/Resources/notes.txt"); },
         SealProblem::invalid, "Contents/Resources/notes.txt: missing"},
        {"link out of the bundle", [](const fs::path& a, const fs::path&) {
             fs::create_symlink("../../../outside", a / "Contents/Resources/escape"); },
         SealProblem::invalid, "Contents/Resources/escape: link leads out of the bundle"},
        {"absolute link", [](const fs::path& a, const fs::path&) { fs::create_symlink("/etc/passwd", a / "Contents/abs"); },
         SealProblem::invalid, "Contents/abs: link leads out of the bundle"},
        // Each link stays inside on its own; together "dot/.." is the folder above the bundle.
        {"links that escape together", [](const fs::path& a, const fs::path&) {
             fs::create_symlink(".", a / "dot");
             fs::create_symlink("dot/../outside", a / "sneaky"); },
         SealProblem::invalid, "link leads out of the bundle"},
        {"set-id file", [](const fs::path& a, const fs::path&) { ::chmod((a / "Contents/MacOS/Halvane").c_str(), 04755); },
         SealProblem::invalid, "Contents/MacOS/Halvane: set-id bit"},
        {"pipe", [](const fs::path& a, const fs::path&) { ::mkfifo((a / "Contents/fifo").c_str(), 0644); },
         SealProblem::invalid, "Contents/fifo: a device, pipe or socket"},
        {"extra file in the seal folder", [](const fs::path& a, const fs::path&) { writeText(a / kSealFolder / "Extra", "x"); },
         SealProblem::invalid, "Contents/_CodeSignature/Extra: not sealed"},
        {"mode changed", [](const fs::path& a, const fs::path&) { ::chmod((a / "Contents/Info.plist").c_str(), 0755); },
         SealProblem::invalid, "Contents/Info.plist: modified"},
        {"manifest edited to match", [](const fs::path& a, const fs::path&) {
             // The manifest is rebuilt to list the extra file, but the signature still covers the
             // old manifest, so the failure is the signature, not an unsealed file.
             writeText(a / "Contents/MacOS/extra", "x");
             std::string error;
             writeText(a / kSealFolder / "Manifest", buildSealManifest(a, error).value()); },
         SealProblem::invalid, "the seal signature does not match"},
        {"certificate claims another team", [](const fs::path& a, const fs::path&) {
             std::string text = testing::readText(a / kSealFolder / "Certificate");
             // The signature covers the certificate too, so editing its team text breaks the
             // signature; 8 is the length of "TEAMTEST".
             text.replace(text.find("TEAMTEST"), 8, "OTHERTEAM");
             writeText(a / kSealFolder / "Certificate", text); },
         SealProblem::invalid, "the seal signature does not match"},
        {"no seal", [](const fs::path& a, const fs::path&) { fs::remove_all(a / kSealFolder); },
         SealProblem::unreadable, "the bundle is not sealed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A separate folder and bundle per row keeps one breakage from carrying into the next, and
        // the ASSERT proves the seal was good before the change.
        halvane::testing::TempFolder t;
        const fs::path a = t.path() / "B.app";
        makeStubBundle(a, "1.0");
        testing::seal(a, key);
        ASSERT_TRUE(verifySeal(a).ok());
        row.apply(a, t.path());
        const auto check = verifySeal(a);
        EXPECT_EQ(check.problem, row.problem);
        // Only a substring of the detail is compared, so wording around the path may differ.
        EXPECT_NE(check.detail.find(row.detail), std::string::npos) << check.detail;
    }
}

// Writes `manifest` as the bundle's seal manifest and signs it anew with `key`, as a forger holding the key
// (or a careless release script) could.
void resignManifest(const fs::path& app, const fs::path& key, const std::string& manifest) {
    // The signed bytes are the fixed prefix line, the certificate as it stands, then the manifest;
    // the "same lines re-signed" row passing shows verifySeal accepts exactly this layout.
    const std::string certificate = testing::readText(app / kSealFolder / "Certificate");
    const std::string message = "halvane-seal-signature 1\n" + certificate + manifest;
    std::unique_ptr<FILE, decltype(&std::fclose)> pem(std::fopen(key.c_str(), "r"), std::fclose);
    ASSERT_TRUE(pem);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(PEM_read_PrivateKey(pem.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // len starts at the buffer's size and EVP_DigestSign sets it to the bytes written; the ASSERT
    // fails if the key's signature does not fit in 64 bytes.
    unsigned char sig[64];
    std::size_t len = sizeof sig;
    ASSERT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()), 1);
    ASSERT_EQ(EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size()), 1);
    std::string hexSig;
    // Each byte becomes two lowercase hex digits, for example 0x0a gives "0a", so len bytes give 2
    // * len characters.
    for (std::size_t i = 0; i < len; ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", sig[i]);
        hexSig += b;
    }
    writeText(app / kSealFolder / "Manifest", manifest);
    writeText(app / kSealFolder / "Signature", hexSig + "\n");
}

// Splits on newlines without keeping them; joined adds a newline after every line, so
// joined(linesOf(t)) gives t back when t ends in a newline.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

// A signed manifest that lists the right entries in another form is refused, by the library and the tool.
TEST_F(BundleSealTest, OnlyTheWrittenFormOfTheManifestVerifies) {
    std::string error;
    const std::vector<std::string> good = linesOf(buildSealManifest(app, error).value());  // header first
    const std::string notes = "Contents/Resources/notes.txt";
    auto lineOf = [&](const std::string& path) {
        // Spaces on both sides stop one path from matching a longer path that starts with it.
        for (const auto& l : good)
            if (l.find(" " + path + " ") != std::string::npos) return l;
        return std::string();
    };
    const struct {
        const char* name;
        std::function<std::vector<std::string>(std::vector<std::string>)> edit;
        const char* detail;
    } rows[] = {
        {"the same lines re-signed", [](std::vector<std::string> l) { return l; }, nullptr},
        {"reverse order", [](std::vector<std::string> l) { std::reverse(l.begin() + 1, l.end()); return l; }, "out of order"},
        {"a repeated line", [&](std::vector<std::string> l) { l.insert(std::find(l.begin(), l.end(), lineOf(notes)), lineOf(notes)); return l; },
         "listed twice"},
        {"a wrong line before the right one", [&](std::vector<std::string> l) {
             std::string wrong = lineOf(notes);
             // Zeroing the last 64 characters gives a second line for the same path with another
             // value, reported as listed twice rather than as a modified file.
             wrong.replace(wrong.size() - 64, 64, std::string(64, '0'));
             l.insert(std::find(l.begin(), l.end(), lineOf(notes)), wrong);
             return l; }, "listed twice"},
        {"an unreadable line", [](std::vector<std::string> l) { l.insert(l.begin() + 1, "file 0644"); return l; }, "unreadable line"},
        {"an unknown kind of entry", [](std::vector<std::string> l) { l.insert(l.begin() + 1, "node 0644 A -"); return l; },
         "unreadable line"},
        {"a path escaped another way", [](std::vector<std::string> l) {
             // The path uses a percent escape where the manifest's own form differs, so only one
             // written form of a path is accepted.
             l.insert(l.begin() + 1, "dir 0755 %43ontents -"); return l; }, "unreadable line"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        resignManifest(app, key, joined(row.edit(good)));
        const auto check = verifySeal(app);
        // The tool checks the same bundle and must agree with the library: status 0 when valid, 1
        // when not.
        const auto tool = runProcess(HALVANE_SEAL_TOOL, {"verify", app.string()});
        // A null detail marks the one row that must still verify: the unchanged lines signed again
        // with the same key.
        if (row.detail == nullptr) {
            EXPECT_TRUE(check.ok()) << check.detail;
            EXPECT_EQ(tool.status, 0) << tool.output;
            continue;
        }
        EXPECT_EQ(check.problem, SealProblem::invalid);
        EXPECT_NE(check.detail.find(row.detail), std::string::npos) << check.detail;
        EXPECT_EQ(tool.status, 1) << tool.output;
    }
}

TEST_F(BundleSealTest, ASealByAnotherKeyIsRejectedWhenAnchored) {
    std::string error;
    const auto ours = sealKeyPublicHex(key, error).value();
    const fs::path other = tmp.path() / "Other.app";
    makeStubBundle(other, "2.0");
    // The other bundle claims the same team with a different key, so the team name alone does not
    // tie a seal to ours.
    testing::seal(other, makeKey(tmp.path(), "other.pem"), "TEAMTEST");  // same team claimed, another key
    // Without an anchor a seal that is consistent with itself verifies whatever key made it; only
    // anchoring to our public key makes it untrusted.
    EXPECT_TRUE(verifySeal(other).ok());
    const auto check = verifySeal(other, ours);
    EXPECT_EQ(check.problem, SealProblem::untrusted);
}

TEST_F(BundleSealTest, LinksInsideTheBundleAreSealedAsLinks) {
    std::string error;
    const auto manifest = buildSealManifest(app, error).value();
    // A link is recorded by its target text with mode 0777, not by the content it points at.
    EXPECT_NE(manifest.find("link 0777 Contents/Resources/current ../MacOS/Halvane\n"), std::string::npos) << manifest;
    // A link is not followed: replacing its target changes the link's own line only when the target changes.
    fs::remove(app / "Contents/Resources/current");
    fs::create_symlink("../Info.plist", app / "Contents/Resources/current");
    // Pointing the link elsewhere changes its recorded target, so verification reports the link
    // itself as modified.
    EXPECT_NE(verifySeal(app).detail.find("Contents/Resources/current: modified"), std::string::npos);
}

TEST_F(BundleSealTest, ABundleThatIsALinkIsRefused) {
    const fs::path link = tmp.path() / "Link.app";
    fs::create_symlink(app, link);
    EXPECT_EQ(verifySeal(link).problem, SealProblem::unreadable);
}

TEST_F(BundleSealTest, SealingRefusesABundleThatBreaksTheRules) {
    ::chmod((app / "Contents/MacOS/Halvane").c_str(), 02755);
    std::string error;
    // 02755 sets the set-group-ID bit, refused as set-id like set-user-ID; a team with a space and
    // '!' is refused too, whatever error text that gives.
    EXPECT_FALSE(sealBundle(app, key, "TEAMTEST", error));
    EXPECT_NE(error.find("set-id"), std::string::npos);
    EXPECT_FALSE(sealBundle(app, key, "bad team!", error));
}

TEST_F(BundleSealTest, WriteBitsAreNotSealed) {
    ::chmod((app / "Contents/Info.plist").c_str(), 0444);
    ::chmod((app / "Contents/MacOS").c_str(), 0555);
    // Taking write bits away from a file (to 0444) and a folder (to 0555) leaves the seal valid;
    // the folder gets its write bit back afterwards so the temp folder's cleanup can delete what
    // is inside.
    EXPECT_TRUE(verifySeal(app).ok());
    ::chmod((app / "Contents/MacOS").c_str(), 0755);
}

TEST(BundleTarget, TheBuiltBundleHasItsLayoutAndAValidDevelopmentSeal) {
    // HALVANE_BUNDLE_DIR and HALVANE_DEV_SEAL_KEY are paths given to the test as macros: the built
    // bundle and the development sealing key.
    const fs::path app = HALVANE_BUNDLE_DIR;
    for (const char* part : {"Contents/Info.plist", "Contents/MacOS/Halvane", "Contents/Helpers/HalvaneUpdater",
                             "Contents/Helpers/halvane-image", "Contents/_CodeSignature/Manifest"})
        EXPECT_TRUE(fs::exists(app / part)) << part;
    const auto check = verifySeal(app);
    EXPECT_TRUE(check.ok()) << check.detail;
    std::string error;
    // The built bundle must carry the development key: its recorded public key equals the one
    // derived from that key file.
    EXPECT_EQ(readSealIdentity(app, error).value().publicKeyHex, sealKeyPublicHex(HALVANE_DEV_SEAL_KEY, error).value());
}

TEST(SealTool, SignsAndVerifiesFromTheCommandLine) {
    halvane::testing::TempFolder tmp;
    const fs::path app = tmp.path() / "T.app";
    makeStubBundle(app, "1.0");
    const std::string key = (tmp.path() / "k.pem").string();
    EXPECT_EQ(runProcess(HALVANE_SEAL_TOOL, {"keygen", key}).status, 0);
    // The sign step below relies on the first key still being in place.
    EXPECT_EQ(runProcess(HALVANE_SEAL_TOOL, {"keygen", key}).status, 1);  // never overwrites a key
    EXPECT_EQ(runProcess(HALVANE_SEAL_TOOL, {"sign", "--key", key, "--team", "T1", app.string()}).status, 0);
    EXPECT_EQ(runProcess(HALVANE_SEAL_TOOL, {"verify", app.string()}).status, 0);
    // Anchored to the built bundle's key, a bundle signed with the new key fails with status 1.
    EXPECT_EQ(runProcess(HALVANE_SEAL_TOOL, {"verify", "--anchor-bundle", HALVANE_BUNDLE_DIR, app.string()}).status, 1);
    writeText(app / "Contents/new", "x");
    const auto r = runProcess(HALVANE_SEAL_TOOL, {"verify", app.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("Contents/new: not sealed"), std::string::npos) << r.output;
    // No arguments at all gives status 64, distinct from the status 1 used for failed checks.
    EXPECT_EQ(runProcess(HALVANE_SEAL_TOOL, {}).status, 64);
}

}  // namespace
}  // namespace halvane::bundle
