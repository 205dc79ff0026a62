/*
 * Builds the focus dimming rows into the rich pose card's tail, and builds the circadian card, all
 * over one SensorsFocusModel. Each switch writes through the model and then calls sync, which puts
 * the model's focus state back into every row and shows or hides the nested blocks. Sliders report
 * drags and commits to the model separately. The time fields write through the model on each valid
 * change but never call sync. When SensorsTabState has no richPoseTail, no focus rows are built
 * and sync does nothing, but the circadian card is still built.
 */
#include "ui/settings/SensorsFocusCards.hpp"

#include <QLocale>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "settings/SettingsStore.hpp"
#include "ui/Style.hpp"
#include "ui/models/GeneralTabModel.hpp"
#include "ui/settings/PrefKit.hpp"
#include "ui/settings/SensorsTab.hpp"

namespace halvane::ui {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Returns a bare container and hands back its layout through `layout`. Zero margins and spacing
// keep the rows inside aligned with the card's own rows, and the whole block can be hidden at
// once.
QWidget* block(QVBoxLayout*& layout) {
    auto* w = new QWidget;
    layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return w;
}

// Converts the model's range into the slider row's range.
PrefSliderRow::Range range(PrefSliderRange r) { return {r.min, r.max, r.step}; }

// The time field's format: the locale's time, hours and minutes only.
QString timeFormat() {
    return q(hoursMinutesFormat(QLocale().timeFormat(QLocale::ShortFormat).toStdString()));
}

// Example: 450 minutes gives hour 450/60 = 7 and minute 450%60 = 30, so 07:30.
QTime timeOf(int minutes) { return QTime(minutes / 60, minutes % 60); }

}  // namespace

SensorsFocusCards::SensorsFocusCards(PrefGroup& group, const SettingsServices& services, SensorsTabState& state)
    : state_(state), model_(services.settings) {
    buildFocusRows();
    buildCircadian(group);
    sync();
}

SensorsFocusCards::~SensorsFocusCards() = default;

// The wrapper calls sync after every write, so the blocks that depend on the switch follow it at
// once.
PrefSwitch* SensorsFocusCards::makeSwitch(bool on, std::function<void(bool)> set) {
    return new PrefSwitch(on, [this, set = std::move(set)](bool value) {
        set(value);
        sync();
    });
}

void SensorsFocusCards::buildFocusRows() {
    QVBoxLayout* tail = state_.richPoseTail;
    // With no tail, focus_ and the other focus widgets stay null; sync relies on that check.
    if (!tail) return;
    const FocusDimState& s = model_.focus();
    tail->addWidget(new PrefDivider);
    focus_ = makeSwitch(s.focusDimEnabled, [this](bool on) { model_.setFocusDimEnabled(on); });
    tail->addWidget(new PrefRow(focusdim::kFocusDimming, QString(focusdim::kFocusDimmingHelp), std::nullopt, focus_));

    QVBoxLayout* rows = nullptr;
    // focusOn_ holds every row beneath the focus switch; sync shows it by the showsFocusRow rule
    // for the spread row.
    focusOn_ = block(rows);
    rows->addWidget(new PrefDivider);
    spread_ = new PrefSliderRow(
        focusdim::kSpread, QString(focusdim::kSpreadHelp), s.focusDimSpread, range(kSpreadRange), QString(),
        [](double v) { return q(fractionPercentText(v)); }, [this](double v) { model_.dragSpread(v); },
        [this](double v) { model_.commitSpread(v); });
    rows->addWidget(spread_);
    rows->addWidget(new PrefDivider);
    settle_ = new PrefSliderRow(
        focusdim::kSettle, QString(focusdim::kSettleHelp), s.focusDimSettle, range(kSettleRange), QString(),
        [](double v) { return q(settleText(v)); }, [this](double v) { model_.dragSettle(v); },
        [this](double v) { model_.commitSettle(v); });
    rows->addWidget(settle_);
    rows->addWidget(new PrefDivider);
    follow_ = makeSwitch(s.focusDimFollow, [this](bool on) { model_.setFollow(on); });
    rows->addWidget(new PrefRow(focusdim::kFollow, QString(focusdim::kFollowHelp), std::nullopt, follow_));
    QVBoxLayout* levelRows = nullptr;
    // The manual level row sits inside focusOn_ with its own visibility rule, so it can hide while
    // the rest of the block shows.
    levelRow_ = block(levelRows);
    levelRows->addWidget(new PrefDivider);
    level_ = new PrefSliderRow(
        focusdim::kDimLevel, std::nullopt, s.focusDimManualLevel, range(kDimLevelRange), QString(),
        [](double v) { return q(fractionPercentText(v)); }, [this](double v) { model_.dragManualLevel(v); },
        [this](double v) { model_.commitManualLevel(v); });
    levelRows->addWidget(level_);
    rows->addWidget(levelRow_);
    rows->addWidget(new PrefDivider);
    blur_ = makeSwitch(s.focusDimBlur, [this](bool on) { model_.setBlur(on); });
    rows->addWidget(new PrefRow(focusdim::kBlur, QString(focusdim::kBlurHelp), std::nullopt, blur_));
    // Added after the switch row, so the block sits right beneath it in the tail.
    tail->addWidget(focusOn_);
}

QTimeEdit* SensorsFocusCards::makeTimeField(const QString& title, int minutes, std::function<void(int)> pick) {
    auto* field = new QTimeEdit(timeOf(minutes));
    field->setDisplayFormat(timeFormat());
    field->setAccessibleName(title);
    field->setFont(uiFont(12));
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Typed digits count once typing is finished; the arrow keys and the wheel at each step.
    field->setKeyboardTracking(false);
    // An edit the field cannot accept goes back to the previous value instead of being written.
    field->setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    field->setMinimumWidth(96);
    QObject::connect(field, &QTimeEdit::timeChanged, field, [pick = std::move(pick)](const QTime& time) {
        // Only valid times reach the model, turned back into minutes after midnight by minutesOf.
        if (time.isValid()) pick(minutesOf(time.hour(), time.minute()));
    });
    return field;
}

void SensorsFocusCards::buildCircadian(PrefGroup& group) {
    auto* card = new PrefSection(focusdim::kCircadianTitle, QString(focusdim::kCircadianFooter));
    const CircadianState& c = model_.circadian();
    // The time fields and circadian sliders are never set again from the model after this, so they
    // keep what the user picked while the tab stays built.
    dayStart_ = makeTimeField(focusdim::kDayStarts, c.dayStartMinutes, [this](int m) { model_.setDayStart(m); });
    nightStart_ = makeTimeField(focusdim::kNightStarts, c.nightStartMinutes, [this](int m) { model_.setNightStart(m); });
    card->add(new PrefRow(focusdim::kDayStarts, std::nullopt, std::nullopt, dayStart_));
    card->addDivider();
    card->add(new PrefRow(focusdim::kNightStarts, std::nullopt, std::nullopt, nightStart_));
    card->addDivider();
    // One formatter shared by the peak and trough sliders.
    auto percent = [](double v) { return q(wholePercentText(v)); };
    peak_ = new PrefSliderRow(focusdim::kPeak, std::nullopt, c.peak, range(kCircadianLevelRange), QStringLiteral("%"),
                              percent, [this](double v) { model_.dragPeak(v); },
                              [this](double v) { model_.commitPeak(v); });
    card->add(peak_);
    card->addDivider();
    trough_ = new PrefSliderRow(focusdim::kTrough, std::nullopt, c.trough, range(kCircadianLevelRange),
                                QStringLiteral("%"), percent, [this](double v) { model_.dragTrough(v); },
                                [this](double v) { model_.commitTrough(v); });
    card->add(trough_);
    group.add(card);
}

// Reloads the model's copies first, so sync pushes current values into the rows.
void SensorsFocusCards::appearRefresh() {
    model_.appear();
    sync();
}

void SensorsFocusCards::sync() {
    // Covers the case where buildFocusRows returned early and left every focus widget null.
    if (!focus_) return;
    const FocusDimState& s = model_.focus();
    focus_->setOn(s.focusDimEnabled);
    focusOn_->setVisible(showsFocusRow(FocusRow::spread, s));
    spread_->setValue(s.focusDimSpread);
    settle_->setValue(s.focusDimSettle);
    follow_->setOn(s.focusDimFollow);
    levelRow_->setVisible(showsFocusRow(FocusRow::dimLevel, s));
    level_->setValue(s.focusDimManualLevel);
    blur_->setOn(s.focusDimBlur);
    // Runs the tab's orderFocus hook, if set, after the row visibility may have changed.
    if (state_.orderFocus) state_.orderFocus();
}

}  // namespace halvane::ui
