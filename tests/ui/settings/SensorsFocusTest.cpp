// The Sensors tab's focus dimming rows and "Circadian curve" card over the simulated desk: the switches
// show and hide their rows and write at once, the sliders write once per release within their range, and
// the circadian times are picked with the keyboard.

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <QTimeEdit>

#include <limits>
#include <string>

#include "support/SettingsFixture.hpp"
#include "ui/models/SensorsFocusModel.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui::testing {
namespace {

class SensorsFocusTest : public SettingsFixture {
protected:
    void SetUp() override {
        // Typed digits below follow a 24-hour field; the locale's own format is checked on its own.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        SettingsFixture::SetUp();
        defaults_->set(settings::keys::richPoseEnabled, true);
    }
    void TearDown() override {
        SettingsFixture::TearDown();
        QLocale::setDefault(QLocale::c());
    }
    SettingsTab& sensors() {
        open();
        QTest::mouseClick(window_->sidebarRow(SettingsTabID::sensors), Qt::LeftButton);
        return *window_->currentTab();
    }
    template <typename W = QWidget>
    W* find(const QString& name) {
        W* w = named<W>(window_->currentTab(), name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    bool shown(const QString& name) { return named<QWidget>(window_->currentTab(), name) != nullptr; }
    PrefSliderRow* sliderRow(const QString& name) {
        auto* slider = find<PrefSlider>(name);
        return slider ? dynamic_cast<PrefSliderRow*>(slider->parentWidget()) : nullptr;
    }
    std::string stored(const char* key) {
        const auto v = defaults_->object(key);
        if (!v) return "absent";
        if (const auto* d = v->getIf<double>()) return rt::DefaultsStore::formatDouble(*d) + "d";
        return rt::DefaultsStore::toString(*v).value_or("?");
    }
    // Types hours and minutes into a time field as a user does: Tab into it (the hour is selected), the
    // digits, Return.
    void type(QTimeEdit* field, const char* digits) {
        field->setFocus(Qt::TabFocusReason);
        field->setSelectedSection(QDateTimeEdit::HourSection);
        QTest::keyClicks(field, QString::fromLatin1(digits));
        QTest::keyClick(field, Qt::Key_Return);
    }
};

TEST_F(SensorsFocusTest, FocusDimmingShowsItsRowsWithTheirDefaults) {
    sensors();
    EXPECT_FALSE(shown(focusdim::kSpread));
    QTest::mouseClick(find(focusdim::kFocusDimming), Qt::LeftButton);
    EXPECT_EQ(stored("focusDimEnabled"), "1");
    EXPECT_EQ(sliderRow(focusdim::kSpread)->valueText(), "20%");
    EXPECT_EQ(sliderRow(focusdim::kSettle)->valueText(), "2.0s");
    EXPECT_TRUE(find<PrefSwitch>(focusdim::kFollow)->isOn());
    EXPECT_FALSE(shown(focusdim::kDimLevel));
    EXPECT_FALSE(find<PrefSwitch>(focusdim::kBlur)->isOn());
    QTest::mouseClick(find(focusdim::kFollow), Qt::LeftButton);
    EXPECT_EQ(stored("focusDimFollowDisplaySettings"), "0");
    EXPECT_EQ(sliderRow(focusdim::kDimLevel)->valueText(), "60%");
    QTest::mouseClick(find(focusdim::kBlur), Qt::LeftButton);
    EXPECT_EQ(stored("focusDimBlurEnabled"), "1");
    // Off hides the five rows and keeps what they store.
    QTest::mouseClick(find(focusdim::kFocusDimming), Qt::LeftButton);
    EXPECT_FALSE(shown(focusdim::kSpread));
    EXPECT_FALSE(shown(focusdim::kDimLevel));
    EXPECT_EQ(stored("focusDimFollowDisplaySettings"), "0");
    EXPECT_EQ(stored("focusDimBlurEnabled"), "1");
    EXPECT_TRUE(coordinator_.calls.empty());
}

TEST_F(SensorsFocusTest, AStoredSpreadBeyondTheRangeShowsAsStoredAndIsWrittenOnlyWhenMoved) {
    defaults_->set(settings::keys::focusDimEnabled, true);
    defaults_->set(settings::keys::focusDimSpread, 0.9);
    defaults_->set(settings::keys::focusDimSettleDelay, std::numeric_limits<double>::infinity());
    sensors();
    auto* spread = sliderRow(focusdim::kSpread);
    EXPECT_EQ(spread->valueText(), "90%");
    EXPECT_EQ(sliderRow(focusdim::kSettle)->valueText(), "\u2014");
    EXPECT_EQ(sliderRow(focusdim::kSettle)->slider()->value(), 0) << "rests at its lower bound";
    PrefSlider* slider = spread->slider();
    // A click on the knob, which stands at the range's end, moves nothing and writes nothing.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() - 2, slider->height() / 2));
    EXPECT_EQ(stored("focusDimSpread"), "0.9d");
    EXPECT_EQ(spread->valueText(), "90%");
    // A drag writes once, at its release, a value of the range.
    const int y = slider->height() / 2;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() - 2, y));
    QTest::mouseMove(slider, QPoint(slider->width() / 2, y));
    EXPECT_EQ(stored("focusDimSpread"), "0.9d");
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, y));
    const double written = settings_.focusDimSpread();
    EXPECT_GE(written, 0.24);
    EXPECT_LE(written, 0.36);
    EXPECT_EQ(stored("focusDimSettleDelay"), "infd") << "untouched";
}

TEST_F(SensorsFocusTest, TheCircadianTimesArePickedWithTheKeyboard) {
    sensors();
    auto* day = find<QTimeEdit>(focusdim::kDayStarts);
    auto* night = find<QTimeEdit>(focusdim::kNightStarts);
    EXPECT_EQ(day->time(), QTime(7, 0));
    EXPECT_EQ(night->time(), QTime(21, 0));
    EXPECT_EQ(day->displayFormat(), "HH:mm");
    EXPECT_EQ(sliderRow(focusdim::kPeak)->valueText(), "100%");
    EXPECT_EQ(sliderRow(focusdim::kTrough)->valueText(), "20%");
    EXPECT_EQ(stored("circadianDayStartMinutes"), "absent") << "showing writes nothing";

    // Typed digits are written once the time is complete (Return or leaving the field), not per digit.
    day->setFocus(Qt::TabFocusReason);
    day->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClicks(day, QStringLiteral("08"));
    EXPECT_EQ(stored("circadianDayStartMinutes"), "absent");
    QTest::keyClicks(day, QStringLiteral("15"));
    EXPECT_EQ(stored("circadianDayStartMinutes"), "absent");
    QTest::keyClick(day, Qt::Key_Return);
    EXPECT_EQ(stored("circadianDayStartMinutes"), "495");
    type(day, "0730");
    EXPECT_EQ(stored("circadianDayStartMinutes"), "450");
    type(day, "0000");
    EXPECT_EQ(stored("circadianDayStartMinutes"), "0");
    // The arrow keys step the selected section and write each step.
    night->setFocus(Qt::TabFocusReason);
    night->setSelectedSection(QDateTimeEdit::MinuteSection);
    QTest::keyClick(night, Qt::Key_Up);
    EXPECT_EQ(stored("circadianNightStartMinutes"), "1261");
    // An emptied field goes back to its time; nothing is written.
    day->setFocus(Qt::TabFocusReason);
    QTest::keyClick(day, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(day, Qt::Key_Backspace);
    QTest::keyClick(day, Qt::Key_Tab);
    EXPECT_EQ(day->time(), QTime(0, 0));
    EXPECT_EQ(stored("circadianDayStartMinutes"), "0");
    // An hour past the day is refused by the field.
    type(night, "2999");
    EXPECT_LE(night->time(), QTime(23, 59));
    const auto nightStored = defaults_->integerValue(settings::keys::circadianNightStartMinutes);
    EXPECT_GE(nightStored, 0);
    EXPECT_LE(nightStored, 1439);
}

TEST_F(SensorsFocusTest, AStoredTimeOutsideTheDayShowsClampedAndStaysUntilPicked) {
    defaults_->set(settings::keys::circadianDayStartMinutes, std::int64_t{5000});
    defaults_->set(settings::keys::circadianNightStartMinutes, std::int64_t{-20});
    sensors();
    EXPECT_EQ(find<QTimeEdit>(focusdim::kDayStarts)->time(), QTime(23, 59));
    EXPECT_EQ(find<QTimeEdit>(focusdim::kNightStarts)->time(), QTime(0, 0));
    window_->hide();
    open();  // the appear refresh leaves them too
    EXPECT_EQ(stored("circadianDayStartMinutes"), "5000");
    EXPECT_EQ(stored("circadianNightStartMinutes"), "-20");
    auto* day = find<QTimeEdit>(focusdim::kDayStarts);
    day->setFocus(Qt::TabFocusReason);
    day->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClick(day, Qt::Key_Down);
    EXPECT_EQ(stored("circadianDayStartMinutes"), "1379");
}

TEST_F(SensorsFocusTest, TheLevelsWriteWholePercentsOncePerRelease) {
    sensors();
    PrefSlider* trough = sliderRow(focusdim::kTrough)->slider();
    trough->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 15; ++i) QTest::keyClick(trough, Qt::Key_Right);
    EXPECT_EQ(stored("circadianTrough"), "35");
    EXPECT_EQ(stored("circadianPeak"), "absent") << "the daytime level is not adjusted";
}

TEST_F(SensorsFocusTest, TheTimeFieldFollowsTheLocalesTimeFormat) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    sensors();
    const QString format = find<QTimeEdit>(focusdim::kDayStarts)->displayFormat();
    EXPECT_FALSE(format.contains('s')) << format.toStdString();
    EXPECT_TRUE(format.contains("AP", Qt::CaseInsensitive)) << format.toStdString();
}

}  // namespace
}  // namespace halvane::ui::testing
