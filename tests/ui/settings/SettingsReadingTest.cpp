// What the settings window says, as a screen reader and a reader on a Linux desktop meet it: every menu
// button is named by its row's label and gives its chosen entry as its value, and no fixed text of a tab
// speaks of another platform's desktop (its menu bar, dock, file manager, settings app or keyboard).

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>

#include <map>

#include "settings/DimmingPreset.hpp"
#include "settings/SettingsKeys.hpp"
#include "support/SettingsFixture.hpp"

namespace halvane::ui::testing {
namespace {

namespace keys = settings::keys;

class SettingsReadingTest : public SettingsFixture {
protected:
    // Everything conditional shown: pooling, the day/night floors, the media list, the brightness-key step,
    // gaze summon with its zones, focus dimming, one application rule.
    void SetUp() override {
        SettingsFixture::SetUp();
        defaults_->set(keys::dimPoolingMode, std::string("later"));
        defaults_->set(keys::useDayNightFloor, true);
        defaults_->set(keys::mediaReactEnabled, true);
        defaults_->set(keys::brightnessKeysControlExternals, true);
        defaults_->set(keys::richPoseEnabled, true);
        defaults_->set(keys::gazeSummonEnabled, true);
        defaults_->set(keys::zoneTargetingEnabled, true);
        defaults_->set(keys::focusDimEnabled, true);
        settings_.setAppPresetRule(settings::DimmingPreset::focus, "org.example.editor");
    }
    static constexpr SettingsTabID kTabs[] = {SettingsTabID::general, SettingsTabID::presets,
                                              SettingsTabID::sensors, SettingsTabID::about};
};

TEST_F(SettingsReadingTest, EveryMenuButtonIsNamedByItsRowAndGivesItsChoiceAsItsValue) {
    const std::map<SettingsTabID, std::map<QString, QString>> expected{
        {SettingsTabID::general,
         {{"Active display follows", "Cursor"}, {"Pooling", "Sync to latest"}, {"Detect via", "System appearance"}}},
        {SettingsTabID::presets, {{"Mode for Editor", "Focus"}}},
        {SettingsTabID::sensors, {{"Trigger", "Hotkey"}}},
        {SettingsTabID::about, {}},
    };
    open();
    for (SettingsTabID tab : kTabs) {
        window_->select(tab);
        std::map<QString, QString> read;
        for (QComboBox* menu : all<QComboBox>(window_->currentTab())) {
            if (!menu->isVisibleTo(window_->currentTab())) continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(menu);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->role(), QAccessible::ComboBox);
            EXPECT_TRUE(a->actionInterface() && a->actionInterface()->actionNames().contains(
                                                    QAccessibleActionInterface::showMenuAction()))
                << a->text(QAccessible::Name).toStdString();
            read[a->text(QAccessible::Name)] = a->text(QAccessible::Value);
        }
        EXPECT_EQ(read, expected.at(tab)) << settingsTabMeta(tab).title;
    }
    // The value follows a choice made with the keyboard.
    window_->select(SettingsTabID::general);
    QComboBox* pooling = named<QComboBox>(window_->currentTab(), QStringLiteral("Pooling"));
    ASSERT_NE(pooling, nullptr);
    pooling->setFocus();
    QTest::keyClick(pooling, Qt::Key_Up);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(pooling);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Pooling"));
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("Sync to soonest"));
    EXPECT_EQ(defaults_->stringValue(keys::dimPoolingMode), std::optional<std::string>("sooner"));
}

TEST_F(SettingsReadingTest, NoTextOfATabSpeaksOfAnotherPlatformsDesktop) {
    const QRegularExpression foreign(QStringLiteral(
        "menu[ -]bar|Universal Control|\\bDock\\b|Finder|System Settings|System Preferences|Mission Control|"
        "Control Center|Night Shift|AirPods|\u2318|Option key|Command key|macOS|\\bMac\\b|/Applications|"
        "Login Items"),
                                     QRegularExpression::CaseInsensitiveOption);
    open();
    for (SettingsTabID tab : kTabs) {
        window_->select(tab);
        const QString meta = QString::fromStdString(settingsTabMeta(tab).title + " " + settingsTabMeta(tab).subtitle);
        EXPECT_FALSE(meta.contains(foreign)) << meta.toStdString();
        for (QWidget* w : window_->currentTab()->findChildren<QWidget*>()) {
            QStringList texts{w->accessibleName(), w->accessibleDescription(), w->toolTip()};
            if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
            if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << button->text();
            for (const QString& text : texts) {
                EXPECT_FALSE(text.contains(foreign)) << settingsTabMeta(tab).title << ": " << text.toStdString();
            }
        }
    }
}

}  // namespace
}  // namespace halvane::ui::testing
