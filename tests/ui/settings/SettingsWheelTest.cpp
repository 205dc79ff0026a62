// The mouse wheel in the settings window's tabs, sent as the toolkit delivers it to the widget under the
// pointer: over a slider, menu button or time field that the user has not focused it scrolls the tab and
// stores nothing; once the user has focused the control (Tab, or a click), the wheel changes and stores it.

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

#include "settings/SettingsKeys.hpp"
#include "support/RowName.hpp"
#include "support/SettingsFixture.hpp"
#include "support/qt/WheelNotch.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui::testing {
namespace {

namespace keys = settings::keys;

using fakes::wheel;

struct WheelRow {
    const char* name;
    SettingsTabID tab;
    const char* control;  // its accessible name
    const char* key;
    rt::Value storedAfterThreeNotches;
};
void PrintTo(const WheelRow& row, std::ostream* os) { *os << row.name; }

class SettingsWheel : public SettingsFixture, public ::testing::WithParamInterface<WheelRow> {
protected:
    QWidget* control() {
        open();
        window_->select(GetParam().tab);
        QWidget* w = named(window_->currentTab(), QString::fromUtf8(GetParam().control));
        EXPECT_NE(w, nullptr) << GetParam().control;
        return w;
    }
    QScrollBar* paneBar() { return window_->currentTab()->content()->verticalScrollBar(); }
};

TEST_P(SettingsWheel, ScrollsTheTabOverAnUnfocusedControlAndStepsAFocusedOne) {
    QWidget* c = control();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(paneBar()->value(), 0);
    ASSERT_GT(paneBar()->maximum(), 0) << "the tab is taller than its pane";
    for (int i = 0; i < 3; ++i) wheel(c, -1);
    EXPECT_FALSE(defaults_->object(GetParam().key)) << "scrolling past a setting rewrites nothing";
    EXPECT_GT(paneBar()->value(), 0) << "the tab scrolled down";

    c->setFocus(Qt::TabFocusReason);
    const int scrolled = paneBar()->value();  // focusing scrolls the control into view
    for (int i = 0; i < 3; ++i) wheel(c, -1);
    const auto stored = defaults_->object(GetParam().key);
    ASSERT_TRUE(stored) << "the focused control took the wheel";
    if (const double* d = stored->getIf<double>()) {
        EXPECT_NEAR(*d, *GetParam().storedAfterThreeNotches.getIf<double>(), 1e-9);
    } else {
        EXPECT_EQ(*stored, GetParam().storedAfterThreeNotches);
    }
    EXPECT_EQ(paneBar()->value(), scrolled) << "and the tab stayed put";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SettingsWheel,
    ::testing::Values(
        // 1.50 s less three notches of three steps of 0.05.
        WheelRow{"fadeOutSlider", SettingsTabID::general, "Fade out (dim)", keys::transitionDimDuration,
                 rt::Value(1.05)},
        // 8 s less nine seconds: the slider's low end.
        WheelRow{"presetsFocusTimeout", SettingsTabID::presets, "Focus idle timeout", "idleTimeout_focus",
                 rt::Value(0.0)},
        WheelRow{"activeDisplayMenu", SettingsTabID::general, "Active display follows", keys::activeDisplaySource,
                 rt::Value(std::string("either"))},
        // 07:00 less three hours.
        WheelRow{"dayStartsTimeField", SettingsTabID::sensors, "Day starts", keys::circadianDayStartMinutes,
                 rt::Value(std::int64_t{240})}),
    halvane::testing::rowName);

// The wheel never takes the keyboard focus itself: no control in a tab is focused by a notch (the toolkit
// would focus a wheel-focus control before handing it the notch, and the control would then take it).
class SettingsWheelFocus : public SettingsFixture {};
TEST_F(SettingsWheelFocus, NoValueControlOfATabTakesFocusFromTheWheel) {
    open();
    for (SettingsTabID tab : {SettingsTabID::general, SettingsTabID::presets, SettingsTabID::sensors,
                              SettingsTabID::about}) {
        window_->select(tab);
        int seen = 0;
        for (QWidget* w : window_->currentTab()->findChildren<QWidget*>()) {
            if (!qobject_cast<QAbstractSlider*>(w) && !qobject_cast<QComboBox*>(w) && !qobject_cast<QAbstractSpinBox*>(w)) {
                continue;
            }
            ++seen;
            EXPECT_NE(w->focusPolicy() & Qt::WheelFocus, Qt::WheelFocus) << w->accessibleName().toStdString();
        }
        if (tab == SettingsTabID::sensors) {
            EXPECT_GT(seen, 0);
        }
    }
}

}  // namespace
}  // namespace halvane::ui::testing
