// The Presets tab's real widgets, driven as a user drives them: menu switches, time-out sliders, the
// dim-active check box and the application rules through the picker. The checks read the settings store,
// the preset menu the popover builds from it and the recording coordinator.

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QCheckBox>
#include <QPointer>

#include <typeinfo>

#include "settings/SettingsKeys.hpp"
#include "support/SettingsFixture.hpp"
#include "ui/models/PresetCardModel.hpp"
#include "ui/settings/AppRows.hpp"
#include "ui/settings/PrefKit.hpp"
#include "ui/settings/PresetsTab.hpp"

namespace halvane::ui::testing {
namespace {

using settings::DimmingPreset;

class PresetsTabTest : public SettingsFixture {
protected:
    // Opens the window, selects the Presets tab and returns it as a PresetsTab, failing the test
    // if the current tab is of another type.
    PresetsTab& presets() {
        SettingsWindow& window = open();
        window.select(SettingsTabID::presets);
        auto* tab = dynamic_cast<PresetsTab*>(window.currentTab());
        EXPECT_NE(tab, nullptr);
        return *tab;
    }
    // Builds the menu with presetMenuEntries from the active preset and the visible set, then
    // keeps only the preset of each entry, for comparison as an ordered list.
    std::vector<DimmingPreset> popoverMenu() {
        std::vector<DimmingPreset> out;
        for (const auto& e : presetMenuEntries(vm().activePresetID.get(), settings_.visiblePresets())) out.push_back(e.preset);
        return out;
    }
    // Returns the switch trailing the first row with that title. It returns nullptr when no row
    // matches or the trailing widget is not a PrefSwitch.
    PrefSwitch* menuSwitch(PresetsTab& tab, const char* title) {
        for (auto* row : all<PrefRow>(&tab)) {
            if (row->title() == QString::fromUtf8(title)) return dynamic_cast<PrefSwitch*>(row->trailing());
        }
        return nullptr;
    }
    int theaterWrites() const { return theaterWrites_; }
    int theaterWrites_ = 0;
};

// By default five presets are visible and Theater is not; the Space key later turns it on.
TEST_F(PresetsTabTest, HidingAPresetFromTheMenuChangesThePopoversMenu) {
    PresetsTab& tab = presets();
    ASSERT_EQ(popoverMenu(), (std::vector<DimmingPreset>{DimmingPreset::manual, DimmingPreset::focus,
                                                         DimmingPreset::spotlight, DimmingPreset::ambient,
                                                         DimmingPreset::circadian}));
    PrefSwitch* spotlight = menuSwitch(tab, "Spotlight");
    ASSERT_NE(spotlight, nullptr);
    // The click asks the owner, and the owner both stores the change and turns the switch off, so
    // the menu loses Spotlight.
    QTest::mouseClick(spotlight, Qt::LeftButton);
    EXPECT_FALSE(spotlight->isOn());
    EXPECT_EQ(popoverMenu(), (std::vector<DimmingPreset>{DimmingPreset::manual, DimmingPreset::focus,
                                                         DimmingPreset::ambient, DimmingPreset::circadian}));
    // Space toggles a switch with focus (Theater on).
    PrefSwitch* theater = menuSwitch(tab, "Theater");
    theater->setFocus(Qt::TabFocusReason);
    QTest::keyClick(theater, Qt::Key_Space);
    // Theater is now in the visible set stored by settings_.
    EXPECT_TRUE(settings_.visiblePresets().count(DimmingPreset::theater));
    // Manual and Focus are locked.
    EXPECT_FALSE(menuSwitch(tab, "Manual")->isEnabled());
    EXPECT_FALSE(menuSwitch(tab, "Focus")->isEnabled());
    EXPECT_TRUE(coordinator_.calls.empty()) << "a menu switch tells nobody";
}

// The Theater time-out starts at 30 s, shown as "30s". Each Right key adds 1, so two presses give
// 32.
TEST_F(PresetsTabTest, ATimeOutSliderStoresEachValueAndTheRowShowsIt) {
    PresetsTab& tab = presets();
    auto* slider = named<QAbstractSlider>(&tab, QStringLiteral("Theater idle timeout"));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), 30);
    EXPECT_EQ(slider->accessibleDescription(), QStringLiteral("30s"));
    // The row redraws on the view model's notice, reading the store: it must already hold the value.
    std::vector<double> seen;
    // Records what the store holds at each notice. Getting 31 then 32 shows that each value was
    // written before it was announced.
    auto sub = vm().objectWillChange.sink([&](const std::monostate&) { seen.push_back(settings_.idleTimeout(DimmingPreset::theater)); });
    slider->setFocus(Qt::TabFocusReason);
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(settings_.idleTimeout(DimmingPreset::theater), 32.0);
    EXPECT_EQ(seen, (std::vector<double>{31.0, 32.0})) << "written first, then announced";
    EXPECT_EQ(slider->accessibleDescription(), QStringLiteral("32s"));
    EXPECT_TRUE(coordinator_.calls.empty()) << "a time-out change calls no coordinator";
    // Cancelled before the test ends, so the sink no longer calls a lambda that captures the local
    // seen.
    sub.cancel();
}

// A stored 450 s lies beyond the slider, which rests at 300. The text still shows the stored value
// as "7m 30s", and nothing is written back until the slider moves.
TEST_F(PresetsTabTest, AStoredTimeOutOutsideTheRangeShowsAsStoredAndStaysUntilMoved) {
    defaults_->set(std::string(settings::keys::idleTimeoutPrefix) + "focus", 450.0);
    PresetsTab& tab = presets();
    auto* slider = named<QAbstractSlider>(&tab, QStringLiteral("Focus idle timeout"));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->accessibleDescription(), QStringLiteral("7m 30s"));
    EXPECT_EQ(slider->value(), 300);
    EXPECT_EQ(settings_.idleTimeout(DimmingPreset::focus), 450.0) << "not rewritten";
}

TEST_F(PresetsTabTest, TheDimActiveBoxStoresThenTellsTheCoordinatorOnce) {
    PresetsTab& tab = presets();
    auto* box = named<QCheckBox>(&tab, QStringLiteral("Focus: Also dim the display the cursor is on"));
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(settings_.dimActiveDisplay(DimmingPreset::focus));
    // The coordinator call is deferred: the store changes at once, but the coordinator hears of it
    // only once queued work runs.
    EXPECT_TRUE(coordinator_.calls.empty()) << "told after the handler returned";
    settle();
    EXPECT_EQ(coordinator_.calls, (std::vector<std::string>{"displayConfig"}));
    // Switched away before the deferred call runs: it still reaches the coordinator, touching no tab.
    QTest::mouseClick(box, Qt::LeftButton);
    // The tab switch comes before settle, so the deferred call runs with the Presets tab no longer
    // current.
    window_->select(SettingsTabID::general);
    settle();
    EXPECT_FALSE(settings_.dimActiveDisplay(DimmingPreset::focus));
    EXPECT_EQ(coordinator_.calls.size(), 2u);
}

TEST_F(PresetsTabTest, RulesAreAddedThroughThePickerListedInOrderAndRemoved) {
    PresetsTab& tab0 = presets();
    QPointer<PresetsTab> tab(&tab0);
    auto* add = named<QAbstractButton>(tab, QStringLiteral("Add app rule"));
    ASSERT_NE(add, nullptr);
    // Five answers: three identities, a cancelled choice (nullopt) and a whitespace-only identity.
    // Only the first three should become rules.
    chooser_.answers = {std::string("org.example.editor"), std::string("Zed"), std::string("alpha"), std::nullopt,
                        std::string("   ")};
    for (int i = 0; i < 5; ++i) QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(chooser_.asked, 5);
    const auto rules = settings_.appPresetRules();
    ASSERT_EQ(rules.size(), 3u) << "a cancelled choice and an empty identity add nothing";
    // A newly added rule starts at Focus.
    EXPECT_EQ(rules.at("org.example.editor"), DimmingPreset::focus);
    std::vector<std::string> shown;
    for (auto* row : all<AppRuleRow>(tab)) {
        if (row->isVisibleTo(tab)) shown.push_back(row->identity());
    }
    std::sort(shown.begin(), shown.end());  // findChildren is not screen order; check the screen order below
    EXPECT_EQ(shown, (std::vector<std::string>{"Zed", "alpha", "org.example.editor"}));
    // The rule row carries the picker's label, "Editor", as its name, not the identity.
    auto* editor = named<QWidget>(tab, QStringLiteral("Editor"));
    ASSERT_NE(editor, nullptr) << "named by the picker's label";
    auto* zed = named<QWidget>(tab, QStringLiteral("Zed"));
    auto* alpha = named<QWidget>(tab, QStringLiteral("alpha"));
    // The screen order Zed, alpha, Editor matches the byte order of the identities: "Zed" <
    // "alpha" < "org.example.editor". Ordering by label would put Editor first.
    EXPECT_LT(zed->y(), alpha->y()) << "Z before a";
    EXPECT_LT(alpha->y(), editor->y());
    // Pick Theater for the editor.
    auto* menu = named<PrefMenuButton>(tab, QStringLiteral("Mode for Editor"));
    ASSERT_NE(menu, nullptr);
    menu->setFocus(Qt::TabFocusReason);
    // Emits activated directly with Theater's integer value instead of opening the menu.
    Q_EMIT menu->activated(int(DimmingPreset::theater));
    EXPECT_EQ(settings_.appPresetRules().at("org.example.editor"), DimmingPreset::theater);
    // Remove it.
    QTest::mouseClick(named<QAbstractButton>(tab, QStringLiteral("Remove Editor")), Qt::LeftButton);
    // Lets queued work run before the Editor row is looked up again.
    settle();
    EXPECT_FALSE(settings_.appPresetRules().count("org.example.editor"));
    EXPECT_EQ(named<QWidget>(tab, QStringLiteral("Editor")), nullptr);
    EXPECT_TRUE(coordinator_.calls.empty());
}

// The chooser's during hook runs while the picker is up and switches to General, which destroys
// the Presets tab.
TEST_F(PresetsTabTest, ATabSwitchedAwayDuringThePickerIsNotTouchedAfterIt) {
    PresetsTab& tab = presets();
    QPointer<PresetsTab> watched(&tab);
    chooser_.answers = {std::string("alpha")};
    // While the picker's loop runs, the user switches to General: the tab goes.
    chooser_.during = [this] { window_->select(SettingsTabID::general); };
    tab.addRule();
    // The QPointer reads null once the tab is deleted, which shows the switch destroyed it.
    EXPECT_FALSE(watched);
    EXPECT_TRUE(settings_.appPresetRules().empty()) << "nothing of the gone tab ran";
}

// The rule is written straight to the store, as a file edit would leave it. The tab learns of it
// only from the notice.
TEST_F(PresetsTabTest, AnOutsideEditShowsInTheOpenTab) {
    PresetsTab& tab = presets();
    settings_.setAppPresetRule(DimmingPreset::theater, "outside");
    // What the program does once the store took in an edit of the file.
    app_->preferencesChangedOutside({"appPresetRules"});
    // Advancing the runtime clock by one second fires timers due by then; processEvents then
    // delivers what they queued.
    runtime_.advance(std::chrono::milliseconds(1000));
    QCoreApplication::processEvents();
    EXPECT_NE(named<QWidget>(&tab, QStringLiteral("outside")), nullptr);
}

// Closing and reopening keeps the same tab object, but the rules are read again on show, so a rule
// added while hidden appears.
TEST_F(PresetsTabTest, ShowingTheWindowAgainReadsTheRulesAgain) {
    PresetsTab& tab = presets();
    window_->close();
    settings_.setAppPresetRule(DimmingPreset::spotlight, "elsewhere");  // changed while hidden
    open();
    EXPECT_EQ(window_->currentTab(), &tab) << "the same tab, refreshed";
    EXPECT_NE(named<QWidget>(&tab, QStringLiteral("elsewhere")), nullptr);
}

// Starts at the Presets sidebar row and presses Tab until focus comes back to it, stopping after
// 200 steps. Every focus stop inside the tab is counted, and the type of any stop without an
// accessible name is recorded.
TEST_F(PresetsTabTest, EveryControlIsReachedByTabAndNamed) {
    PresetsTab& tab = presets();
    window_->sidebarRow(SettingsTabID::presets)->setFocus(Qt::TabFocusReason);
    int steps = 0;
    int controls = 0;
    QWidget* start = QApplication::focusWidget();
    QStringList unnamed;
    do {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        if (tab.isAncestorOf(w)) {
            ++controls;
            if (w->accessibleName().isEmpty()) unnamed << QString::fromStdString(typeid(*w).name());
        }
    } while (QApplication::focusWidget() != start && ++steps < 200);
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
    // Eight menu switches (Manual's and Focus's are disabled), five sliders, five boxes, the add button.
    EXPECT_EQ(controls, 19);
}

}  // namespace
}  // namespace halvane::ui::testing
