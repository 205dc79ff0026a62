// The General tab in the settings window, driven as a user drives it (drags, keys, clicks) on the
// offscreen platform over the application's services on the simulated desk. The checks read the settings
// store, the notification centre and the recording coordinator.

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <fstream>

#include "attention/MediaActivityMonitor.hpp"
#include "platform/sim/SimAccessibility.hpp"
#include "platform/sim/SimHotkeyRegistrar.hpp"
#include "support/FileWait.hpp"
#include "support/SettingsFixture.hpp"
#include "support/qt/QtTestApp.hpp"
#include "ui/Theme.hpp"
#include "ui/settings/AppPicker.hpp"
#include "ui/settings/AppRows.hpp"
#include "ui/settings/HotkeyCaptureField.hpp"
#include "ui/settings/PrefKit.hpp"

// Putting PrintTo in Qt's namespace lets googletest find it by argument-dependent lookup, so a
// failed check on a QString prints the text in quotes instead of raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace halvane::ui::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The knob width in pixels that atTick assumes: the knob's centre runs from kKnob/2 to width -
// kKnob/2, so the ends of the track are reachable without pressing past the widget's edge.
constexpr double kKnob = 14.0;

// Where the pointer must be on a kit slider for its tick `tick`.
QPoint atTick(const QAbstractSlider* s, int tick) {
    // Fraction of the range for the tick; the max(1, …) keeps a slider whose minimum equals its
    // maximum from dividing by zero. Example: range 0..100, tick 30, width 214 gives f = 0.3 and x
    // = 7 + 0.3 × 200 = 67, at half the height.
    const double f = double(tick - s->minimum()) / std::max(1, s->maximum() - s->minimum());
    return QPoint(int(std::lround(kKnob / 2 + f * (s->width() - kKnob))), s->height() / 2);
}

// Fixture for the General tab: it opens the settings window over the SettingsFixture services and
// counts each media-configuration notification, so tests can tell when the tab informed the media
// monitor.
class GeneralTabTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        // Each post of the media monitor's config-changed notification bumps mediaPosted_; tests
        // compare that count with the number of changes that should have been announced.
        mediaPosts_ = notifications_.observe(attention::MediaActivityMonitor::kConfigChangedNotification, nullptr,
                                             [this](const rt::Notification&) { ++mediaPosted_; });
    }
    void TearDown() override {
        // The subscription is cancelled before the base fixture tears down, so the callback, which
        // captures this, cannot run against a fixture being destroyed.
        mediaPosts_.cancel();
        SettingsFixture::TearDown();
    }
    // Adds the simulated accessibility service and the launch-at-login flag to the shared
    // services; tests set launchSupported_ before the first openGeneral because the window reads
    // it only when built.
    SettingsServices generalServices() {
        SettingsServices s = services();
        s.accessibility = sim_.accessibility.get();
        s.launchSupported = launchSupported_;
        return s;
    }
    SettingsTab& openGeneral() {
        // The window is built only once, so a later call reopens the same window and tab instead
        // of building a fresh one.
        if (!window_) window_ = std::make_unique<SettingsWindow>(generalServices());
        open();
        // Returns whatever tab the window shows after open(); the tests rely on that being the
        // General tab.
        return *window_->currentTab();
    }
    QWidget* tab() { return window_->currentTab(); }
    template <typename W = QWidget>
    W* control(const char* name) {
        W* w = named<W>(tab(), QString::fromUtf8(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Matches the row title exactly and returns the first match; no match records a failure and
    // gives null.
    PrefSliderRow* sliderRow(const char* title) {
        for (auto* row : all<PrefSliderRow>(tab())) {
            if (row->title() == QString::fromUtf8(title)) return row;
        }
        ADD_FAILURE() << title;
        return nullptr;
    }
    // Presses at fromTick, moves through each tick in turn, and releases at the last one, so
    // `through` must hold at least one tick.
    void dragSlider(QAbstractSlider* s, int fromTick, std::vector<int> through) {
        QTest::mousePress(s, Qt::LeftButton, {}, atTick(s, fromTick));
        for (int t : through) QTest::mouseMove(s, atTick(s, t));
        QTest::mouseRelease(s, Qt::LeftButton, {}, atTick(s, through.back()));
    }
    // An empty result means the key is absent from the preference store; tests use that to prove
    // nothing was written.
    std::optional<rt::Value> stored(const char* key) { return defaults_->object(key); }
    // Picks an entry of a menu as a keyboard user does (Up and Down on the focused menu).
    static void choose(QComboBox* menu, int index) {
        // Focus first, because the arrow keys only reach a focused menu; each key press moves the
        // selection one entry.
        menu->setFocus(Qt::TabFocusReason);
        while (menu->currentIndex() < index) QTest::keyClick(menu, Qt::Key_Down);
        while (menu->currentIndex() > index) QTest::keyClick(menu, Qt::Key_Up);
    }

    // True by default; the launch test sets it false to show the switch disabled with its
    // explanation.
    bool launchSupported_ = true;
    int mediaPosted_ = 0;
    rt::Subscription mediaPosts_;
};

TEST_F(GeneralTabTest, AnEmptyPreferenceDomainShowsTheDefaults) {
    // Removing the key makes the tab fall back to its built-in default, and the snapshot taken
    // after it is what the tab must leave untouched.
    defaults_->remove(settings::keys::softwareDimmingEnabled);
    const auto before = defaults_->snapshot();
    openGeneral();
    EXPECT_EQ(sliderRow("Fade out (dim)")->valueText(), "1.50s");
    EXPECT_EQ(sliderRow("Fade in (restore)")->valueText(), "0.35s");
    EXPECT_EQ(control<PrefSwitch>("Dim everything when the screen is locked")->isOn(), true);
    EXPECT_EQ(control<PrefSwitch>("Follow native brightness changes")->isOn(), true);
    EXPECT_EQ(control<PrefSwitch>("Software dimming for non-DDC monitors")->isOn(), true);
    // named() gives null for rows that are not built, so these checks prove the dependent rows are
    // absent while their switches are off.
    EXPECT_EQ(named(tab(), "Step per key press"), nullptr) << "hidden while the brightness keys are off";
    EXPECT_EQ(named(tab(), "Day floor"), nullptr) << "hidden while the floors are off";
    EXPECT_EQ(named(tab(), "Pooling window"), nullptr);
    EXPECT_EQ(defaults_->snapshot(), before) << "building and showing the tab writes nothing";
    EXPECT_TRUE(coordinator_.calls.empty());
    EXPECT_EQ(mediaPosted_, 0);
}

// On this slider one tick is 0.05 s: tick 30 is 1.50 s, 38 is 1.90 s and 40 is 2.00 s, which is
// how the positions below map to the texts checked.
TEST_F(GeneralTabTest, DraggingAFadeSliderStoresOnceOnRelease) {
    openGeneral();
    QAbstractSlider* s = sliderRow("Fade out (dim)")->slider();
    QTest::mousePress(s, Qt::LeftButton, {}, atTick(s, 30));  // 1.50 s
    QTest::mouseMove(s, atTick(s, 34));
    QTest::mouseMove(s, atTick(s, 38));
    // While the button is held only the label changes; the store gets one write when the button is
    // released.
    EXPECT_FALSE(stored("transitionDimDuration")) << "nothing stored during the drag";
    EXPECT_EQ(sliderRow("Fade out (dim)")->valueText(), "1.90s") << "the value text follows";
    QTest::mouseMove(s, atTick(s, 40));
    QTest::mouseRelease(s, Qt::LeftButton, {}, atTick(s, 40));
    ASSERT_TRUE(stored("transitionDimDuration"));
    EXPECT_DOUBLE_EQ(settings_.dimDuration(), 2.0);
    EXPECT_TRUE(coordinator_.calls.empty()) << "nobody is told: the next ramp reads it";
}

// A key step is a complete change, so each press writes at once: 0.35 s plus one 0.05 s step is
// 0.40 s, then 0.45 s, and Home goes to 0.
TEST_F(GeneralTabTest, ArrowKeysStoreOncePerStep) {
    openGeneral();
    QAbstractSlider* s = sliderRow("Fade in (restore)")->slider();
    s->setFocus(Qt::TabFocusReason);
    QTest::keyClick(s, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(settings_.restoreDuration(), 0.40);
    QTest::keyClick(s, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(settings_.restoreDuration(), 0.45);
    QTest::keyClick(s, Qt::Key_Home);
    EXPECT_EQ(stored("transitionRestoreDuration"), rt::Value(0.0));
    // A fade of zero is shown by name instead of as 0.00s.
    EXPECT_EQ(sliderRow("Fade in (restore)")->valueText(), "Instant");
}

TEST_F(GeneralTabTest, ResetToDefaultsStoresBothDurationsAndTellsNoOne) {
    // These values differ from the defaults, and dimWhenAway is set so the test can prove that
    // Reset writes only the two durations.
    defaults_->set("transitionDimDuration", 2.4);
    defaults_->set("transitionRestoreDuration", 0.0);
    defaults_->set("dimWhenAway", false);
    openGeneral();
    QTest::mouseClick(control<QAbstractButton>("Reset to defaults"), Qt::LeftButton);
    EXPECT_EQ(stored("transitionDimDuration"), rt::Value(1.5));
    EXPECT_EQ(stored("transitionRestoreDuration"), rt::Value(0.35));
    EXPECT_EQ(stored("dimWhenAway"), rt::Value(false)) << "no other key";
    EXPECT_EQ(sliderRow("Fade out (dim)")->valueText(), "1.50s");
    EXPECT_TRUE(coordinator_.calls.empty());
}

// A fade of 9 s stored by hand shows as stored, the knob at the end; nothing is written until the user
// moves the slider.
TEST_F(GeneralTabTest, AStoredValueOutsideASlidersRangeIsShownAndKeptUntilMoved) {
    // 9 s lies beyond the fade slider's maximum and a step of 40 beyond the step slider's, which
    // this test shows as 25; both are stored by hand.
    defaults_->set("transitionDimDuration", 9.0);
    defaults_->set("brightnessKeysControlExternals", true);
    defaults_->set("brightnessKeysStep", 40);
    openGeneral();
    EXPECT_EQ(sliderRow("Fade out (dim)")->valueText(), "9.00s");
    EXPECT_EQ(sliderRow("Fade out (dim)")->slider()->value(), sliderRow("Fade out (dim)")->slider()->maximum());
    EXPECT_EQ(control<QAbstractSlider>("Step per key press")->value(), 25);
    // Hiding and reopening runs the refresh that happens when the window appears; it must not
    // write the clamped knob positions back.
    window_->hide();
    open();  // the appear refresh
    EXPECT_EQ(stored("transitionDimDuration"), rt::Value(9.0));
    EXPECT_EQ(stored("brightnessKeysStep"), rt::Value(40));
    auto* step = control<QAbstractSlider>("Step per key press");
    step->setFocus(Qt::TabFocusReason);
    // The step starts from the clamped position, so Left stores 24 (25 − 1), not 39.
    QTest::keyClick(step, Qt::Key_Left);
    EXPECT_EQ(stored("brightnessKeysStep"), rt::Value(24));
}

// Unlike the fade sliders, the key step writes on every value it passes during a drag.
TEST_F(GeneralTabTest, TheBrightnessKeyStepStoresEveryValueItPasses) {
    openGeneral();
    QTest::mouseClick(control<PrefSwitch>("Brightness keys control external displays"), Qt::LeftButton);
    EXPECT_EQ(stored("brightnessKeysControlExternals"), rt::Value(true));
    auto* step = control<QAbstractSlider>("Step per key press");
    ASSERT_NE(step, nullptr);
    // 6 is the step shown once the brightness keys are turned on with no stored step.
    EXPECT_EQ(step->value(), 6);
    std::vector<std::int64_t> seen;
    // Qt runs slots in the order they were connected, so the tab's own handler has already written
    // each value when this one reads the store.
    auto watch = QObject::connect(step, &QAbstractSlider::valueChanged, [&] { seen.push_back(settings_.brightnessKeysStep()); });
    dragSlider(step, 6, {7, 8, 9, 10});
    QObject::disconnect(watch);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{7, 8, 9, 10}));
    EXPECT_EQ(stored("brightnessKeysStep"), rt::Value(10));
}

TEST_F(GeneralTabTest, SoftwareDimmingOffIsOneCoordinatorCall) {
    // Without a stored value the switch starts on (the default), so one click turns it off.
    defaults_->remove(settings::keys::softwareDimmingEnabled);
    openGeneral();
    QTest::mouseClick(control<PrefSwitch>("Software dimming for non-DDC monitors"), Qt::LeftButton);
    EXPECT_EQ(stored("softwareDimmingEnabled"), rt::Value(false));
    EXPECT_EQ(coordinator_.calls, std::vector<std::string>{"softwareDimming"});
    // A refresh keeps the switch as it was built, and calls nothing.
    window_->hide();
    open();
    EXPECT_EQ(coordinator_.calls, std::vector<std::string>{"softwareDimming"});
}

TEST_F(GeneralTabTest, DayAndNightFloorsOneCoordinatorCallPerDrag) {
    openGeneral();
    QTest::mouseClick(control<PrefSwitch>("Use day/night dim floors"), Qt::LeftButton);
    EXPECT_EQ(stored("useDayNightFloor"), rt::Value(true));
    EXPECT_EQ(coordinator_.calls, std::vector<std::string>{"floors"});
    // Cleared so that later checks count only the calls made by the drag.
    coordinator_.calls.clear();
    PrefSliderRow* day = sliderRow("Day floor");
    EXPECT_EQ(day->valueText(), "30%");
    // The day/night state note is taken to be the last inline note in the tab.
    auto* state = all<PrefInlineNote>(tab()).back();
    QTest::mousePress(day->slider(), Qt::LeftButton, {}, atTick(day->slider(), 30));
    QTest::mouseMove(day->slider(), atTick(day->slider(), 25));
    QTest::mouseMove(day->slider(), atTick(day->slider(), 20));
    // The note's text follows the value under the pointer, while the store and the coordinator
    // wait for the release.
    EXPECT_EQ(state->text(), "Currently day \u2014 inactive displays fade to 20%.") << "follows the drag";
    EXPECT_FALSE(stored("dayDimFloor"));
    EXPECT_TRUE(coordinator_.calls.empty());
    QTest::mouseRelease(day->slider(), Qt::LeftButton, {}, atTick(day->slider(), 20));
    EXPECT_EQ(stored("dayDimFloor"), rt::Value(20));
    EXPECT_EQ(coordinator_.calls, std::vector<std::string>{"floors"});

    PrefSliderRow* night = sliderRow("Night floor");
    // Dragging 5 → 6 → 8 → 0 writes once on release, so the coordinator gets one more "floors"
    // call, two in all.
    dragSlider(night->slider(), 5, {6, 8, 0});
    EXPECT_EQ(stored("nightDimFloor"), rt::Value(0));
    // The floors show 0 as a percentage, unlike the fades, which show zero by name.
    EXPECT_EQ(night->valueText(), "0%") << "never Instant";
    EXPECT_EQ(coordinator_.calls, (std::vector<std::string>{"floors", "floors"}));
}

TEST_F(GeneralTabTest, ChoosingTheScheduleStoresItWithoutTheCoordinator) {
    // The floors must be on, or the "Detect via" menu is not built.
    defaults_->set("useDayNightFloor", true);
    openGeneral();
    // Entry 1 of the menu is the schedule; the tab stores it but does not call the coordinator.
    choose(control<PrefMenuButton>("Detect via"), 1);
    EXPECT_EQ(stored("dayNightSource"), rt::Value("schedule"));
    EXPECT_TRUE(coordinator_.calls.empty());
}

TEST_F(GeneralTabTest, MediaApplicationsAreAddedAndRemovedThroughThePicker) {
    openGeneral();
    QTest::mouseClick(control<PrefSwitch>("Keep displays playing video lit"), Qt::LeftButton);
    EXPECT_EQ(stored("mediaReactEnabled"), rt::Value(true));
    EXPECT_EQ(mediaPosted_, 1);
    // The stub picker answers three times in order: two identities, then nullopt, which stands for
    // cancelling.
    chooser_.answers = {std::string("org.zeta.player"), std::string("org.alpha.tv"), std::nullopt};
    auto* add = control<QAbstractButton>("Add app");
    QTest::mouseClick(add, Qt::LeftButton);
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(stored("mediaReactAppAllowlist"), rt::Value(rt::StringArray{"org.zeta.player", "org.alpha.tv"}));
    // One post for turning the switch on and one per added application: 1 + 2 = 3.
    EXPECT_EQ(mediaPosted_, 3);
    QTest::mouseClick(add, Qt::LeftButton);  // cancelled: nothing stored or posted
    EXPECT_EQ(mediaPosted_, 3);
    // Rows replaced by deleteLater stay alive until the deferred deletes run; flushing them keeps
    // all<MediaAppRow> from also counting the old rows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto rows = all<MediaAppRow>(tab());
    ASSERT_EQ(rows.size(), 2u);
    // The rows are sorted by their vertical position so the indices follow the on-screen order.
    std::sort(rows.begin(), rows.end(), [](MediaAppRow* a, MediaAppRow* b) { return a->y() < b->y(); });
    EXPECT_EQ(rows[0]->identity(), "org.alpha.tv") << "shown in code-point order";
    // With no application list given to the picker, the row's name is its identity.
    EXPECT_EQ(rows[0]->name(), "org.alpha.tv");

    // rows[1] is the later row in code-point order, "org.zeta.player", so only "org.alpha.tv" is
    // left.
    QTest::mouseClick(rows[1]->removeButton(), Qt::LeftButton);
    EXPECT_EQ(stored("mediaReactAppAllowlist"), rt::Value(rt::StringArray{"org.alpha.tv"}));
    EXPECT_EQ(mediaPosted_, 4);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::mouseClick(all<MediaAppRow>(tab()).front()->removeButton(), Qt::LeftButton);
    EXPECT_EQ(stored("mediaReactAppAllowlist"), rt::Value(rt::StringArray{}));
    EXPECT_EQ(mediaPosted_, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(all<MediaAppRow>(tab()).empty());
}

// The picker runs a loop of its own; the tab may go meanwhile (here: another tab is selected).
TEST_F(GeneralTabTest, ATabDestroyedWhileThePickerRunsIsLeftAlone) {
    defaults_->set("mediaReactEnabled", true);
    openGeneral();
    QPointer<SettingsTab> general = window_->currentTab();
    chooser_.answers = {std::string("mpv")};
    chooser_.during = [this] { window_->select(SettingsTabID::presets); };
    control<QAbstractButton>("Add app")->click();
    // The QPointer going null shows the General tab was destroyed, and the answer it would have
    // handled leaves no write and no post.
    EXPECT_FALSE(general);
    EXPECT_FALSE(stored("mediaReactAppAllowlist"));
    EXPECT_EQ(mediaPosted_, 0);
}

TEST_F(GeneralTabTest, TheActiveModeRowFollowsThePreset) {
    openGeneral();
    // The "Active mode" row is the first static row in the tab.
    auto* row = all<PrefStaticRow>(tab()).front();
    EXPECT_EQ(row->value(), "Manual");
    // The row follows the view model's active preset directly, without the window being reopened.
    vm().setActivePreset(settings::DimmingPreset::theater);
    EXPECT_EQ(row->value(), "Theater");
    vm().toggleManualPreset();
    EXPECT_EQ(row->value(), "Manual");
}

// Toggle Manual recorded in the Shortcuts card; the hot-key manager's press switches the preset and the
// "Active mode" row follows while the window is open.
TEST_F(GeneralTabTest, TheRecordedShortcutTogglesManualAndTheActiveModeRowFollows) {
    openGeneral();
    auto rows = all<HotkeyShortcutRow>(tab());
    ASSERT_EQ(rows.size(), 1u);
    // Clicking the capture field's button starts recording; the next key press with its modifiers
    // becomes the shortcut.
    QTest::mouseClick(rows[0]->field()->button(), Qt::LeftButton);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    // The stored combo is compared as a key code and a modifier mask; the simulated registrar is
    // then pressed with that same combo.
    EXPECT_EQ(settings_.hotkey(settings::HotkeyAction::togglePresetManual), (settings::KeyCombo{46, 0x1800}));
    auto* mode = all<PrefStaticRow>(tab()).front();
    ASSERT_TRUE(sim_.hotkeys->press(46, 0x1800));
    // settle() lets the hot-key press reach the view model and the row before they are checked.
    settle();
    // With Manual active, the toggle switches to Focus; pressing it again returns to Manual.
    EXPECT_EQ(vm().activePresetID.get(), settings::DimmingPreset::focus);
    EXPECT_EQ(mode->value(), "Focus");
    ASSERT_TRUE(sim_.hotkeys->press(46, 0x1800));
    settle();
    EXPECT_EQ(mode->value(), "Manual");
}

TEST_F(GeneralTabTest, ChoosingPoolingShowsTheWindowAndOffKeepsIt) {
    openGeneral();
    auto* pooling = control<PrefMenuButton>("Pooling");
    // Entry 2 of the Pooling menu stores "later", and the window slider appears with its default
    // of 3.0 s.
    choose(pooling, 2);
    EXPECT_EQ(stored("dimPoolingMode"), rt::Value("later"));
    ASSERT_NE(named(tab(), "Pooling window"), nullptr);
    EXPECT_EQ(sliderRow("Pooling window")->valueText(), "3.0s");
    choose(pooling, 0);
    EXPECT_EQ(stored("dimPoolingMode"), rt::Value("off"));
    // Going back to off writes no pooling window value and removes the row.
    EXPECT_FALSE(stored("dimPoolingWindow"));
    EXPECT_EQ(named(tab(), "Pooling window"), nullptr);
}

TEST_F(GeneralTabTest, TheAccessibilityNoteNeedsAnUntrustedDeskAndAWindowSource) {
    // The desk is untrusted but grants at the prompt; startTracking reads the trust state again so
    // the tracker sees the change.
    sim_.accessibility->setTrusted(false);
    sim_.accessibility->setGrantOnPrompt(true);
    app_->windowFocusTracker().startTracking();  // takes the trust in again
    openGeneral();
    const QString note = "This desktop does not let Halvane read the focused window: the cursor leads.";
    // While the cursor picks the active display, focused windows are not needed, so the note is
    // not shown.
    EXPECT_EQ(named(tab(), note), nullptr) << "not for the cursor";
    choose(control<PrefMenuButton>("Active display follows"), 1);
    EXPECT_EQ(stored("activeDisplaySource"), rt::Value("window"));
    ASSERT_NE(named(tab(), note), nullptr);
    // The Grant button is looked up inside the note itself.
    QTest::mouseClick(named<QAbstractButton>(named(tab(), note), "Grant"), Qt::LeftButton);
    EXPECT_EQ(sim_.accessibility->promptCount(), 1);
    // Because the prompt granted trust, the note is gone after one prompt.
    EXPECT_EQ(named(tab(), note), nullptr) << "granted at the prompt";
}

TEST_F(GeneralTabTest, WithoutAPromptTheNoteHasNoGrantButton) {
    sim_.accessibility->setTrusted(false);
    // A desk that cannot prompt still shows the note for the "either" source, but without a Grant
    // button, since the button could do nothing there.
    sim_.accessibility->setCanPrompt(false);
    defaults_->set("activeDisplaySource", "either");
    app_->windowFocusTracker().startTracking();
    openGeneral();
    QWidget* note = named(tab(), "This desktop does not let Halvane read the focused window: the cursor leads.");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->findChildren<QAbstractButton*>().isEmpty());
}

TEST_F(GeneralTabTest, LaunchAtLoginFromABuildFolderIsDisabledAndSaysWhy) {
    // Set before openGeneral, because the services are copied when the window is built.
    launchSupported_ = false;
    openGeneral();
    auto* launch = control<PrefSwitch>("Launch Halvane at login");
    EXPECT_FALSE(launch->isEnabled());
    EXPECT_NE(named(tab(),
                    "Launch at login needs the installed program (the package or `cmake --install`), not a build folder."),
              nullptr);
}

TEST_F(GeneralTabTest, LaunchAtLoginRegistersTheLoginItem) {
    openGeneral();
    QTest::mouseClick(control<PrefSwitch>("Launch Halvane at login"), Qt::LeftButton);
    EXPECT_EQ(sim_.loginItem->registerCalls(), 1);
    EXPECT_TRUE(control<PrefSwitch>("Launch Halvane at login")->isOn());
    // From here on, unregistering fails, so the next click cannot turn the login item off.
    sim_.loginItem->failUnregister(std::string("read-only folder"));
    QTest::mouseClick(control<PrefSwitch>("Launch Halvane at login"), Qt::LeftButton);
    // After the failure the switch shows the login item's real state, on, rather than the state
    // the click asked for.
    EXPECT_TRUE(control<PrefSwitch>("Launch Halvane at login")->isOn()) << "back to the real state";
}

// Another program (or the popover) changed preferences while the window was hidden: the tab shows them
// when it comes on screen, and runs the handlers of what changed.
TEST_F(GeneralTabTest, ShowingTheWindowAgainReadsWhatChangedElsewhere) {
    openGeneral();
    window_->hide();
    // These writes go straight to the store while the window is hidden, so the tab only learns of
    // them when it reappears.
    defaults_->set("useDayNightFloor", true);
    defaults_->set("mediaReactEnabled", true);
    defaults_->set("transitionDimDuration", 0.5);
    open();
    EXPECT_EQ(sliderRow("Fade out (dim)")->valueText(), "0.50s");
    EXPECT_NE(named(tab(), "Day floor"), nullptr);
    // The refresh runs a handler for each changed key: the floors call the coordinator once, the
    // media switch posts once, and the fade duration calls neither.
    EXPECT_EQ(coordinator_.calls, std::vector<std::string>{"floors"});
    EXPECT_EQ(mediaPosted_, 1);
}

TEST_F(GeneralTabTest, TabReachesEveryControlInOrderEachWithAnAccessibleName) {
    defaults_->set("mediaReactEnabled", true);
    defaults_->set("mediaReactAppAllowlist", rt::StringArray{"mpv"});
    defaults_->set("brightnessKeysControlExternals", true);
    defaults_->set("useDayNightFloor", true);
    defaults_->set("dimPoolingMode", "sooner");
    openGeneral();
    // Twenty-two names in focus order; the loop presses Tab once for each name after the first and
    // compares what it reaches.
    const QStringList expected{"Launch Halvane at login",
                               "Fade out (dim)",
                               "Fade in (restore)",
                               "Reset to defaults",
                               "Active mode",
                               "Toggle Manual",
                               "Active display follows",
                               "Pooling",
                               "Pooling window",
                               "Dim other displays during fullscreen",
                               "Dim everything when the screen is locked",
                               "Keep displays playing video lit",
                               "Remove mpv",
                               "Add app",
                               "Follow native brightness changes",
                               "Brightness keys control external displays",
                               "Step per key press",
                               "Software dimming for non-DDC monitors",
                               "Use day/night dim floors",
                               "Detect via",
                               "Day floor",
                               "Night floor"};
    QWidget* first = control<PrefSwitch>("Launch Halvane at login");
    ASSERT_NE(first, nullptr);
    first->setFocus(Qt::TabFocusReason);
    QStringList reached{QApplication::focusWidget()->accessibleName()};
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        // Each control reached must carry an accessible name, since these names are what the
        // comparison and assistive tools read.
        EXPECT_FALSE(w->accessibleName().isEmpty());
        reached << w->accessibleName();
    }
    EXPECT_EQ(reached, expected);
    // Space toggles the switch with focus.
    control<PrefSwitch>("Keep displays playing video lit")->setFocus(Qt::TabFocusReason);
    // mediaReactEnabled was stored as true, so one Space press turns it to false.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(stored("mediaReactEnabled"), rt::Value(false));
}

// ---- The application picker over fixture desktop entries and the simulated window list -------------------

class GeneralTabPickerTest : public GeneralTabTest {
protected:
    // Sets up the picker over real desktop-entry files and a simulated window list: one running
    // application with an identity, one without, plus an installed-only entry.
    void SetUp() override {
        GeneralTabTest::SetUp();
        // StartupWMClass gives the identity "vlc" that the picker adds for this entry.
        write("org.videolan.VLC.desktop", "[Desktop Entry]\nType=Application\nName=VLC media player\nStartupWMClass=vlc\n");
        // With the locale set to de_DE below, the localized Name[de] is the name shown for mpv.
        write("mpv.desktop", "[Desktop Entry]\nType=Application\nName=mpv Media Player\nName[de]=mpv Medienspieler\n");
        // Process 4343 has no identity, so the picker lists it but cannot add it.
        sim_.windows->addApplication({4242, std::string("mpv"), std::string("mpv")});
        sim_.windows->addApplication({4343, std::nullopt, std::string("remote thing")});
        sim_.windows->setWindows({{1, 4242, std::string("mpv"), std::string("film"), 0, {0, 0, 800, 600}},
                                  {2, 4343, std::string("remote"), std::string("x"), 0, {0, 0, 300, 200}}});
        // The picker reads desktop entries under the temporary folder with a German locale and
        // lists applications from the simulated windows.
        picker_.emplace(sim_.windows.get(), platform::DesktopEntries({folder_.path()}, "de_DE.UTF-8"));
    }
    void write(const std::string& id, const std::string& text) {
        // Entries go into the applications subfolder of the folder handed to DesktopEntries.
        fs::create_directories(folder_.path() / "applications");
        std::ofstream(folder_.path() / "applications" / id) << text;
    }
    SettingsServices pickerServices() {
        SettingsServices s = generalServices();
        s.apps = &*picker_;
        return s;
    }
    // Clicks "Add app" and, inside the picker's loop, lets `inside` drive the dialog.
    void pick(const std::function<void(AppPickerDialog&)>& inside) {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<AppPickerDialog*>(QApplication::activeModalWidget());
            // An ASSERT inside this lambda only leaves the lambda; `ran` lets the caller check
            // that the dialog was really reached.
            ASSERT_NE(dialog, nullptr);
            ran = true;
            inside(*dialog);
        });
        QTest::mouseClick(control<QAbstractButton>("Add app"), Qt::LeftButton);
        EXPECT_TRUE(ran);
    }

    halvane::testing::TempFolder folder_{"halvane-picker-xdg"};
    std::optional<AppPicker> picker_;
};

TEST_F(GeneralTabPickerTest, AddAndRemoveAMediaApplicationThroughThePicker) {
    defaults_->set("mediaReactEnabled", true);
    window_ = std::make_unique<SettingsWindow>(pickerServices());
    open();
    pick([](AppPickerDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Choose an Application");
        EXPECT_EQ(d.addButton()->text(), "Add");
        EXPECT_FALSE(d.addButton()->isEnabled()) << "nothing chosen yet";
        QStringList items;
        for (int i = 0; i < d.list()->count(); ++i) items << d.list()->item(i)->text();
        // Running applications come first under their own heading; mpv, already listed as running,
        // is not listed again under Installed.
        EXPECT_EQ(items, (QStringList{"Running now", "mpv Medienspieler  \u2014  mpv", "remote thing", "Installed",
                                      "VLC media player  \u2014  vlc"}));
        EXPECT_FALSE(d.list()->item(2)->flags() & Qt::ItemIsEnabled) << "no identity: cannot be added";
        // Filtering by "VLC" leaves the Installed heading and the VLC entry, so row 1 is the
        // entry.
        QTest::keyClicks(d.searchField(), "VLC");
        ASSERT_EQ(d.list()->count(), 2);
        d.list()->setCurrentRow(1);
        EXPECT_TRUE(d.addButton()->isEnabled());
        QTest::mouseClick(d.addButton(), Qt::LeftButton);
    });
    EXPECT_EQ(stored("mediaReactAppAllowlist"), rt::Value(rt::StringArray{"vlc"}));
    EXPECT_EQ(mediaPosted_, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto rows = all<MediaAppRow>(tab());
    ASSERT_EQ(rows.size(), 1u);
    // The added row takes its display name from the desktop entry rather than from the identity.
    EXPECT_EQ(rows[0]->name(), "VLC media player") << "named by its desktop entry";

    // Cancelling the dialog leaves the list as it was and posts nothing.
    pick([](AppPickerDialog& d) { QTest::mouseClick(d.cancelButton(), Qt::LeftButton); });
    EXPECT_EQ(stored("mediaReactAppAllowlist"), rt::Value(rt::StringArray{"vlc"}));
    EXPECT_EQ(mediaPosted_, 1) << "cancelled: nothing posted";

    QTest::mouseClick(rows[0]->removeButton(), Qt::LeftButton);
    EXPECT_EQ(stored("mediaReactAppAllowlist"), rt::Value(rt::StringArray{}));
    // Each change to the allowlist posts once: one for the add, one for the removal.
    EXPECT_EQ(mediaPosted_, 2);
}

TEST_F(GeneralTabPickerTest, TheWindowGoingWhileThePickerRunsIsSafe) {
    defaults_->set("mediaReactEnabled", true);
    window_ = std::make_unique<SettingsWindow>(pickerServices());
    open();
    pick([this](AppPickerDialog& d) {
        // mpv is chosen while the tab is alive; the tab then goes before Add is clicked, and the
        // result must be dropped.
        ASSERT_TRUE(d.select("mpv"));
        window_->select(SettingsTabID::presets);  // the tab, parent of nothing here, goes
        QTest::mouseClick(d.addButton(), Qt::LeftButton);
    });
    EXPECT_FALSE(stored("mediaReactAppAllowlist"));
    EXPECT_EQ(mediaPosted_, 0);
}

// ---- An edit of the preferences file while the tab is on screen ------------------------------------------

// The same services over a preferences file in a temporary folder, wired as the program wires it: the
// store's outside-change news reaches the application on the main strand.
class GeneralTabFileTest : public ::testing::Test {
protected:
    // Builds the real application over a preferences file on disk, so edits made by another
    // program arrive through the store's outside-change handler.
    void SetUp() override {
        // The temporary directory is redirected before any service is built.
        tmpdir_.emplace(updates_.path());
        defaults_ = rt::DefaultsStore::atPath(file_);
        settings_.emplace(*defaults_);
        telemetry_.emplace(*defaults_);
        identity_.emplace(*defaults_, std::vector<fs::path>{});
        defaults_->set(settings::keys::softwareDimmingEnabled, false);
        // flush writes the file, so the later rename replaces a file that already exists.
        defaults_->flush();
        // The handler may be called off the test's thread, so reported keys are gathered under the
        // mutex.
        defaults_->setOutsideChangeHandler([this](const std::vector<std::string>& keys) {
            std::lock_guard lock(mutex_);
            outside_.insert(outside_.end(), keys.begin(), keys.end());
        });
        app_ = std::make_unique<app::OrlinApp>(
            runtime_, sim_.backends(),
            app::OrlinApp::Environment{.settings = *settings_,
                                       .telemetry = *telemetry_,
                                       .baselines = baselines_,
                                       .notifications = notifications_,
                                       .identity = *identity_,
                                       .getenv = [](const char*) -> std::optional<std::string> { return std::nullopt; },
                                       .trace = {}});
        // The virtual runtime is driven until the application reports it has started, for at most
        // 10 s.
        ASSERT_TRUE(runtime_.runUntil([&] { return app_->isStarted(); }, 10s));
    }
    void TearDown() override {
        // The window goes first because it uses the application's services; the handler is
        // detached before the runtime stops; the temporary directory is restored last.
        window_.reset();
        defaults_->setOutsideChangeHandler({});
        runtime_.shutdown();
        app_.reset();
        tmpdir_.reset();
    }
    static std::vector<PrefSliderRow*> sliderRows(QWidget* root) {
        std::vector<PrefSliderRow*> out;
        for (QWidget* w : root->findChildren<QWidget*>()) {
            if (auto* row = dynamic_cast<PrefSliderRow*>(w)) out.push_back(row);
        }
        return out;
    }
    // Takes every key reported so far and leaves the list empty, under the same lock as the
    // handler.
    std::vector<std::string> takeOutside() {
        std::lock_guard lock(mutex_);
        return std::exchange(outside_, {});
    }

    rt::VirtualRuntime runtime_;
    app::SimBackends sim_{runtime_};
    halvane::testing::TempFolder folder_{"halvane-general-file"};
    fs::path file_ = folder_.path() / "preferences.json";
    std::unique_ptr<rt::DefaultsStore> defaults_;
    std::optional<settings::SettingsStore> settings_;
    std::optional<settings::TelemetryHealth> telemetry_;
    display::GammaBaselineStore baselines_;
    rt::NotificationCenter notifications_;
    std::optional<diagnostics::DeviceIdentity> identity_;
    halvane::testing::TempFolder updates_{"halvane-settings-updates"};
    std::optional<halvane::testing::ScopedTmpdir> tmpdir_;
    std::unique_ptr<app::OrlinApp> app_;
    RecordingCoordinator coordinator_;
    std::mutex mutex_;
    std::vector<std::string> outside_;
    std::unique_ptr<SettingsWindow> window_;
};

TEST_F(GeneralTabFileTest, AnOutsideEditShowsWithinASecond) {
    window_ = std::make_unique<SettingsWindow>(SettingsServices{.runtime = runtime_,
                                                                .settings = *settings_,
                                                                .notifications = notifications_,
                                                                .displayManager = app_->displayManagerViewModel().shared_from_this(),
                                                                .coordinator = coordinator_,
                                                                .hotkeys = app_->hotkeyManager(),
                                                                .keyNames = *sim_.hotkeys,
                                                                .dayNightMonitor = &app_->dayNightMonitor()});
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    PrefSliderRow* fade = nullptr;
    for (auto* row : sliderRows(window_->currentTab())) {
        if (row->title() == "Fade out (dim)") fade = row;
    }
    ASSERT_NE(fade, nullptr);
    ASSERT_EQ(fade->valueText(), "1.50s");

    // An editor saves the file: a new file renamed over the old one.
    {
        // The new content differs from the store in two keys, transitionDimDuration and
        // useDayNightFloor; softwareDimmingEnabled keeps its value.
        std::ofstream(folder_.path() / ".swap") << R"({"softwareDimmingEnabled": false, "transitionDimDuration": 2.25,)"
                                                 << R"( "useDayNightFloor": true})";
    }
    // Writing a separate file and renaming it over the preferences file is the save pattern whose
    // change the store must notice.
    fs::rename(folder_.path() / ".swap", file_);
    std::vector<std::string> keys;
    ASSERT_TRUE(halvane::testing::waitForFileChange(
        file_,
        [&] {
            auto more = takeOutside();
            keys.insert(keys.end(), more.begin(), more.end());
            // The wait ends once both changed keys have been reported, or fails after 10 s.
            return keys.size() >= 2;
        },
        10s));
    // As the program does: the news goes to the application on the main strand.
    runtime_.mainStrand().post([this, keys] { app_->preferencesChangedOutside(keys); });
    // Advancing the virtual clock runs the posted task; processEvents then lets Qt apply the
    // repaint and show the row.
    runtime_.advance(1s);
    QCoreApplication::processEvents();
    EXPECT_EQ(fade->valueText(), "2.25s");
    bool dayFloorShown = false;
    for (auto* row : sliderRows(window_->currentTab())) {
        // isVisibleTo checks that the row is visible inside the window, not merely that it exists.
        if (row->title() == "Day floor") dayFloorShown = row->isVisibleTo(window_.get());
    }
    EXPECT_TRUE(dayFloorShown);
    // Only the floors switch has a coordinator handler among the changed keys, so exactly one
    // "floors" call is expected.
    EXPECT_EQ(coordinator_.calls, std::vector<std::string>{"floors"}) << "the floors switch's handler ran";
}

// ---- Renders for a person to look at (<build>/tests/renders/settings/; docs/ keeps copies) ----------------

class GeneralTabRender : public GeneralTabTest {
protected:
    // The appearance is set back to dark so a later test does not start in light mode.
    void TearDown() override {
        setAppearance(Appearance::dark);
        GeneralTabTest::TearDown();
    }
    void save(const QString& name) {
        // Each image is saved under the "settings" folder with a "settings-" prefix.
        const QString file = "settings-" + name;
        ASSERT_TRUE(fakes::saveRender(*window_, "settings", file)) << file.toStdString();
    }
};

TEST_F(GeneralTabRender, TopAndScrolledInBothAppearances) {
    defaults_->remove(settings::keys::softwareDimmingEnabled);
    defaults_->set("mediaReactEnabled", true);
    defaults_->set("mediaReactAppAllowlist", rt::StringArray{"org.example.editor", "mpv"});
    defaults_->set("brightnessKeysControlExternals", true);
    defaults_->set("useDayNightFloor", true);
    defaults_->set("dimPoolingMode", "sooner");
    // The window is rebuilt for each appearance so that it is built in the appearance just set.
    for (Appearance a : {Appearance::dark, Appearance::light}) {
        setAppearance(a);
        window_.reset();
        openGeneral();
        // Pending layout and paint events are processed before the render so the image matches
        // what is shown.
        QCoreApplication::processEvents();
        const QString suffix = a == Appearance::dark ? "-dark" : "-light";
        save("general" + suffix);
        QScrollBar* bar = window_->currentTab()->content()->verticalScrollBar();
        // Scrolling to the maximum shows the bottom of the tab for the second image.
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        save("general-scrolled" + suffix);
    }
}

}  // namespace
}  // namespace halvane::ui::testing
