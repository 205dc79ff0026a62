#pragma once
// The frame every card wears: a translucent panel (the thin material with a soft white sheen at the top),
// a hairline edge inside the card, an optional accent bar along the leading edge, and a faint shadow.
//
// GlassCardModifier paints the frame; GlassCard is the widget that puts it around one content widget. The
// card is exactly as large as its content (the content carries its own insets): the edge is drawn inside,
// and the shadow falls outside the card without taking room.

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <optional>

class QPainter;

namespace halvane::ui {

class GlassCardModifier {
public:
    static constexpr double kCornerRadius = 11.0;

    explicit GlassCardModifier(std::optional<QColor> accent = std::nullopt) : accent_(accent) {}
    const std::optional<QColor>& accent() const { return accent_; }
    void setAccent(std::optional<QColor> accent) { accent_ = accent; }

    // Behind the content: the material and the sheen.
    void paintBackground(QPainter& painter, const QRectF& card, bool translucentWindow) const;
    // Over the content: the edge and the accent bar.
    void paintForeground(QPainter& painter, const QRectF& card) const;
    // The card's shadow, outside `card` (for a parent that paints it, or for a whole-picture render).
    static void paintShadow(QPainter& painter, const QRectF& card);

private:
    std::optional<QColor> accent_;
};

class GlassCard : public QWidget {
public:
    // Takes ownership of `content`.
    explicit GlassCard(QWidget* content, std::optional<QColor> accent = std::nullopt, QWidget* parent = nullptr);

    void setAccent(std::optional<QColor> accent);
    const GlassCardModifier& modifier() const { return modifier_; }
    QWidget* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Overlay;
    GlassCardModifier modifier_;
    QWidget* content_ = nullptr;
    Overlay* overlay_ = nullptr;
};

// Gives `widget` a drop shadow drawn outside its bounds (colour, blur radius, offset in device-independent
// pixels).
void applyShadow(QWidget* widget, const QColor& color, double radius, QPointF offset);

}  // namespace halvane::ui
