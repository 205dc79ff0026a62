/*
 * Draws a clickable banner that announces an update: a tinted rounded box, an accent badge with a
 * download symbol, a bold title over a line naming the version, and a chevron. setVersion stores a
 * display-safe version and refreshes the accessible text and the tool tip. paintEvent elides only
 * the version, so the fixed prefix and suffix always show. The tool tip carries the full version
 * only while it is elided, and is worked out again on resize because the room depends on the
 * width. A click, or Return or Enter, calls onShow.
 */
#include "ui/popover/UpdateBanner.hpp"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

#include "ui/PlainToolTip.hpp"
#include "ui/Style.hpp"
#include "ui/Symbols.hpp"
#include "ui/models/UpdateSheetModel.hpp"

namespace halvane::ui {

namespace {
// Pixel sizes, except kChevron, which is the chevron's point size; versionRoom and paintEvent both
// use them, so they must agree.
constexpr double kPadX = 10, kPadY = 8, kBadge = 22, kSpacing = 10, kChevron = 9;
const QString kPrefix = QStringLiteral("Halvane ");
const QString kSuffix = QStringLiteral(" is ready to install.");
QFont titleFont() { return uiFont(11.5, QFont::DemiBold); }
QFont lineFont() { return uiFont(10); }
}  // namespace

UpdateBanner::UpdateBanner(std::function<void()> onShow, QWidget* parent) : QAbstractButton(parent), onShow_(std::move(onShow)) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        if (onShow_) onShow_();
    });
    // Starting with an empty version sets the text, accessible names and tool tip before any
    // caller does.
    setVersion({});
}

void UpdateBanner::setVersion(const std::string& version) {
    version_ = QString::fromStdString(displaySafeVersion(version));
    setText(QStringLiteral("Update available"));
    setAccessibleName(QStringLiteral("Update available"));
    setAccessibleDescription(kPrefix + version_ + kSuffix);
    updateToolTip();
    update();
}

double UpdateBanner::versionRoom() const {
    const QFontMetricsF m(lineFont());
    // The banner width minus both paddings, the badge and its gap, the chevron and its gap, and 4
    // px more than paintEvent allows; at width 340 with a chevron extent of 11 that is 263 px,
    // before the prefix and suffix are taken off.
    const double textWidth = width() - kPadX * 2 - kBadge - kSpacing - 4 - Symbols::extent(kChevron) - kSpacing;
    return textWidth - m.horizontalAdvance(kPrefix) - m.horizontalAdvance(kSuffix);
}

QString UpdateBanner::elidedVersion() const {
    // The room never drops below 12 px, so a very narrow banner still draws an ellipsis and never
    // gets a negative width.
    return QFontMetricsF(lineFont()).elidedText(version_, Qt::ElideRight, std::max(12.0, versionRoom()));
}

bool UpdateBanner::isVersionElided() const { return elidedVersion() != version_; }

// An empty tool tip while the version fits in full.
void UpdateBanner::updateToolTip() { setToolTip(isVersionElided() ? plainToolTip(version_) : QString()); }

void UpdateBanner::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    updateToolTip();
}

QSize UpdateBanner::sizeHint() const {
    const double h = QFontMetricsF(titleFont()).height() + 1 + QFontMetricsF(lineFont()).height();
    // The height is the taller of the badge and the two text lines (1 px apart), plus the vertical
    // padding; the width is only nominal, since the policy lets the banner expand.
    return QSize(340, int(std::ceil(std::max(kBadge, h) + kPadY * 2)));
}

QSize UpdateBanner::minimumSizeHint() const { return QSize(120, sizeHint().height()); }

void UpdateBanner::keyPressEvent(QKeyEvent* event) {
    // Return and Enter click the banner; every other key, Space included, goes on to
    // QAbstractButton's handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void UpdateBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor accent = system::accent();
    // The fill gets stronger while pressed, and with focus the edge thickens to 1.5 px and
    // deepens, which serves as the focus indicator.
    p.fillPath(continuousRoundedRect(box, 9), withOpacity(accent, isDown() ? 0.18 : 0.10));
    p.setPen(QPen(withOpacity(accent, hasFocus() ? 0.8 : 0.25), hasFocus() ? 1.5 : 0.5));
    p.drawPath(continuousRoundedRect(box.adjusted(0.25, 0.25, -0.25, -0.25), 9));

    const QRectF badge(kPadX, (height() - kBadge) / 2.0, kBadge, kBadge);
    QLinearGradient fill(badge.topLeft(), badge.bottomRight());
    fill.setColorAt(0, accent);
    fill.setColorAt(1, withOpacity(accent, 0.7));
    QPainterPath circle;
    circle.addEllipse(badge);
    p.fillPath(circle, fill);
    const double s = Symbols::extent(12);
    Symbols::draw(p, QStringLiteral("arrow.down.circle.fill"), QRectF(badge.center().x() - s / 2, badge.center().y() - s / 2, s, s), 12,
                  QColor(255, 255, 255), QFont::DemiBold);

    const QFontMetricsF tm(titleFont());
    const QFontMetricsF lm(lineFont());
    const double textX = badge.right() + kSpacing;
    const double textH = tm.height() + 1 + lm.height();
    // The two text lines are centred vertically as one block.
    const double top = (height() - textH) / 2.0;
    const double chevronSize = Symbols::extent(kChevron);
    const double textW = width() - textX - kSpacing - chevronSize - kPadX;
    p.setFont(titleFont());
    p.setPen(labelColor(0));
    p.drawText(QRectF(textX, top, textW, tm.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    p.setFont(lineFont());
    p.setPen(labelColor(1));
    p.drawText(QRectF(textX, top + tm.height() + 1, textW, lm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               kPrefix + elidedVersion() + kSuffix);
    Symbols::draw(p, QStringLiteral("chevron.right"),
                  QRectF(width() - kPadX - chevronSize, (height() - chevronSize) / 2.0, chevronSize, chevronSize), kChevron,
                  labelColor(1), QFont::DemiBold);
}

}  // namespace halvane::ui
