// The About tab over the simulated desk: its links reach the URL opener, "Re-run setup" posts once per
// click, the diagnostics switch writes its key, version and build come from the program's property list, and the
// keyboard reaches every control.

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "support/SettingsFixture.hpp"
#include "ui/settings/AboutTab.hpp"
#include "ui/settings/PrefKit.hpp"
#include "update/UpdaterConfig.hpp"

namespace halvane::ui::testing {
namespace {

// Records each address it is given, in order, and reports success, so tests compare the opened
// list.
class RecordingUrlOpener final : public UrlOpener {
public:
    bool open(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::vector<std::string> opened;
};

class AboutTabTest : public SettingsFixture {
protected:
    // The fixture's services with the URL opener swapped for the recorder; every tab built over
    // them sends its links to urls_.
    SettingsServices aboutServices() {
        SettingsServices s = services();
        s.urlOpener = &urls_;
        return s;
    }
    // The window with its About tab selected by a click on the sidebar.
    AboutTab& about() {
        // A fresh window on each call, replacing any earlier one.
        window_ = std::make_unique<SettingsWindow>(aboutServices());
        open();
        QTest::mouseClick(window_->sidebarRow(SettingsTabID::about), Qt::LeftButton);
        auto* tab = dynamic_cast<AboutTab*>(window_->currentTab());
        // EXPECT rather than ASSERT, because ASSERT_* compiles only in functions that return void.
        EXPECT_NE(tab, nullptr);
        return *tab;
    }
    int onboardingPosts() const { return onboarding_; }

    void SetUp() override {
        SettingsFixture::SetUp();
        // Counts each run-onboarding notification the observer receives; the count starts at zero
        // in every test.
        runOnboarding_ = notifications_.observe(kRunOnboardingNotification, nullptr,
                                                [this](const rt::Notification&) { ++onboarding_; });
    }
    void TearDown() override {
        // Cancelled before the base teardown, since the callback captures this.
        runOnboarding_.cancel();
        SettingsFixture::TearDown();
    }

    RecordingUrlOpener urls_;
    int onboarding_ = 0;
    rt::Subscription runOnboarding_;
};

TEST_F(AboutTabTest, EachLinkReachesTheUrlOpener) {
    AboutTab& tab = about();
    const AboutAddresses build = buildAboutAddresses();
    for (const char* title : {"Website", "Report an issue", "Support", "Terms of Use"}) {
        QAbstractButton* row = tab.linkRow(title);
        ASSERT_NE(row, nullptr) << title;
        // Clicks 20 px in from the row's right edge at mid-height; the order of the titles fixes
        // the expected order of the addresses.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 20, row->height() / 2));
    }
    // The Support row opens its address behind "mailto:".
    EXPECT_EQ(urls_.opened, (std::vector<std::string>{build.website, build.issueTracker, "mailto:" + build.supportEmail,
                                                      build.terms}));
    // The build's own addresses are sound: the website's host names its row, the terms page lies on it.
    EXPECT_EQ(tab.linkRow("Website")->accessibleDescription().toStdString(), *httpsHost(build.website));
    EXPECT_EQ(build.terms, build.website + "/terms.html");
    EXPECT_EQ(tab.linkRow("Support")->accessibleDescription().toStdString(), build.supportEmail);
    // Return on a focused row opens it too.
    tab.linkRow("Website")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tab.linkRow("Website"), Qt::Key_Return);
    // Four clicks plus one Return make five.
    EXPECT_EQ(urls_.opened.size(), 5u);
    EXPECT_EQ(urls_.opened.back(), build.website);
    EXPECT_EQ(onboardingPosts(), 0);
}

TEST_F(AboutTabTest, ARowWhoseAddressIsNotSoundOpensNothing) {
    AboutTab::Sources sources;
    // The support address carries a query part and the website is plain http; the tab opens
    // neither. Built directly and shown at a fixed size so that the clicks land.
    sources.addresses.supportEmail = "help@halvane.invalid?bcc=someone@else.example";
    sources.addresses.website = "http://halvane.invalid";
    sources.urls = &urls_;
    AboutTab tab(aboutServices(), sources);
    tab.resize(520, 900);
    tab.show();
    QTest::mouseClick(tab.linkRow("Support"), Qt::LeftButton);
    QTest::mouseClick(tab.linkRow("Website"), Qt::LeftButton);
    EXPECT_TRUE(urls_.opened.empty());
}

TEST_F(AboutTabTest, RerunSetupPostsOncePerClickAndTheWindowStays) {
    AboutTab& tab = about();
    QTest::mouseClick(tab.rerunRow(), Qt::LeftButton);
    EXPECT_EQ(onboardingPosts(), 1);
    QTest::mouseClick(tab.rerunRow(), Qt::LeftButton);
    EXPECT_EQ(onboardingPosts(), 2);
    tab.rerunRow()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tab.rerunRow(), Qt::Key_Space);
    EXPECT_EQ(onboardingPosts(), 3);
    // Posting the notification leaves the settings window open, and it neither opens links nor
    // calls the coordinator.
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(urls_.opened.empty());
    EXPECT_TRUE(coordinator_.calls.empty());
}

TEST_F(AboutTabTest, TheDiagnosticsSwitchIsOnByDefaultAndStoresEachChange) {
    AboutTab& tab = about();
    EXPECT_TRUE(tab.diagnosticsSwitch()->isOn());
    // On comes from the default while the key is still absent; only a change writes it.
    EXPECT_FALSE(defaults_->contains(settings::keys::telemetryEnabled)) << "showing writes nothing";
    QTest::mouseClick(tab.diagnosticsSwitch(), Qt::LeftButton);
    EXPECT_FALSE(tab.diagnosticsSwitch()->isOn());
    ASSERT_TRUE(defaults_->contains(settings::keys::telemetryEnabled));
    EXPECT_FALSE(settings_.telemetryEnabled());
    tab.diagnosticsSwitch()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tab.diagnosticsSwitch(), Qt::Key_Space);
    EXPECT_TRUE(settings_.telemetryEnabled());
    EXPECT_EQ(onboardingPosts(), 0);
    EXPECT_TRUE(coordinator_.calls.empty());
}

TEST_F(AboutTabTest, VersionAndBuildComeFromThePropertyListWithFallbacks) {
    std::map<std::string, std::string> plist{{"CFBundleShortVersionString", "1.4.2"}, {"CFBundleVersion", "57"}};
    AboutTab::Sources sources;
    sources.info = [&](const std::string& key) -> std::optional<std::string> {
        const auto it = plist.find(key);
        return it == plist.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    AboutTab withKeys(services(), sources);
    EXPECT_EQ(withKeys.versionText(), "v1.4.2");
    EXPECT_EQ(withKeys.buildText(), "build 57");
    // The lambda holds plist by reference, so the next tab finds no keys and falls back to "dev"
    // and "0".
    plist.clear();
    AboutTab without(services(), sources);
    EXPECT_EQ(without.versionText(), "vdev");
    EXPECT_EQ(without.buildText(), "build 0");
    // By default the program's own values: the build's, as the Updates card shows them.
    AboutTab running(services(), AboutTab::Sources{});
    // Empty Sources read the installed version and build.
    EXPECT_EQ(running.versionText(), QString::fromStdString("v" + update::InstalledVersion::shortVersion()));
    EXPECT_EQ(running.buildText(), QString::fromStdString("build " + update::InstalledVersion::build()));
}

TEST_F(AboutTabTest, EveryControlIsReachedByTabAndNamed) {
    AboutTab& tab = about();
    window_->sidebarRow(SettingsTabID::about)->setFocus(Qt::TabFocusReason);
    QWidget* start = QApplication::focusWidget();
    QStringList reached;
    QStringList unnamed;
    int steps = 0;
    // Walks the Tab chain from the sidebar row until focus is back at the start; only widgets
    // inside the tab are recorded, and those without an accessible name are listed by type.
    do {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        if (tab.isAncestorOf(w)) {
            reached << w->accessibleName();
            if (w->accessibleName().isEmpty()) unnamed << QString::fromStdString(typeid(*w).name());
        }
    } while (QApplication::focusWidget() != start && ++steps < 100);
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
    // Also checks the order: links first, then the setup row, then the switch.
    EXPECT_EQ(reached, (QStringList{"Website", "Report an issue", "Support", "Terms of Use", "Re-run setup",
                                    "Share anonymous diagnostics"}));
}

}  // namespace
}  // namespace halvane::ui::testing
