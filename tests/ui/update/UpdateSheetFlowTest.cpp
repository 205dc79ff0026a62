// The update sheet over the real update pipeline: what a user sees and does, asserted on the coordinator's
// phase, the preferences, the helper's starts, the clipboard and the terminal and browser stand-ins.

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QClipboard>
#include <QLabel>
#include <QScrollArea>

#include "settings/SettingsKeys.hpp"
#include "support/qt/QtTestApp.hpp"
#include "ui/update/ReleaseNotesView.hpp"
#include "ui/update/UpdateSheetParts.hpp"
#include "ui/update/support/SheetDesk.hpp"

namespace halvane::ui::testing {
namespace {

using Kind = update::UpdatePhase::Kind;
using DP = update::UpdateDownloader::Phase;

// No additions. Each test drives SheetDesk's publish, offer and showWindow helpers directly.
class UpdateSheetFlow : public SheetDesk {};

TEST_F(UpdateSheetFlow, InstallAndRelaunchWalksThePreparingViewToInstallingAndStartsTheHelperOnce) {
    publish();
    offer();
    showWindow();
    ASSERT_NE(sheet(), nullptr) << "an offer presents the sheet over the open window";
    EXPECT_EQ(sheet()->size(), QSize(UpdateSheet::kWidth, UpdateSheet::kHeight));
    EXPECT_TRUE(sheet()->isModal());
    EXPECT_EQ(sheet()->windowModality(), Qt::WindowModal);
    // publish() without a version argument offers "99.0".
    EXPECT_EQ(sheet()->view().toVersion, "99.0");
    // What the preparing view showed at each step of the downloader, as a screen reader reads it.
    std::vector<std::string> headlines;
    std::vector<QString> checksumChip;
    // (The sheet subscribed first: it has redrawn when this runs.)
    auto watch = updates_->downloader().phase.sink([&](DP) {
        if (!sheet() || sheet()->view().content != SheetContent::preparing) return;
        if (headlines.empty() || headlines.back() != sheet()->view().headline) headlines.push_back(sheet()->view().headline);
        checksumChip.push_back(all<PhaseChip>().at(1)->accessibleName());
    });
    auto* install = named<SheetCapsuleButton>(QStringLiteral("Install and Relaunch"));
    ASSERT_NE(install, nullptr);
    // A double click followed by a click is three presses. The test then expects one exit and one
    // helper start, so the extra presses must not start more installs.
    QTest::mouseDClick(install, Qt::LeftButton);  // a double click starts one task
    QTest::mouseClick(install, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return exits_ == 1; })) << "phase " << update::toString(phase());
    // The sink's lambda holds references to the local vectors, so it is cancelled before any later
    // phase change could reach it.
    watch.cancel();
    EXPECT_EQ(phase(), Kind::installing);
    ASSERT_TRUE(waitFor([&] { return !helperStarts().empty(); }, 10000));
    QTest::qWait(100);  // a second start, if one were made, would have written by now
    EXPECT_EQ(helperStarts().size(), 1u);
    // Installing closes the settings window once and clears the sheet flag.
    EXPECT_EQ(windowCloses_, 1);
    EXPECT_FALSE(coordinator().isSheetPresented.get());
    // Each of the four downloader steps must have been shown at least once as a headline.
    for (const char* step : {"Downloading update", "Verifying checksum", "Mounting disk image", "Verifying signature"}) {
        EXPECT_NE(std::find(headlines.begin(), headlines.end(), std::string(step)), headlines.end()) << step;
    }
    EXPECT_NE(std::find(checksumChip.begin(), checksumChip.end(), QStringLiteral("Checksum, in progress")), checksumChip.end());
    EXPECT_NE(std::find(checksumChip.begin(), checksumChip.end(), QStringLiteral("Checksum, done")), checksumChip.end());
}

TEST_F(UpdateSheetFlow, AChecksumFaultShowsTheErrorViewWithTheMessageAndTryAgain) {
    // With a bad digest, the published checksum does not match the image, so the install fails at
    // the checksum step.
    publish(std::string("# Notes"), /*badDigest=*/true);
    offer();
    showWindow();
    ASSERT_NE(sheet(), nullptr);
    QTest::keyClick(sheet(), Qt::Key_Return);  // Return: the primary button
    ASSERT_TRUE(waitFor([&] { return phase() == Kind::failed; }));
    const std::string message = "Downloaded file didn't match the expected checksum. The update may be corrupted.";
    EXPECT_EQ(coordinator().phase.get().message, message);
    // The coordinator's phase turns failed first, and the sheet switches to its error view
    // afterwards, hence the wait.
    ASSERT_TRUE(waitFor([&] { return sheet() && sheet()->view().content == SheetContent::error; }, 5000));
    bool found = false;
    // Searches every QLabel visible within the sheet for the exact message text.
    for (QLabel* label : all<QLabel>()) {
        if (label->isVisibleTo(sheet()) && label->text() == QString::fromStdString(message)) found = true;
    }
    EXPECT_TRUE(found) << "the coordinator's message, verbatim";
    auto* retry = named<SheetCapsuleButton>(QStringLiteral("Try Again"));
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isEnabled());
    // The error view offers no Skip link.
    EXPECT_EQ(named<SheetLinkButton>(QStringLiteral("Skip This Version")), nullptr);
    // Escape is "Close": the sheet goes, the failure stays.
    QTest::keyClick(sheet(), Qt::Key_Escape);
    EXPECT_FALSE(coordinator().isSheetPresented.get());
    EXPECT_EQ(phase(), Kind::failed);
}

TEST_F(UpdateSheetFlow, LaterStoresNowPlusOneDayAndEscapeIsLater) {
    publish();
    offer();
    showWindow();
    ASSERT_NE(sheet(), nullptr);
    // The stored date is bounded by the clock read just before and just after the key press, each
    // plus 86400 s. For example, before = 1000 and after = 1000.2 allow 87400 to 87400.2.
    const double before = runtime_.clock().wallSeconds();
    QTest::keyClick(sheet(), Qt::Key_Escape);
    const double after = runtime_.clock().wallSeconds();
    const auto stored = settings_.updaterRemindAfterDate();
    ASSERT_TRUE(stored.has_value());
    EXPECT_GE(*stored, before + 86400);
    EXPECT_LE(*stored, after + 86400);
    EXPECT_EQ(phase(), Kind::idle);
    EXPECT_FALSE(coordinator().isSheetPresented.get());
    // The sheet is torn down asynchronously after the flag clears.
    EXPECT_TRUE(waitFor([&] { return sheet() == nullptr; }, 2000));
}

TEST_F(UpdateSheetFlow, SkipThisVersionStoresTheVersionString) {
    // std::nullopt publishes no notes, which shows the empty-notes text. The version is stored
    // exactly as published, "99.0.0".
    publish(std::nullopt, false, "99.0.0");
    offer();
    showWindow();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_NE(named(QString::fromUtf8(kNoNotesText)), nullptr) << "no notes: the empty state";
    auto* skip = named<SheetLinkButton>(QStringLiteral("Skip This Version"));
    ASSERT_NE(skip, nullptr);
    QTest::mouseClick(skip, Qt::LeftButton);
    EXPECT_EQ(settings_.defaults().stringValue(settings::keys::updaterSkippedVersion), std::optional<std::string>("99.0.0"));
    EXPECT_EQ(phase(), Kind::idle);
    EXPECT_FALSE(coordinator().isSheetPresented.get());
}

TEST_F(UpdateSheetFlow, OnQuitPreparesAndQuittingHandsOver) {
    publish();
    offer();
    showWindow();
    auto* onQuit = named<SheetCapsuleButton>(QStringLiteral("On Quit"));
    ASSERT_NE(onQuit, nullptr);
    EXPECT_EQ(onQuit->toolTip(), QString::fromUtf8(kOnQuitToolTip));
    QTest::mouseClick(onQuit, Qt::LeftButton);
    // The button is disabled by the click itself, before the preparation finishes.
    EXPECT_FALSE(onQuit->isEnabled()) << "disabled from the click";
    // Once prepared for the quit, the sheet is dismissed and no helper has started yet.
    ASSERT_TRUE(waitFor([&] { return coordinator().hasUpdatePreparedForQuit(); }));
    EXPECT_FALSE(coordinator().isSheetPresented.get());
    EXPECT_TRUE(helperStarts().empty());
    coordinator().handleWillTerminate();  // the program's quit path
    ASSERT_TRUE(waitFor([&] { return !helperStarts().empty(); }, 10000));
    EXPECT_EQ(helperStarts().size(), 1u);
    EXPECT_EQ(exits_, 0) << "quitting ends the program its own way";
}

TEST_F(UpdateSheetFlow, ClosingTheWindowWhilePreparingLetsItGoOnAndReopeningShowsThePhaseReached) {
    // The bad digest makes the preparation fail while the window is closed.
    publish(std::string("# Notes"), /*badDigest=*/true);
    offer();
    showWindow();
    QTest::keyClick(sheet(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return phase() == Kind::preparing; }, 5000));
    // Closing the window destroys the sheet, but the presented flag stays set.
    window_->close();
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_TRUE(coordinator().isSheetPresented.get()) << "hiding with the window is no dismissal";
    ASSERT_TRUE(waitFor([&] { return phase() == Kind::failed; }));
    // Reopening builds a fresh sheet on the phase reached meanwhile, here the error view.
    showWindow();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->view().content, SheetContent::error);
}

TEST_F(UpdateSheetFlow, AFlagRaisedWhileTheWindowIsClosedShowsTheSheetWhenItOpens) {
    publish();
    offer();
    // The flag is raised with no window shown, so no sheet exists until showWindow().
    EXPECT_EQ(sheet(), nullptr);
    showWindow();
    EXPECT_NE(sheet(), nullptr);
}

TEST_F(UpdateSheetFlow, TheWindowManagersCloseDismisses) {
    publish();
    offer();
    showWindow();
    ASSERT_NE(sheet(), nullptr);
    // Closing the sheet directly is a dismissal. It clears the flag but keeps the offer available
    // and stores no remind date, unlike Escape, which means Later.
    sheet()->close();
    EXPECT_FALSE(coordinator().isSheetPresented.get());
    EXPECT_EQ(phase(), Kind::available) << "a dismissal, not Later";
    EXPECT_FALSE(settings_.updaterRemindAfterDate().has_value());
}

TEST_F(UpdateSheetFlow, PackageInstallationCopiesTheCommandAndOpensATerminalThenCloses) {
    // For a package installation, Install and Relaunch is disabled and Later is absent.
    rebind(update::InstallationKind::homebrewCask);
    publish();
    offer();
    showWindow();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_FALSE(named<SheetCapsuleButton>(QStringLiteral("Install and Relaunch"))->isEnabled());
    EXPECT_EQ(named(QStringLiteral("Later")), nullptr);
    terminal_.available = false;  // no terminal: the sheet still closes
    // The clipboard is preset so the next assertion proves the button replaced it.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    auto* copy = named<SheetCapsuleButton>(QStringLiteral("Copy Command & Open Terminal"));
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("sudo apt update && sudo apt install --only-upgrade halvane"));
    // The terminal start is attempted once even though the terminal is unavailable. The sheet
    // still closes, and the phase stays available with no helper started.
    EXPECT_EQ(terminal_.started, 1);
    EXPECT_FALSE(coordinator().isSheetPresented.get());
    EXPECT_EQ(phase(), Kind::available);
    EXPECT_TRUE(helperStarts().empty());
}

TEST_F(UpdateSheetFlow, KeyboardAndAccessibleNames) {
    // The notes hold an https link and a javascript: link. Only the https one becomes a focusable
    // widget.
    publish(std::string("# Links\n- see [the site](https://example.org/notes) and [this](javascript:alert(1))\n"));
    offer();
    showWindow();
    ASSERT_NE(sheet(), nullptr);
    // Every control has a name; every label is plain text.
    for (QAbstractButton* b : all<QAbstractButton>()) {
        if (b->isVisibleTo(sheet())) {
            EXPECT_FALSE(b->accessibleName().isEmpty()) << b->metaObject()->className();
        }
    }
    // Every QLabel found must use PlainText, whether or not it is visible.
    for (QLabel* l : all<QLabel>()) EXPECT_EQ(l->textFormat(), Qt::PlainText);
    // Tab: the one openable link, then the footer.
    auto links = sheet()->notesView()->links();
    ASSERT_EQ(links.size(), 1u) << "the javascript: link is not clickable";
    links[0]->setFocus(Qt::TabFocusReason);
    std::vector<QString> order{links[0]->accessibleName()};
    // Four Tabs from the link record the footer order: Skip, Later, On Quit, Install. If focus is
    // lost, an empty name is recorded.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.push_back(QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName() : QString());
    }
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("the site"), QStringLiteral("Skip This Version"), QStringLiteral("Later"),
                                           QStringLiteral("On Quit"), QStringLiteral("Install and Relaunch")}));
    EXPECT_TRUE(urls_.opened.empty()) << "nothing opens before a click";
    // Space on the focused link opens exactly its URL.
    QTest::keyClick(links[0], Qt::Key_Space);
    EXPECT_EQ(urls_.opened, std::vector<std::string>{"https://example.org/notes"});
    // The progress bar's value and the chips' states, as assistive technology reads them.
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(sheet()->progressBar());
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->valueInterface(), nullptr);
    // Before anything runs, the bar's accessible value is 0 and all four chips read pending.
    EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), 0);
    std::vector<QString> chips;
    for (auto* chip : all<PhaseChip>()) chips.push_back(chip->accessibleName());
    EXPECT_EQ(chips, (std::vector<QString>{QStringLiteral("Download, pending"), QStringLiteral("Checksum, pending"),
                                           QStringLiteral("Mount, pending"), QStringLiteral("Signature, pending")}));
}

// Notes made of links make a widget for each of the first kMaxLinks only; the rest read as plain text.
TEST_F(UpdateSheetFlow, OnlyTheFirstLinksOfTheNotesCanBeOpened) {
    std::string notes;
    // The notes hold 50 more links than kMaxLinks. The last widget is link kMaxLinks - 1, counting
    // from 0. Link count - 1 exists only as text.
    const std::size_t count = ReleaseNotesView::kMaxLinks + 50;
    for (std::size_t i = 0; i < count; ++i) notes += "- [link " + std::to_string(i) + "](https://example.org/" + std::to_string(i) + ")\n";
    publish(notes);
    offer();
    showWindow();
    ASSERT_NE(sheet(), nullptr);
    const auto links = sheet()->notesView()->links();
    ASSERT_EQ(links.size(), ReleaseNotesView::kMaxLinks);
    EXPECT_EQ(links.back()->accessibleName(), QString::fromStdString("link " + std::to_string(ReleaseNotesView::kMaxLinks - 1)));
    EXPECT_TRUE(sheet()->notesView()->plainText().contains(QString::fromStdString("link " + std::to_string(count - 1))))
        << "the later links still read as text";
}

// Return, Enter and Space on a focused link in the notes open that link and nothing else: the sheet's own
// Return ("Install and Relaunch") stays untouched.
TEST_F(UpdateSheetFlow, KeysOnAFocusedLinkOpenItAndNothingElse) {
    publish(std::string("- see [the site](https://example.org/notes)\n"));
    offer();
    showWindow();
    ASSERT_NE(sheet(), nullptr);
    auto links = sheet()->notesView()->links();
    ASSERT_EQ(links.size(), 1u);
    links[0]->setFocus(Qt::TabFocusReason);
    // For each key, the opened list is cleared before the press. Exactly one URL must open, the
    // phase must stay available and the primary button must stay enabled.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        urls_.opened.clear();
        QTest::keyClick(links[0], key);
        flush();
        EXPECT_EQ(urls_.opened, std::vector<std::string>{"https://example.org/notes"}) << key;
        EXPECT_EQ(phase(), Kind::available) << key << ": nothing was installed";
        EXPECT_TRUE(sheet()->primaryButton()->isEnabled()) << key;
    }
    EXPECT_TRUE(helperStarts().empty());
}

TEST_F(UpdateSheetFlow, NetworkTextIsPlainAndVersionsCannotPoseAsOthers) {
    const std::string longVersion = "99.0." + std::string(300, '9');
    // The expected text keeps the HTML tags literally and drops the ** markers. The version is 305
    // characters long.
    publish(std::string("<b>bold?</b> <img src=x onerror=alert(1)> **real**\r\n"), false, longVersion);
    offer();
    showWindow();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_TRUE(sheet()->notesView()->plainText().startsWith(QStringLiteral("<b>bold?</b> <img src=x onerror=alert(1)> real")));
    // The chip is found by its accessible name "New version " + version. It must be elided, its
    // tooltip must carry the whole version, and its width must stay within kMaxWidth.
    auto* to = named<VersionChip>(QString::fromStdString("New version " + longVersion));
    ASSERT_NE(to, nullptr);
    EXPECT_TRUE(to->isElided());
    EXPECT_EQ(fakes::shownToolTip(*to), QString::fromStdString(longVersion));
    EXPECT_LE(to->width(), VersionChip::kMaxWidth);
}

// setProgress animates shown() toward the target over 250 ms. Setting the animation's current time
// moves it without waiting. value() is the target in thousandths: 0.5 gives 500, NaN gives 0, and
// 3.0 gives 1000.
TEST(UpdateSheetParts, TheProgressBarFollowsOverAQuarterSecond) {
    GradientProgressBar bar;
    bar.resize(400, 6);
    bar.show();
    bar.setProgress(0.25);
    // Jumping to the end makes shown() exactly 0.25 before the next target is set.
    bar.animation().setCurrentTime(GradientProgressBar::kAnimationMs);
    EXPECT_DOUBLE_EQ(bar.shown(), 0.25);
    bar.setProgress(0.5);
    EXPECT_EQ(bar.animation().duration(), 250);
    // Halfway through, at 125 ms, shown() must lie strictly between the old target and the new
    // one.
    bar.animation().setCurrentTime(125);
    EXPECT_GT(bar.shown(), 0.25);
    EXPECT_LT(bar.shown(), 0.5);
    EXPECT_EQ(bar.value(), 500) << "its accessible value is the target";
    bar.animation().setCurrentTime(250);
    EXPECT_DOUBLE_EQ(bar.shown(), 0.5);
    bar.setProgress(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(bar.value(), 0);
    bar.setProgress(3.0);
    EXPECT_EQ(bar.value(), 1000);
}

}  // namespace
}  // namespace halvane::ui::testing
