// Return and Enter on the update sheet do what a desktop dialog does: the focused button is pressed, and
// only with no button focused does the key press "Install and Relaunch". The sheet opens on that button.

#include "settings/SettingsKeys.hpp"
#include "ui/update/UpdateSheetParts.hpp"
#include "ui/update/support/SheetDesk.hpp"

namespace halvane::ui::testing {
namespace {

using Kind = update::UpdatePhase::Kind;

class UpdateSheetKeys : public SheetDesk {
protected:
    // The window shown and the sheet over it, with the focus where the sheet put it.
    void openSheet() {
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        ASSERT_TRUE(waitFor([&] { return sheet() != nullptr && sheet()->isVisible(); }, 5000));
        QApplication::setActiveWindow(sheet());
    }
    void press(QWidget* focus, Qt::Key key = Qt::Key_Return, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        focus->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), focus);
        QTest::keyClick(focus, key, modifiers);
        flush();
    }
};

// (A wrong digest ends each install these tests start early, at the checksum.)
TEST_F(UpdateSheetKeys, TheSheetOpensOnInstallAndReturnThereInstalls) {
    publish(std::string("# Notes"), /*badDigest=*/true);
    offer();
    openSheet();
    EXPECT_EQ(sheet()->focusWidget(), sheet()->primaryButton()) << "Return presses what has the focus: install";
    QTest::keyClick(sheet()->focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return phase() == Kind::failed; })) << "the install ran to its checksum";
}

TEST_F(UpdateSheetKeys, ReturnOnAFocusedFooterButtonPressesThatButtonOnly) {
    struct Row {
        const char* button;
        Qt::Key key;
    };
    // Later and Skip end the offer; a manual check brings it back for the next row.
    for (const Row& row : {Row{"Later", Qt::Key_Return}, Row{"Skip This Version", Qt::Key_Enter}}) {
        SCOPED_TRACE(row.button);
        publish();
        offer();
        openSheet();
        auto* button = named<QAbstractButton>(QString::fromUtf8(row.button));
        ASSERT_NE(button, nullptr);
        press(button, row.key, row.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_EQ(phase(), Kind::idle) << "the offer was put off, not installed";
        EXPECT_FALSE(coordinator().isSheetPresented.get());
        ASSERT_TRUE(waitFor([&] { return sheet() == nullptr; }, 2000));
        if (std::string(row.button) == "Later") {
            EXPECT_TRUE(settings_.updaterRemindAfterDate().has_value());
            settings_.defaults().remove(settings::keys::updaterRemindAfterDate);
        } else {
            EXPECT_EQ(settings_.defaults().stringValue(settings::keys::updaterSkippedVersion), std::optional<std::string>("99.0"));
        }
    }

    // On Quit, focused: prepares for the quit, installs nothing now.
    publish();
    offer();
    openSheet();
    auto* onQuit = named<SheetCapsuleButton>(QStringLiteral("On Quit"));
    ASSERT_NE(onQuit, nullptr);
    press(onQuit);
    ASSERT_TRUE(waitFor([&] { return coordinator().hasUpdatePreparedForQuit(); }));
    EXPECT_EQ(exits_, 0);
    EXPECT_TRUE(helperStarts().empty());
}

TEST_F(UpdateSheetKeys, ReturnWithNoButtonFocusedPressesTheEnabledPrimaryOnly) {
    publish(std::string("# Notes"), /*badDigest=*/true);
    offer();
    openSheet();
    sheet()->setFocus();
    QTest::keyClick(sheet(), Qt::Key_Return, Qt::ControlModifier);
    flush();
    EXPECT_EQ(phase(), Kind::available) << "Ctrl+Return is not the default action";
    QTest::keyClick(sheet(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return phase() == Kind::failed; })) << "the install ran to its checksum";
}

TEST_F(UpdateSheetKeys, WithInstallDisabledTheSheetOpensOnLaterAndReturnElsewhereDoesNothing) {
    rebind(update::InstallationKind::unbundled);
    publish();
    offer();
    openSheet();
    ASSERT_FALSE(sheet()->primaryButton()->isEnabled());
    EXPECT_EQ(sheet()->focusWidget(), named<QWidget>(QStringLiteral("Later")));
    sheet()->setFocus();
    QTest::keyClick(sheet(), Qt::Key_Return);
    flush();
    EXPECT_EQ(phase(), Kind::available);
    EXPECT_TRUE(coordinator().isSheetPresented.get());
    EXPECT_FALSE(settings_.updaterRemindAfterDate().has_value());
}

// "Try Again" is disabled as it is pressed, so the focus moves on to "Close"; the footer then hides "Close"
// and shows only the disabled "Installing…". The focus may not stay on the hidden button: Return, Enter and
// Space, pressed where the focus is, leave the sheet up and the preparation going.
TEST_F(UpdateSheetKeys, NoKeyPressesAButtonTheFooterHidOrDisabled) {
    publish(std::string("# Notes"), /*badDigest=*/true);
    offer();
    openSheet();
    QTest::keyClick(sheet()->focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return phase() == Kind::failed; })) << "the first install ended at its checksum";
    stallTheImage();
    auto* tryAgain = named<QAbstractButton>(QStringLiteral("Try Again"));
    ASSERT_NE(tryAgain, nullptr);
    press(tryAgain);
    const auto downloading = [&] {
        return phase() == Kind::preparing && updates_->downloader().phase.get() == update::UpdateDownloader::Phase::downloading;
    };
    ASSERT_TRUE(waitFor(downloading)) << "the preparation started again and waits in its download";
    const std::pair<const char*, Qt::Key> keys[] = {{"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}, {"Space", Qt::Key_Space}};
    for (const auto& [name, key] : keys) {
        SCOPED_TRACE(name);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(focus == sheet() || (focus->isVisible() && focus->isEnabled()))
            << "the focus rests on a hidden or disabled " << focus->accessibleName().toStdString();
        QTest::keyClick(focus, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        flush();
        EXPECT_TRUE(coordinator().isSheetPresented.get());
        EXPECT_TRUE(downloading());
    }
    EXPECT_NE(sheet(), nullptr);
}

}  // namespace
}  // namespace halvane::ui::testing
