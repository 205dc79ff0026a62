#pragma once
// The update sheet's pieces, painted with the kit: the backdrop and the sun glyph, the spinner, the
// progress bar (its fill animated over 0.25 s), the phase chips, the version chips, the capsule buttons
// and the skip link, and a plain-text label. Every text is plain text: nothing here reads markup.

#include <QAbstractButton>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

#include "ui/models/UpdateSheetModel.hpp"

namespace halvane::ui {

// A label that never interprets its text, in the kit's font and a colour read at paint time.
class SheetLabel : public QLabel {
public:
    using ColorFn = std::function<QColor()>;
    SheetLabel(const QString& text, QFont font, ColorFn color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ColorFn color_;
};

// An indeterminate circular progress indicator: eight spokes turning once a second.
class SheetSpinner : public QWidget {
public:
    SheetSpinner(double diameter, QColor tint, QWidget* parent = nullptr);
    void setTint(QColor tint);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation turn_;
    QColor tint_;
    int lead_ = -1;
};

void paintUpdateSheetBackdrop(QPainter& p, const QRectF& rect);
// The sun glyph of the sheet's header in `frame` (56 × 56 there).
void paintUpdateSunGlyph(QPainter& p, const QRectF& frame);

class UpdateSunGlyph : public QWidget {
public:
    explicit UpdateSunGlyph(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The progress bar: a track and a gradient fill at least 6 wide, with a glow that grows with the value.
// The fill follows a new value over 0.25 s (ease in and out); its accessible value is the target, in
// thousandths.
class GradientProgressBar : public QProgressBar {
public:
    static constexpr int kAnimationMs = 250;
    explicit GradientProgressBar(QWidget* parent = nullptr);
    void setProgress(double fraction);
    double target() const { return target_; }
    double shown() const { return shown_; }
    QVariantAnimation& animation() { return animation_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation animation_;
    double target_ = 0;
    double shown_ = 0;
};

class PhaseChip : public QWidget {
public:
    PhaseChip(std::size_t index, QWidget* parent = nullptr);
    void setState(PhaseChipState state);
    PhaseChipState state() const { return state_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::size_t index_;
    PhaseChipState state_ = PhaseChipState::pending;
    SheetSpinner* spinner_;
};

// A version in a capsule: the installed one (quiet) or the offered one (warm gradient). A version longer
// than kMaxWidth is cut with an ellipsis, the whole string in the tooltip and the accessible name.
class VersionChip : public QWidget {
public:
    static constexpr int kMaxWidth = 170;
    VersionChip(bool offered, QWidget* parent = nullptr);
    void setVersion(const QString& version);
    bool isElided() const { return elided_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font() const;
    bool offered_;
    QString version_;
    bool elided_ = false;
};

class VersionArrow : public QWidget {
public:
    explicit VersionArrow(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The footer's capsules: the primary one (warm gradient, white text, an optional spinner) and the quiet
// secondary ones. Disabled buttons are drawn at half strength.
class SheetCapsuleButton : public QAbstractButton {
public:
    SheetCapsuleButton(bool primary, QWidget* parent = nullptr);
    void setButton(const SheetButton& button);
    const SheetButton& button() const { return button_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool primary_;
    SheetButton button_;
    SheetSpinner* spinner_ = nullptr;
    QPixmap shadow_;
    QString shadowKey_;
};

class SheetLinkButton : public QAbstractButton {
public:
    SheetLinkButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The kit's drawings of the few symbols the sheet needs beyond the shared registry.
void drawArrowRight(QPainter& p, const QRectF& box, const QColor& color);
void drawDocument(QPainter& p, const QRectF& box, const QColor& color, bool filled);

}  // namespace halvane::ui
