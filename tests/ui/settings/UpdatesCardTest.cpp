// The Updates card of the General tab, driven by clicks and keys on the offscreen platform: against the
// release server of the update tests on loopback HTTPS (real checks), and inside the settings window over a
// scripted server on virtual time (a check held in flight while the tab is switched or the window closed).
// Renders of the General tab's top with the card, for a person to look at, go to <build>/tests/renders.

#include "ui/settings/UpdatesCard.hpp"

#include <QDir>
#include <QImage>
#include <QLayout>

#include "diagnostics/AppInfo.hpp"
#include "platform/linux/CurlHttp.hpp"
#include "platform/sim/SimHttp.hpp"
#include "support/SettingsFixture.hpp"
#include "support/qt/QtTestApp.hpp"
#include "ui/Theme.hpp"
#include "ui/settings/AboutTab.hpp"
#include "update/UpdateCoordinator.hpp"
#include "update/support/ReleaseServer.hpp"

namespace halvane::ui::testing {
namespace {

using update::InstallationKind;
using K = update::UpdatePhase::Kind;
using namespace std::chrono_literals;

// No update is ever prepared or installed here: the card only checks and shows.
class NoPreparer final : public update::UpdatePreparer {
public:
    rt::Task<std::optional<update::PreparedUpdate>> prepare(update::UpdateManifest) override { co_return std::nullopt; }
    std::optional<std::string> lastError() const override { return std::nullopt; }
    rt::Task<void> cleanup(std::optional<update::PreparedUpdate>) override { co_return; }
};
class NoLauncher final : public update::HelperLauncher {
public:
    std::optional<update::InstallError> launchHelper(const update::PreparedUpdate&) override { return std::nullopt; }
};

// The kit's classes carry no meta-object of their own: cast each widget.
template <typename W>
std::vector<W*> childrenOf(QWidget* root) {
    std::vector<W*> out;
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (W* w = dynamic_cast<W*>(child)) out.push_back(w);
    }
    return out;
}

// What a person reads on the card.
struct Reading {
    QString headline;
    QString button;
    bool buttonEnabled = false;
    std::optional<QString> resultNote;
    std::optional<QString> warning;
    std::optional<QString> lastChecked;
};
Reading read(UpdatesCard& card) {
    Reading r;
    r.headline = QString::fromStdString(card.view().headline);
    r.button = card.button()->accessibleName();
    r.buttonEnabled = card.button()->isEnabled();
    for (auto* note : childrenOf<PrefInlineNote>(&card)) {
        if (!note->isVisibleTo(&card) || note->text().isEmpty()) continue;
        if (note->kind() == PrefInlineNote::Kind::warning) {
            r.warning = note->text();
        } else if (note->text() == QString::fromUtf8(updates_card::kLatest)) {
            r.resultNote = note->text();
        }
    }
    for (auto* row : childrenOf<PrefStaticRow>(&card)) {
        if (row->isVisibleTo(&card) && row->title() == QString::fromUtf8(updates_card::kLastChecked)) {
            r.lastChecked = row->value();
        }
    }
    return r;
}

// ---- Against the release server ---------------------------------------------------------------------------

class UpdatesCardOnServer : public ::testing::Test {
protected:
    void make(InstallationKind kind = InstallationKind::appBundle) {
        checker_ = update::UpdateChecker::make({runtime_, http_, settings_, [kind] { return kind; },
                                                [this] { return installed_; },
                                                [this] { return server_.manifestUrl(); }});
        coordinator_ = update::UpdateCoordinator::make(
            {runtime_, settings_, checker_, preparer_, launcher_, kind, [] {}, [](int) {}});
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        card_ = new UpdatesCard({runtime_, settings_, coordinator_, installed_, "87"});
        layout->addWidget(card_);
        window_->resize(560, 320);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        QApplication::setActiveWindow(window_.get());
    }
    void TearDown() override {
        window_.reset();
        runtime_.shutdown();
    }
    // Runs the main strand's jobs (the answers of the HTTP worker arrive there) until `done` holds.
    bool pumpUntil(const std::function<bool()>& done) {
        return QTest::qWaitFor(
            [&] {
                runtime_.runUntilIdle();
                return done();
            },
            20000);
    }
    bool checkEnded() { return pumpUntil([&] { return card_->button()->isEnabled(); }); }

    halvane::testing::ReleaseServer server_;
    rt::VirtualRuntime runtime_;
    platform::CurlHttp http_{platform::CurlHttp::Options{server_.https().caFile(), "Halvane-test"}};
    std::unique_ptr<rt::DefaultsStore> defaults_ = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings_{*defaults_};
    std::string installed_ = "1.4.0";
    NoPreparer preparer_;
    NoLauncher launcher_;
    std::shared_ptr<update::UpdateChecker> checker_;
    std::shared_ptr<update::UpdateCoordinator> coordinator_;
    std::unique_ptr<QWidget> window_;
    UpdatesCard* card_ = nullptr;
};

TEST_F(UpdatesCardOnServer, CheckNowShowsCheckingThenTheResultNote) {
    // The same version spelled differently is no newer version: no offer.
    server_.publish({.version = "1.4"});
    make();
    Reading before = read(*card_);
    EXPECT_EQ(before.headline, QStringLiteral("Halvane 1.4.0 \u2014 up to date"));
    EXPECT_EQ(before.button, QStringLiteral("Check Now"));
    EXPECT_FALSE(before.lastChecked);  // no check yet on a fresh installation

    QTest::mouseClick(card_->button(), Qt::LeftButton);
    Reading during = read(*card_);
    EXPECT_EQ(during.button, QStringLiteral("Checking\u2026"));
    EXPECT_FALSE(during.buttonEnabled);
    EXPECT_FALSE(during.resultNote);

    ASSERT_TRUE(checkEnded());
    Reading after = read(*card_);
    EXPECT_EQ(after.button, QStringLiteral("Check Now"));
    EXPECT_EQ(after.resultNote, QStringLiteral("You're on the latest version."));
    EXPECT_FALSE(after.warning);
    EXPECT_EQ(after.lastChecked, QStringLiteral("just now"));
    EXPECT_FALSE(checker_->available.get());
    EXPECT_EQ(coordinator_->phase.get().kind, K::checking);  // a check that finds nothing leaves it there
    EXPECT_FALSE(coordinator_->isSheetPresented.get());
    EXPECT_TRUE(settings_.updaterLastCheckTimestamp());

    // The next check clears the note at its start, before it ends.
    QTest::mouseClick(card_->button(), Qt::LeftButton);
    EXPECT_FALSE(read(*card_).resultNote);
    ASSERT_TRUE(checkEnded());
}

TEST_F(UpdatesCardOnServer, AFoundUpdateOffersShowUpdate) {
    server_.publish({.version = "1.5.0"});
    make();
    QTest::mouseClick(card_->button(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return coordinator_->phase.get().kind == K::available; }));
    runtime_.runUntilIdle();
    Reading r = read(*card_);
    EXPECT_EQ(r.headline, QStringLiteral("Halvane 1.5.0 is available"));
    EXPECT_EQ(QString::fromStdString(card_->view().detail), QStringLiteral("You have 1.4.0."));
    EXPECT_EQ(r.button, QStringLiteral("Show Update"));
    EXPECT_FALSE(r.resultNote);  // the offer shows in the headline and the button
    EXPECT_TRUE(coordinator_->isSheetPresented.get());  // the coordinator shows the sheet by itself

    coordinator_->isSheetPresented.set(false);  // the user closed it
    QTest::mouseClick(card_->button(), Qt::LeftButton);
    EXPECT_TRUE(coordinator_->isSheetPresented.get());
}

TEST_F(UpdatesCardOnServer, AFailedCheckShowsTheCheckersWarning) {
    server_.publish({});
    server_.https().setRoute(halvane::testing::ReleaseServer::kManifestPath, {.status = 503});
    make();
    QTest::mouseClick(card_->button(), Qt::LeftButton);
    ASSERT_TRUE(checkEnded());
    Reading r = read(*card_);
    ASSERT_TRUE(checker_->lastCheckError.get());
    EXPECT_EQ(r.warning, QString::fromStdString(*checker_->lastCheckError.get()));
    EXPECT_FALSE(r.resultNote);
    EXPECT_FALSE(r.lastChecked);  // only a check that fetched the manifest moves it
}

TEST_F(UpdatesCardOnServer, KeyboardNamesAndTheSwitch) {
    server_.publish({.version = "1.4.0"});
    make();
    PrefSwitch* autoCheck = card_->autoCheckSwitch();
    ASSERT_TRUE(autoCheck);
    EXPECT_EQ(autoCheck->accessibleName(), QStringLiteral("Automatically check for updates"));
    EXPECT_EQ(card_->button()->accessibleName(), QStringLiteral("Check Now"));
    EXPECT_TRUE(autoCheck->isOn());  // absent preference: on

    // Tab order: the button, then the switch.
    card_->button()->setFocus();
    EXPECT_TRUE(card_->button()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), autoCheck);

    // Space turns automatic checks off: stored, and the schedule stopped; again: on and armed.
    checker_->start();
    EXPECT_TRUE(checker_->isArmed());
    QTest::keyClick(autoCheck, Qt::Key_Space);
    EXPECT_FALSE(settings_.updaterAutoCheckEnabled());
    EXPECT_FALSE(autoCheck->isOn());
    EXPECT_FALSE(checker_->isArmed());
    QTest::keyClick(autoCheck, Qt::Key_Space);
    EXPECT_TRUE(settings_.updaterAutoCheckEnabled());
    EXPECT_TRUE(checker_->isArmed());

    // Space on the button starts a check, as a click does.
    card_->button()->setFocus();
    QTest::keyClick(card_->button(), Qt::Key_Space);
    EXPECT_EQ(read(*card_).button, QStringLiteral("Checking\u2026"));
    ASSERT_TRUE(checkEnded());
    EXPECT_EQ(read(*card_).resultNote, QStringLiteral("You're on the latest version."));
}

TEST_F(UpdatesCardOnServer, NotesOfInstallationsThatCannotUpdateThemselves) {
    struct Row {
        InstallationKind kind;
        const char* note;
    } rows[] = {{InstallationKind::homebrewCask, updates_card::kPackageNote},
                {InstallationKind::unbundled, updates_card::kUnbundledNote}};
    server_.publish({.version = "1.4.0"});
    for (const Row& row : rows) {
        make(row.kind);
        EXPECT_FALSE(card_->autoCheckSwitch());
        bool shown = false;
        for (auto* note : childrenOf<PrefInlineNote>(card_)) {
            shown = shown || (note->isVisibleTo(card_) && note->text() == QString::fromUtf8(row.note));
        }
        EXPECT_TRUE(shown) << row.note;
        // "Check Now" still works.
        QTest::mouseClick(card_->button(), Qt::LeftButton);
        ASSERT_TRUE(checkEnded());
        EXPECT_EQ(read(*card_).resultNote, QStringLiteral("You're on the latest version."));
    }
}

// The check outlives its card: the card is destroyed while the request is out; when the answer comes the
// check ends in the checker and writes nothing to the card that is gone.
TEST_F(UpdatesCardOnServer, ACheckEndingAfterItsCardIsGoneTouchesNothing) {
    server_.publish({.version = "1.4.0"});
    make();
    QTest::mouseClick(card_->button(), Qt::LeftButton);
    runtime_.runUntilIdle();  // the check starts: its request is out
    ASSERT_TRUE(checker_->isChecking.get());
    delete card_;
    card_ = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return !checker_->isChecking.get(); }));
    runtime_.runUntilIdle();
    EXPECT_TRUE(checker_->lastCheckedAt.get());
}

// ---- In the settings window ---------------------------------------------------------------------------------

constexpr const char* kSimManifest = "https://updates.test/orlin/latest/version.json";

class UpdatesCardInWindow : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        makeUpdates(InstallationKind::appBundle);
    }
    void TearDown() override {
        setAppearance(Appearance::dark);
        window_.reset();
        coordinator_.reset();
        checker_.reset();
        SettingsFixture::TearDown();
    }
    void makeUpdates(InstallationKind kind) {
        window_.reset();
        checker_ = update::UpdateChecker::make({runtime_, http_, settings_, [kind] { return kind; },
                                                [] { return update::InstalledVersion::shortVersion(); },
                                                [] { return std::string(kSimManifest); }});
        coordinator_ = update::UpdateCoordinator::make(
            {runtime_, settings_, checker_, preparer_, launcher_, kind, [] {}, [](int) {}});
    }
    void publish(const std::string& version, rt::Duration delay = {}) {
        platform::sim::SimHttp::Route route;
        route.body = R"({"version":")" + version +
                     R"(","dmg":{"url":"","versionedUrl":"https://updates.test/i.dmg","sha256":"","sizeBytes":1}})";
        route.delay = delay;
        http_.setRoute(kSimManifest, route);
    }
    SettingsWindow& openWithUpdates() {
        if (!window_) {
            SettingsServices s = services();
            s.updateCoordinator = coordinator_;
            window_ = std::make_unique<SettingsWindow>(s);
        }
        return open();
    }
    UpdatesCard* card() {
        if (!window_ || !window_->currentTab()) return nullptr;
        auto cards = childrenOf<UpdatesCard>(window_->currentTab());
        return cards.empty() ? nullptr : cards.front();
    }
    void save(QWidget& widget, const QString& name) {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        // The tab's content is as tall as its cards need, also after the card showed or hid a row.
        PrefGroup* group = window_->currentTab()->content();
        EXPECT_EQ(group->widget()->height(), group->widget()->heightForWidth(group->viewport()->width())) << name.toStdString();
        const double scale = 2;
        // The tab's top: the card and the start of the next one.
        const QSize size(widget.width(), 360);
        QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        widget.render(&image, QPoint(), QRegion(QRect(QPoint(), size)));
        const QString dir = QString::fromStdString((fakes::qtTestOutputFolder() / "settings").string());
        QDir().mkpath(dir);
        const QString file = dir + "/" + name + (isDark() ? "-dark" : "-light") + ".png";
        ASSERT_TRUE(image.save(file)) << file.toStdString();
    }

    platform::sim::SimHttp http_{runtime_};
    NoPreparer preparer_;
    NoLauncher launcher_;
    std::shared_ptr<update::UpdateChecker> checker_;
    std::shared_ptr<update::UpdateCoordinator> coordinator_;
};

TEST_F(UpdatesCardInWindow, TheFirstCardOfGeneral) {
    SettingsWindow& window = openWithUpdates();
    QLayout* sections = window.currentTab()->content()->content();
    ASSERT_GT(sections->count(), 1);
    EXPECT_TRUE(dynamic_cast<UpdatesCard*>(sections->itemAt(0)->widget()));
    ASSERT_TRUE(card());
    EXPECT_EQ(card()->title(), QStringLiteral("Updates"));
    // Without an update coordinator the tab has no such card.
    window_ = std::make_unique<SettingsWindow>(services());
    EXPECT_FALSE(card());
}

// One version and build for the whole program: the About tab's capsule and the Updates card read the same
// values, the build's own (the project's version).
TEST_F(UpdatesCardInWindow, TheAboutTabShowsTheSameVersionAndBuild) {
    SettingsWindow& window = openWithUpdates();
    ASSERT_TRUE(card());
    const UpdatesCardView updates = card()->view();
    QTest::mouseClick(window.sidebarRow(SettingsTabID::about), Qt::LeftButton);
    auto* about = dynamic_cast<AboutTab*>(window.currentTab());
    ASSERT_NE(about, nullptr);
    const diagnostics::AppInfo built = diagnostics::AppInfo::fromBuild();
    ASSERT_TRUE(built.shortVersion && built.buildNumber);
    EXPECT_EQ(about->versionText().toStdString(), "v" + *built.shortVersion);
    EXPECT_EQ(about->buildText().toStdString(), "build " + *built.buildNumber);
    EXPECT_EQ(updates.footer, updatesCardFooter(*built.shortVersion, *built.buildNumber));
    EXPECT_EQ(updates.detail, "Build " + *built.buildNumber + ".");
}

TEST_F(UpdatesCardInWindow, SwitchingTabsDuringACheckLeavesTheOldCardAlone) {
    publish(update::InstalledVersion::shortVersion(), 5s);
    openWithUpdates();
    ASSERT_TRUE(card());
    QTest::mouseClick(card()->button(), Qt::LeftButton);
    runtime_.advance(1s);
    ASSERT_TRUE(checker_->isChecking.get());
    window_->select(SettingsTabID::presets);  // the General tab and its card are destroyed
    settle();
    window_->select(SettingsTabID::general);  // a new card: it sees the check the checker still runs
    ASSERT_TRUE(card());
    EXPECT_EQ(read(*card()).button, QStringLiteral("Checking\u2026"));
    runtime_.advance(10s);  // the answer comes; the first card is gone
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(checker_->isChecking.get());
    EXPECT_EQ(read(*card()).button, QStringLiteral("Check Now"));
    EXPECT_FALSE(read(*card()).resultNote);  // the new card started no check of its own
}

TEST_F(UpdatesCardInWindow, ClosingTheWindowDuringACheck) {
    publish(update::InstalledVersion::shortVersion(), 5s);
    openWithUpdates();
    QTest::mouseClick(card()->button(), Qt::LeftButton);
    runtime_.advance(1s);
    ASSERT_TRUE(checker_->isChecking.get());
    window_->close();
    window_.reset();  // the window and its tabs are destroyed
    runtime_.advance(10s);
    EXPECT_FALSE(checker_->isChecking.get());
    EXPECT_TRUE(checker_->lastCheckedAt.get());
}

TEST_F(UpdatesCardInWindow, LastCheckedSaysHowLongAgoAtEachShowing) {
    publish(update::InstalledVersion::shortVersion());
    openWithUpdates();
    QTest::mouseClick(card()->button(), Qt::LeftButton);
    runtime_.advance(1s);
    EXPECT_EQ(read(*card()).lastChecked, QStringLiteral("just now"));
    window_->close();
    runtime_.advance(125s);
    open();  // the window (and its card) kept, shown again
    EXPECT_EQ(read(*card()).lastChecked, QStringLiteral("2 minutes ago"));
}

TEST_F(UpdatesCardInWindow, Renders) {
    for (Appearance a : {Appearance::dark, Appearance::light}) {
        setAppearance(a);
        makeUpdates(InstallationKind::appBundle);
        publish(update::InstalledVersion::shortVersion());
        SettingsWindow& window = openWithUpdates();
        QTest::mouseClick(card()->button(), Qt::LeftButton);
        runtime_.advance(2s);
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        save(window, "settings-updates-uptodate");

        publish(update::InstalledVersion::shortVersion(), 30s);
        QTest::mouseClick(card()->button(), Qt::LeftButton);
        runtime_.advance(1s);
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        save(window, "settings-updates-checking");
        runtime_.advance(40s);

        makeUpdates(InstallationKind::appBundle);
        publish("9.1.0");
        SettingsWindow& offered = openWithUpdates();
        QTest::mouseClick(card()->button(), Qt::LeftButton);
        runtime_.advance(2s);
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        save(offered, "settings-updates-available");

        defaults_->remove(settings::keys::updaterLastCheckTimestamp);  // a fresh installation
        makeUpdates(InstallationKind::homebrewCask);
        publish(update::InstalledVersion::shortVersion());
        SettingsWindow& packaged = openWithUpdates();
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        save(packaged, "settings-updates-package");
    }
}

}  // namespace
}  // namespace halvane::ui::testing
