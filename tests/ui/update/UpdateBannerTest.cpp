// The popover's update banner over the application on the simulated desk: it comes with an offer, and a
// click closes the popover, opens the settings window and presents the update sheet over it.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include <list>

#include "platform/sim/SimHttp.hpp"
#include "runtime/Scheduler.hpp"
#include "support/qt/QtTestApp.hpp"
#include "ui/SettingsWindowHost.hpp"
#include "ui/Theme.hpp"
#include "ui/popover/UpdateBanner.hpp"
#include "ui/popover/support/PopoverDesk.hpp"
#include "ui/update/UpdateSheet.hpp"
#include "ui/update/UpdateSheetBinding.hpp"
#include "update/UpdateSystem.hpp"

namespace halvane::ui {
namespace {

using namespace std::chrono_literals;

// Fixture on the simulated desk. The popover's openSettings action opens a SettingsWindowHost. The
// window factory of that host attaches an UpdateSheetBinding to the app's update system. A banner
// click therefore travels from the popover, through the host, to the binding's sheet.
class UpdateBannerTest : public halvane::testing::PopoverDesk {
protected:
    UpdateBannerTest() : PopoverDesk("halvane-banner-updates") {}
    void SetUp() override {
        startApp();
        auto s = services();
        s.updates = &app_->updateCoordinator();
        // The openSettings lambda dereferences host_, which is only assigned below. This works
        // because the lambda runs on a banner click, after SetUp has finished.
        popover_ = std::make_unique<PopoverWindow>(std::move(s), PopoverActions{.openSettings = [this] {
                                                                                     ++settingsOpened_;
                                                                                     host_->open();
                                                                                 },
                                                                                 .quit = {}});
        host_ = std::make_unique<SettingsWindowHost>(
            [this](std::chrono::milliseconds delay, std::function<void()> job) {
                // Each one-shot timer is kept in timers_, so it lives until TearDown clears the
                // list.
                timers_.push_back(rt::Scheduler::oneShot(runtime_.mainStrand(), delay, std::move(job)));
            },
            QString(), [this]() -> std::unique_ptr<QWidget> {
                // The factory runs only when the host builds its window. Until then binding_ stays
                // nullptr, so a test must open settings before reading it.
                auto window = std::make_unique<QWidget>();
                window->setWindowTitle(QString::fromUtf8(SettingsWindowHost::kTitle));
                update::UpdateSystem& updates = app_->updateSystem();
                binding_ = new UpdateSheetBinding(window.get(), UpdateSheetServices{
                                                                    .runtime = runtime_,
                                                                    .coordinator = updates.sharedCoordinator(),
                                                                    .downloader = updates.downloader(),
                                                                    .installationKind = update::InstallationKind::appBundle,
                                                                    .installedVersion = [] { return std::string("1.0"); },
                                                                });
                return window;
            });
    }
    void TearDown() override {
        // Render leaves the light appearance set, so the appearance is put back to dark before the
        // host and app go away.
        setAppearance(Appearance::dark);
        host_.reset();
        timers_.clear();
        stopApp();
    }
    // The release server answers a manual check with `version`.
    void offer(const std::string& version) {
        const std::string json = R"({"version":")" + version +
                                 R"(","dmg":{"url":"https://example.org/a.dmg","versionedUrl":"https://example.org/a.dmg",)"
                                 R"("sha256":"00","sizeBytes":10},"releaseNotes":{"url":"https://example.org/notes.md"}})";
        sim_.http->setRoute(update::UpdaterConfig::manifestURL(), {.body = json});
        sim_.http->setRoute("https://example.org/notes.md", {.body = "# Notes\n"});
        // The check is spawned as a manual one (true) on the main strand. settle() lets it run, so
        // the phase can be asserted at once.
        rt::spawn(runtime_.mainStrand(), app_->updateSystem().checker().checkNow(true));
        settle();
        // A failed ASSERT here returns only from offer(). The calling test keeps running after it.
        ASSERT_EQ(app_->updateCoordinator().phase.get().kind, update::UpdatePhase::Kind::available);
    }
    std::vector<ColumnChild> children() const { return popover_->shownChildren(); }

    std::unique_ptr<SettingsWindowHost> host_;
    std::list<rt::Timer> timers_;
    UpdateSheetBinding* binding_ = nullptr;
    int settingsOpened_ = 0;
};

TEST_F(UpdateBannerTest, ComesWithAnOfferUnderTheHeaderAndAClickPresentsTheSheetOverTheSettingsWindow) {
    open();
    // With no offer yet, the banner is hidden.
    EXPECT_EQ(popover_->updateBanner()->isVisible(), false);
    offer("99.0");
    settle();
    const auto shown = children();
    // The banner must sit directly under the header, as the second shown child.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[0], ColumnChild::header);
    EXPECT_EQ(shown[1], ColumnChild::updateBanner);
    EXPECT_TRUE(popover_->updateBanner()->isVisible());
    EXPECT_EQ(popover_->updateBanner()->accessibleDescription(), QStringLiteral("Halvane 99.0 is ready to install."));
    // The user closed the sheet earlier; the banner brings it back.
    app_->updateCoordinator().isSheetPresented.set(false);
    // The click must close the popover and call openSettings exactly once. It must also show the
    // settings window and set isSheetPresented again, with the sheet parented to that window.
    QTest::mouseClick(popover_->updateBanner(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(popover_->isShown());
    EXPECT_EQ(settingsOpened_, 1);
    ASSERT_NE(host_->window(), nullptr);
    EXPECT_TRUE(host_->isShown());
    EXPECT_TRUE(app_->updateCoordinator().isSheetPresented.get());
    ASSERT_NE(binding_->sheet(), nullptr);
    EXPECT_EQ(binding_->sheet()->parentWidget(), host_->window());
    EXPECT_EQ(binding_->sheet()->view().toVersion, "99.0");
}

TEST_F(UpdateBannerTest, ALongOrDisguisedVersionIsCutWithTheWholeInTheTooltip) {
    open();
    // 207 characters ending in U+202E. The shown text keeps every character but replaces that last
    // one with U+FFFD. Both the label and the tooltip carry that whole string, while
    // isVersionElided reports that the drawing is cut.
    const std::string version = "99.0.0-" + std::string(200, 'x') + "\u202E";
    offer(version);
    settle();
    UpdateBanner* banner = popover_->updateBanner();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_TRUE(banner->isVersionElided());
    const QString safe = QString::fromStdString("99.0.0-" + std::string(200, 'x') + "\uFFFD");
    EXPECT_EQ(banner->shownVersion(), safe);
    EXPECT_EQ(fakes::shownToolTip(*banner), safe);
    // However long the version, the banner never widens the popover.
    EXPECT_LE(banner->width(), popover_->width());
}

TEST_F(UpdateBannerTest, GoneWithoutAnOfferAndReachableByKeyboard) {
    open();
    offer("99.0");
    settle();
    // The first widget reached from the banner is the banner itself, so it takes keyboard focus.
    auto reached = tabFrom(popover_->updateBanner(), 2);
    EXPECT_EQ(reached[0], popover_->updateBanner());
    // remindLater ends the offer. The banner hides and also leaves the list of shown children.
    app_->updateCoordinator().remindLater();
    settle();
    EXPECT_FALSE(popover_->updateBanner()->isVisible());
    const auto after = children();
    EXPECT_EQ(std::find(after.begin(), after.end(), ColumnChild::updateBanner), after.end());
}

// A render for a person to look at (<build>/tests/renders/popover/; docs/ keeps copies).
TEST_F(UpdateBannerTest, Render) {
    open();
    offer("1.5.0");
    // One image is saved per appearance. refresh and a fixed height of contentHeight() size the
    // popover to its content. processEvents lets the layout apply before the save.
    for (Appearance a : {Appearance::dark, Appearance::light}) {
        setAppearance(a);
        popover_->refresh();
        popover_->setFixedHeight(popover_->contentHeight());
        QCoreApplication::processEvents();
        const QString file = QStringLiteral("popover-update-banner") + (a == Appearance::dark ? "-dark" : "-light");
        ASSERT_TRUE(fakes::saveRender(*popover_, "popover", file)) << file.toStdString();
    }
}

}  // namespace
}  // namespace halvane::ui
