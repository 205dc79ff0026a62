// A display card's options panel and section-dimming options, driven as a user drives them (clicks, drags,
// keys) on the offscreen platform, over the application's services on the simulated desk (a built-in
// panel and two DDC/CI monitors). The popover is given a coordinator of its own over an orchestrator that
// only records what reaches it, and what the list and the store held at that moment. The checks read the
// settings store, the display list, the notification centre and those records, not the widgets.
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/OrlinApp.hpp"
#include "app/SimBackends.hpp"
#include "orchestration/DimOrchestratorCoordinator.hpp"
#include "orchestration/OrchestratorOperations.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "settings/SettingsKeys.hpp"
#include "support/RowName.hpp"
#include "support/TempFolder.hpp"
#include "support/qt/QtTestApp.hpp"
#include "ui/BrightnessSlider.hpp"
#include "ui/Style.hpp"
#include "ui/Theme.hpp"
#include "ui/popover/DisplayCard.hpp"
#include "ui/popover/OptionsPanel.hpp"
#include "ui/popover/PanelControls.hpp"
#include "ui/popover/Popover.hpp"
#include "ui/popover/PopoverParts.hpp"
#include "ui/popover/SectionDimOptions.hpp"
#include "ui/popover/support/PopoverDesk.hpp"

namespace halvane::ui {
namespace {

using platform::sim::SimDesk;
using namespace std::chrono_literals;
using Names = std::vector<std::string>;

// An orchestrator that records each operation that reaches it, with what `witness` says at that moment.
class RecordingOperations final : public orchestration::OrchestratorOperations {
public:
    // Each entry is the operation's name, with the flag or display id in it for the few operations
    // that carry one, then a space and the witness's text when a witness is set, e.g.
    // "setForcedSoftware(true,2) stored".
    std::vector<std::string> calls;
    // Set by a test to capture the state of the store or the list at the moment an operation
    // arrives; while it is empty, names are recorded bare.
    std::function<std::string()> witness;

    // Returns the recorded calls whose text starts with `prefix`, in arrival order; rfind with
    // position 0 only matches at the start. Because the witness text follows the name,
    // named("displayConfigChanged") also returns the witnessed entries, and named("set") catches
    // setForcedSoftware but not userSetBrightness.
    Names named(const std::string& prefix) const {
        Names out;
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

    // Every operation only records itself and finishes; argument values are dropped, so checks can
    // only tell which operations came and in what order.
    rt::Task<void> bootstrap() override { return rec("bootstrap"); }
    rt::Task<void> auditDrift(bool) override { return rec("auditDrift"); }
    rt::Task<void> systemWillSleep() override { return rec("systemWillSleep"); }
    rt::Task<void> systemDidWake() override { return rec("systemDidWake"); }
    rt::Task<void> installSnapshotSink(SnapshotSink) override { return rec("installSnapshotSink"); }
    rt::Task<void> activeDisplayChanged(std::optional<DisplayID>) override { return rec("activeDisplayChanged"); }
    rt::Task<void> cursorActivity(DisplayID) override { return rec("cursorActivity"); }
    rt::Task<void> keyboardActivity() override { return rec("keyboardActivity"); }
    rt::Task<void> presetChanged() override { return rec("presetChanged"); }
    rt::Task<void> luxUpdated(std::optional<double>) override { return rec("luxUpdated"); }
    rt::Task<void> circadianUpdated(std::optional<int>) override { return rec("circadianUpdated"); }
    rt::Task<void> dayNightChanged(bool) override { return rec("dayNightChanged"); }
    rt::Task<void> overlayChanged(bool) override { return rec("overlayChanged"); }
    rt::Task<void> fullscreenDisplaysChanged(std::set<DisplayID>) override { return rec("fullscreenDisplaysChanged"); }
    rt::Task<void> mediaActiveDisplaysChanged(std::set<DisplayID>) override { return rec("mediaActiveDisplaysChanged"); }
    rt::Task<void> gazeHeldDisplaysChanged(std::set<DisplayID>) override { return rec("gazeHeldDisplaysChanged"); }
    rt::Task<void> recencyUpdated(attention::DisplayRecencyTable) override { return rec("recencyUpdated"); }
    rt::Task<void> awayChanged(bool, orchestration::AwayRestoreMode) override { return rec("awayChanged"); }
    rt::Task<void> displaysReconfigured(bool) override { return rec("displaysReconfigured"); }
    rt::Task<void> forceAllActive() override { return rec("forceAllActive"); }
    // The two userSetBrightness overloads stay distinguishable: the single-display one puts the id
    // in the name, the list one records "(list)".
    rt::Task<void> userSetBrightness(int, DisplayID d) override { return rec("userSetBrightness(" + std::to_string(d) + ")"); }
    rt::Task<void> userSetBrightness(int, std::vector<DisplayID>) override { return rec("userSetBrightness(list)"); }
    rt::Task<void> reapplyFloorsToDimmedDisplays() override { return rec("reapplyFloorsToDimmedDisplays"); }
    rt::Task<void> displayConfigChanged() override { return rec("displayConfigChanged"); }
    // Both the flag and the display id are in the name, so a check can tell which display was
    // switched and which way.
    rt::Task<void> setForcedSoftware(bool on, DisplayID d) override {
        return rec("setForcedSoftware(" + std::string(on ? "true," : "false,") + std::to_string(d) + ")");
    }
    rt::Task<void> clearSoftwarePaths() override { return rec("clearSoftwarePaths"); }

private:
    // The record, witness included, is made when the coroutine body runs, so the witness reports
    // the state at that moment and not at the call site. Taking `name` by value keeps the string
    // in the coroutine frame however late the body runs.
    rt::Task<void> rec(std::string name) {
        if (witness) name += " " + witness();
        calls.push_back(std::move(name));
        co_return;
    }
};

// Where a panel slider's pointer must be for `value`.
QPoint at(const QSlider* s, double value) {
    // Assumes a 14-pixel knob: the knob's centre travels from knob/2 to width - knob/2. For a
    // 214-pixel slider over 0...100, value 50 gives f = 0.5 and x = 7 + 0.5 * 200 = 107. Values
    // past the range land past the groove, e.g. 400 gives x = 807, which drags past the end.
    constexpr double knob = 14;
    const double f = (value - s->minimum()) / double(s->maximum() - s->minimum());
    return QPoint(int(std::lround(knob / 2 + f * (s->width() - knob))), s->height() / 2);
}

// The shared desk is the application over the simulated desk; the string passed to the base names
// this suite's updates folder.
class OptionsPanelTest : public testing::PopoverDesk {
protected:
    OptionsPanelTest() : PopoverDesk("halvane-options-updates") {}

    // The focus preset is stored before start, so the anchor switch is offered from the first
    // showing. `beforeStart` lets a subclass change the simulated desk before the application sees
    // it. The HasFatalFailure check is needed because a failed ASSERT inside startApp only leaves
    // startApp, not SetUp.
    void SetUp() override {
        defaults_->set(settings::keys::activePreset, std::string("focus"));
        beforeStart();
        startApp();
        if (HasFatalFailure()) return;
        // The popover gets this coordinator over the recorder rather than the application's own,
        // so every operation it causes ends up in `recorder_->calls`.
        coordinator_ = orchestration::DimOrchestratorCoordinator::create(runtime_, recorder_, {}, *sim_.powerEvents, settings_,
                                                                          notifications_);
        // Running until idle and then clearing drops whatever the coordinator sends while it
        // starts up, so the checks see only what the test's own clicks and keys cause.
        runtime_.runUntilIdle();
        recorder_->calls.clear();
        PopoverServices s = services(*coordinator_);
        // The section options read the compositor's state through these overlays; the
        // no-compositor test turns refusal on and off on them.
        s.overlays = sim_.overlays.get();
        popover_ = makePopover(s, PopoverActions{});
        // Each section notice records what `sectionWitness` reports at delivery, or an empty
        // string when no witness is set, so a check can tell that the value was already stored
        // when the notice came.
        sectionNotices_ = notifications_.observe("OrlinSectionConfigChanged", nullptr, [this](const auto&) {
            sectionNoticesSeen_.push_back(sectionWitness ? sectionWitness() : std::string());
        });
    }
    // The subscription goes first so no notice calls back into a fixture being torn down, then the
    // popover, then the runtime stops before the coordinator and the application are released.
    void TearDown() override {
        sectionNotices_ = {};
        popover_.reset();
        runtime_.shutdown();
        coordinator_.reset();
        stopApp();
    }
    // Does nothing by default; the ultra-wide fixture overrides it to replace a display.
    virtual void beforeStart() {}

    // Looks the display up in the view model's current list; returns null when the id is not
    // listed, as after an unplug.
    const display::DisplayState* listed(display::DisplayID id) {
        for (const auto& d : vm().displays.value())
            if (d.id == id) return &d;
        return nullptr;
    }
    // Opens a card's options panel by its disclosure row.
    OptionsPanel* expand(display::DisplayID id) {
        // Clicks only when the card is closed, so calling this on an open card leaves it open.
        // Virtual time then advances by the expand animation plus one frame, so the opening
        // reaches 1.0 before the checks. The checks are non-fatal, so the panel is returned even
        // when one fails.
        DisplayCard* c = popover_->card(id);
        if (!c->isExpanded()) QTest::mouseClick(c->disclosure(), Qt::LeftButton);
        QCoreApplication::processEvents();
        runtime_.advance(kExpandDuration + DisplayCard::kFrameInterval);  // it opens in that time
        QCoreApplication::processEvents();
        EXPECT_EQ(c->panelOpening(), 1.0) << id;
        EXPECT_TRUE(c->isExpanded()) << id;
        EXPECT_TRUE(c->optionsPanel()->isVisibleTo(popover_.get())) << id;
        return c->optionsPanel();
    }
    // Presses at the first value, moves through every value (the first one again included) and
    // releases at the last. No virtual time passes between the moves, which is what lets the floor
    // test check coalescing.
    static void drag(QSlider* s, std::vector<double> values) {
        QTest::mousePress(s, Qt::LeftButton, {}, at(s, values.front()));
        for (double v : values) QTest::mouseMove(s, at(s, v));
        QTest::mouseRelease(s, Qt::LeftButton, {}, at(s, values.back()));
    }
    // Builds the per-display store key, e.g. "sectionFloor_" followed by the display id.
    std::string key(const std::string& prefix, display::DisplayID id) { return prefix + std::to_string(id); }

    // Shared, because the coordinator created in SetUp holds the same recorder.
    std::shared_ptr<RecordingOperations> recorder_ = std::make_shared<RecordingOperations>();
    std::shared_ptr<orchestration::DimOrchestratorCoordinator> coordinator_;
    rt::Subscription sectionNotices_;
    // Set by a test before the notices it watches; SetUp's observer calls it at each notice.
    std::function<std::string()> sectionWitness;
    std::vector<std::string> sectionNoticesSeen_;
};

// The window fits its column at the first showing, and again when a card's panel opens.
TEST_F(OptionsPanelTest, TheWindowFitsTheColumnAtTheFirstShowingAndWhenAPanelOpens) {
    // The window's height is the column's content height, capped at the screen's available height,
    // beyond which the column scrolls. The same rule has to hold again after the right card's
    // panel makes the content taller.
    open();
    const int available = popover_->screen()->availableGeometry().height();
    EXPECT_EQ(popover_->height(), std::min(popover_->contentHeight(), available));
    const int before = popover_->contentHeight();
    expand(SimDesk::kRight);
    EXPECT_GT(popover_->contentHeight(), before);
    EXPECT_EQ(popover_->height(), std::min(popover_->contentHeight(), available));
}

TEST_F(OptionsPanelTest, TheAnchorReachesTheCoordinatorOnlyAfterTheListShowsIt) {
    // The witness reads the list when the coordinator's call reaches the recorder, so an entry of
    // "listed-anchor" proves the list showed the anchor before the coordinator was told.
    recorder_->witness = [this] { return std::string(listed(SimDesk::kLeft)->isAnchor ? "listed-anchor" : "listed-not-anchor"); };
    open();
    OptionsPanel* panel = expand(SimDesk::kLeft);
    ASSERT_TRUE(panel->anchorSwitch()->isVisibleTo(popover_.get())) << "the focus preset offers the anchor";
    QTest::mouseClick(panel->anchorSwitch(), Qt::LeftButton);
    // Checked straight after the click, before any task runs: the coordinator must not be told
    // synchronously.
    EXPECT_TRUE(recorder_->named("displayConfigChanged").empty()) << "nothing before the store and the list";
    settle();
    EXPECT_TRUE(settings_.isAnchor(SimDesk::kLeft));
    EXPECT_TRUE(listed(SimDesk::kLeft)->isAnchor);
    EXPECT_EQ(recorder_->named("displayConfigChanged"), Names{"displayConfigChanged listed-anchor"});
    EXPECT_EQ(popover_->card(SimDesk::kLeft)->pillTexts().count("Anchor"), 1) << "the card follows the list";
}

TEST_F(OptionsPanelTest, DraggingTheFloorStoresItClampedTellsTheCoordinatorAndTheLastValueLands) {
    open();
    OptionsPanel* panel = expand(SimDesk::kLeft);
    QSlider* floor = panel->floorSlider();
    std::vector<double> steps;
    // Values 5 through 45 give 41 drag points.
    for (int v = 5; v <= 45; ++v) steps.push_back(v);
    drag(floor, steps);  // 41 values, no time passes between them
    settle();
    EXPECT_EQ(settings_.dimFloor(SimDesk::kLeft), 45) << "the last value lands";
    EXPECT_EQ(listed(SimDesk::kLeft)->dimFloor, 45);
    const auto told = recorder_->named("displayConfigChanged").size();
    EXPECT_GE(told, 1u);
    // Between one and three reconciles for 41 slider values shows the notices were coalesced while
    // the stored value still ends at the last one.
    EXPECT_LE(told, 3u) << "coalesced: not one reconcile per step";
    EXPECT_EQ(panel->floorText(), "45%");
    // Past the trailing end: kept within 0...100.
    drag(floor, {45, 120, 400});
    settle();
    // Dragging to 120 and 400 pushes the pointer past the slider's end, and the store holds the
    // maximum, 100.
    EXPECT_EQ(settings_.dimFloor(SimDesk::kLeft), 100);
    EXPECT_EQ(listed(SimDesk::kLeft)->dimFloor, 100);
    // The keyboard: one step, one stored value.
    floor->setFocus();
    QTest::keyClick(floor, Qt::Key_Left);
    settle();
    // One Left key from 100 stores 99: a single step, a single write.
    EXPECT_EQ(settings_.dimFloor(SimDesk::kLeft), 99);
}

TEST_F(OptionsPanelTest, UntickingUsePresetDefaultThenDraggingTheOverride) {
    const std::string overrideKey = key("idleTimeoutOverride_", SimDesk::kLeft);
    // The view model's change notice comes after the write: a view redrawing on it reads the new value.
    std::vector<std::string> atNotice;
    // Records the override each time the view model announces a change. Seeing the new value at
    // each notice proves the store was written before the notice went out.
    auto sub = vm().objectWillChange.stream().sink([&](const auto&) {
        auto v = settings_.idleTimeoutOverride(SimDesk::kLeft);
        atNotice.push_back(v ? std::to_string(int(*v)) : "none");
    });
    open();
    OptionsPanel* panel = expand(SimDesk::kLeft);
    // The label carries the preset's default time-out, here 8 seconds.
    EXPECT_EQ(panel->useDefaultCheck()->accessibleName(), "Use preset default (8s)");
    EXPECT_FALSE(panel->timeoutSlider()->isVisibleTo(popover_.get()));
    QTest::mouseClick(panel->useDefaultCheck(), Qt::LeftButton);
    // Unticking stores the preset default as the display's own override, so the slider starts
    // where the default was.
    EXPECT_EQ(settings_.idleTimeoutOverride(SimDesk::kLeft), 8.0) << "the display keeps its time-out as its own";
    ASSERT_TRUE(panel->timeoutSlider()->isVisibleTo(popover_.get()));
    QCoreApplication::processEvents();
    drag(panel->timeoutSlider(), {8, 40, 90});
    EXPECT_EQ(settings_.idleTimeoutOverride(SimDesk::kLeft), 90.0);
    EXPECT_EQ(panel->timeoutText(), "1m 30s");
    EXPECT_EQ(popover_->card(SimDesk::kLeft)->disclosure()->timeoutText(), "1m 30s");
    // Three notices: 8 from the untick, then 40 and 90 from the drag. The drag's points at 8
    // change nothing, so they add no notice.
    EXPECT_EQ(atNotice, (std::vector<std::string>{"8", "40", "90"}));
    settle();
    EXPECT_TRUE(recorder_->named("displayConfigChanged").empty()) << "the orchestrator reads the key itself";
    // Ticked again: the override goes.
    QTest::mouseClick(panel->useDefaultCheck(), Qt::LeftButton);
    // Ticking again removes the key altogether rather than storing the default, and the text falls
    // back to the preset's "8s".
    EXPECT_FALSE(defaults_->contains(overrideKey));
    EXPECT_FALSE(panel->timeoutSlider()->isVisibleTo(popover_.get()));
    EXPECT_EQ(panel->timeoutText(), "8s");
}

// Stored values outside the controls' ranges are shown as stored and never written back by showing them.
TEST_F(OptionsPanelTest, ShowingStoredValuesOutsideTheControlsRangesWritesNothing) {
    // 900 seconds is past the time-out slider's range; 95 and -5 are section floors outside the
    // level slider's range.
    defaults_->set(key("idleTimeoutOverride_", SimDesk::kLeft), 900.0);
    defaults_->set(key("sectionFloor_", SimDesk::kLeft), std::int64_t{95});
    defaults_->set(key("sectionDim_", SimDesk::kLeft), true);
    defaults_->set(key("sectionFloor_", SimDesk::kRight), std::int64_t{-5});
    defaults_->set(key("sectionDim_", SimDesk::kRight), true);
    open();
    OptionsPanel* left = expand(SimDesk::kLeft);
    expand(SimDesk::kRight);
    // The built-in panel is expanded too, though nothing is stored for it, so its showing is
    // covered as well.
    expand(SimDesk::kPanel);
    settle();
    EXPECT_EQ(left->timeoutText(), "15m") << "shown as stored";
    EXPECT_EQ(popover_->card(SimDesk::kLeft)->panelSections()->levelText(), "95%");
    EXPECT_EQ(popover_->card(SimDesk::kRight)->panelSections()->levelText(), "-5%");
    // Hiding, showing and hiding again goes through the show and hide paths a second time; neither
    // may write a value back.
    popover_->hide();
    open();
    popover_->hide();
    settle();
    EXPECT_EQ(settings_.idleTimeoutOverride(SimDesk::kLeft), 900.0);
    EXPECT_EQ(settings_.sectionDimFloor(SimDesk::kLeft), 95);
    EXPECT_EQ(settings_.sectionDimFloor(SimDesk::kRight), -5);
    EXPECT_TRUE(sectionNoticesSeen_.empty());
    EXPECT_TRUE(recorder_->named("displayConfigChanged").empty());
}

TEST_F(OptionsPanelTest, ABuiltInDisplayHasNeitherTheForcedPathNorTheBrightnessKeys) {
    // The brightness-keys flag is on, so the keys check would appear wherever it is offered.
    defaults_->set(settings::keys::brightnessKeysControlExternals, true);
    open();
    OptionsPanel* panel = expand(SimDesk::kPanel);
    OptionsPanel* external = expand(SimDesk::kLeft);
    EXPECT_FALSE(panel->forceSwitch()->isVisibleTo(popover_.get()));
    EXPECT_FALSE(panel->keysCheck()->isVisibleTo(popover_.get()));
    EXPECT_TRUE(external->forceSwitch()->isVisibleTo(popover_.get()));
    EXPECT_TRUE(external->keysCheck()->isVisibleTo(popover_.get()));
}

TEST_F(OptionsPanelTest, TheForcedPathIsStoredThenTheCoordinatorToldAndTheKeysFlagOnlyStored) {
    defaults_->set(settings::keys::brightnessKeysControlExternals, true);
    // Reads the store when the coordinator's call arrives: "stored" proves the store was written
    // first.
    recorder_->witness = [this] { return std::string(settings_.forceSoftwareDimming(SimDesk::kLeft) ? "stored" : "not-stored"); };
    open();
    OptionsPanel* panel = expand(SimDesk::kLeft);
    EXPECT_EQ(panel->forceHelp(), "Use if the slider moves but this monitor doesn't dim. Contrast is approximate.");
    QTest::mouseClick(panel->forceSwitch(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(settings_.forceSoftwareDimming(SimDesk::kLeft));
    // The test expects the left display's id in the name to be 2.
    EXPECT_EQ(recorder_->named("setForcedSoftware"), Names{"setForcedSoftware(true,2) stored"});
    recorder_->calls.clear();
    QTest::mouseClick(panel->keysCheck(), Qt::LeftButton);
    settle();
    // The keys check starts ticked, so one click turns following off.
    EXPECT_FALSE(settings_.brightnessKeysFollow(SimDesk::kLeft));
    // The "set" prefix would also catch a second setForcedSoftware, so this proves the keys check
    // reaches the orchestrator through no operation at all.
    EXPECT_TRUE(recorder_->named("set").empty());
    EXPECT_TRUE(recorder_->named("displayConfigChanged").empty());
}

TEST_F(OptionsPanelTest, WithSoftwareDimmingOffTheForcedPathCannotBeChanged) {
    // Stored before open(), so the panel shows the "no effect" help from its first showing.
    defaults_->set(settings::keys::softwareDimmingEnabled, false);
    open();
    OptionsPanel* panel = expand(SimDesk::kLeft);
    EXPECT_EQ(panel->forceHelp(), "Software dimming is off in Settings → General, so this has no effect.");
    QTest::mouseClick(panel->forceSwitch(), Qt::LeftButton);
    settle();
    // The switch takes the click but neither the store nor the orchestrator changes.
    EXPECT_FALSE(settings_.forceSoftwareDimming(SimDesk::kLeft));
    EXPECT_TRUE(recorder_->named("setForcedSoftware").empty());
}

// An ultra-wide monitor in place of the left one (49", 1190 x 335 mm, 5120 x 1440) shows the section
// options in its card.
class OptionsPanelUltrawide : public OptionsPanelTest {
protected:
    void beforeStart() override {
        // The replacement keeps the left display's id, so the tests go on using SimDesk::kLeft for
        // the ultra-wide.
        auto info = platform::sim::SimDisplayServer::externalMonitor(SimDesk::kLeft, {0, 0, 5120, 1440}, 0xA0A0, 1, "DP-1");
        info.physicalSizeMm = {1190.0, 335.0};
        // Done before the application starts, so it starts with the ultra-wide in place of the
        // left monitor.
        sim_.desk->server->removeDisplay(SimDesk::kLeft);
        sim_.desk->server->addDisplaySilently(info);
    }
};

TEST_F(OptionsPanelUltrawide, SectionSwitchLayoutFollowAndLevelEachStoreThenPostOnce) {
    const auto id = SimDesk::kLeft;
    // What the controller would find stored when the notice arrives.
    sectionWitness = [this, id] {
        // Formats the state as "on|off layout driver floor", e.g. "off quadrants cursor 20".
        return std::string(settings_.sectionDimEnabled(id) ? "on " : "off ") +
               std::string(settings::toString(settings_.sectionLayout(id))) + " " +
               std::string(settings::toString(settings_.sectionDriver(id))) + " " + std::to_string(settings_.sectionDimFloor(id));
    };
    open();
    DisplayCard* card = popover_->card(id);
    ASSERT_TRUE(card->showsSectionsInCard());
    SectionDimOptions* s = card->cardSections();
    EXPECT_EQ(s->subtitle(), "Ultrawide detected") << "on by the large-display default";
    // The subtitle shows the default as on while no sectionDim_ key exists.
    EXPECT_FALSE(defaults_->contains(key("sectionDim_", id))) << "showing the default stores nothing";
    EXPECT_EQ(s->levelText(), "20%");

    QTest::mouseClick(s->enabledSwitch(), Qt::LeftButton);
    // The switch turns the default off, and that one notice already sees "off" stored.
    EXPECT_EQ(sectionNoticesSeen_, Names{"off quadrants cursor 20"});
    EXPECT_EQ(s->subtitle(), "Ultrawide detected — off");
    EXPECT_FALSE(s->layoutMenu()->isVisibleTo(popover_.get()));
    s->enabledSwitch()->setFocus();
    // Space on the focused switch turns sections back on, which shows the layout menu again.
    QTest::keyClick(s->enabledSwitch(), Qt::Key_Space);
    ASSERT_TRUE(s->layoutMenu()->isVisibleTo(popover_.get()));

    s->layoutMenu()->setFocus();
    // One Down in the layout menu moves from quadrants to sixths; one Down in the follow menu
    // moves from cursor to gaze.
    QTest::keyClick(s->layoutMenu(), Qt::Key_Down);
    EXPECT_EQ(defaults_->stringValue(key("sectionLayout_", id)), std::optional<std::string>("sixths"));
    s->followMenu()->setFocus();
    QTest::keyClick(s->followMenu(), Qt::Key_Down);
    EXPECT_EQ(defaults_->stringValue(key("sectionDriver_", id)), std::optional<std::string>("gaze"));
    EXPECT_EQ(s->followMenu()->currentText(), "Gaze (head tracker)");
    QCoreApplication::processEvents();
    // The drag's point at 20 changes nothing; only 35 is stored and posted.
    drag(s->levelSlider(), {20, 35});
    EXPECT_EQ(settings_.sectionDimFloor(id), 35);
    EXPECT_EQ(s->levelText(), "35%");
    // Five changes give five notices, each witnessing its own value already stored.
    EXPECT_EQ(sectionNoticesSeen_, (Names{"off quadrants cursor 20", "on quadrants cursor 20", "on sixths cursor 20",
                                          "on sixths gaze 20", "on sixths gaze 35"}))
        << "one notice per change, each after its value is stored";
    EXPECT_TRUE(recorder_->named("displayConfigChanged").empty()) << "the coordinator is not told";
}

TEST_F(OptionsPanelUltrawide, WithoutACompositorTheBlockSaysSoAndTheSwitchStillWorks) {
    // With the overlays refusing, the block shows the compositor notice but still stores the
    // switch and posts one notice.
    sim_.overlays->setRefuse(true);
    open();
    SectionDimOptions* s = popover_->card(SimDesk::kLeft)->cardSections();
    EXPECT_EQ(s->compositorNotice(), "Section dimming needs a compositing window manager.");
    QTest::mouseClick(s->enabledSwitch(), Qt::LeftButton);
    EXPECT_FALSE(settings_.sectionDimEnabled(SimDesk::kLeft));
    EXPECT_EQ(sectionNoticesSeen_.size(), 1u);
    sim_.overlays->setRefuse(false);
    // After refusal ends, a refresh clears the notice on the same SectionDimOptions widget, so `s`
    // still points at it.
    popover_->refresh();
    EXPECT_EQ(s->compositorNotice(), "");
}

TEST_F(OptionsPanelTest, TabReachesEveryOptionInOrderAndEachHasAnAccessibleName) {
    // Each stored value brings one more control into the chain: the keys flag adds the keys check,
    // the 30-second override shows the time-out slider, and the stored section switch shows the
    // section options in the panel.
    defaults_->set(settings::keys::brightnessKeysControlExternals, true);
    defaults_->set(key("idleTimeoutOverride_", SimDesk::kLeft), 30.0);
    defaults_->set(key("sectionDim_", SimDesk::kLeft), true);
    open();
    DisplayCard* card = popover_->card(SimDesk::kLeft);
    OptionsPanel* panel = expand(SimDesk::kLeft);
    SectionDimOptions* s = card->panelSections();
    const std::vector<QWidget*> expected{card->slider(),          card->disclosure(),      panel->anchorSwitch(),
                                         panel->floorSlider(),    panel->useDefaultCheck(), panel->timeoutSlider(),
                                         s->enabledSwitch(),      s->layoutMenu(),          s->followMenu(),
                                         s->levelSlider(),        panel->forceSwitch(),     panel->keysCheck(),
                                         popover_->card(SimDesk::kRight)->slider()};
    EXPECT_EQ(tabFrom(expected.front(), expected.size()), expected);
    for (QWidget* w : expected) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        // Every control must give a screen reader a non-empty name; the class name in the message
        // tells which one failed.
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->metaObject()->className();
    }
    // The keys a user presses: Space turns the anchor on, an arrow steps the floor.
    panel->anchorSwitch()->setFocus();
    QTest::keyClick(panel->anchorSwitch(), Qt::Key_Space);
    panel->floorSlider()->setFocus();
    QTest::keyClick(panel->floorSlider(), Qt::Key_Right);
    settle();
    EXPECT_TRUE(settings_.isAnchor(SimDesk::kLeft));
    // One Right key on the floor slider gives 6, one step above the 5 the floor holds before the
    // key.
    EXPECT_EQ(settings_.dimFloor(SimDesk::kLeft), 6);
}

TEST_F(OptionsPanelTest, AnUnpluggedDisplaysPanelGoesWithItsCardAndWritesNothingMore) {
    open();
    QPointer<DisplayCard> card = popover_->card(SimDesk::kLeft);
    QPointer<OptionsPanel> panel = expand(SimDesk::kLeft);
    QPointer<QAbstractButton> anchor = panel->anchorSwitch();
    QPointer<QSlider> floor = panel->floorSlider();
    // The drag is still under way (pressed at 5, moved to 20) when the display goes away.
    QTest::mousePress(floor, Qt::LeftButton, {}, at(floor, 5));
    QTest::mouseMove(floor, at(floor, 20));
    sim_.desk->lookup->remove(SimDesk::kLeft);
    sim_.desk->server->removeDisplay(SimDesk::kLeft);
    // One virtual second lets the display list drop the unplugged display.
    runtime_.advance(1s);
    ASSERT_EQ(listed(SimDesk::kLeft), nullptr);
    recorder_->calls.clear();
    // Read after the unplug, so any write made by the rest of the drag would show as a change.
    const int floorBefore = settings_.dimFloor(SimDesk::kLeft);
    // QPointer turns null when its widget is deleted; both still live here because the widgets are
    // deleted later, not inside the refresh that removed the card.
    ASSERT_TRUE(anchor && floor) << "deleted later, not inside the refresh";
    // Finishing the drag and clicking the anchor on widgets whose display is gone must store
    // nothing and tell the coordinator nothing.
    QTest::mouseMove(floor, at(floor, 60));
    QTest::mouseRelease(floor, Qt::LeftButton, {}, at(floor, 60));
    QTest::mouseClick(anchor, Qt::LeftButton);
    settle();
    EXPECT_FALSE(settings_.isAnchor(SimDesk::kLeft));
    EXPECT_EQ(settings_.dimFloor(SimDesk::kLeft), floorBefore);
    EXPECT_TRUE(recorder_->named("displayConfigChanged").empty());
    // After settle the deferred deletions have run, so the card and its panel are gone.
    EXPECT_FALSE(card);
    EXPECT_FALSE(panel);
}

// ---- Contrast: tinted texts stay readable in both appearances ------------------------------------------------

struct ContrastRow {
    const char* name;
    // Returns the system colour for this row; textTint then adjusts it for contrast.
    QColor (*tint)();
    double opacity;  // of the text (the dim caption is drawn at 0.85)
};

// Lets googletest print a row by its name in failure messages.
void PrintTo(const ContrastRow& row, std::ostream* os) { *os << row.name; }

class TintedTextContrast : public ::testing::TestWithParam<std::tuple<ContrastRow, Appearance>> {
protected:
    // The appearance is global; restoring dark keeps the next test from inheriting light.
    void TearDown() override { setAppearance(Appearance::dark); }
};

TEST_P(TintedTextContrast, ReachesFourAndAHalfToOne) {
    const auto& [row, look] = GetParam();
    setAppearance(look);
    // The adjusted tint is computed for the row's opacity, since the caption is drawn fainter than
    // the other texts.
    const QColor text = textTint(row.tint(), row.opacity);
    // On the popover's own surface and on a card's, and on the pill's wash over each.
    for (const QColor& surface : {windowMaterial(false), thinMaterial(false)}) {
        // The pill's wash is the text colour at 15% over the surface; the text has to be readable
        // on it as well as on the bare surface.
        const QColor wash = over(withOpacity(text, 0.15), surface);
        for (const QColor& behind : {surface, wash}) {
            // The text is first composited at its opacity over the background, and that blend is
            // compared with the background against kTextContrast.
            EXPECT_GE(contrastRatio(over(withOpacity(text, row.opacity), behind), behind), kTextContrast)
                << surface.name().toStdString() << " " << behind.name().toStdString();
        }
    }
}

const ContrastRow kTints[] = {
    {"yellow", system::yellow, 1.0}, {"orange", system::orange, 1.0}, {"teal", system::teal, 1.0},
    {"blue", system::blue, 1.0},     {"indigo", system::indigo, 1.0}, {"caption", system::orange, 0.85},
};

// Cases are named like "yellow_dark" or "caption_light".
INSTANTIATE_TEST_SUITE_P(Tints, TintedTextContrast,
                         ::testing::Combine(::testing::ValuesIn(kTints), ::testing::Values(Appearance::dark, Appearance::light)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Appearance::dark ? "_dark" : "_light");
                         });

// Shows the parameterised check is not met trivially: in light, raw yellow and orange fail
// readableOnSurfaces, and textTint has to return a different colour for each.
TEST(TintedTextContrastBefore, TheSystemYellowAndOrangeAloneFallShortOnALightWash) {
    setAppearance(Appearance::light);
    for (QColor tint : {system::yellow(), system::orange()}) {
        EXPECT_FALSE(readableOnSurfaces(tint));
        EXPECT_NE(textTint(tint), tint);
    }
    setAppearance(Appearance::dark);
}

// ---- Renders for a person to look at (<build>/tests/renders/popover/) ---------------------------------------

// The whole column (also where the screen would make it scroll) in both appearances.
void saveRenders(PopoverWindow& popover, const QString& name) {
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();  // no focus ring in the picture
    for (Appearance a : {Appearance::dark, Appearance::light}) {
        setAppearance(a);
        popover.refresh();
        // Fixing the height to the whole content height draws the full column even where the
        // screen would make it scroll.
        popover.setFixedHeight(popover.contentHeight());
        QCoreApplication::processEvents();
        const QString file = "popover-" + name + (a == Appearance::dark ? "-dark" : "-light");
        // The file name carries the appearance, e.g. "popover-options-dark".
        ASSERT_TRUE(fakes::saveRender(popover, "popover", file)) << file.toStdString();
    }
    setAppearance(Appearance::dark);
}

using OptionsPanelRender = OptionsPanelTest;
using OptionsPanelUltrawideRender = OptionsPanelUltrawide;

TEST_F(OptionsPanelRender, OptionsOpenOnAnExternalAndTheBuiltInDisplay) {
    defaults_->set(settings::keys::brightnessKeysControlExternals, true);
    defaults_->set(key("idleTimeoutOverride_", SimDesk::kLeft), 45.0);
    settle();
    open();
    expand(SimDesk::kPanel);
    expand(SimDesk::kLeft);
    // Gives the right card a dim state so the render also shows a dimmed card's caption.
    auto states = vm().dimStates.value();
    states[SimDesk::kRight] = display::DimSnapshot{true, 70, 20};
    vm().dimStates.set(states);
    // The caption fades in; advancing by the fade plus one frame brings it to full opacity before
    // the picture.
    runtime_.advance(kCaptionFade + DisplayCard::kFrameInterval);  // the caption has faded in
    ASSERT_EQ(popover_->card(SimDesk::kRight)->captionOpacity(), 1.0);
    saveRenders(*popover_, "options");
}

TEST_F(OptionsPanelUltrawideRender, SectionOptionsOnAnUltrawideDisplay) {
    open();
    SectionDimOptions* s = popover_->card(SimDesk::kLeft)->cardSections();
    // Checked before the render so the picture is only saved once the sections sit in the card
    // with the layout menu showing.
    ASSERT_TRUE(popover_->card(SimDesk::kLeft)->showsSectionsInCard());
    ASSERT_TRUE(s->layoutMenu()->isVisibleTo(popover_.get()));
    saveRenders(*popover_, "sections");
}

}  // namespace
}  // namespace halvane::ui
