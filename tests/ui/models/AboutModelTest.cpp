/*
 * Tests the about screen's model. aboutLinks turns four build addresses into rows in screen order
 * and gives a row a URL only when its address passes the model's checks. The version and build
 * texts come from a property-list lookup with fallbacks. AboutModel keeps the diagnostics switch
 * in the settings store and routes setup reruns and link opens through injected services, which
 * Fixture records as text.
 */
#include "ui/models/AboutModel.hpp"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/DefaultsStore.hpp"
#include "support/RowName.hpp"

namespace halvane::ui {
namespace {

// kBuild holds four sound addresses. The table tests start from it and replace one field at a
// time.
const AboutAddresses kBuild{"https://halvane.example", "https://github.com/halvane/halvane/issues",
                            "support@halvane.example", "https://halvane.example/terms.html"};

TEST(AboutModel, FourLinksInScreenOrder) {
    const auto links = aboutLinks(kBuild);
    ASSERT_EQ(links.size(), 4u);
    EXPECT_EQ(links[0].title, "Website");
    // The website row's subtitle is only the host taken from its address.
    EXPECT_EQ(links[0].subtitle, "halvane.example");
    EXPECT_EQ(links[0].symbol, "globe");
    EXPECT_EQ(links[0].url, "https://halvane.example");
    EXPECT_EQ(links[1].title, "Report an issue");
    EXPECT_EQ(links[1].subtitle, "GitHub Issues");
    EXPECT_EQ(links[1].url, "https://github.com/halvane/halvane/issues");
    EXPECT_EQ(links[2].title, "Support");
    EXPECT_EQ(links[2].subtitle, "support@halvane.example");
    // The support row's URL is the address with mailto: in front; its subtitle stays the bare
    // address.
    EXPECT_EQ(links[2].url, "mailto:support@halvane.example");
    EXPECT_EQ(links[3].title, "Terms of Use");
    EXPECT_EQ(links[3].subtitle, "Licensing, OS support & lifecycle");
    EXPECT_EQ(links[3].url, "https://halvane.example/terms.html");
}

struct AddressRow {
    const char* name;
    std::string address;
    bool opens;
};
// Lets gtest print a failing parameter by its row name instead of as raw bytes.
void PrintTo(const AddressRow& row, std::ostream* os) { *os << row.name; }

class WebAddresses : public ::testing::TestWithParam<AddressRow> {};
// The same address goes into the website, terms and issue-tracker fields, so all three web rows
// must agree on whether it opens. The support row keeps kBuild's address.
TEST_P(WebAddresses, OpenOnlyWhenSound) {
    AboutAddresses a = kBuild;
    a.website = GetParam().address;
    a.terms = GetParam().address;
    a.issueTracker = GetParam().address;
    const auto links = aboutLinks(a);
    EXPECT_EQ(links[0].url.has_value(), GetParam().opens);
    EXPECT_EQ(links[1].url.has_value(), GetParam().opens);
    EXPECT_EQ(links[3].url.has_value(), GetParam().opens);
    // The website row names its host, or the address itself when it has none.
    if (!GetParam().opens) {
        EXPECT_EQ(links[0].subtitle, GetParam().address);
    }
}
// Only the https rows that have a host and no user part, blank, bad port or empty text are
// expected to open. rowName is passed as gtest's name generator for the instances.
INSTANTIATE_TEST_SUITE_P(Table, WebAddresses,
                         ::testing::Values(AddressRow{"https", "https://halvane.example/", true},
                                           AddressRow{"withPort", "https://halvane.example:8443/x", true},
                                           AddressRow{"plainHttp", "http://halvane.example", false},
                                           AddressRow{"fileScheme", "file:///etc/passwd", false},
                                           AddressRow{"userPart", "https://me@halvane.example", false},
                                           AddressRow{"blank", "https://halvane.example/a b", false},
                                           AddressRow{"noHost", "https:///path", false},
                                           AddressRow{"badPort", "https://halvane.example:x/", false},
                                           AddressRow{"empty", "", false}),
                         halvane::testing::rowName);

class SupportAddresses : public ::testing::TestWithParam<AddressRow> {};
// The subtitle always shows the address as given, even when the row gets no URL.
TEST_P(SupportAddresses, OpenAsMailtoOnlyWhenPlain) {
    AboutAddresses a = kBuild;
    a.supportEmail = GetParam().address;
    const auto link = aboutLinks(a)[2];
    EXPECT_EQ(link.subtitle, GetParam().address);
    EXPECT_EQ(link.url.has_value(), GetParam().opens);
}
// A plus sign in the local part is expected to pass. A query part, a second @, a domain without a
// dot, a blank or empty text are expected to leave the row without a URL.
INSTANTIATE_TEST_SUITE_P(Table, SupportAddresses,
                         ::testing::Values(AddressRow{"plain", "help+desk@halvane.example", true},
                                           AddressRow{"extraHeaders", "help@halvane.example?bcc=x@y.example", false},
                                           AddressRow{"twoAts", "a@b@halvane.example", false},
                                           AddressRow{"noDomainDot", "help@localhost", false},
                                           AddressRow{"blank", "help me@halvane.example", false},
                                           AddressRow{"empty", "", false}),
                         halvane::testing::rowName);

struct VersionRow {
    const char* name;
    std::map<std::string, std::string> plist;
    std::string version;
    std::string build;
};
void PrintTo(const VersionRow& row, std::ostream* os) { *os << row.name; }
class AboutVersion : public ::testing::TestWithParam<VersionRow> {};
TEST_P(AboutVersion, ReadsThePropertyListWithFallbacks) {
    const auto& plist = GetParam().plist;
    // A missing key yields nullopt, the case that triggers the fallbacks.
    InfoLookup lookup = [&](const std::string& key) -> std::optional<std::string> {
        const auto it = plist.find(key);
        if (it == plist.end()) return std::nullopt;
        return it->second;
    };
    // The rows expect "v" before the version and "build " before the build, with "dev" and "0"
    // when a key is missing.
    EXPECT_EQ(versionCapsuleText(aboutVersion(lookup)), GetParam().version);
    EXPECT_EQ(buildCapsuleText(aboutBuild(lookup)), GetParam().build);
}
INSTANTIATE_TEST_SUITE_P(
    Table, AboutVersion,
    ::testing::Values(
        VersionRow{"both", {{"CFBundleShortVersionString", "1.4.2"}, {"CFBundleVersion", "57"}}, "v1.4.2", "build 57"},
        VersionRow{"neither", {}, "vdev", "build 0"},
        VersionRow{"versionOnly", {{"CFBundleShortVersionString", "2.0"}}, "v2.0", "build 0"}),
    halvane::testing::rowName);

// An empty InfoLookup, holding no callable at all, gets the same fallbacks as a lookup that finds
// nothing.
TEST(AboutModel, NoLookupAtAllFallsBack) {
    EXPECT_EQ(aboutVersion({}), "dev");
    EXPECT_EQ(aboutBuild({}), "0");
}

// Holds an in-memory defaults store, a settings store over it, and services that append each call
// to `calls` as text, so tests can compare both content and order.
struct Fixture {
    // Must stay declared before `store`: members are initialised in declaration order, and `store`
    // is built from *defaults.
    std::unique_ptr<rt::DefaultsStore> defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore store{*defaults};
    std::vector<std::string> calls;
    AboutModel::Services services() {
        return {.store = &store,
                .postRunOnboarding = [this] { calls.push_back("OrlinRunOnboarding"); },
                .openUrl = [this](const std::string& url) {
                    calls.push_back("open " + url);
                    // Reports every open as succeeding.
                    return true;
                }};
    }
};

TEST(AboutModel, DiagnosticsSwitchIsOnByDefaultAndWritesEachChangeOnly) {
    Fixture f;
    AboutModel model(f.services());
    EXPECT_TRUE(model.telemetryEnabled());
    // Reading the default of true writes nothing, so the defaults store is still empty.
    EXPECT_TRUE(f.defaults->snapshot().empty());
    model.setTelemetryEnabled(false);
    EXPECT_FALSE(f.defaults->boolValue("telemetryEnabled"));
    EXPECT_TRUE(f.defaults->contains("telemetryEnabled"));
    EXPECT_TRUE(f.calls.empty()) << "nothing is sent or cancelled";
    // A value written straight to defaults is what a newly built model reads.
    f.defaults->set("telemetryEnabled", false);
    EXPECT_FALSE(AboutModel(f.services()).telemetryEnabled());
}

TEST(AboutModel, RerunSetupPostsOncePerClickAndLinksOpenTheirAddress) {
    Fixture f;
    AboutModel model(f.services());
    model.rerunSetup();
    model.rerunSetup();
    for (const auto& link : aboutLinks(kBuild)) model.open(link);
    AboutAddresses bad = kBuild;
    // A query in the address leaves the support row without a URL. Opening it therefore records
    // nothing, and the expected calls end with the terms link.
    bad.supportEmail = "x@y.example?body=hi";
    model.open(aboutLinks(bad)[2]);
    EXPECT_EQ(f.calls, (std::vector<std::string>{"OrlinRunOnboarding", "OrlinRunOnboarding",
                                                 "open https://halvane.example",
                                                 "open https://github.com/halvane/halvane/issues",
                                                 "open mailto:support@halvane.example",
                                                 "open https://halvane.example/terms.html"}));
}

}  // namespace
}  // namespace halvane::ui
