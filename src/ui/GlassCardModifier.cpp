/*
 * Paints a card's frame in layers. GlassCard's paintEvent draws the material and sheen under the
 * content, and an Overlay child raised above the content draws the edge and accent bar. A
 * QGraphicsDropShadowEffect casts the shadow. Overlay and card read one shared modifier, so
 * setAccent only has to repaint the overlay. The overlay lets mouse events through, so the content
 * still gets every click.
 */
#include "ui/GlassCardModifier.hpp"

#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/Style.hpp"
#include "ui/models/KitGeometry.hpp"

namespace halvane::ui {

namespace {
constexpr double kEdgeWidth = 0.5;
const QColor kShadowColor = QColor::fromRgbF(0, 0, 0, 0.12f);
constexpr double kShadowRadius = 6.0;
constexpr QPointF kShadowOffset{0.0, 2.0};
}  // namespace

void GlassCardModifier::paintBackground(QPainter& painter, const QRectF& card, bool translucentWindow) const {
    const QPainterPath shape = continuousRoundedRect(card, kCornerRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, thinMaterial(translucentWindow));
    QLinearGradient sheen(card.topLeft(), card.bottomLeft());
    sheen.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.06f));
    sheen.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    painter.fillPath(shape, sheen);
    painter.restore();
}

void GlassCardModifier::paintForeground(QPainter& painter, const QRectF& card) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The edge lies inside the card: stroke a shape inset by half the line width.
    const double h = kEdgeWidth / 2;
    const QPainterPath edge = continuousRoundedRect(card.adjusted(h, h, -h, -h), kCornerRadius - h);
    QLinearGradient g(card.topLeft(), card.bottomLeft());
    g.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.15f));
    g.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.04f));
    painter.strokePath(edge, QPen(QBrush(g), kEdgeWidth));
    if (accent_) {
        const RectF bar = accentBarRect({card.x(), card.y(), card.width(), card.height()});
        // The bar's rect is worked out in card coordinates. Nothing is drawn when its height comes
        // out 0 or less, for instance on a card too short to hold a bar.
        if (bar.height > 0) painter.fillPath(capsule(QRectF(bar.x, bar.y, bar.width, bar.height)), *accent_);
    }
    painter.restore();
}

void GlassCardModifier::paintShadow(QPainter& painter, const QRectF& card) {
    halvane::ui::paintShadow(painter, continuousRoundedRect(card, kCornerRadius), kShadowColor, kShadowRadius, kShadowOffset);
}

// Paints the card's foreground over the content.
class GlassCard::Overlay : public QWidget {
public:
    // Being transparent for mouse events, the overlay covers the whole card without taking clicks
    // from the content beneath it.
    explicit Overlay(GlassCard* card) : QWidget(card), card_(card) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        card_->modifier_.paintForeground(p, QRectF(rect()));
    }

private:
    GlassCard* card_;
};

GlassCard::GlassCard(QWidget* content, std::optional<QColor> accent, QWidget* parent)
    : QWidget(parent), modifier_(accent), content_(content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content_);
    // The overlay is created after the content and raised, so its foreground paints above the
    // content.
    overlay_ = new Overlay(this);
    overlay_->raise();
    applyShadow(this, kShadowColor, kShadowRadius, kShadowOffset);
}

void GlassCard::setAccent(std::optional<QColor> accent) {
    modifier_.setAccent(accent);
    overlay_->update();
}

void GlassCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The material is drawn as translucent when the card itself has a translucent background or
    // compositing is available.
    modifier_.paintBackground(p, QRectF(rect()), testAttribute(Qt::WA_TranslucentBackground) || compositingAvailable());
}

void GlassCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The overlay must cover the whole card after every resize. It is raised again so that it
    // stays above the content.
    overlay_->setGeometry(rect());
    overlay_->raise();
}

void applyShadow(QWidget* widget, const QColor& color, double radius, QPointF offset) {
    auto* effect = new QGraphicsDropShadowEffect(widget);
    effect->setColor(color);
    effect->setBlurRadius(radius * 2);
    effect->setOffset(offset);
    // The effect is parented to the widget. Qt's setGraphicsEffect deletes any effect the widget
    // already had.
    widget->setGraphicsEffect(effect);
}

}  // namespace halvane::ui
