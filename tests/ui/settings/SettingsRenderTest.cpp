// Renders of the settings window for a person to look at (<build>/tests/renders/settings/; the README shows
// copies from docs/): the Presets tab at the top and scrolled to its end, and the shortcut row recording
// and warning, in dark and light.

#include <QDir>
#include <QPushButton>
#include <QImage>
#include <QScrollBar>
#include <QVBoxLayout>

#include "support/SettingsFixture.hpp"
#include "support/qt/QtTestApp.hpp"
#include "ui/Theme.hpp"
#include "ui/settings/HotkeyCaptureField.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui::testing {
namespace {

class SettingsRender : public SettingsFixture {
protected:
    void TearDown() override {
        setAppearance(Appearance::dark);
        SettingsFixture::TearDown();
    }
    static void save(QWidget& widget, const QString& name) {
        QCoreApplication::processEvents();
        const QString file = name + (isDark() ? "-dark" : "-light");
        ASSERT_TRUE(fakes::saveRender(widget, "settings", file)) << file.toStdString();
    }
};

TEST_F(SettingsRender, PresetsTabTopAndScrolled) {
    settings_.setAppPresetRule(settings::DimmingPreset::theater, "org.example.editor");
    settings_.setAppPresetRule(settings::DimmingPreset::focus, "firefox");
    for (Appearance a : {Appearance::dark, Appearance::light}) {
        setAppearance(a);
        window_.reset();
        SettingsWindow& window = open();
        window.select(SettingsTabID::presets);
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();  // no focus ring in the picture
        save(window, "settings-presets");
        QScrollBar* bar = window.currentTab()->content()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << "the tab is taller than the pane";
        bar->setValue(bar->maximum());
        save(window, "settings-presets-scrolled");
    }
}

TEST_F(SettingsRender, ShortcutRowRecordingAndRefusing) {
    for (Appearance a : {Appearance::dark, Appearance::light}) {
        setAppearance(a);
        auto frame = std::make_unique<SettingsWindow>(services());
        // The General tab's own Shortcuts card, its Toggle Manual row recording and refusing Shift+A aloud.
        auto* tab = frame->currentTab();
        HotkeyShortcutRow* recording = nullptr;
        for (QWidget* w : tab->findChildren<QWidget*>()) {
            if (auto* row = dynamic_cast<HotkeyShortcutRow*>(w)) recording = row;
        }
        ASSERT_NE(recording, nullptr);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        QApplication::setActiveWindow(frame.get());
        QTest::mouseClick(recording->field()->button(), Qt::LeftButton);
        ASSERT_TRUE(recording->field()->isRecording());
        QTest::keyClick(recording->field()->button(), Qt::Key_A, Qt::ShiftModifier);  // refused, with a note
        ASSERT_TRUE(recording->warningShown());
        QCoreApplication::processEvents();  // the note is laid out before the pane scrolls to it
        tab->content()->ensureWidgetVisible(recording, 0, 160);
        save(*frame, "settings-shortcut");
        QTest::keyClick(recording->field()->button(), Qt::Key_Escape);
    }
}

}  // namespace
}  // namespace halvane::ui::testing
