// The shortcut field and the "Toggle Manual" row on the offscreen platform: recording swallows keys (a window
// shortcut does not fire), a recorded Ctrl+Alt+M is stored and bound so the hot-key manager's press toggles
// the preset, a refused combination stays stored with a warning, and hiding the field ends recording. Keys
// the field refuses (Shift with a letter, our other shortcut's combination, keys without a code) keep it
// recording with a note, and the keys it could not name before are recorded with their names.

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <functional>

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
    QWidget* target() { return QApplication::focusWidget() ? QApplication::focusWidget() : host_.get(); }
    void startRecording() {
        if (!field().isRecording()) QTest::mouseClick(field().button(), Qt::LeftButton);
        ASSERT_TRUE(field().isRecording());
    }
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

// One combination cannot run two of our actions: Toggle Manual refuses the gaze summon shortcut's, with a
// note naming it, stores nothing and binds nothing, and goes on recording.
TEST_F(ShortcutFieldTest, TheGazeSummonShortcutsCombinationIsRefusedNamingIt) {
    settings_.setHotkey(KeyCombo{40, 0x1200}, HotkeyAction::gazeSummon);  // Ctrl+Shift+K
    startRecording();
    press(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(field().isRecording());
    EXPECT_EQ(row_->warningText(), QStringLiteral("Ctrl+Shift+K is already the Gaze summon shortcut."));
    EXPECT_EQ(settings_.hotkey(HotkeyAction::togglePresetManual), std::nullopt) << "nothing is stored";
    EXPECT_FALSE(defaults_->contains("hotkey_togglePresetManual"));
    EXPECT_FALSE(app_->hotkeyManager().boundID(HotkeyAction::togglePresetManual).has_value());
    EXPECT_FALSE(app_->hotkeyManager().registrationFailed(HotkeyAction::togglePresetManual))
        << "the desktop was not asked (it would have blamed another program)";
    press(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(field().isRecording());
    EXPECT_FALSE(row_->warningShown());
    EXPECT_EQ(settings_.hotkey(HotkeyAction::togglePresetManual), (KeyCombo{46, 0x1800}));
}

// Shift+A would type A in no program any more: refused as a bare key is, but aloud.
TEST_F(ShortcutFieldTest, ShiftWithALetterIsRefusedWithANote) {
    startRecording();
    press(Qt::Key_A, Qt::ShiftModifier);
    EXPECT_TRUE(field().isRecording());
    EXPECT_EQ(row_->warningText(), QStringLiteral("Shift+A would be taken from every program: add Ctrl, Alt or Super."));
    press(Qt::Key_M);
    EXPECT_EQ(row_->warningText(), QStringLiteral("M would be taken from every program: add Ctrl, Alt or Super."));
    EXPECT_EQ(settings_.hotkey(HotkeyAction::togglePresetManual), std::nullopt);
    press(Qt::Key_Escape);
    EXPECT_FALSE(row_->warningShown()) << "the note ends with recording";
    EXPECT_EQ(field().label(), QStringLiteral("Click to record"));
}

// A Shift+A stored earlier is shown, with a warning that it is not active; the manager did not bind it.
TEST_F(ShortcutFieldTest, AStoredShiftWithALetterIsShownAsNotActive) {
    settings_.setHotkey(KeyCombo{0, 0x200}, HotkeyAction::togglePresetManual);
    app_->hotkeyManager().setBinding(HotkeyAction::togglePresetManual, KeyCombo{0, 0x200}, [] {});
    auto* row = makeToggleManualShortcutRow(services(), host_.get());
    host_->layout()->addWidget(row);
    EXPECT_EQ(row->field()->label(), QStringLiteral("Shift+A"));
    EXPECT_EQ(row->warningText(), QString::fromUtf8(kStoredNeedsModifier));
    EXPECT_FALSE(app_->hotkeyManager().boundID(HotkeyAction::togglePresetManual).has_value());
    EXPECT_FALSE(sim_.hotkeys->press(0, 0x200));
}

// Keys the field had no name for are recorded under their names; keys the stored form cannot hold are
// refused with a note, never swallowed without a word.
TEST_F(ShortcutFieldTest, KeysWithoutANameBeforeAreRecordedOrRefusedAloud) {
    struct Row {
        const char* name;
        std::function<void(QWidget*)> send;
        std::optional<KeyCombo> stored;  // nullopt: refused
        QString text;                    // the label when stored, else the note
    };
    const auto click = [](int key, Qt::KeyboardModifiers mods) {
        return [key, mods](QWidget* w) { QTest::keyClick(w, Qt::Key(key), mods); };
    };
    // A press as the desktop sends it: Qt's key, the native scan code of the key's place, and its text.
    const auto nativePress = [](int key, Qt::KeyboardModifiers mods, quint32 scanCode, const QString& text) {
        return [=](QWidget* w) {
            QKeyEvent down(QEvent::KeyPress, key, mods, scanCode, 0, 0, text);
            QApplication::sendEvent(w, &down);
            QKeyEvent up(QEvent::KeyRelease, key, mods, scanCode, 0, 0, text);
            QApplication::sendEvent(w, &up);
        };
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Row rows[] = {
        {"Ctrl+Keypad 5", click(Qt::Key_5, ctrl | Qt::KeypadModifier), KeyCombo{87, 0x1000}, "Ctrl+Keypad 5"},
        {"Ctrl+Keypad 1 without Num Lock", click(Qt::Key_End, ctrl | Qt::KeypadModifier), KeyCombo{83, 0x1000},
         "Ctrl+Keypad 1"},
        {"Alt+Keypad Enter", click(Qt::Key_Enter, Qt::AltModifier | Qt::KeypadModifier), KeyCombo{76, 0x800},
         "Alt+Keypad Enter"},
        {"Ctrl+Insert", click(Qt::Key_Insert, ctrl), KeyCombo{114, 0x1000}, "Ctrl+Insert"},
        {"Ctrl+Page Up", click(Qt::Key_PageUp, ctrl), KeyCombo{116, 0x1000}, "Ctrl+Page Up"},
        {"Ctrl+F13", click(Qt::Key_F13, ctrl), KeyCombo{105, 0x1000}, "Ctrl+F13"},
        {"Super+F20", click(Qt::Key_F20, Qt::MetaModifier), KeyCombo{90, 0x100}, "Super+F20"},
        {"Ctrl+F21", click(Qt::Key_F21, ctrl), std::nullopt, "F21 can't be used in a shortcut."},
        {"Ctrl+Print", click(Qt::Key_Print, ctrl), std::nullopt, "Print can't be used in a shortcut."},
        // A Cyrillic layout: the key of A types ф; the shortcut goes by the key's place, as the desktop's do.
        {"Ctrl+ф on the key of A", nativePress(0x0424, ctrl, 38, QStringLiteral("ф")), KeyCombo{0, 0x1000}, "Ctrl+A"},
        {"Ctrl+ф with no place known", nativePress(0x0424, ctrl, 0, QStringLiteral("ф")), std::nullopt,
         "Ф can't be used in a shortcut."},
        // A German layout's Ä: its key is the US apostrophe's, which the layout has elsewhere.
        {"Ctrl+Ä", nativePress(Qt::Key_Adiaeresis, ctrl, 48, QStringLiteral("ä")), std::nullopt,
         "Ä can't be used in a shortcut."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        settings_.setHotkey(std::nullopt, HotkeyAction::togglePresetManual);
        field().setCombo(std::nullopt);
        startRecording();
        row.send(target());
        if (row.stored) {
            EXPECT_FALSE(field().isRecording());
            EXPECT_EQ(settings_.hotkey(HotkeyAction::togglePresetManual), row.stored);
            EXPECT_EQ(field().label(), row.text);
            EXPECT_TRUE(app_->hotkeyManager().boundID(HotkeyAction::togglePresetManual).has_value());
        } else {
            EXPECT_TRUE(field().isRecording());
            EXPECT_EQ(settings_.hotkey(HotkeyAction::togglePresetManual), std::nullopt);
            EXPECT_EQ(row_->warningText(), row.text);
            press(Qt::Key_Escape);
        }
    }
}

}  // namespace
}  // namespace halvane::ui::testing
