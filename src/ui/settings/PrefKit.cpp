/*
 * A kit of settings-pane widgets. It covers coloured labels, a switch, a slider, a menu button,
 * rows, notes, sections and a scrolling group. Colours are passed as functions and read at paint
 * time, so a repaint picks up the current appearance. A PrefGroup stacks sections and notes above
 * a closing stretch, and each PrefSection lays its rows into one glass card whose shadow it paints
 * itself. Every row kind builds on PrefRowBase's title-and-help column and places a control beside
 * or under it. Controls report user changes through callbacks, while programmatic updates are kept
 * quiet so they never echo back to the owner.
 */
#include "ui/settings/PrefKit.hpp"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <qdrawutil.h>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <map>
#include <cmath>

#include "ui/GlassCardModifier.hpp"
#include "ui/PaneWheel.hpp"
#include "ui/Style.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"

namespace halvane::ui {

namespace {

// Padding shared by every row kind; the divider also starts its line at kRowPadH so it lines up
// with the row text.
constexpr int kRowPadH = 12;
constexpr int kRowPadV = 9;

// Handed to widgets as colour functions, not colours, so each paint asks for the colour again.
QColor primary() { return labelColor(0); }
QColor secondary() { return labelColor(1); }
QColor tertiary() { return labelColor(2); }
// Footers and other small explanatory text: the tertiary style of the design, made dark enough to read on
// the light cards (the tertiary label colour alone falls near 2.5:1 there).
QColor footnote() { return withOpacity(labelColor(1), 0.85); }

// A symbol drawn at a point size, in a fixed frame.
class SymbolView : public QWidget {
public:
    SymbolView(QString name, double pointSize, std::function<QColor()> color, QFont::Weight weight, int frameWidth,
               QWidget* parent = nullptr)
        : QWidget(parent), name_(std::move(name)), size_(pointSize), color_(std::move(color)), weight_(weight) {
        // The frame is as tall as the symbol's extent, rounded up, and at least frameWidth wide,
        // so symbols of different widths keep a common column.
        const int side = int(std::ceil(Symbols::extent(pointSize)));
        setFixedSize(std::max(frameWidth, side), side);
        // Clicks pass through to the row underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The colour function is called on every paint.
        Symbols::draw(p, name_, QRectF(rect()), size_, color_(), weight_);
    }

private:
    QString name_;
    double size_;
    std::function<QColor()> color_;
    QFont::Weight weight_;
};

// A small borderless button with text in a colour of the appearance.
class KitTextButton : public QPushButton {
public:
    KitTextButton(const QString& text, QFont font, std::function<QColor()> color, QWidget* parent = nullptr)
        : QPushButton(text, parent), color_(std::move(color)) {
        setFont(font);
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(text);
        const QFontMetrics fm(font);
        // The button hugs its text: for text 40 px wide in a font 14 px high, the button is 52 ×
        // 20.
        setFixedSize(fm.horizontalAdvance(text) + 12, fm.height() + 6);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = color_();
        // A pressed button draws its text at 60 % of the colour.
        if (isDown()) c = withOpacity(c, 0.6);
        if (hasFocus()) {
            p.setPen(QPen(withOpacity(system::accent(), 0.8), 1.5));
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        }
        p.setPen(c);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    std::function<QColor()> color_;
};

}  // namespace

// ---- KitText --------------------------------------------------------------------------------------------------

KitText::KitText(const QString& text, QFont font, ColorFn color, bool wrap, QWidget* parent)
    : QLabel(text, parent), color_(std::move(color)) {
    // Plain text, so a title containing markup characters is shown literally and never parsed as
    // rich text.
    setTextFormat(Qt::PlainText);
    setWordWrap(wrap);
    setFont(font);
    if (wrap) {
        // Its height follows its width (the flag setWordWrap set must survive the new policy).
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
}

void KitText::setElided(bool elided) {
    elided_ = elided;
    // Turning elision on drops wrapping and lets the layout give the label any width, with a fixed
    // one-line height.
    if (elided_) {
        setWordWrap(false);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    updateGeometry();
    updateToolTip();
    update();
}

QSize KitText::minimumSizeHint() const {
    if (!elided_) return QLabel::minimumSizeHint();
    // An elided label may shrink to zero width; paintEvent then cuts the text to fit.
    return {0, fontMetrics().height()};
}

void KitText::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Whether the text is cut depends on the width, so the tooltip is rebuilt on each resize.
    if (elided_) updateToolTip();
}

void KitText::updateToolTip() {
    // The full text becomes the tooltip only when it is actually cut; for example, 180 px of text
    // in a 120 px contents rect. Otherwise the tooltip is cleared.
    const bool cut = elided_ && fontMetrics().horizontalAdvance(text()) > contentsRect().width();
    setToolTip(cut ? text() : QString());
}

void KitText::paintEvent(QPaintEvent* event) {
    const QColor c = color_();
    // The palette is reset only when the colour function gives a new answer, not on every paint.
    if (palette().color(QPalette::WindowText) != c) {
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, c);
        setPalette(pal);
    }
    if (!elided_) {
        // Unelided text keeps QLabel's own painting (wrapping, selection), which takes its colour
        // from the palette set above.
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setFont(font());
    p.setPen(c);
    const QRect r = contentsRect();
    // Elided text is drawn directly and cut at the right with an ellipsis to the contents width.
    p.drawText(r, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
}

// ---- PrefSwitch -----------------------------------------------------------------------------------------------

PrefSwitch::PrefSwitch(bool on, OnToggle onToggle, QWidget* parent)
    : QAbstractButton(parent), on_(on), onToggle_(std::move(onToggle)) {
    // The shown state lives only in on_: a click only asks onToggle_ for the opposite value. The
    // switch changes only once its owner calls setOn.
    setCheckable(false);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        if (onToggle_) onToggle_(!on_);
    });
}

void PrefSwitch::setOn(bool on) {
    // Setting the same state does not repaint.
    if (on == on_) return;
    on_ = on;
    update();
}

QSize PrefSwitch::sizeHint() const { return {32, 18}; }

void PrefSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = on_ ? system::accent() : (isDark() ? QColor(255, 255, 255, 46) : QColor(0, 0, 0, 38));
    // When disabled, the fill keeps 45 % of its alpha.
    if (!isEnabled()) fill = withOpacity(fill, fill.alphaF() * 0.45);
    p.fillPath(capsule(track), fill);
    if (hasFocus()) {
        p.setPen(QPen(withOpacity(system::accent(), 0.55), 2));
        p.drawPath(capsule(track.adjusted(-0.5, -0.5, 0.5, 0.5)));
    }
    // The knob is the track height minus 3. At 32 × 18 the track is 30 × 16 from (1, 1), so the
    // knob is 13 wide, at x 2.5 when off and 31 − 1.5 − 13 = 16.5 when on.
    const double d = track.height() - 3;
    const double x = on_ ? track.right() - 1.5 - d : track.left() + 1.5;
    const QRectF knob(x, track.top() + 1.5, d, d);
    p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    p.setBrush(isEnabled() ? QColor(255, 255, 255) : QColor(235, 235, 235, 200));
    p.drawEllipse(knob);
}

// ---- PrefSlider -----------------------------------------------------------------------------------------------

namespace {
// The track runs from half a knob in at each end, so the knob's centre can reach both ends;
// valueAt and paintEvent share this geometry.
constexpr double kKnob = 14.0;
constexpr double kTrack = 4.0;
}  // namespace

PrefSlider::PrefSlider(QWidget* parent) : QAbstractSlider(parent) {
    setOrientation(Qt::Horizontal);
    setFocusPolicy(Qt::StrongFocus);
    setTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize PrefSlider::sizeHint() const { return {200, 18}; }
QSize PrefSlider::minimumSizeHint() const { return {60, 18}; }

int PrefSlider::valueAt(double x) const {
    // Maps a pointer x to a value. With width 214 and range 0..20, usable is 200, and x = 107
    // gives f = (107 − 7) / 200 = 0.5, so 10. Points past either end clamp, and the floor of 1
    // avoids dividing by zero on a tiny widget.
    const double usable = std::max(1.0, width() - kKnob);
    const double f = std::clamp((x - kKnob / 2) / usable, 0.0, 1.0);
    return minimum() + int(std::lround(f * (maximum() - minimum())));
}

void PrefSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double usable = std::max(0.0, width() - kKnob);
    // A span of at least 1 keeps an empty range (minimum == maximum) from dividing by zero.
    const double span = std::max(1, maximum() - minimum());
    const double f = std::clamp(double(sliderPosition() - minimum()) / span, 0.0, 1.0);
    const double cy = height() / 2.0;
    const QRectF track(kKnob / 2, cy - kTrack / 2, usable, kTrack);
    p.fillPath(capsule(track), isDark() ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 30));
    QColor accent = system::accent();
    if (!isEnabled()) accent = withOpacity(accent, 0.4);
    // The filled part is at least kTrack wide, so at the minimum it is still a round dot.
    p.fillPath(capsule(QRectF(track.left(), track.top(), std::max(kTrack, f * usable), kTrack)), accent);
    // The knob's left edge at f × usable puts its centre at kKnob/2 + f × usable, the same mapping
    // valueAt inverts.
    const QRectF knob(f * usable, cy - kKnob / 2, kKnob, kKnob);
    if (hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(system::accent(), 0.35));
        p.drawEllipse(knob.adjusted(-3, -3, 3, 3));
    }
    p.setPen(QPen(QColor(0, 0, 0, isDark() ? 90 : 50), 0.5));
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(knob.adjusted(0.5, 0.5, -0.5, -0.5));
}

void PrefSlider::mousePressEvent(QMouseEvent* event) {
    // Other buttons are ignored so the event goes on to the parent.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    machine_.feed(SliderCommitMachine::Input::press);
    setSliderDown(true);
    // A press jumps the knob to the pointer at once, before any move.
    setSliderPosition(valueAt(event->position().x()));
    event->accept();
}

void PrefSlider::mouseMoveEvent(QMouseEvent* event) {
    // Moves count only while the commit machine is in a drag started by a left press.
    if (!machine_.dragging()) return;
    machine_.feed(SliderCommitMachine::Input::move);
    setSliderPosition(valueAt(event->position().x()));
}

void PrefSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !machine_.dragging()) return;
    // The final position is taken from the release point before the slider goes up.
    // onInteractionEnded fires only when the machine's answer to release says so.
    setSliderPosition(valueAt(event->position().x()));
    setSliderDown(false);
    if (machine_.feed(SliderCommitMachine::Input::release) && onInteractionEnded) onInteractionEnded();
}

void PrefSlider::keyPressEvent(QKeyEvent* event) {
    const int before = value();
    QAbstractSlider::keyPressEvent(event);
    // Keys the base class did not accept are not fed. An accepted key is fed together with whether
    // it actually changed the value.
    if (!event->isAccepted()) return;
    if (machine_.feed(SliderCommitMachine::Input::keyStep, value() != before) && onInteractionEnded) {
        onInteractionEnded();
    }
}

void PrefSlider::wheelEvent(QWheelEvent* event) {
    const int before = value();
    QAbstractSlider::wheelEvent(event);
    // The wheel step is fed with whether it changed the value; the machine alone decides whether
    // that ends an interaction.
    if (machine_.feed(SliderCommitMachine::Input::wheelStep, value() != before) && onInteractionEnded) {
        onInteractionEnded();
    }
}

// ---- PrefMenuButton -------------------------------------------------------------------------------------------

namespace {

// What assistive technology sees of a menu button: its own accessible name (the row's label), the chosen
// entry as its value (and as its description unless one is set), and the action that opens the menu. The
// toolkit's own combo box interface names a combo box by its current entry on this platform.
class PrefMenuAccessible final : public QAccessibleWidget {
public:
    explicit PrefMenuAccessible(QComboBox* menu) : QAccessibleWidget(menu, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        const auto* menu = static_cast<const QComboBox*>(widget());
        switch (t) {
            // Value always reports the chosen entry; Description falls back to it only when no
            // description was set.
            case QAccessible::Value: return menu->currentText();
            case QAccessible::Description:
                return menu->accessibleDescription().isEmpty() ? menu->currentText() : menu->accessibleDescription();
            default: return QAccessibleWidget::text(t);
        }
    }
    QStringList actionNames() const override {
        // Both the show-menu and press actions are added to the base actions and open the popup.
        return QAccessibleWidget::actionNames() << showMenuAction() << pressAction();
    }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) {
            static_cast<QComboBox*>(widget())->showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* prefMenuAccessible(const QString&, QObject* object) {
    // The factory is asked about every object, so the cast keeps the interface to PrefMenuButton.
    // Returning nullptr lets the next factory answer.
    auto* menu = dynamic_cast<PrefMenuButton*>(object);
    return menu ? new PrefMenuAccessible(menu) : nullptr;
}

}  // namespace

PrefMenuButton::PrefMenuButton(const QStringList& options, int selected, std::function<void(int)> onSelect,
                               QWidget* parent)
    : QComboBox(parent), onSelect_(std::move(onSelect)) {
    // Asked before the toolkit's own interfaces (the factory installed last is asked first).
    static const bool accessible = (QAccessible::installFactory(prefMenuAccessible), true);
    (void)accessible;
    addItems(options);
    setFont(uiFont(11.5));
    setFocusPolicy(Qt::StrongFocus);
    // The button is as wide as its longest entry, and the layout cannot stretch it.
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSelection(selected);
    // activated fires for the user's choice; quiet_ also blocks it during setSelection.
    QObject::connect(this, &QComboBox::activated, this, [this](int index) {
        if (!quiet_ && onSelect_) onSelect_(index);
    });
}

void PrefMenuButton::setSelection(int index) {
    // quiet_ brackets the index change so a programmatic selection never reaches onSelect.
    quiet_ = true;
    setCurrentIndex(index);
    quiet_ = false;
}

void PrefMenuButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 1.5, -0.5, -1.5);
    p.setPen(QPen(isDark() ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 38), 0.5));
    p.setBrush(isDark() ? QColor(255, 255, 255, 26) : QColor(255, 255, 255, 230));
    p.drawRoundedRect(r, 5, 5);
    if (hasFocus()) {
        p.setPen(QPen(withOpacity(system::accent(), 0.8), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }
    p.setFont(font());
    p.setPen(isEnabled() ? primary() : tertiary());
    // The text box leaves 8 px on the left and 20 px on the right for the chevrons, which are
    // centred 10 px in from the right edge.
    const QRectF textBox = r.adjusted(8, 0, -20, 0);
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(font()).elidedText(currentText(), Qt::ElideRight, int(textBox.width())));
    // Up and down chevrons.
    const double cx = r.right() - 10, cy = r.center().y();
    QPen pen(secondary(), 1.3);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.drawPolyline(QPolygonF{{cx - 3, cy - 1.5}, {cx, cy - 4.5}, {cx + 3, cy - 1.5}});
    p.drawPolyline(QPolygonF{{cx - 3, cy + 1.5}, {cx, cy + 4.5}, {cx + 3, cy + 1.5}});
}

// ---- Rows -----------------------------------------------------------------------------------------------------

PrefRowBase::PrefRowBase(const QString& title, const std::optional<QString>& help, QWidget* parent)
    : QWidget(parent), title_(title) {
    // column_ holds the title and optional help; each row kind places it through labelColumn().
    column_ = new QWidget(this);
    auto* layout = new QVBoxLayout(column_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(new KitText(title, uiFont(12.5), primary, true, column_));
    if (help) {
        // help_ exists only when help was given, so setHelp and setHelpOnOneLine do nothing on a
        // row built without it.
        help_ = new KitText(*help, uiFont(10.5), secondary, true, column_);
        layout->addWidget(help_);
    }
}

void PrefRowBase::setHelp(const QString& help) {
    if (help_) help_->setText(help);
}

void PrefRowBase::setHelpOnOneLine() {
    if (help_) help_->setElided(true);
}

PrefRow::PrefRow(const QString& title, const std::optional<QString>& help, std::optional<Symbol> symbol,
                 QWidget* trailing, QWidget* parent)
    : PrefRowBase(title, help, parent), trailing_(trailing) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kRowPadH, kRowPadV, kRowPadH, kRowPadV);
    row->setSpacing(10);
    if (symbol) {
        // The tint is captured by value. Without a tint, the symbol follows the secondary colour
        // at each paint.
        std::optional<QColor> tint = symbol->tint;
        // An 18 px frame keeps the labels of rows that have a symbol aligned.
        row->addWidget(new SymbolView(symbol->name, 12, [tint] { return tint ? *tint : secondary(); }, QFont::Medium,
                                      18, this));
    }
    // Stretch 1 gives the label the spare width and pushes the trailing control to the right edge.
    row->addWidget(labelColumn(), 1, Qt::AlignVCenter);
    row->addSpacing(8);
    if (trailing_) {
        // The trailing widget is reparented to the row. It takes the row's title as its accessible
        // name unless it already has one.
        trailing_->setParent(this);
        if (trailing_->accessibleName().isEmpty()) trailing_->setAccessibleName(title);
        row->addWidget(trailing_, 0, Qt::AlignVCenter);
    }
}

PrefSliderRow::PrefSliderRow(const QString& title, const std::optional<QString>& help, double value, Range range,
                             QString suffix, Format format, OnValue onChange, OnValue onCommit, QWidget* parent)
    : PrefRowBase(title, help, parent),
      range_(range),
      suffix_(std::move(suffix)),
      format_(std::move(format)),
      onChange_(std::move(onChange)),
      onCommit_(std::move(onCommit)),
      value_(value) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kRowPadH, kRowPadV, kRowPadH, kRowPadV);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(labelColumn(), 1);
    valueLabel_ = new KitText(QString(), uiFont(11.5), secondary, false, this);
    valueLabel_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    header->addWidget(valueLabel_, 0, Qt::AlignTop);
    column->addLayout(header);
    slider_ = new PrefSlider(this);
    // The slider works in integer ticks, rounded from (upper − lower) / step. For 0..1 in steps of
    // 0.05 that is 20 ticks with a page step of 2; without a positive step it uses 100 ticks.
    const int ticks = range_.step > 0 ? int(std::lround((range_.upper - range_.lower) / range_.step)) : 100;
    slider_->setRange(0, std::max(1, ticks));
    slider_->setSingleStep(1);
    slider_->setPageStep(std::max(1, ticks / 10));
    slider_->setAccessibleName(title);
    column->addWidget(slider_);
    setValue(value);
    // Connected after setValue, and quiet_ also guards it, so building or updating the row reports
    // no change.
    QObject::connect(slider_, &QAbstractSlider::valueChanged, this, [this](int tick) { sliderMoved(tick); });
    // The commit passes value_, the last value sliderMoved set, when the slider says an
    // interaction ended.
    slider_->onInteractionEnded = [this] {
        if (onCommit_) onCommit_(value_);
    };
}

void PrefSliderRow::setValue(double value) {
    // While the user drags, outside updates are dropped, so the knob is not pulled from under the
    // pointer.
    if (slider_->dragging()) return;
    value_ = value;
    // A stored value outside the range is shown as stored; the knob stands clamped at the nearest end.
    const double clamped = std::isfinite(value) ? std::clamp(value, range_.lower, range_.upper) : range_.lower;
    const int tick = range_.step > 0 ? int(std::lround((clamped - range_.lower) / range_.step)) : 0;
    quiet_ = true;
    slider_->setValue(tick);
    slider_->setSliderPosition(tick);
    quiet_ = false;
    refreshText();
}

void PrefSliderRow::sliderMoved(int tick) {
    if (quiet_) return;
    // The tick is turned back into a value: lower 0, step 0.5, tick 7 gives 3.5, which is then
    // snapped within lower..upper.
    value_ = snapToStep(range_.lower + tick * range_.step, range_.lower, range_.upper, range_.step);
    refreshText();
    if (onChange_) onChange_(value_);
}

QString PrefSliderRow::valueText() const {
    // A format function, when given, replaces the default text built from the suffix.
    if (format_) return format_(value_);
    return QString::fromStdString(prefSliderValueText(value_, range_.lower, range_.step, suffix_.toStdString()));
}

void PrefSliderRow::refreshText() {
    const QString text = valueText();
    valueLabel_->setText(text);
    // The slider's description carries the shown text, so assistive technology reads the same
    // value.
    slider_->setAccessibleDescription(text);
}

PrefPickerRow::PrefPickerRow(const QString& title, const std::optional<QString>& help, const QStringList& options,
                             int selected, std::function<void(int)> onSelect, QWidget* parent)
    : PrefRowBase(title, help, parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kRowPadH, kRowPadV, kRowPadH, kRowPadV);
    row->setSpacing(10);
    row->addWidget(labelColumn(), 1, Qt::AlignVCenter);
    row->addSpacing(8);
    // onSelect is reached only through the menu's user choice.
    menu_ = new PrefMenuButton(options, selected, std::move(onSelect), this);
    menu_->setAccessibleName(title);
    row->addWidget(menu_, 0, Qt::AlignVCenter);
}

PrefStaticRow::PrefStaticRow(const QString& title, const std::optional<QString>& help, const QString& value,
                             QWidget* parent)
    : PrefRowBase(title, help, parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kRowPadH, kRowPadV, kRowPadH, kRowPadV);
    row->setSpacing(10);
    row->addWidget(labelColumn(), 1, Qt::AlignVCenter);
    row->addSpacing(8);
    value_ = new KitText(value, uiFont(12), secondary, false, this);
    // The value can be selected and focused, so it can be copied and reached by keyboard; its
    // description mirrors the value.
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    value_->setFocusPolicy(Qt::StrongFocus);
    value_->setAccessibleName(title);
    value_->setAccessibleDescription(value);
    row->addWidget(value_, 0, Qt::AlignVCenter);
}

void PrefStaticRow::setValue(const QString& value) {
    // The text and the description are updated together.
    value_->setText(value);
    value_->setAccessibleDescription(value);
}

QString PrefStaticRow::value() const { return value_->text(); }

// ---- Divider and note -----------------------------------------------------------------------------------------

PrefDivider::PrefDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PrefDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The separator colour at 35 %.
    const QColor separator = isDark() ? QColor(255, 255, 255, 0.3 * 255) : QColor(0, 0, 0, 0.22 * 255);
    // The line starts at the row padding and runs to the right edge, under the text rather than
    // the card's edge.
    p.fillRect(QRectF(kRowPadH, 0, width() - kRowPadH, 1), withOpacity(separator, separator.alphaF() * 0.35));
}

namespace {
QColor noteTint(PrefInlineNote::Kind kind) {
    // Warnings are orange; any other kind uses the secondary colour.
    return kind == PrefInlineNote::Kind::warning ? system::orange() : secondary();
}
}  // namespace

PrefInlineNote::PrefInlineNote(Kind kind, const QString& text, std::optional<Action> action, QWidget* parent)
    : QWidget(parent), kind_(kind) {
    auto* row = new QHBoxLayout(this);
    // The outer margin (10, 4) plus the note's own padding (12, 7).
    row->setContentsMargins(10 + 12, 4 + 7, 10 + 12, 4 + 7);
    row->setSpacing(8);
    const QString symbol = kind == Kind::warning ? QStringLiteral("exclamationmark.triangle.fill")
                                                 : QStringLiteral("info.circle");
    // A frame width of 0 makes the symbol's width its own extent.
    symbol_ = new SymbolView(symbol, 11, [kind] { return noteTint(kind); }, QFont::Normal, 0, this);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    text_ = new KitText(text, uiFont(11), secondary, true, this);
    row->addWidget(text_, 1);
    if (action) {
        row->addSpacing(8);
        auto* button = new KitTextButton(action->label, uiFont(11, QFont::DemiBold), [kind] { return noteTint(kind); },
                                         this);
        // Only the run function is captured, and an empty one makes the button do nothing.
        QObject::connect(button, &QPushButton::clicked, this, [run = action->run] {
            if (run) run();
        });
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    // The accessible name is the note's text; setText keeps it in step.
    setAccessibleName(text);
}

QString PrefInlineNote::text() const { return text_->text(); }

void PrefInlineNote::setText(const QString& text) {
    text_->setText(text);
    setAccessibleName(text);
}

void PrefInlineNote::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The box is inset by the outer margin (10, 4); it is filled at 7 % of the tint and outlined
    // at 18 %.
    const QRectF box = QRectF(rect()).adjusted(10, 4, -10, -4);
    const QColor tint = noteTint(kind_);
    const QPainterPath shape = continuousRoundedRect(box, 7);
    p.fillPath(shape, withOpacity(tint, 0.07));
    p.setPen(QPen(withOpacity(tint, 0.18), 0.5));
    p.drawPath(continuousRoundedRect(box.adjusted(0.25, 0.25, -0.25, -0.25), 7));
}

// ---- Section and group ----------------------------------------------------------------------------------------

PrefSection::PrefSection(const QString& title, const std::optional<QString>& footer, QWidget* parent)
    : QWidget(parent), title_(title) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QFont headingFont = uiFont(10.5, QFont::DemiBold);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    // The heading is shown in upper case, but its accessible name keeps the title as written.
    auto* heading = new KitText(title.toUpper(), headingFont, secondary, false, this);
    heading->setContentsMargins(4, 0, 0, 0);
    heading->setAccessibleName(title);
    column->addWidget(heading);
    auto* content = new QWidget;
    // card_ is the layout that add, insert and count work on; rows go into it with no spacing and
    // 4 px above and below.
    card_ = new QVBoxLayout(content);
    card_->setContentsMargins(0, 4, 0, 4);
    card_->setSpacing(0);
    glass_ = new GlassCard(content, std::nullopt, this);
    // The shadow is painted here from a cached image: a graphics effect would render the whole card (and
    // every control in it) off screen at each repaint.
    glass_->setGraphicsEffect(nullptr);
    column->addWidget(glass_);
    if (footer) {
        auto* text = new KitText(*footer, uiFont(10.5), footnote, true, this);
        text->setContentsMargins(6, 2, 6, 0);
        column->addWidget(text);
    }
}

void PrefSection::add(QWidget* widget) { card_->addWidget(widget); }

// The card's shadow as nine slices of one small blurred card: a straight edge blurs the same all along, so
// only the corners need the blur, and a card of any size costs one small blur per process and pixel ratio.
void PrefSection::paintEvent(QPaintEvent*) {
    // The shadow is drawn in the section's own coordinates around the card's geometry; nothing is
    // drawn before the card has a size.
    const QRect card = glass_->geometry();
    if (card.isEmpty()) return;
    constexpr int kMargin = 16;                                              // room for the blur and offset
    constexpr int kCorner = int(GlassCardModifier::kCornerRadius) + 1;
    constexpr int kSlice = kMargin + kCorner;                                // each side's fixed part
    // kCore = 2 × kCorner + 1 leaves exactly one pixel between the corners. qDrawBorderPixmap
    // keeps kSlice (margin plus corner) unscaled on each side and stretches that middle pixel row
    // and column to any card size.
    constexpr int kCore = 2 * kCorner + 1;                                   // the small card's side
    const qreal dpr = devicePixelRatioF();
    // The cache is shared by all sections and keyed by device pixel ratio, so a screen with a new
    // ratio adds one tile; tiles are never dropped.
    static std::map<qreal, QPixmap> tiles;
    QPixmap& tile = tiles[dpr];
    if (tile.isNull()) {
        // The image is sized in device pixels and tagged with the ratio, so the tile is sharp on
        // high-density screens.
        QImage image(QSize(kCore + 2 * kMargin, kCore + 2 * kMargin) * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter sp(&image);
        sp.setRenderHint(QPainter::Antialiasing);
        GlassCardModifier::paintShadow(sp, QRectF(kMargin, kMargin, kCore, kCore));
        sp.end();
        tile = QPixmap::fromImage(image);
    }
    QPainter p(this);
    // The target rect is the card grown by kMargin on each side, so the blur outside the card is
    // covered.
    qDrawBorderPixmap(&p, card.adjusted(-kMargin, -kMargin, kMargin, kMargin),
                      QMargins(kSlice, kSlice, kSlice, kSlice), tile);
}

void PrefSection::insert(int index, QWidget* widget) { card_->insertWidget(index, widget); }

int PrefSection::count() const { return card_->count(); }

namespace {

// The focusable widgets under `layout`, in layout (screen) order.
void focusChain(QLayout* layout, QList<QWidget*>& out) {
    if (!layout) return;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget()) {
            // A widget comes before the widgets in its own layout, so a row precedes its controls.
            // Only widgets accepting Tab focus are kept, and widgets not placed in a layout are
            // never found.
            if (w->focusPolicy() & Qt::TabFocus) out << w;
            focusChain(w->layout(), out);
        } else if (QLayout* inner = item->layout()) {
            focusChain(inner, out);
        }
    }
}

}  // namespace

PrefGroup::PrefGroup(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // The content's size is fitContent's.
    setWidgetResizable(false);
    // The controls take focus, not the area (it scrolls to the focused control).
    setFocusPolicy(Qt::NoFocus);
    // The width is fixed to the viewport by fitContent, so there is never horizontal scrolling.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always there and thin: the text wraps the same whether or not the content scrolls.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 1px 2px 0; }"
        "QScrollBar::handle:vertical { background: rgba(128,128,128,110); border-radius: 3px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    // Viewport and content are left unfilled, so the window material shows through.
    viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    layout_ = new QVBoxLayout(content);
    // The right margin is 8 px smaller to make up for the always-present 8 px scroll bar.
    layout_->setContentsMargins(22, 18, 22 - 8, 18);
    layout_->setSpacing(18);
    // The content is as tall as its wrapped texts need at the pane's width (fitContent), not as their
    // guessed widths would make it: no minimum from the layout.
    layout_->setSizeConstraint(QLayout::SetNoConstraint);
    // The closing stretch keeps the sections at the top; add inserts before it.
    layout_->addStretch(1);
    setWidget(content);
    // The group watches its content for layout requests so it can refit (see eventFilter).
    content->installEventFilter(this);
    // Scrolling down the tab never changes a setting that passes under the pointer.
    installPaneWheel(this);
    // Keyboard users see the control they move to.
    focusFollow_ = QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Only focus moving to a widget inside this group's content scrolls it, keeping 10 px
        // horizontal and 24 px vertical margins.
        if (now && widget() && widget()->isAncestorOf(now)) ensureWidgetVisible(now, 10, 24);
    });
}

// Disconnected before the base classes go (focus moves while the children are deleted).
PrefGroup::~PrefGroup() { QObject::disconnect(focusFollow_); }

void PrefGroup::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fitContent();
}

bool PrefGroup::eventFilter(QObject* watched, QEvent* event) {
    // The scroll area's own filtering runs first, and its answer is passed on unchanged.
    const bool handled = QScrollArea::eventFilter(watched, event);
    if (watched == widget() && event->type() == QEvent::LayoutRequest) fitContent();
    return handled;
}

void PrefGroup::orderFocusByLayout() {
    // Meant to be called once the rows are in place. Tab order is chained pairwise in screen
    // order; widgets it does not find keep their order.
    QList<QWidget*> chain;
    focusChain(layout_, chain);
    for (int i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void PrefGroup::fitContent() {
    QWidget* content = widget();
    if (!content) return;
    const int w = viewport()->width();
    // The height is the content's height at the viewport width when it supports height-for-width,
    // otherwise its size hint.
    const int needed = content->hasHeightForWidth() ? content->heightForWidth(w) : content->sizeHint().height();
    // The content is never shorter than the viewport. A 600 × 400 viewport with 950 px needed
    // gives 600 × 950, which scrolls 550 px.
    const QSize size(w, std::max(viewport()->height(), needed));
    // Resizing only on a real change means a refit with nothing to change does no layout work.
    if (content->size() != size) content->resize(size);
}

// count() − 1 is the closing stretch's index, so new sections and notes always go above it.
void PrefGroup::add(QWidget* sectionOrNote) { layout_->insertWidget(layout_->count() - 1, sectionOrNote); }

void applyKitPalette(QWidget* window) {
    // The colours are chosen from the appearance at call time, so the palette stays as set until
    // the function is called again; disabled text roles use 40 % of the text colour.
    QPalette pal = window->palette();
    const QColor text = isDark() ? QColor(232, 232, 236) : QColor(30, 30, 32);
    const QColor base = isDark() ? QColor(44, 44, 50) : QColor(255, 255, 255);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) pal.setColor(role, text);
    pal.setColor(QPalette::Window, windowMaterial(false));
    pal.setColor(QPalette::Base, base);
    pal.setColor(QPalette::Button, isDark() ? QColor(60, 60, 66) : QColor(246, 246, 248));
    pal.setColor(QPalette::Highlight, system::accent());
    pal.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    pal.setColor(QPalette::Disabled, QPalette::WindowText, withOpacity(text, 0.4));
    pal.setColor(QPalette::Disabled, QPalette::Text, withOpacity(text, 0.4));
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, withOpacity(text, 0.4));
    window->setPalette(pal);
}

}  // namespace halvane::ui
