#pragma once
// Small widgets the popover's cards are built from: a symbol, a one-line text that elides, a wrapping text,
// the percent readout and the capsule face of the action row's controls. Every colour is asked for at paint
// time, so the pieces follow the kit's appearance (dark or light) without being rebuilt.
//
// Texts are always plain text: names that come from outside (a monitor's EDID) are never read as markup.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>

namespace halvane::ui {

using ColorFn = std::function<QColor()>;

// A system symbol of `pointSize` in a square of its extent.
class SymbolIcon : public QWidget {
public:
    SymbolIcon(QString name, double pointSize, ColorFn color, QFont::Weight weight = QFont::Normal, QWidget* parent = nullptr);
    void setName(const QString& name);
    void setRotation(double degrees);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    double pointSize_;
    ColorFn color_;
    QFont::Weight weight_;
    double rotation_ = 0;
};

// One line of plain text, elided at the end when it does not fit.
class TextLine : public QWidget {
public:
    TextLine(QString text, QFont font, ColorFn color, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter,
             QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    // The text as drawn in the current width.
    QString shownText() const;
    void setColor(ColorFn color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
    ColorFn color_;
    Qt::Alignment alignment_;
};

// Plain text that wraps onto as many lines as it needs.
class WrappedText : public QLabel {
public:
    WrappedText(const QString& text, QFont font, ColorFn color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ColorFn color_;
};

// "63%": the number at 18 semibold with tabular digits, then "%" at 11 medium in the secondary style,
// trailing-aligned in a field 48 wide.
class PercentReadout : public QWidget {
public:
    explicit PercentReadout(QWidget* parent = nullptr);
    void setValue(const QString& number, bool dimmed);
    QString text() const { return number_ + "%"; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString number_;
    bool dimmed_ = false;
};

// A control of the action row: a symbol and a text on a capsule, no platform chrome; a focus ring while it
// has the keyboard.
class CapsuleButton : public QAbstractButton {
public:
    CapsuleButton(QString symbol, const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
};

// The display card's disclosure row: chevron, "Options" / "Hide options", and the time-out on the trailing
// side when there is one. The whole row takes the click.
class DisclosureRow : public QAbstractButton {
public:
    explicit DisclosureRow(QWidget* parent = nullptr);
    // Sets the state and its text at once; the chevron stands at the state's turn.
    void setExpanded(bool expanded);
    bool isExpanded() const { return expanded_; }
    // How far the chevron stands turned towards "expanded": 0 (right) to 1 (down), while the card moves.
    void setChevronTurn(double turn);
    double chevronTurn() const { return turn_; }
    // Empty: no time-out shown.
    void setTimeout(const QString& text);
    QString timeoutText() const { return timeout_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool expanded_ = false;
    double turn_ = 0;
    QString timeout_;
};

}  // namespace halvane::ui
