#pragma once
// The small capsule label of a display card's status row: a symbol and a short text in `tint`, on a
// capsule of the tint at 15 % with a hairline edge of the tint at 30 %. The text is shown as given.

#include <QColor>
#include <QString>
#include <QWidget>

class QPainter;

namespace halvane::ui {

class StatusPill : public QWidget {
public:
    StatusPill(QString text, QString systemImage, QColor tint, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static QSizeF measure(const QString& text);
    static void paint(QPainter& painter, const QRectF& rect, const QString& text, const QString& systemImage, const QColor& tint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QString systemImage_;
    QColor tint_;
};

}  // namespace halvane::ui
