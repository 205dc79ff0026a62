/*
 * Draws three custom widgets for the Sensors tab: a read-only row whose value is coloured by a
 * tone, a hand-painted push button with an optional leading symbol, and a live readout that is a
 * stack of those rows. sensorsToneColor maps each tone to a colour. ToneRow hands its text a
 * closure that reads tone_ at every paint, so setLine only has to store the tone and request a
 * repaint. LiveReadout creates its own ToneRows and feeds them through setLine. Its setRows return
 * value tells the caller whether new widgets appeared, so the caller can redo the focus order.
 */
#include "ui/settings/SensorsRows.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "ui/Style.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"

namespace halvane::ui {

namespace {
constexpr int kRowPadH = 12;
constexpr int kRowPadV = 9;

QColor systemGreen() {
    return srgb(0.204, 0.78, 0.349);
}
QColor systemRed() {
    return srgb(1.0, 0.231, 0.188);
}
}  // namespace

// Green and orange map to text-tinted system colours; ordinary and secondary fall out of the
// switch to labelColor(1).
QColor sensorsToneColor(SensorsTone tone) {
    switch (tone) {
        case SensorsTone::green:
            return textTint(systemGreen());
        case SensorsTone::orange:
            return textTint(system::orange());
        case SensorsTone::ordinary:
        case SensorsTone::secondary:
            break;
    }
    return labelColor(1);
}

// ---- ToneRow
// ----------------------------------------------------------------------------------------------------

ToneRow::ToneRow(const QString& title, const std::optional<QString>& help, QWidget* parent)
    : PrefRowBase(title, help, parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kRowPadH, kRowPadV, kRowPadH, kRowPadV);
    row->setSpacing(10);
    row->addWidget(labelColumn(), 1, Qt::AlignVCenter);
    row->addSpacing(8);
    value_ = new KitText(
        QString(), uiFont(12), [this] { return sensorsToneColor(tone_); }, false, this);
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    value_->setFocusPolicy(Qt::StrongFocus);
    value_->setAccessibleName(title);
    row->addWidget(value_, 0, Qt::AlignVCenter);
}

void ToneRow::setLine(const SensorsLine& line) {
    const QString text = QString::fromStdString(line.text);
    // Returns early when both text and tone are unchanged, so frequent identical syncs cause no
    // repaint and no accessibility update.
    if (text == value_->text() && line.tone == tone_) return;
    tone_ = line.tone;
    value_->setText(text);
    value_->setAccessibleDescription(text);
    value_->update();
}

QString ToneRow::value() const {
    return value_->text();
}

// ---- KitPushButton
// ------------------------------------------------------------------------------------------------

KitPushButton::KitPushButton(const QString& text, const QString& symbol, Style style, QWidget* parent)
    : QPushButton(text, parent), symbol_(symbol), style_(style) {
    setFont(style == Style::standard ? uiFont(11.5, QFont::Medium) : uiFont(11));
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize KitPushButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Width is padding plus symbol plus text advance, rounded up. Example: a standard button with
    // a symbol is 20 + (extent(11.5) + 5) + text width. The 5 matches the gap paintEvent leaves
    // after the symbol. Height is always 24.
    const double symbol = symbol_.isEmpty() ? 0 : Symbols::extent(11.5) + 5;
    const double pad = style_ == Style::standard ? 20 : 8;
    return QSize(int(std::ceil(pad + symbol + metrics.horizontalAdvance(text()))), 24);
}

void KitPushButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel horizontal inset puts the 0.5-wide outline on pixel centres; the 1.5 vertical
    // inset makes the face shorter than the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 1.5, -0.5, -1.5);
    const bool enabled = isEnabled();
    QColor ink;
    // The borderless destructive style paints no face; only its ink is chosen.
    if (style_ == Style::destructiveBorderless) {
        ink = textTint(systemRed());
    } else if (style_ == Style::prominent) {
        p.setPen(Qt::NoPen);
        QColor fill = system::accent();
        if (!enabled) fill = withOpacity(labelColor(3), 1.0);
        // Pressing darkens whichever fill was chosen, including the disabled one.
        if (isDown()) fill = fill.darker(115);
        p.setBrush(fill);
        p.drawRoundedRect(r, 6, 6);
        ink = QColor(255, 255, 255);
    } else {
        p.setPen(QPen(isDark() ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 38), 0.5));
        QColor fill = isDark() ? QColor(255, 255, 255, isDown() ? 46 : 26)
                               : QColor(255, 255, 255, isDown() ? 190 : 230);
        p.setBrush(fill);
        p.drawRoundedRect(r, 5, 5);
        ink = labelColor(0);
    }
    // Disabled ink overrides every style, including the prominent style's white.
    if (!enabled) ink = labelColor(2);
    // The focus ring is drawn over the face, inset another half pixel, and before the content so
    // the content stays on top.
    if (hasFocus()) {
        p.setPen(QPen(withOpacity(system::accent(), 0.8), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }
    const QFontMetricsF metrics(font());
    const double symbolSide = symbol_.isEmpty() ? 0 : Symbols::extent(11.5);
    const double gap = symbol_.isEmpty() ? 0 : 5;
    const double contentWidth = symbolSide + gap + metrics.horizontalAdvance(text());
    // Symbol, gap and text are centred as one block. The text rect then runs from x to the right
    // edge, left-aligned.
    double x = r.center().x() - contentWidth / 2;
    if (!symbol_.isEmpty()) {
        Symbols::draw(p, symbol_, QRectF(x, r.center().y() - symbolSide / 2, symbolSide, symbolSide), 11.5,
                      ink, QFont::Medium);
        x += symbolSide + gap;
    }
    p.setPen(ink);
    p.setFont(font());
    p.drawText(QRectF(x, r.top(), r.right() - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- LiveReadout
// ----------------------------------------------------------------------------------------------------

LiveReadout::LiveReadout(QWidget* parent) : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

bool LiveReadout::setRows(const std::vector<ReadoutRow>& rows) {
    // Rows are updated in place only when they were built before and the titles match one by one.
    // Example: the same two titles with new values call setLine twice and return false. The first
    // call always rebuilds, because built_ starts false.
    bool sameTitles = built_ && rows.size() == shown_.size();
    for (std::size_t i = 0; sameTitles && i < rows.size(); ++i) sameTitles = rows[i].title == shown_[i].title;
    shown_ = rows;
    if (sameTitles) {
        for (std::size_t i = 0; i < rows.size(); ++i) rows_[i]->setLine({rows[i].value, rows[i].tone});
        return false;
    }
    built_ = true;
    // Takes out every layout item and deletes its widget, dividers included. rows_ is cleared next
    // because its pointers now point at deleted rows.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    rows_.clear();
    // The full readout starts with a divider and separates its rows with dividers; the one-row states stand
    // alone.
    const bool full = rows.size() > 1;
    // With more than one row, each row gets a divider before it. Example: three rows give divider,
    // row, divider, row, divider, row.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (full) {
            auto* divider = new PrefDivider(this);
            layout_->addWidget(divider);
            // Widgets added to an already shown parent stay hidden until they are shown, so each
            // new divider and row is shown explicitly.
            divider->show();
        }
        auto* row = new ToneRow(QString::fromStdString(rows[i].title), std::nullopt, this);
        row->setLine({rows[i].value, rows[i].tone});
        layout_->addWidget(row);
        row->show();
        rows_.push_back(row);
    }
    return true;
}

}  // namespace halvane::ui
