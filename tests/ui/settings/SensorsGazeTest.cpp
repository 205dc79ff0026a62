// The Sensors tab's "Rich Pose Interaction" card over the simulated desk and its head tracker: the switches
// and the trigger post "richPoseConfigChanged" where they should, the dwell slider writes once per release,
// and three zones are captured for the display under the pointer.

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <typeinfo>
#include <vector>

#include "attention/GazeDisplayClassifier.hpp"
#include "attention/HeadMotionTracker.hpp"
#include "attention/HotkeyManager.hpp"
#include "attention/RichPoseNotification.hpp"
#include "platform/sim/SimDesk.hpp"
#include "platform/sim/SimHeadMotion.hpp"
#include "support/SettingsFixture.hpp"
#include "ui/models/SensorsGazeModel.hpp"
#include "ui/settings/HotkeyCaptureField.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui::testing {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimDesk;

class SensorsGazeTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        // The subscription is made only after the base fixture is set up, since notifications_
        // comes from it. posted_ therefore starts at zero in each test and counts only the
        // postings made during it.
        posts_ = notifications_.observe(attention::kRichPoseConfigChanged, nullptr,
                                        [this](const rt::Notification&) { ++posted_; });
    }
    void TearDown() override {
        // Cancelled before the base teardown, so the counting callback, which captures this, is
        // not run while the fixture's objects are torn down.
        posts_.cancel();
        SettingsFixture::TearDown();
    }
    SettingsTab& sensors() {
        open();
        // The tab is switched by a real click on the sidebar row, not by selecting it in code, so
        // the path a user takes is the one exercised.
        QTest::mouseClick(window_->sidebarRow(SettingsTabID::sensors), Qt::LeftButton);
        return *window_->currentTab();
    }
    template <typename W = QWidget>
    W* find(const QString& name) {
        // A missing control is reported as a non-fatal failure that carries its name. Null is
        // still returned, so the test records the miss and continues.
        W* w = named<W>(window_->currentTab(), name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    // Raises no failure when the control is missing, so it can check that a row is hidden, as the
    // gaze summon switch is before the master switch is on.
    bool shown(const QString& name) { return named<QWidget>(window_->currentTab(), name) != nullptr; }
    void pointerTo(platform::DisplayID id) {
        const auto b = sim_.desk->server->display(id)->bounds;
        // The centre of the display's bounds: bounds at x 1920, y 0, 1920 by 1080 give the point
        // (2880, 540).
        sim_.desk->server->setPointerLocation({b.x + b.width / 2, b.y + b.height / 2});
        // The pointer-moved event and the settle let the card notice the move and read the display
        // under the pointer again.
        sim_.input->post(platform::InputEventKind::pointerMoved);
        settle();
    }
    // The head tracker running, its head turned to `pose`.
    void trackerAt(platform::HeadMotionAttitude pose) {
        app_->headMotionTracker().startTracking();
        sim_.headMotion->step(pose);
        // Advancing the simulated clock 200 ms lets the stepped pose arrive as a sample. The
        // tracker must then report itself active before the caller goes on.
        runtime_.advance(200ms);
        QCoreApplication::processEvents();
        ASSERT_TRUE(app_->headMotionTracker().isActive().value());
    }
    std::vector<std::string> zoneNames(platform::DisplayID display) const {
        std::vector<std::string> out;
        // Names are kept in stored order, so a test can check both which zones a display has and
        // where a re-capture puts one.
        for (const auto& z : settings_.zones(display)) out.push_back(z.name);
        return out;
    }
    std::vector<QString> notes() {
        std::vector<QString> out;
        for (PrefInlineNote* n : all<PrefInlineNote>(window_->currentTab())) {
            // Notes hidden in the tab keep their widgets but are skipped, so hasNote reports only
            // text the user can see.
            if (n->isVisibleTo(window_->currentTab())) out.push_back(n->text());
        }
        return out;
    }
    // The zone panel's Clear (the head-pose card has one of its own).
    QAbstractButton* zoneClear() {
        // The zone panel is found as the Left capture button's parent, which keeps the head-pose
        // card's own Clear out of the search.
        QWidget* panel = find<QAbstractButton>(richpose::kCaptureLeft)->parentWidget();
        for (QAbstractButton* b : panel->findChildren<QAbstractButton*>()) {
            if (b->accessibleName() == richpose::kClear && b->isVisibleTo(panel)) return b;
        }
        // Null when the panel shows no Clear, as for a display with no captured zones.
        return nullptr;
    }
    bool hasNote(const char* text) {
        for (const QString& n : notes()) {
            // Whole-text match: a note that only contains the text does not count.
            if (n == QString::fromUtf8(text)) return true;
        }
        return false;
    }

    // Postings of kRichPoseConfigChanged seen since SetUp.
    int posted_ = 0;
    // Kept for the whole test and cancelled in TearDown.
    rt::Subscription posts_;
};

TEST_F(SensorsGazeTest, TheSwitchesWriteAndPostWhereTheirKeysAreWatched) {
    sensors();
    // With no keys stored, only the master switch is on the card.
    EXPECT_FALSE(shown(richpose::kGazeSummon)) << "with nothing stored the master switch stands alone";
    QTest::mouseClick(find(richpose::kEnable), Qt::LeftButton);
    EXPECT_EQ(defaults_->object(settings::keys::richPoseEnabled), rt::Value(true));
    // The first click stores true and posts once.
    EXPECT_EQ(posted_, 1);
    // The master switch is on but gaze summon is off, so zone targeting shows its note and its
    // switch is disabled.
    EXPECT_TRUE(hasNote(richpose::kZoneNeedsSummon));
    auto* zones = find<PrefSwitch>(richpose::kZoneTargeting);
    EXPECT_FALSE(zones->isEnabled());

    QTest::mouseClick(find(richpose::kGazeSummon), Qt::LeftButton);
    EXPECT_EQ(defaults_->object(settings::keys::gazeSummonEnabled), rt::Value(true));
    // Each switch whose key the observers watch posts once per click, so posted_ is now two.
    EXPECT_EQ(posted_, 2);
    EXPECT_FALSE(hasNote(richpose::kZoneNeedsSummon));
    EXPECT_TRUE(zones->isEnabled());
    // The default trigger is Shortcut, so its shortcut field is shown and the dwell time row is
    // not.
    EXPECT_TRUE(shown(richpose::kShortcut));
    EXPECT_FALSE(shown(richpose::kDwellTime));
    // Warp cursor reads on although nothing is stored for it.
    EXPECT_TRUE(find<PrefSwitch>(richpose::kWarpCursor)->isOn());

    // The trigger menu by keyboard: Dwell replaces Shortcut by Dwell time at 600 ms.
    auto* trigger = find<PrefMenuButton>(richpose::kTrigger);
    trigger->setFocus(Qt::TabFocusReason);
    // With the menu focused, one Down step moves to the item after Shortcut, which is Dwell. It is
    // stored and posted at once.
    QTest::keyClick(trigger, Qt::Key_Down);
    EXPECT_EQ(defaults_->object(settings::keys::summonTriggerMode), rt::Value(std::string("dwell")));
    EXPECT_EQ(posted_, 3);
    EXPECT_FALSE(shown(richpose::kShortcut));
    // The dwell slider's parent must be its row, which holds the shown value. Nothing is stored
    // for the dwell time, so the row shows 600 ms.
    auto* dwellRow = dynamic_cast<PrefSliderRow*>(find<PrefSlider>(richpose::kDwellTime)->parentWidget());
    ASSERT_NE(dwellRow, nullptr);
    EXPECT_EQ(dwellRow->valueText(), "600 ms");

    // Warp and zone targeting only write.
    QTest::mouseClick(find(richpose::kWarpCursor), Qt::LeftButton);
    // zones is the switch looked up earlier, clicked again through the same pointer.
    QTest::mouseClick(zones, Qt::LeftButton);
    EXPECT_EQ(defaults_->object(settings::keys::summonWarpCursor), rt::Value(false));
    EXPECT_EQ(defaults_->object(settings::keys::zoneTargetingEnabled), rt::Value(true));
    // Neither warp nor zone targeting posts, so the count is still three.
    EXPECT_EQ(posted_, 3);

    // Gaze summon off keeps zone targeting stored, disabled and on.
    QTest::mouseClick(find(richpose::kGazeSummon), Qt::LeftButton);
    EXPECT_EQ(posted_, 4);
    // Turning gaze summon off leaves zone targeting's stored value and switch state as they were.
    // Only the switch is disabled, and the per-display count is hidden.
    EXPECT_EQ(defaults_->object(settings::keys::zoneTargetingEnabled), rt::Value(true));
    EXPECT_TRUE(zones->isOn());
    EXPECT_FALSE(zones->isEnabled());
    EXPECT_FALSE(shown(richpose::kZonesOnDisplay));
    EXPECT_TRUE(hasNote(richpose::kZoneNeedsSummon));
    // None of these switches calls the recording coordinator.
    EXPECT_TRUE(coordinator_.calls.empty());
}

TEST_F(SensorsGazeTest, TheDwellSliderShowsAStoredValueAndWritesOncePerRelease) {
    // The keys are stored before the tab is opened, so the slider is built from a stored 333 ms
    // rather than the 600 ms default.
    defaults_->set(settings::keys::richPoseEnabled, true);
    defaults_->set(settings::keys::gazeSummonEnabled, true);
    defaults_->set(settings::keys::summonTriggerMode, std::string("dwell"));
    defaults_->set(settings::keys::summonDwellMs, std::int64_t{333});
    sensors();
    auto* slider = find<PrefSlider>(richpose::kDwellTime);
    auto* row = dynamic_cast<PrefSliderRow*>(slider->parentWidget());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->valueText(), "333 ms");
    // Press, drags and release all happen on the slider's vertical middle, so only the horizontal
    // position moves the knob.
    const int y = slider->height() / 2;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() / 4, y));
    QTest::mouseMove(slider, QPoint(slider->width() / 2, y));
    QTest::mouseMove(slider, QPoint(slider->width() * 3 / 4, y));
    // A drag from a quarter to three quarters of the width moves the knob but stores nothing
    // before the release.
    EXPECT_EQ(defaults_->object(settings::keys::summonDwellMs), rt::Value(std::int64_t{333})) << "no write while dragging";
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() * 3 / 4, y));
    const auto stored = defaults_->object(settings::keys::summonDwellMs);
    ASSERT_TRUE(stored && stored->is<std::int64_t>());
    const std::int64_t ms = *stored->getIf<std::int64_t>();
    // Releasing at three quarters of the width stores a value between 1200 and 1700 ms that is a
    // multiple of 50, and the row shows the same number.
    EXPECT_GE(ms, 1200);
    EXPECT_LE(ms, 1700);
    EXPECT_EQ(ms % 50, 0);
    EXPECT_EQ(row->valueText().toStdString(), std::to_string(ms) + " ms");
    // The dwell time is written without posting.
    EXPECT_EQ(posted_, 0) << "the dwell time is read at each use";
}

TEST_F(SensorsGazeTest, ANonFiniteDwellShowsADashAndStaysUntilMoved) {
    defaults_->set(settings::keys::richPoseEnabled, true);
    defaults_->set(settings::keys::gazeSummonEnabled, true);
    defaults_->set(settings::keys::summonTriggerMode, std::string("dwell"));
    // A NaN is stored as a double where an integer number of milliseconds is expected.
    defaults_->set(settings::keys::summonDwellMs, std::numeric_limits<double>::quiet_NaN());
    sensors();
    auto* slider = find<PrefSlider>(richpose::kDwellTime);
    auto* row = dynamic_cast<PrefSliderRow*>(slider->parentWidget());
    // A non-finite value is shown as an em dash instead of a number.
    EXPECT_EQ(row->valueText(), "\u2014");
    // NaN has no position, so the knob sits at the slider minimum.
    EXPECT_EQ(slider->value(), slider->minimum()) << "the knob rests at the lower bound";
    // A click on the knob that moves nothing writes nothing.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(2, slider->height() / 2));
    const auto stored = defaults_->object(settings::keys::summonDwellMs);
    ASSERT_TRUE(stored && stored->is<double>());
    EXPECT_TRUE(std::isnan(*stored->getIf<double>()));
    // A keyboard step is a move: it writes a value of the range.
    slider->setFocus(Qt::TabFocusReason);
    // With focus on the slider, one Right step from the lower bound is expected to store 250 as an
    // integer.
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(defaults_->object(settings::keys::summonDwellMs), rt::Value(std::int64_t{250}));
}

TEST_F(SensorsGazeTest, TheShortcutFieldStoresTheGazeSummonShortcutAndPosts) {
    defaults_->set(settings::keys::richPoseEnabled, true);
    defaults_->set(settings::keys::gazeSummonEnabled, true);
    sensors();
    auto* field = find<HotkeyCaptureField>(richpose::kShortcut);
    // A click starts recording, and the press that follows is the one stored.
    QTest::mouseClick(field->button(), Qt::LeftButton);
    ASSERT_TRUE(field->isRecording());
    QTest::keyClick(field->button(), Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
    // Ctrl+Alt+G is stored for gaze summon and posted once.
    EXPECT_TRUE(settings_.hotkey(settings::HotkeyAction::gazeSummon).has_value());
    EXPECT_EQ(posted_, 1);
    field->button()->setFocus(Qt::TabFocusReason);
    // Focus comes first, then a click starts recording again. Backspace while recording removes
    // the binding, so "hotkey_gazeSummon" leaves the store and a second posting follows.
    QTest::mouseClick(field->button(), Qt::LeftButton);
    QTest::keyClick(field->button(), Qt::Key_Backspace);
    EXPECT_FALSE(defaults_->contains("hotkey_gazeSummon"));
    EXPECT_EQ(posted_, 2);
}

// The gaze summon field refuses Toggle Manual's combination, naming it; nothing is stored or posted.
TEST_F(SensorsGazeTest, TheShortcutFieldRefusesToggleManualsCombination) {
    defaults_->set(settings::keys::richPoseEnabled, true);
    defaults_->set(settings::keys::gazeSummonEnabled, true);
    // Toggle Manual's combination is stored before the tab opens. The Ctrl+Alt+M press below must
    // record as this same combination for the clash to be seen.
    settings_.setHotkey(settings::KeyCombo{46, 0x1800}, settings::HotkeyAction::togglePresetManual);
    sensors();
    auto* field = find<HotkeyCaptureField>(richpose::kShortcut);
    // The tab shows exactly one shortcut row, whose warning text is checked below.
    auto rows = all<HotkeyShortcutRow>(window_->currentTab());
    ASSERT_EQ(rows.size(), 1u);
    QTest::mouseClick(field->button(), Qt::LeftButton);
    QTest::keyClick(field->button(), Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    // A refused press keeps the field recording, so the next press can be taken.
    EXPECT_TRUE(field->isRecording());
    EXPECT_EQ(rows[0]->warningText(), QStringLiteral("Ctrl+Alt+M is already the Toggle Manual shortcut."));
    EXPECT_FALSE(defaults_->contains("hotkey_gazeSummon"));
    EXPECT_EQ(posted_, 0);
    QTest::keyClick(field->button(), Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
    // The accepted press is stored as {5, 0x1800} and clears the warning.
    EXPECT_EQ(settings_.hotkey(settings::HotkeyAction::gazeSummon), (settings::KeyCombo{5, 0x1800}));
    EXPECT_FALSE(rows[0]->warningShown());
}

// Both shortcuts stored with one combination (a file from before the fields refused that): gaze summon
// holds it, Toggle Manual says so and waits; recording another summon shortcut frees the combination and
// Toggle Manual works at once, without a restart.
TEST_F(SensorsGazeTest, ToggleManualTakesTheCombinationGazeSummonGivesUp) {
    const settings::KeyCombo shared{40, 0x1200};  // Ctrl+Shift+K
    defaults_->set(settings::keys::richPoseEnabled, true);
    defaults_->set(settings::keys::gazeSummonEnabled, true);
    // Both actions are stored with the same combination, which the fields themselves would refuse.
    settings_.setHotkey(shared, settings::HotkeyAction::gazeSummon);
    settings_.setHotkey(shared, settings::HotkeyAction::togglePresetManual);
    // The posting makes the hotkey manager bind the stored gaze summon shortcut, and the settle
    // lets the posting be handled.
    notifications_.post(attention::kRichPoseConfigChanged);
    settle();
    auto& hotkeys = app_->hotkeyManager();
    ASSERT_TRUE(hotkeys.boundID(settings::HotkeyAction::gazeSummon).has_value());
    // As the start-up binds the stored Toggle Manual shortcut.
    std::weak_ptr<display::DisplayManagerViewModel> model = vm().shared_from_this();
    hotkeys.setBinding(settings::HotkeyAction::togglePresetManual, shared, [model] {
        if (auto m = model.lock()) m->toggleManualPreset();
    });
    // Gaze summon already holds the combination, so Toggle Manual is left unbound.
    EXPECT_FALSE(hotkeys.boundID(settings::HotkeyAction::togglePresetManual).has_value());
    {
        // This row is built apart from the tab and destroyed at the end of the block. Its warning
        // says why Toggle Manual is not active.
        std::unique_ptr<HotkeyShortcutRow> toggleRow(makeToggleManualShortcutRow(services()));
        EXPECT_EQ(toggleRow->warningText(),
                  QStringLiteral("Gaze summon has the same shortcut, so this one is not active. Record another."));
    }

    sensors();
    auto* field = find<HotkeyCaptureField>(richpose::kShortcut);
    QTest::mouseClick(field->button(), Qt::LeftButton);
    // Recording Ctrl+Alt+G gives gaze summon a new combination. The settle lets the change reach
    // the hotkey manager, which then binds the freed combination to Toggle Manual.
    QTest::keyClick(field->button(), Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
    settle();
    EXPECT_TRUE(hotkeys.boundID(settings::HotkeyAction::togglePresetManual).has_value());
    // Manual must be the active preset before the press, so that the toggle can be seen.
    ASSERT_EQ(vm().activePresetID.get(), settings::DimmingPreset::manual);
    // press returns true only when the combination reaches a binding.
    ASSERT_TRUE(sim_.hotkeys->press(shared.keyCode, shared.modifiers));
    settle();
    EXPECT_EQ(vm().activePresetID.get(), settings::DimmingPreset::focus) << "the keys toggle Manual now";
    EXPECT_TRUE(sim_.hotkeys->press(5, 0x1800)) << "and gaze summon has its new shortcut";
}

TEST_F(SensorsGazeTest, CapturesThreeZonesForTheDisplayUnderThePointer) {
    defaults_->set(settings::keys::richPoseEnabled, true);
    defaults_->set(settings::keys::gazeSummonEnabled, true);
    defaults_->set(settings::keys::zoneTargetingEnabled, true);
    // Only the left display is calibrated, at yaw -3.0 and pitch 0.10.
    settings_.setHeadPoseCalibrations({{SimDesk::kLeft, {-3.0, 0.10, 0.0}}});
    // The right display has no calibration, so the capture buttons start disabled.
    pointerTo(SimDesk::kRight);
    sensors();
    EXPECT_TRUE(hasNote(richpose::kCalibrateFirst)) << "the display under the pointer has no calibration";
    auto* left = find<QAbstractButton>(richpose::kCaptureLeft);
    EXPECT_FALSE(left->isEnabled());

    pointerTo(SimDesk::kLeft);
    // The display is calibrated, but the tracker has sent nothing, so capture is still off.
    EXPECT_TRUE(hasNote(richpose::kStartTracker)) << "calibrated, but no samples";
    EXPECT_FALSE(left->isEnabled());

    // The head is at yaw 3.0 and pitch 0.30.
    trackerAt({3.0, 0.30, 0.0});
    // Either no notes are shown, or at least not the one asking to start the tracker.
    EXPECT_TRUE(notes().empty() || !hasNote(richpose::kStartTracker));
    ASSERT_TRUE(left->isEnabled());
    // The classifier's yaw offset is read before capturing, because the expected yaw delta is
    // built from it.
    const double offset = app_->gazeClassifier().yawOffset();
    QTest::mouseClick(left, Qt::LeftButton);
    QTest::mouseClick(find<QAbstractButton>(richpose::kCaptureCentre), Qt::LeftButton);
    auto* right = find<QAbstractButton>(richpose::kCaptureRight);
    right->setFocus(Qt::TabFocusReason);
    // Space on the focused button captures Right by keyboard.
    QTest::keyClick(right, Qt::Key_Space);
    EXPECT_EQ(zoneNames(SimDesk::kLeft), (std::vector<std::string>{"Left", "Centre", "Right"}));
    // Zones are stored only for the display under the pointer.
    EXPECT_TRUE(settings_.zones(SimDesk::kRight).empty());
    const auto zones = settings_.zones(SimDesk::kLeft);
    // The yaw delta is the tracker's yaw minus the offset minus the calibration's yaw, wrapped
    // into -π..π. With an offset of 0, 3.0 - 0 + 3.0 = 6.0, which wraps to 6.0 - 2π ≈ -0.283.
    EXPECT_NEAR(zones[0].yawDelta, std::remainder(3.0 - offset + 3.0, 2 * std::numbers::pi), 1e-9);
    // The pitch delta is 0.30 - 0.10 = 0.20.
    EXPECT_NEAR(zones[0].pitchDelta, 0.20, 1e-9);
    // The Right zone, third in the list, has fx 2/3.
    EXPECT_DOUBLE_EQ(zones[2].fx, 2.0 / 3.0);
    auto* count = find(richpose::kZonesOnDisplay);
    EXPECT_EQ(count->accessibleDescription(), "3 captured");
    // Captures write zones but post nothing.
    EXPECT_EQ(posted_, 0) << "a capture posts nothing";

    // Left again: replaced, moved to the end.
    QTest::mouseClick(left, Qt::LeftButton);
    // Capturing Left again replaces that zone, and the replacement goes to the end of the list.
    EXPECT_EQ(zoneNames(SimDesk::kLeft), (std::vector<std::string>{"Centre", "Right", "Left"}));

    // The count follows the pointer; Clear removes only the pointer's display.
    pointerTo(SimDesk::kPanel);
    // The panel has no zones, so the count shows 0 and the panel shows no Clear.
    EXPECT_EQ(count->accessibleDescription(), "0 captured");
    EXPECT_EQ(zoneClear(), nullptr);
    pointerTo(SimDesk::kLeft);
    // Back over the left display, the count shows its three zones again.
    EXPECT_EQ(count->accessibleDescription(), "3 captured");
    ASSERT_NE(zoneClear(), nullptr);
    QTest::mouseClick(zoneClear(), Qt::LeftButton);
    // Only the left display's zones are removed, and the count drops to zero.
    EXPECT_TRUE(settings_.zones(SimDesk::kLeft).empty());
    EXPECT_EQ(count->accessibleDescription(), "0 captured");
}

TEST_F(SensorsGazeTest, ARefusedZoneKeepsTheCountAsStoredAndSaysItWasNotSaved) {
    defaults_->set(settings::keys::richPoseEnabled, true);
    defaults_->set(settings::keys::gazeSummonEnabled, true);
    defaults_->set(settings::keys::zoneTargetingEnabled, true);
    settings_.setHeadPoseCalibrations({{SimDesk::kLeft, {0.0, 0.0, 0.0}}});
    pointerTo(SimDesk::kLeft);
    trackerAt({0.2, 0.0, 0.0});
    sensors();
    QTest::mouseClick(find<QAbstractButton>(richpose::kCaptureLeft), Qt::LeftButton);
    // The stored zones after one good capture, compared below.
    const auto before = defaults_->object(settings::keys::zoneCalibrations);
    // A NaN yaw offset makes the next capture be refused.
    app_->gazeClassifier().setYawOffset(std::numeric_limits<double>::quiet_NaN());
    QTest::mouseClick(find<QAbstractButton>(richpose::kCaptureRight), Qt::LeftButton);
    // Nothing is written, the count stays at the stored 1, and a note says the zone was not saved.
    EXPECT_EQ(defaults_->object(settings::keys::zoneCalibrations), before);
    EXPECT_EQ(find(richpose::kZonesOnDisplay)->accessibleDescription(), "1 captured");
    EXPECT_TRUE(hasNote(richpose::kZoneNotSaved));
    app_->gazeClassifier().setYawOffset(0.0);
    // With the offset back at 0, the same capture is stored. The note goes and the count becomes
    // 2.
    QTest::mouseClick(find<QAbstractButton>(richpose::kCaptureRight), Qt::LeftButton);
    EXPECT_FALSE(hasNote(richpose::kZoneNotSaved));
    EXPECT_EQ(find(richpose::kZonesOnDisplay)->accessibleDescription(), "2 captured");
}

TEST_F(SensorsGazeTest, ADisplayUnpluggedUnderThePointerGetsNoZone) {
    defaults_->set(settings::keys::richPoseEnabled, true);
    defaults_->set(settings::keys::gazeSummonEnabled, true);
    defaults_->set(settings::keys::zoneTargetingEnabled, true);
    settings_.setHeadPoseCalibrations({{SimDesk::kLeft, {0.0, 0.0, 0.0}}});
    pointerTo(SimDesk::kLeft);
    trackerAt({0.2, 0.0, 0.0});
    sensors();
    auto* left = find<QAbstractButton>(richpose::kCaptureLeft);
    ASSERT_TRUE(left->isEnabled());
    // The list loses the display before the pointer's display is read again.
    auto displays = vm().displays.value();
    std::erase_if(displays, [](const display::DisplayState& d) { return d.id == SimDesk::kLeft; });
    vm().displays.set(displays);
    // The capture button is disabled at once, and a click on it writes no zone key.
    EXPECT_FALSE(left->isEnabled());
    QTest::mouseClick(left, Qt::LeftButton);
    EXPECT_FALSE(defaults_->contains(settings::keys::zoneCalibrations));
}

TEST_F(SensorsGazeTest, ACalibrationStoredMeanwhileEnablesCaptureWhenThePointerReachesThePanel) {
    defaults_->set(settings::keys::richPoseEnabled, true);
    defaults_->set(settings::keys::gazeSummonEnabled, true);
    defaults_->set(settings::keys::zoneTargetingEnabled, true);
    pointerTo(SimDesk::kLeft);
    trackerAt({0.2, 0.0, 0.0});
    sensors();
    auto* left = find<QAbstractButton>(richpose::kCaptureLeft);
    EXPECT_FALSE(left->isEnabled());
    EXPECT_TRUE(hasNote(richpose::kCalibrateFirst));
    // The head-pose card (or onboarding) stores a calibration; the user then moves to the zone panel.
    settings_.setHeadPoseCalibrations({{SimDesk::kLeft, {0.0, 0.0, 0.0}}});
    // The zone panel is the capture button's grandparent.
    QWidget* panel = left->parentWidget()->parentWidget();
    QEvent enter(QEvent::Enter);
    // An Enter event on the panel makes it read the calibrations again, which enables capture and
    // drops the note.
    QCoreApplication::sendEvent(panel, &enter);
    EXPECT_TRUE(left->isEnabled());
    EXPECT_FALSE(hasNote(richpose::kCalibrateFirst));
}

TEST_F(SensorsGazeTest, AChangeMadeElsewhereShowsOnAppearAndPostsOnce) {
    defaults_->set(settings::keys::richPoseEnabled, true);
    sensors();
    // Gaze summon is off, so the trigger menu is hidden.
    EXPECT_FALSE(shown(richpose::kTrigger));
    // Keys changed while the window is hidden are picked up when it is shown again.
    window_->hide();
    // The popover turns gaze summon on and picks dwell meanwhile.
    defaults_->set(settings::keys::gazeSummonEnabled, true);
    defaults_->set(settings::keys::summonTriggerMode, std::string("dwell"));
    // Showing the window again reads the new keys: trigger and dwell time are shown, one posting
    // covers them, and the stored trigger mode is left as it was.
    open();
    EXPECT_TRUE(shown(richpose::kTrigger));
    EXPECT_TRUE(shown(richpose::kDwellTime));
    EXPECT_EQ(posted_, 1) << "the observers read all three keys on one posting";
    EXPECT_EQ(defaults_->object(settings::keys::summonTriggerMode), rt::Value(std::string("dwell")));
}

TEST_F(SensorsGazeTest, EveryControlOfTheCardIsReachedByTabAndNamed) {
    defaults_->set(settings::keys::richPoseEnabled, true);
    defaults_->set(settings::keys::gazeSummonEnabled, true);
    defaults_->set(settings::keys::zoneTargetingEnabled, true);
    // Focus dimming is on and does not follow the display settings, so its controls are shown and
    // reachable.
    defaults_->set(settings::keys::focusDimEnabled, true);
    defaults_->set(settings::keys::focusDimFollowDisplaySettings, false);
    settings_.setHeadPoseCalibrations({{SimDesk::kLeft, {0.0, 0.0, 0.0}}});
    pointerTo(SimDesk::kLeft);
    // A calibrated display is under the pointer and samples are arriving, so the capture buttons
    // are enabled and can take focus.
    trackerAt({0.2, 0.0, 0.0});
    SettingsTab& tab = sensors();
    // Focus starts on the sidebar row, and the loop ends when it comes back there.
    window_->sidebarRow(SettingsTabID::sensors)->setFocus(Qt::TabFocusReason);
    QWidget* start = QApplication::focusWidget();
    QStringList reached;
    QStringList unnamed;
    int steps = 0;
    do {
        // Tab is sent to whichever widget has focus, as a user pressing it would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        // Only widgets inside the tab are recorded; the sidebar and window controls are passed
        // through.
        if (tab.isAncestorOf(w)) {
            reached << w->accessibleName();
            // The type name of a nameless widget is kept for the failure message.
            if (w->accessibleName().isEmpty()) unnamed << QString::fromStdString(typeid(*w).name());
        }
    } while (QApplication::focusWidget() != start && ++steps < 300);
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
    // The card's own controls come first, then those of the focus dimming card, in screen order.
    const QStringList mine{richpose::kEnable,     richpose::kGazeSummon,     richpose::kTrigger,
                           richpose::kShortcut,   richpose::kWarpCursor,     richpose::kZoneTargeting,
                           richpose::kZonesOnDisplay, richpose::kCaptureLeft, richpose::kCaptureCentre,
                           richpose::kCaptureRight, "Focus dimming",         "Spotlight spread",
                           "Re-dim delay",        "Follow my display dim settings", "Dim level",
                           "Glassmorphic blur",   "Day starts",              "Night starts",
                           "Daytime brightness",  "Nighttime brightness"};
    // In screen order, with the tab's own controls before them.
    QStringList inOrder;
    for (const QString& name : reached) {
        // Each name is kept where it is first reached, so the list follows tab order; names from
        // other cards are dropped.
        if (mine.contains(name) && !inOrder.contains(name)) inOrder << name;
    }
    // The lists are compared as joined strings, so a failure prints both orders in full.
    EXPECT_EQ(inOrder.join(", ").toStdString(), mine.join(", ").toStdString());
}

}  // namespace
}  // namespace halvane::ui::testing
