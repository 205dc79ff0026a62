// The shortcut field and the "Toggle Manual" row on the offscreen platform: recording swallows keys (a window
// shortcut does not fire), a recorded Ctrl+Alt+M is stored and bound so the hot-key manager's press toggles
// the preset, a refused combination stays stored with a warning, and hiding the field ends recording.

#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "attention/HotkeyManager.hpp"
#include "platform/sim/SimHotkeyRegistrar.hpp"
#include "support/SettingsFixture.hpp"
#include "ui/settings/HotkeyCaptureField.hpp"

namespace halvane::ui::testing {
namespace {

using settings::DimmingPreset;
using settings::HotkeyAction;
using settings::KeyCombo;

class ShortcutFieldTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        host_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host_.get());
        row_ = makeToggleManualShortcutRow(services(), host_.get());
        layout->addWidget(row_);
        edit_ = new QLineEdit(host_.get());
        edit_->setAccessibleName(QStringLiteral("Some text"));
        layout->addWidget(edit_);
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M), host_.get());
        QObject::connect(shortcut, &QShortcut::activated, [this] { ++windowShortcuts_; });
        host_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
        QApplication::setActiveWindow(host_.get());
    }
    void TearDown() override {
        host_.reset();
        SettingsFixture::TearDown();
    }
    HotkeyCaptureField& field() { return *row_->field(); }
    void press(int key, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : host_.get(), Qt::Key(key), mods);
    }
    std::unique_ptr<QWidget> host_;
    HotkeyShortcutRow* row_ = nullptr;
    QLineEdit* edit_ = nullptr;
    int windowShortcuts_ = 0;
};

TEST_F(ShortcutFieldTest, RecordingCtrlAltMBindsItAndItsPressTogglesManual) {
    EXPECT_EQ(field().label(), QStringLiteral("Click to record"));
    QTest::mouseClick(field().button(), Qt::LeftButton);
    ASSERT_TRUE(field().isRecording());
    EXPECT_EQ(field().label(), QStringLiteral("Press keys…"));
    press(Qt::Key_M);  // a letter alone: swallowed, recording goes on
    press(Qt::Key_Control, Qt::ControlModifier);  // a modifier alone
    EXPECT_TRUE(field().isRecording());
    press(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(field().isRecording());
    EXPECT_EQ(windowShortcuts_, 0) << "the window's own shortcut did not fire while recording";
    EXPECT_EQ(settings_.hotkey(HotkeyAction::togglePresetManual), (KeyCombo{46, 0x1800}));
    EXPECT_TRUE(app_->hotkeyManager().boundID(HotkeyAction::togglePresetManual).has_value());
    EXPECT_FALSE(row_->warningShown());

    ASSERT_EQ(vm().activePresetID.get(), DimmingPreset::manual);
    ASSERT_TRUE(sim_.hotkeys->press(46, 0x1800));
    settle();
    EXPECT_EQ(vm().activePresetID.get(), DimmingPreset::focus);
    ASSERT_TRUE(sim_.hotkeys->press(46, 0x1800));
    settle();
    EXPECT_EQ(vm().activePresetID.get(), DimmingPreset::manual);

    // Idle again: the window's shortcut works.
    press(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(windowShortcuts_, 1);

    // The binding outlives the row (and any tab holding it): a press still toggles, touching nothing gone.
    host_.reset();
    ASSERT_TRUE(sim_.hotkeys->press(46, 0x1800));
    settle();
    EXPECT_EQ(vm().activePresetID.get(), DimmingPreset::focus);
}

TEST_F(ShortcutFieldTest, EscapeKeepsBackspaceClears) {
    settings_.setHotkey(KeyCombo{40, 0x1200}, HotkeyAction::togglePresetManual);
    field().setCombo(KeyCombo{40, 0x1200});
    QTest::mouseClick(field().button(), Qt::LeftButton);
    press(Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_FALSE(field().isRecording());
    EXPECT_EQ(settings_.hotkey(HotkeyAction::togglePresetManual), (KeyCombo{40, 0x1200}));
    QTest::mouseClick(field().button(), Qt::LeftButton);
    press(Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_FALSE(field().isRecording());
    EXPECT_EQ(settings_.hotkey(HotkeyAction::togglePresetManual), std::nullopt);
    EXPECT_FALSE(defaults_->object("hotkey_togglePresetManual").has_value()) << "the key is removed";
    EXPECT_FALSE(field().clearButton()->isVisible());
}

TEST_F(ShortcutFieldTest, ACombinationAnotherProgramHoldsStaysStoredWithAWarning) {
    sim_.hotkeys->holdElsewhere(40, 0x1200);  // Ctrl+Shift+K
    QTest::mouseClick(field().button(), Qt::LeftButton);
    press(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(settings_.hotkey(HotkeyAction::togglePresetManual), (KeyCombo{40, 0x1200})) << "kept stored";
    EXPECT_TRUE(row_->warningShown());
    EXPECT_FALSE(field().label().isEmpty());
    // A free combination: the warning goes.
    QTest::mouseClick(field().button(), Qt::LeftButton);
    press(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(row_->warningShown());
    // The clear button clears and unbinds.
    QTest::mouseClick(field().clearButton(), Qt::LeftButton);
    EXPECT_EQ(settings_.hotkey(HotkeyAction::togglePresetManual), std::nullopt);
    EXPECT_FALSE(app_->hotkeyManager().boundID(HotkeyAction::togglePresetManual).has_value());
}

TEST_F(ShortcutFieldTest, HidingTheFieldEndsRecordingAndGivesTheKeysBack) {
    QTest::mouseClick(field().button(), Qt::LeftButton);
    ASSERT_TRUE(field().isRecording());
    field().hide();
    EXPECT_FALSE(field().isRecording());
    edit_->setFocus();
    QTest::keyClicks(edit_, QStringLiteral("ok"));
    EXPECT_EQ(edit_->text(), QStringLiteral("ok")) << "typing reaches the program again";
    QTest::keyClick(edit_, Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(windowShortcuts_, 1) << "the filter is gone";
    EXPECT_EQ(settings_.hotkey(HotkeyAction::togglePresetManual), std::nullopt);
}

}  // namespace
}  // namespace halvane::ui::testing
