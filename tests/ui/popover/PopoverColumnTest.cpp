// The popover's column around the display list, driven as a user drives it (clicks, drags, keys, the
// wheel) on the offscreen platform over the application's services on the simulated desk: the preset card
// and its menu, the preset time-out card, the hints, the accessibility banner and the focus-dimming and
// attention-dimming sections. The checks read the settings store, the notification centre, the view model,
// the head tracker and the settings window's activation, not the widgets' insides.
#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>
#include <list>
#include <map>
#include <memory>

#include "app/OrlinApp.hpp"
#include "app/SimBackends.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/Scheduler.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "settings/SettingsKeys.hpp"
#include "support/RowName.hpp"
#include "support/TempFolder.hpp"
#include "support/qt/QtTestApp.hpp"
#include "ui/BrightnessSlider.hpp"
#include "ui/SettingsWindowHost.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "ui/models/PresetCardModel.hpp"
#include "ui/popover/AccessibilityBanner.hpp"
#include "ui/popover/ActionRow.hpp"
#include "ui/popover/DimmingSections.hpp"
#include "ui/popover/DisplayCard.hpp"
#include "ui/popover/HintCards.hpp"
#include "ui/popover/MasterBrightnessCard.hpp"
#include "ui/popover/PanelControls.hpp"
#include "ui/popover/Popover.hpp"
#include "ui/popover/PopoverParts.hpp"
#include "ui/popover/PresetCard.hpp"
#include "ui/popover/PresetTimeoutCard.hpp"
#include "ui/popover/support/PopoverDesk.hpp"

namespace halvane::ui {
namespace {

using namespace std::chrono_literals;
using settings::DimmingPreset;

// What the test sets before the application and the popover are made.
struct Desk {
    bool trusted = true;                   // the accessibility backend's answer
    bool canPrompt = false;                // whether the backend can ask the user
    bool sensorAvailable = false;          // the ambient-light sensor
    std::optional<double> lux;             // its reading (none: reads fail)
    // Run on the store after SetUp's two baseline writes and before the application starts, so a
    // desk's preferences can overwrite the manual preset or the disabled software dimming, and the
    // application reads them from its first start.
    std::function<void(rt::DefaultsStore&)> preferences;
};

// Builds the application and the popover for each test from the Desk that desk() returns.
// Subclasses override desk() to set trust, prompting, the light sensor and stored preferences
// before anything starts. The popover gets the attention monitor, this fixture's own sensor, the
// window-focus tracker and the accessibility backend, added here to the base services().
class PopoverColumnTest : public testing::PopoverDesk {
protected:
    PopoverColumnTest() : PopoverDesk("halvane-popover-column") {}
    // The default desk is trusted, cannot prompt, has no sensor and stores nothing beyond SetUp's
    // own writes. It is called from SetUp, not from the constructor, so a subclass's override is
    // the one that runs.
    virtual Desk desk() { return {}; }

    void SetUp() override {
        const Desk d = desk();
        // Every test starts from software dimming off and the manual preset; the desk's
        // preferences, run next, may replace either value.
        defaults_->set(settings::keys::softwareDimmingEnabled, false);
        defaults_->set(settings::keys::activePreset, std::string("manual"));
        if (d.preferences) d.preferences(*defaults_);
        // Trust is set before startApp, so whatever the application reads from the backend while
        // starting already matches the desk.
        sim_.accessibility->setTrusted(d.trusted);
        startApp();
        // After a fatal failure in startApp there is no application to wire the popover to; gtest
        // then skips the test body, and TearDown still runs.
        if (HasFatalFailure()) return;
        // A sensor of the test's own, so its presence and readings are the test's.
        sensorAvailable_ = d.sensorAvailable;
        // An empty reading_ makes the reader below return false without touching lux, which the
        // sensor takes as a failed read.
        reading_ = d.lux;
        // Both readers capture this and read the fixture's fields on each call, so a test can
        // change sensorAvailable_ or reading_ later, restart monitoring and advance the clock, and
        // the sensor sees the new values.
        sensor_ = std::make_shared<attention::ALSSensor>(
            runtime_, attention::ALSSensor::Readers{[this] { return sensorAvailable_; },
                                                    [this](double* lux) {
                                                        if (!reading_) return false;
                                                        *lux = *reading_;
                                                        return true;
                                                    }});
        // Advancing the virtual clock 10 ms runs the work the sensor scheduled on starting, so its
        // first answer is in before the popover is built.
        sensor_->startMonitoring();
        runtime_.advance(10ms);
        // The settings window's delayed jobs become one-shot timers on the virtual runtime's main
        // strand. They are kept in timers_ for the fixture's life and run on the virtual clock,
        // not on wall time.
        settingsWindow_ = std::make_unique<SettingsWindowHost>(
            [this](std::chrono::milliseconds delay, std::function<void()> job) {
                timers_.push_back(rt::Scheduler::oneShot(runtime_.mainStrand(), delay, std::move(job)));
            },
            QString());
        // Counts every richPoseConfigChanged notice from any sender (null sender), so tests can
        // check how many times a control posted; the subscription lives in richPosePosts_ until
        // TearDown drops it.
        richPosePosts_ = notifications_.observe("richPoseConfigChanged", nullptr, [this](const auto&) { ++richPosePosted_; });
        // Starts from the base services and adds the pieces the column needs; the popover holds
        // raw pointers into the application and to sensor_.
        PopoverServices s = services();
        s.attentionMonitor = &app_->attentionMonitor();
        s.alsSensor = sensor_.get();
        s.windowFocusTracker = &app_->windowFocusTracker();
        s.accessibility = sim_.accessibility.get();
        s.accessibilityCanPrompt = d.canPrompt;
        // Only openSettings is given; it opens the fixture's settings window, which the tests then
        // read for shown state and activation.
        popover_ = makePopover(s, PopoverActions{.openSettings = [this] { settingsWindow_->open(); }, .quit = {}});
    }
    // Tears down in reverse of SetUp: the popover first, since it points at the sensor and the
    // application's trackers, then the settings window and its timers, the subscription, the
    // sensor, and last the application.
    void TearDown() override {
        popover_.reset();
        settingsWindow_.reset();
        timers_.clear();
        richPosePosts_ = {};
        sensor_.reset();
        stopApp();
    }

    // True when c is among the column's shown children; the order is not checked here.
    bool shows(ColumnChild c) const {
        const auto shown = popover_->shownChildren();
        return std::find(shown.begin(), shown.end(), c) != shown.end();
    }
    // The raw stored value or nullopt, so a test can tell a key never written from one holding a
    // default.
    std::optional<rt::Value> stored(const std::string& key) { return defaults_->object(key); }
    // Presses at from, moves in four steps and releases at to. The steps use integer division:
    // from 8 to 90 the moves land on 28, 49, 69 and 90, so the last move and the release agree.
    static void drag(KitSlider* s, int from, int to) {
        QTest::mousePress(s, Qt::LeftButton, {}, s->pointFor(from));
        const int steps = 4;
        for (int i = 1; i <= steps; ++i) QTest::mouseMove(s, s->pointFor(from + (to - from) * i / steps));
        QTest::mouseRelease(s, Qt::LeftButton, {}, s->pointFor(to));
    }
    // One wheel event at the widget's centre with a vertical angle delta of 120 per notch (one
    // standard notch), positive notches scrolling up. sendEvent delivers it at once, without the
    // event loop.
    static void wheel(QWidget* w, int notches) {
        QWheelEvent e(QPointF(w->width() / 2.0, w->height() / 2.0), w->mapToGlobal(QPointF(w->width() / 2.0, w->height() / 2.0)),
                      QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
    }
    // The menu that popped up from the preset card, or null.
    QMenu* openMenu() const { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

    // Read by the sensor's availability reader on every check.
    bool sensorAvailable_ = false;
    std::optional<double> reading_;
    std::shared_ptr<attention::ALSSensor> sensor_;
    // A list, so pushing new timers never moves the ones already held.
    std::list<rt::Timer> timers_;
    std::unique_ptr<SettingsWindowHost> settingsWindow_;
    rt::Subscription richPosePosts_;
    // Bumped by the richPoseConfigChanged observer; starts at zero for each test.
    int richPosePosted_ = 0;
};

// ---- The preset card ------------------------------------------------------------------------------------------

TEST_F(PopoverColumnTest, APresetIsPickedFromTheMenuWithTheKeyboard) {
    open();
    PresetCard* card = popover_->presetCard();
    EXPECT_EQ(card->title(), "Manual");
    EXPECT_FALSE(shows(ColumnChild::presetTimeoutCard));
    // Space on the focused button opens the menu, so the keyboard path is tested rather than a
    // click.
    card->menuButton()->setFocus();
    QTest::keyClick(card->menuButton(), Qt::Key_Space);
    QMenu* menu = openMenu();
    ASSERT_EQ(menu, card->menu()) << "Space on the button opens the preset menu";
    // With manual stored and no visible-presets list, the menu shows the built-in five presets;
    // "-" is the separator before "More modes…".
    EXPECT_EQ(card->menuTexts(), (QStringList{"Manual", "Focus", "Spotlight", "Ambient", "Circadian", "-", "More modes…"}));
    // Every entry has an accessible name; the active one is checked.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(a, nullptr);
    // Seven children: five presets, the separator and "More modes…", matching the seven texts
    // above.
    ASSERT_EQ(a->childCount(), 7);
    for (int i = 0; i < a->childCount(); ++i) {
        if (a->child(i)->role() == QAccessible::Separator) continue;
        EXPECT_FALSE(a->child(i)->text(QAccessible::Name).isEmpty()) << i;
    }
    EXPECT_TRUE(a->child(0)->state().checked) << "Manual, the preset in force";
    EXPECT_FALSE(a->child(1)->state().checked);

    QTest::keyClick(menu, Qt::Key_Down);  // Manual
    QTest::keyClick(menu, Qt::Key_Down);  // Focus
    QTest::keyClick(menu, Qt::Key_Return);
    // Lets the menu's triggered action and the popover's response run before the checks read the
    // store and the view model.
    QCoreApplication::processEvents();
    EXPECT_EQ(stored(settings::keys::activePreset), rt::Value(std::string("focus")));
    EXPECT_EQ(vm().activePresetID.value(), DimmingPreset::focus);
    EXPECT_EQ(card->title(), "Focus");
    EXPECT_TRUE(shows(ColumnChild::presetTimeoutCard)) << "focus has a default idle time-out";
    // Picking a preset in the menu does not open the settings window.
    EXPECT_FALSE(settingsWindow_->isShown());
}

TEST_F(PopoverColumnTest, MoreModesRunsTheSettingsActivationAndOpensTheSettingsWindow) {
    open();
    PresetCard* card = popover_->presetCard();
    // A mouse click opens the same menu as Space did in the test above.
    QTest::mouseClick(card->menuButton(), Qt::LeftButton);
    QMenu* menu = openMenu();
    ASSERT_EQ(menu, card->menu());
    QTest::keyClick(menu, Qt::Key_Up);  // the last entry: "More modes…"
    QTest::keyClick(menu, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(popover_->isShown()) << "closed before the settings window opens";
    EXPECT_TRUE(settingsWindow_->isShown());
    // Opening switches the activation to the regular policy and registers a close observer; the
    // test checks both, not what the observer does later.
    EXPECT_EQ(settingsWindow_->activation().policy(), ActivationPolicy::regular);
    EXPECT_TRUE(settingsWindow_->activation().hasCloseObserver());
    EXPECT_EQ(stored(settings::keys::activePreset), rt::Value(std::string("manual"))) << "no preset was picked";
}

// Stores a preset name and a visible-presets list that name no known preset, to check how the
// column reads them.
class PopoverWithUnknownPresets : public PopoverColumnTest {
protected:
    Desk desk() override {
        return {.preferences = [](rt::DefaultsStore& d) {
            d.set(settings::keys::activePreset, std::string("warpDrive"));
            d.set(settings::keys::visiblePresets, rt::Value(rt::Array{rt::Value(std::string("nothing"))}));
        }};
    }
};

TEST_F(PopoverWithUnknownPresets, AStoredPresetNamingNoPresetReadsAsManualAndIsNotWrittenBack) {
    open();
    EXPECT_EQ(popover_->presetCard()->title(), "Manual");
    EXPECT_FALSE(shows(ColumnChild::presetTimeoutCard));
    // The unknown visible entry is dropped, and the menu then shows Manual and Focus before the
    // separator.
    EXPECT_EQ(popover_->presetCard()->menuTexts(), (QStringList{"Manual", "Focus", "-", "More modes…"}));
    // Hiding gives the popover its chance to write; the stored unknown name must still be there
    // afterwards.
    popover_->hide();
    EXPECT_EQ(stored(settings::keys::activePreset), rt::Value(std::string("warpDrive")));
}

// Runs without the fixture: each preset in kAllDimmingPresets must have a symbol name that
// Symbols::path resolves.
TEST(PresetSymbols, EveryPresetsSymbolIsInTheKitsRegistry) {
    for (DimmingPreset p : settings::kAllDimmingPresets) {
        const QString name = QString::fromStdString(presetSymbolName(p));
        EXPECT_TRUE(Symbols::path(name).has_value()) << name.toStdString();
    }
}

// ---- The preset time-out card ---------------------------------------------------------------------------------

class PopoverOnFocus : public PopoverColumnTest {
protected:
    Desk desk() override {
        return {.preferences = [](rt::DefaultsStore& d) { d.set(settings::keys::activePreset, std::string("focus")); }};
    }
};

// Focus has a built-in 8 s time-out. The test checks that the card writes only on user moves, that
// the store already holds each value when the view model announces the change, and that only the
// active preset's key is written.
TEST_F(PopoverOnFocus, TheTimeoutCardStoresEachUserPositionAndTellsTheViewsAfterTheWrite) {
    std::vector<std::optional<rt::Value>> seenAtNotice;
    // Records the stored focus time-out at each objectWillChange notice; a nullopt entry would
    // mean a notice came before its write.
    rt::Subscription notices = vm().objectWillChange.stream().sink([&](const auto&) { seenAtNotice.push_back(stored("idleTimeout_focus")); });
    open();
    PresetTimeoutCard* card = popover_->presetTimeoutCard();
    ASSERT_TRUE(shows(ColumnChild::presetTimeoutCard));
    EXPECT_EQ(card->readout(), "8s") << "focus's built-in default";
    EXPECT_FALSE(stored("idleTimeout_focus")) << "showing it wrote nothing";
    EXPECT_TRUE(seenAtNotice.empty());

    // A drag from 8 to 90 stores only where it ends: 90 s, read out as 1m 30s.
    drag(card->slider(), 8, 90);
    EXPECT_EQ(stored("idleTimeout_focus"), rt::Value(90.0));
    EXPECT_EQ(card->readout(), "1m 30s");
    ASSERT_FALSE(seenAtNotice.empty());
    EXPECT_EQ(seenAtNotice.back(), rt::Value(90.0)) << "written before the notice";
    for (const auto& v : seenAtNotice) EXPECT_TRUE(v.has_value()) << "no notice before its write";

    // One Right step moves one second: 90 → 91.
    QTest::keyClick(card->slider(), Qt::Key_Right);
    EXPECT_EQ(stored("idleTimeout_focus"), rt::Value(91.0));
    // End jumps to the slider's maximum, 300 s, read out as 5m.
    QTest::keyClick(card->slider(), Qt::Key_End);
    EXPECT_EQ(stored("idleTimeout_focus"), rt::Value(300.0));
    EXPECT_EQ(card->readout(), "5m");
    EXPECT_FALSE(stored("idleTimeout_spotlight")) << "only the active preset's key";
    // No per-display override is written for display ids 1 to 3.
    for (display::DisplayID id : {1u, 2u, 3u}) EXPECT_FALSE(stored("idleTimeoutOverride_" + std::to_string(id)));
}

// Stored values the slider cannot show are shown as stored and left alone until the user moves it.
struct StoredTimeoutRow {
    const char* name;
    double stored;
    const char* readout;
};
// Each row stores a focus time-out the slider cannot show, through the desk's preferences.
class PopoverWithAStoredTimeout : public PopoverColumnTest, public ::testing::WithParamInterface<StoredTimeoutRow> {
protected:
    Desk desk() override {
        const double v = GetParam().stored;
        return {.preferences = [v](rt::DefaultsStore& d) {
            d.set(settings::keys::activePreset, std::string("focus"));
            d.set("idleTimeout_focus", v);
        }};
    }
};
TEST_P(PopoverWithAStoredTimeout, IsShownAsStoredAndNotWrittenByOpeningAndClosing) {
    open();
    EXPECT_EQ(popover_->presetTimeoutCard()->readout().toStdString(), GetParam().readout);
    // A refresh and a second open-and-hide cycle give the popover every chance to write back a
    // value the slider could hold.
    popover_->refresh();
    popover_->hide();
    open();
    popover_->hide();
    ASSERT_TRUE(stored("idleTimeout_focus"));
    const double v = defaults_->doubleValue("idleTimeout_focus");
    // NaN never compares equal to itself, so that row is checked with isnan.
    if (std::isnan(GetParam().stored)) {
        EXPECT_TRUE(std::isnan(v));
    } else {
        EXPECT_EQ(v, GetParam().stored);
    }
}
// The readouts: 900 s, past the 300 s maximum, reads 15m; -5 reads -5s; 7.6 reads 7s, the fraction
// dropped rather than rounded; NaN and 1e300 read a dash.
INSTANTIATE_TEST_SUITE_P(Rows, PopoverWithAStoredTimeout,
                         ::testing::Values(StoredTimeoutRow{"aboveTheRange", 900.0, "15m"},
                                           StoredTimeoutRow{"negative", -5.0, "-5s"},
                                           StoredTimeoutRow{"fraction", 7.6, "7s"},
                                           StoredTimeoutRow{"notANumber", std::numeric_limits<double>::quiet_NaN(), "—"},
                                           StoredTimeoutRow{"beyond64Bits", 1e300, "—"}),
                         testing::rowName);

// ---- The focus-dimming and attention-dimming sections ---------------------------------------------------------

class PopoverWithFocusDimming : public PopoverColumnTest {
protected:
    // Rich pose and focus dimming are both on, so the focus section and its spread slider are
    // shown.
    Desk desk() override {
        return {.preferences = [](rt::DefaultsStore& d) {
            d.set(settings::keys::richPoseEnabled, true);
            d.set(settings::keys::focusDimEnabled, true);
        }};
    }
};

// Slider positions map to spread at 0.02 each: position 10 is 0.2 and position 20 is 0.4.
TEST_F(PopoverWithFocusDimming, DraggingTheSpreadStoresItOnceWhenTheDragEnds) {
    open();
    ASSERT_TRUE(shows(ColumnChild::focusDimSection));
    FocusDimSection* section = popover_->focusDimSection();
    ASSERT_TRUE(section->spreadShown());
    EXPECT_FALSE(stored(settings::keys::focusDimSpread));
    KitSlider* s = section->spreadSlider();
    QTest::mousePress(s, Qt::LeftButton, {}, s->pointFor(10));  // 0.2
    for (int p : {12, 15, 18, 20}) QTest::mouseMove(s, s->pointFor(p));
    // The store is left alone while the button is down, and no notice is posted.
    EXPECT_FALSE(stored(settings::keys::focusDimSpread)) << "nothing while the drag goes on";
    EXPECT_EQ(richPosePosted_, 0);
    // The controller's view state follows the drag at once (position 20 → 0.4) while the store is
    // still untouched.
    EXPECT_DOUBLE_EQ(popover_->controller().viewState().focusDimSpread, 0.4);
    QTest::mouseRelease(s, Qt::LeftButton, {}, s->pointFor(20));
    ASSERT_TRUE(stored(settings::keys::focusDimSpread));
    EXPECT_DOUBLE_EQ(defaults_->doubleValue(settings::keys::focusDimSpread), 0.4);
    // The release stores 0.4 once and posts one notice, however many moves the drag had.
    EXPECT_EQ(richPosePosted_, 1) << "one notice for the whole drag";
}

// Spread starts at 0.2 with nothing stored, and each step is 0.02. Right gives 0.22 with one post;
// Right, Left, Left go 0.24, 0.22, 0.2 with three more posts, four in all.
TEST_F(PopoverWithFocusDimming, EachKeyOrWheelStepOfTheSpreadIsStoredOnce) {
    open();
    KitSlider* s = popover_->focusDimSection()->spreadSlider();
    s->setFocus();
    QTest::keyClick(s, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(defaults_->doubleValue(settings::keys::focusDimSpread), 0.22);
    EXPECT_EQ(richPosePosted_, 1);
    QTest::keyClick(s, Qt::Key_Right);
    QTest::keyClick(s, Qt::Key_Left);
    QTest::keyClick(s, Qt::Key_Left);
    EXPECT_DOUBLE_EQ(defaults_->doubleValue(settings::keys::focusDimSpread), 0.2);
    EXPECT_EQ(richPosePosted_, 4);
    // Home jumps to 0 and posts a fifth notice; a second Home moves nothing and posts nothing.
    QTest::keyClick(s, Qt::Key_Home);
    EXPECT_DOUBLE_EQ(defaults_->doubleValue(settings::keys::focusDimSpread), 0.0);
    QTest::keyClick(s, Qt::Key_Home);
    EXPECT_EQ(richPosePosted_, 5) << "a key that moves nothing stores nothing";
    wheel(s, 1);
    // The wheel only has to move the spread above 0; the exact size of a wheel step is left to the
    // slider.
    EXPECT_GT(defaults_->doubleValue(settings::keys::focusDimSpread), 0.0);
    EXPECT_EQ(richPosePosted_, 6) << "one wheel step, one store";
}

TEST_F(PopoverWithFocusDimming, TheFocusSwitchStoresThenPostsAndHidesTheSpread) {
    open();
    FocusDimSection* section = popover_->focusDimSection();
    EXPECT_EQ(richPosePosted_, 0) << "showing the switch runs no handler";
    // Starts true and is overwritten at each notice with whether the store already held false at
    // that moment. It is read only after the first click.
    bool storedAtPost = true;
    auto check = notifications_.observe("richPoseConfigChanged", nullptr, [&](const auto&) {
        storedAtPost = stored(settings::keys::focusDimEnabled) == rt::Value(false);
    });
    QTest::mouseClick(section->toggle(), Qt::LeftButton);
    EXPECT_EQ(stored(settings::keys::focusDimEnabled), rt::Value(false));
    EXPECT_TRUE(storedAtPost) << "stored before the notice";
    EXPECT_EQ(richPosePosted_, 1);
    EXPECT_FALSE(section->spreadShown());
    EXPECT_FALSE(popover_->controller().viewState().focusDimEnabled);
    // The popover's height is its content height capped at the screen's available height; showing
    // or hiding the spread changes the content, and the window must follow.
    const int available = popover_->screen()->availableGeometry().height();
    EXPECT_EQ(popover_->height(), std::min(popover_->contentHeight(), available)) << "the window follows the column";
    // Space on the focused switch turns it back on: stored true, a second post, the spread shown
    // again.
    QTest::keyClick(section->toggle(), Qt::Key_Space);
    EXPECT_EQ(stored(settings::keys::focusDimEnabled), rt::Value(true));
    EXPECT_EQ(richPosePosted_, 2);
    EXPECT_TRUE(section->spreadShown());
    EXPECT_EQ(popover_->height(), std::min(popover_->contentHeight(), available));
}

// Stores a spread of 0.9, beyond the slider's maximum, with focus dimming on.
class PopoverWithASpreadBeyondItsSlider : public PopoverColumnTest {
protected:
    Desk desk() override {
        return {.preferences = [](rt::DefaultsStore& d) {
            d.set(settings::keys::richPoseEnabled, true);
            d.set(settings::keys::focusDimEnabled, true);
            d.set(settings::keys::focusDimSpread, 0.9);
        }};
    }
};

TEST_F(PopoverWithASpreadBeyondItsSlider, IsShownAtTheSlidersEndAndNotWrittenUntilTheUserMovesIt) {
    open();
    // A refresh and a second showing must not write the spread back as the slider's clamped value.
    popover_->refresh();
    popover_->hide();
    open();
    EXPECT_EQ(stored(settings::keys::focusDimSpread), rt::Value(0.9));
    EXPECT_EQ(richPosePosted_, 0);
    KitSlider* s = popover_->focusDimSection()->spreadSlider();
    // The slider sits at its end, and one step left stores 0.58, so the slider's end is 0.6, not
    // the stored 0.9.
    QTest::keyClick(s, Qt::Key_Left);
    EXPECT_DOUBLE_EQ(defaults_->doubleValue(settings::keys::focusDimSpread), 0.58) << "within the slider's range";
}

// The attention switch and the head tracker (the UDP head tracker on Linux; the simulated one here).
// Attention dimming is on from the start, so the tracker runs for it; the user turns the switch off, then
// on again (the section stays on screen between the two).
struct AttentionRow {
    const char* name;
    bool gazeEnabled;
    bool connectedBetween;  // a device connects between the clicks: the tracker is active without our start
    bool runningAfterOff;   // the tracker's watchdog after the switch went off (kept for gaze)
    bool runningAfterOn;    // ... after it went on again (started, or left alone while active)
};
// Each row starts with attention dimming on, so the head tracker's watchdog runs from the start,
// with gaze set as the row says.
class AttentionSwitch : public PopoverColumnTest, public ::testing::WithParamInterface<AttentionRow> {
protected:
    Desk desk() override {
        const AttentionRow r = GetParam();
        return {.preferences = [r](rt::DefaultsStore& d) {
            d.set(settings::keys::attentionDimEnabled, true);
            d.set(settings::keys::gazeEnabled, r.gazeEnabled);
        }};
    }
};
TEST_P(AttentionSwitch, StartsOrStopsTheHeadTrackerAsTheModelSays) {
    const AttentionRow r = GetParam();
    // Checked before the popover opens: the application started the watchdog itself.
    ASSERT_TRUE(app_->headMotionTracker().isWatchdogRunning()) << "started for attention dimming";
    open();
    ASSERT_TRUE(shows(ColumnChild::attentionDimSection));
    SwitchToggle* toggle = popover_->attentionDimSection()->toggle();
    EXPECT_TRUE(toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(stored(settings::keys::attentionDimEnabled), rt::Value(false));
    EXPECT_EQ(app_->headMotionTracker().isWatchdogRunning(), r.runningAfterOff);
    EXPECT_TRUE(shows(ColumnChild::attentionDimSection)) << "the section stays until the next showing";
    // Connecting a device and letting 10 ms pass makes the tracker active without the switch
    // starting it.
    if (r.connectedBetween) {
        sim_.headMotion->connect();
        runtime_.advance(10ms);
        ASSERT_TRUE(app_->headMotionTracker().isActive().value());
    }
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_EQ(stored(settings::keys::attentionDimEnabled), rt::Value(true));
    EXPECT_EQ(app_->headMotionTracker().isWatchdogRunning(), r.runningAfterOn);
}
// Gaze off: the switch going off stops the watchdog and going on starts it again. With a device
// connected between the clicks, going on leaves the active tracker alone, so the watchdog stays
// stopped. Gaze on: the watchdog keeps running after off and after on.
INSTANTIATE_TEST_SUITE_P(Rows, AttentionSwitch,
                         ::testing::Values(AttentionRow{"offStopsOnStartsAgain", false, false, false, true},
                                           AttentionRow{"onLeavesAnActiveTrackerAlone", false, true, false, false},
                                           AttentionRow{"offKeepsItRunningForGaze", true, false, true, true}),
                         testing::rowName);

TEST_F(PopoverColumnTest, TheAttentionSectionStaysAfterTheSwitchGoesOffUntilTheNextShowing) {
    defaults_->set(settings::keys::attentionDimEnabled, true);
    open();
    // Turns attention dimming off; the section stays for this showing.
    QTest::mouseClick(popover_->attentionDimSection()->toggle(), Qt::LeftButton);
    EXPECT_TRUE(shows(ColumnChild::attentionDimSection));
    popover_->hide();
    // The next showing drops the section, since attention dimming is now off.
    open();
    EXPECT_FALSE(shows(ColumnChild::attentionDimSection));
}

// ---- Hints ----------------------------------------------------------------------------------------------------

struct HintRow {
    const char* name;
    const char* preset;
    bool sensorAvailable;
    std::optional<double> lux;
    bool ambientHint;
    const char* chip;  // empty: no lux chip
};
// Each row sets the active preset and the sensor's availability and reading through the desk.
class Hints : public PopoverColumnTest, public ::testing::WithParamInterface<HintRow> {
protected:
    Desk desk() override {
        const HintRow r = GetParam();
        return {.sensorAvailable = r.sensorAvailable,
                .lux = r.lux,
                .preferences = [r](rt::DefaultsStore& d) { d.set(settings::keys::activePreset, std::string(r.preset)); }};
    }
};
TEST_P(Hints, FollowThePresetAndTheSensor) {
    open();
    const HintRow r = GetParam();
    EXPECT_EQ(shows(ColumnChild::ambientHint), r.ambientHint);
    // The status bar is shown exactly when the row expects lux chip text.
    EXPECT_EQ(shows(ColumnChild::statusBar), *r.chip != '\0');
    EXPECT_EQ(popover_->statusBar()->luxText().toStdString(), r.chip);
    if (r.ambientHint) {
        EXPECT_EQ(popover_->ambientHint()->accessibleName(), "Ambient sensor not available on this computer.");
    }
}
// Lux drops the fraction (312.8 → 312, 0.9 → 0) and has no grouping (1234.5 → 1234); NaN and 1e19,
// past the 64-bit range, read a dash. The ambient hint shows only for ambient and focusAmbient
// without a sensor, and a sensor with no reading shows neither hint nor chip.
INSTANTIATE_TEST_SUITE_P(
    Rows, Hints,
    ::testing::Values(HintRow{"ambientWithoutSensor", "ambient", false, std::nullopt, true, ""},
                      HintRow{"focusAmbientWithoutSensor", "focusAmbient", false, std::nullopt, true, ""},
                      HintRow{"manualWithoutSensor", "manual", false, std::nullopt, false, ""},
                      HintRow{"ambientWithSensorNoReading", "ambient", true, std::nullopt, false, ""},
                      HintRow{"reading", "manual", true, 312.8, false, "312 lux"},
                      HintRow{"belowOne", "circadian", true, 0.9, false, "0 lux"},
                      HintRow{"noGrouping", "ambient", true, 1234.5, false, "1234 lux"},
                      HintRow{"notANumber", "manual", true, std::numeric_limits<double>::quiet_NaN(), false, "—"},
                      HintRow{"beyond64Bits", "manual", true, 1e19, false, "—"}),
    testing::rowName);

TEST_F(PopoverColumnTest, TheLuxChipFollowsTheSensor) {
    open();
    EXPECT_FALSE(shows(ColumnChild::statusBar));
    // Changing the fields, restarting monitoring and advancing the clock gives the sensor a
    // reading the already-open popover takes up.
    sensorAvailable_ = true;
    reading_ = 40.0;
    sensor_->startMonitoring();
    runtime_.advance(10ms);
    EXPECT_TRUE(shows(ColumnChild::statusBar));
    EXPECT_EQ(popover_->statusBar()->luxText(), "40 lux");
}

TEST_F(PopoverColumnTest, WithoutDisplaysTheEmptyDisplaysCardStandsForTheList) {
    // The display list is emptied before the popover opens, so the first showing already has no
    // displays.
    vm().displays.set({});
    open();
    EXPECT_TRUE(popover_->emptyDisplaysCard()->isVisibleTo(popover_.get()));
    EXPECT_FALSE(popover_->masterCard()->isVisibleTo(popover_.get()));
    EXPECT_TRUE(popover_->cards().empty());
    EXPECT_EQ(popover_->emptyDisplaysCard()->accessibleName(), "No external displays detected");
    // The empty card is at least as wide as the preset card, so it spans the column in place of
    // the list.
    EXPECT_GE(popover_->emptyDisplaysCard()->width(), popover_->presetCard()->width()) << "it spans the column";
}

// ---- The accessibility banner ---------------------------------------------------------------------------------

class PopoverOnAnUntrustedDesktop : public PopoverColumnTest {
protected:
    // Untrusted and unable to prompt, with the window display source stored, so the banner shows
    // and offers Open Settings only.
    Desk desk() override {
        return {.trusted = false,
                .canPrompt = false,
                .preferences = [](rt::DefaultsStore& d) { d.set(settings::keys::activeDisplaySource, std::string("window")); }};
    }
};

TEST_F(PopoverOnAnUntrustedDesktop, TheBannerOffersOpenSettingsAloneAndItOpensTheSettingsWindow) {
    open();
    ASSERT_TRUE(shows(ColumnChild::accessibilityBanner));
    AccessibilityBanner* banner = popover_->accessibilityBanner();
    EXPECT_FALSE(banner->grantButton()->isVisibleTo(popover_.get())) << "this desktop cannot prompt";
    ASSERT_TRUE(banner->openSettingsButton()->isVisibleTo(popover_.get()));
    EXPECT_EQ(banner->openSettingsButton()->accessibleName(), "Open Settings");
    QTest::mouseClick(banner->openSettingsButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(popover_->isShown());
    EXPECT_TRUE(settingsWindow_->isShown());
    EXPECT_EQ(settingsWindow_->activation().policy(), ActivationPolicy::regular);
    // Opening settings from the banner never prompts the backend.
    EXPECT_EQ(sim_.accessibility->promptCount(), 0);
}

TEST_F(PopoverOnAnUntrustedDesktop, TheBannerGoesOnceTheTrackerFindsTheTrust) {
    open();
    ASSERT_TRUE(shows(ColumnChild::accessibilityBanner));
    // Trust arrives without a click; the banner waits for the focused-window tracker to notice.
    sim_.accessibility->setTrusted(true);
    runtime_.advance(1s);  // the focused-window tracker's next evaluation
    EXPECT_FALSE(shows(ColumnChild::accessibilityBanner));
}

class PopoverOnADesktopThatPrompts : public PopoverColumnTest {
protected:
    // Untrusted but able to prompt, with the "either" display source stored, so the banner offers
    // Grant Access.
    Desk desk() override {
        return {.trusted = false,
                .canPrompt = true,
                .preferences = [](rt::DefaultsStore& d) { d.set(settings::keys::activeDisplaySource, std::string("either")); }};
    }
};

TEST_F(PopoverOnADesktopThatPrompts, GrantAccessPromptsAndTheBannerGoesWhenTrustIsGiven) {
    open();
    AccessibilityBanner* banner = popover_->accessibilityBanner();
    ASSERT_TRUE(banner->grantButton()->isVisibleTo(popover_.get()));
    // The first prompt grants nothing, so trust is still missing afterwards.
    QTest::mouseClick(banner->grantButton(), Qt::LeftButton);
    EXPECT_EQ(sim_.accessibility->promptCount(), 1);
    EXPECT_TRUE(shows(ColumnChild::accessibilityBanner)) << "still missing: the banner stays";
    // From here a prompt grants trust, so the second click removes the banner at once.
    sim_.accessibility->setGrantOnPrompt(true);
    QTest::mouseClick(banner->grantButton(), Qt::LeftButton);
    EXPECT_EQ(sim_.accessibility->promptCount(), 2);
    EXPECT_FALSE(shows(ColumnChild::accessibilityBanner));
}

TEST_F(PopoverColumnTest, OnATrustedDesktopTheBannerNeverShows) {
    defaults_->set(settings::keys::activeDisplaySource, std::string("window"));
    open();
    // With trust already given, the window display source does not bring up the banner.
    EXPECT_FALSE(shows(ColumnChild::accessibilityBanner));
}

// ---- Keyboard and accessibility ------------------------------------------------------------------------------

class PopoverWithEveryChild : public PopoverColumnTest {
protected:
    // Untrusted with prompting, a sensor reading 312.8, the focus preset and both dimming switches
    // on, so every optional child of the column shows.
    Desk desk() override {
        return {.trusted = false,
                .canPrompt = true,
                .sensorAvailable = true,
                .lux = 312.8,
                .preferences = [](rt::DefaultsStore& d) {
                    d.set(settings::keys::activeDisplaySource, std::string("window"));
                    d.set(settings::keys::activePreset, std::string("focus"));
                    d.set(settings::keys::richPoseEnabled, true);
                    d.set(settings::keys::focusDimEnabled, true);
                    d.set(settings::keys::attentionDimEnabled, true);
                }};
    }
};

TEST_F(PopoverWithEveryChild, TabReachesEveryNewControlInVisualOrderAndEachHasAnAccessibleName) {
    open();
    // The shown children in the column's top-to-bottom order.
    EXPECT_EQ(popover_->shownChildren(),
              (std::vector<ColumnChild>{ColumnChild::header, ColumnChild::accessibilityBanner, ColumnChild::presetCard,
                                        ColumnChild::displayList, ColumnChild::presetTimeoutCard, ColumnChild::statusBar,
                                        ColumnChild::focusDimSection, ColumnChild::attentionDimSection, ColumnChild::actionRow}));
    const auto cards = popover_->cards();
    // One slider and one disclosure per display card, three cards on the simulated desk, between
    // the master slider and the time-out slider.
    const std::vector<QWidget*> expected{popover_->accessibilityBanner()->grantButton(),
                                         popover_->accessibilityBanner()->openSettingsButton(),
                                         popover_->presetCard()->menuButton(),
                                         popover_->masterCard()->slider(),
                                         cards[0]->slider(), cards[0]->disclosure(),
                                         cards[1]->slider(), cards[1]->disclosure(),
                                         cards[2]->slider(), cards[2]->disclosure(),
                                         popover_->presetTimeoutCard()->slider(),
                                         popover_->focusDimSection()->toggle(),
                                         popover_->focusDimSection()->spreadSlider(),
                                         popover_->attentionDimSection()->toggle(),
                                         popover_->actionRow()->settingsButton()};
    // Tab from the grant button must visit exactly these widgets, in this order.
    EXPECT_EQ(tabFrom(expected.front(), expected.size()), expected);
    // Each widget needs a non-empty name both on the widget and through its accessibility
    // interface.
    for (QWidget* w : expected) {
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->metaObject()->className();
    }
    EXPECT_EQ(popover_->focusDimSection()->toggle()->accessibleName(), "Focus dimming");
    EXPECT_EQ(popover_->attentionDimSection()->toggle()->accessibleName(), "Attention dimming");
    EXPECT_EQ(popover_->focusDimSection()->spreadSlider()->accessibleName(), "Spread");
    for (QWidget* card : std::initializer_list<QWidget*>{popover_->presetCard(), popover_->presetTimeoutCard(), popover_->statusBar(),
                                                         popover_->focusDimSection(), popover_->attentionDimSection(),
                                                         popover_->accessibilityBanner()}) {
        EXPECT_FALSE(card->accessibleName().isEmpty()) << card->metaObject()->className();
    }
    // The status bar's name drops the fraction like its chip: 312.8 → 312.
    EXPECT_EQ(popover_->statusBar()->accessibleName(), "Ambient light 312 lux");
    // The switches read as checkable controls with their state.
    QAccessibleInterface* sw = QAccessible::queryAccessibleInterface(popover_->attentionDimSection()->toggle());
    EXPECT_TRUE(sw->state().checkable);
    EXPECT_TRUE(sw->state().checked);
}

// ---- Renders for a person to look at (<build>/tests/renders/popover/; docs/ keeps copies) ---------------------

class PopoverColumnRender : public PopoverWithEveryChild {
protected:
    // Same as every child, but trusted, so the banner is left out of the pictures.
    Desk desk() override {
        Desk d = PopoverWithEveryChild::desk();
        d.trusted = true;  // no banner: the column as most users see it
        return d;
    }
    // Leaves the appearance dark for the tests that follow, since the render test switches it to
    // light.
    void TearDown() override {
        setAppearance(Appearance::dark);
        PopoverWithEveryChild::TearDown();
    }
    // Fixes the height to the content height so the whole column renders even past the screen. It
    // renders at twice the scale, with the device pixel ratio set so drawing stays in logical
    // units, onto a transparent image so unpainted areas stay clear.
    QImage picture() {
        popover_->refresh();
        popover_->setFixedHeight(popover_->contentHeight());
        QCoreApplication::processEvents();
        const double scale = 2;
        QImage image(popover_->size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        popover_->render(&image);
        return image;
    }
};

// Two states side by side: focus + ambient on a computer without a light sensor (the ambient hint), and
// focus with a sensor (the lux chip); both with the time-out card and the two dimming sections.
TEST_F(PopoverColumnRender, TheFullColumn) {
    open();
    // Takes one picture per appearance, dark then light, of the state at the moment of the call.
    auto pictures = [&] {
        std::map<Appearance, QImage> out;
        for (Appearance a : {Appearance::dark, Appearance::light}) {
            setAppearance(a);
            out[a] = picture();
        }
        return out;
    };
    // Focus with the lux chip (the levels settled first, so both appearances show the same state).
    sensorAvailable_ = true;
    reading_ = 312.8;
    sensor_->startMonitoring();
    vm().setActivePreset(DimmingPreset::focus);
    settle();
    auto states = vm().dimStates.value();
    // A dim snapshot is set for the right display after settling, so both appearances are rendered
    // over the same levels.
    states[platform::sim::SimDesk::kRight] = display::DimSnapshot{true, 70, 20};
    vm().dimStates.set(states);
    ASSERT_TRUE(shows(ColumnChild::statusBar));
    auto lux = pictures();
    // Focus + ambient without a sensor.
    sensorAvailable_ = false;
    sensor_->startMonitoring();
    vm().setActivePreset(DimmingPreset::focusAmbient);
    ASSERT_TRUE(shows(ColumnChild::ambientHint));
    ASSERT_TRUE(shows(ColumnChild::presetTimeoutCard));
    auto hint = pictures();
    for (Appearance a : {Appearance::dark, Appearance::light}) {
        const int gap = 24;  // device-independent, as the pictures' positions below
        // Widths and heights are in device pixels at scale 2, so the logical gap of 24 takes 2 ×
        // 24 = 48 pixels. Two 640-pixel pictures give 640 + 48 + 640 = 1328 pixels, 664 logical.
        QImage both(hint[a].width() + 2 * gap + lux[a].width(), std::max(hint[a].height(), lux[a].height()),
                    QImage::Format_ARGB32_Premultiplied);
        both.setDevicePixelRatio(2);
        both.fill(Qt::transparent);
        {
            QPainter p(&both);
            p.drawImage(QPointF(0, 0), hint[a]);
            // Drawing is in logical units, so the hint's pixel width is halved: with a 640-pixel
            // hint, the lux picture starts at 320 + 24 = 344.
            p.drawImage(QPointF(hint[a].width() / 2.0 + gap, 0), lux[a]);
        }
        // The pictures go to a popover folder under the test output folder, made if it is missing.
        const QString dir = QString::fromStdString((fakes::qtTestOutputFolder() / "popover").string());
        QDir().mkpath(dir);
        const QString file = dir + "/popover-column" + (a == Appearance::dark ? "-dark" : "-light") + ".png";
        ASSERT_TRUE(both.save(file)) << file.toStdString();
    }
}

}  // namespace
}  // namespace halvane::ui
