/*
 * Builds the shared setup-step widgets from Qt layouts and custom painting. StepScaffold stacks a
 * StepHeader, an IconTile over a title and a subtitle, above a content column, and each step
 * appends its pieces through add(). StatusCard creates its symbol and two texts once in build();
 * after that, setStatus() is the one place that changes its state, texts, symbol and accessible
 * texts, and its tint is read from the state at each paint. StepButton sizes itself from font
 * metrics and paints its own fill, focus ring, symbol and text for each of its three kinds.
 * SymbolBox and IconTile are local helpers that only paint and pass mouse events through.
 */
#include "ui/onboarding/OnboardingChrome.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "ui/Style.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui {

namespace {

constexpr int kTileSide = 58;
constexpr double kTileRadius = 14.0;
// Blur radius and downward offset of the tile's shadow. Together they reach 11 px below the tile,
// which must stay within kTileMargin (14) or the shadow is cut off at the widget's edge.
constexpr double kTileShadowRadius = 8.0;
constexpr double kTileShadowOffset = 3.0;
constexpr int kTileMargin = 14;  // room for the tile's shadow around it

// The secondary label colour, used as the tile's flat fill when no gradient colours are given.
QColor secondary() { return labelColor(1); }

// A symbol drawn at a point size, centred in a fixed frame.
class SymbolBox : public QWidget {
public:
    SymbolBox(QString name, double pointSize, std::function<QColor()> color, QFont::Weight weight, int frame,
              QWidget* parent = nullptr)
        : QWidget(parent), name_(std::move(name)), size_(pointSize), color_(std::move(color)), weight_(weight) {
        // The side is the larger of the requested frame and the symbol's extent rounded up.
        // StatusCard passes a frame of 0, so its box fits the symbol alone; FeatureBullet passes
        // 24, so every bullet's text starts at the same x.
        const int side = std::max(frame, int(std::ceil(Symbols::extent(pointSize))));
        setFixedSize(side, side);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setName(const QString& name) {
        name_ = name;
        update();
    }
    // The colour is a function that paintEvent calls each time, so the symbol follows theme
    // changes on its next repaint without being set again.
    void setColor(std::function<QColor()> color) {
        color_ = std::move(color);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Symbols::draw(p, name_, QRectF(rect()), size_, color_(), weight_);
    }

private:
    QString name_;
    double size_;
    std::function<QColor()> color_;
    QFont::Weight weight_;
};

// The header's icon tile with its shadow around it.
class IconTile : public QWidget {
public:
    IconTile(QString symbol, std::vector<QColor> gradient, QWidget* parent)
        : QWidget(parent), symbol_(std::move(symbol)), gradient_(std::move(gradient)) {
        // 58 + 2 * 14 = 86 px square: the visible tile plus a shadow margin on every side.
        setFixedSize(kTileSide + 2 * kTileMargin, kTileSide + 2 * kTileMargin);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF tile(kTileMargin, kTileMargin, kTileSide, kTileSide);
        const QPainterPath shape = continuousRoundedRect(tile, kTileRadius);
        // The shadow uses the first gradient colour at 40% opacity; with no colours there is no
        // shadow.
        if (!gradient_.empty()) {
            paintShadow(p, shape, withOpacity(gradient_.front(), 0.4), kTileShadowRadius, QPointF(0, kTileShadowOffset));
        }
        QLinearGradient fill(tile.topLeft(), tile.bottomRight());
        // The gradient runs diagonally from top-left to bottom-right. With no colours the fill is
        // flat secondary, with one colour it is flat that colour, and with n colours the stops are
        // evenly spaced; three colours, for example, sit at 0, 0.5 and 1.
        if (gradient_.empty()) {
            fill.setColorAt(0, secondary());
            fill.setColorAt(1, secondary());
        } else if (gradient_.size() == 1) {
            fill.setColorAt(0, gradient_.front());
            fill.setColorAt(1, gradient_.front());
        } else {
            for (std::size_t i = 0; i < gradient_.size(); ++i) {
                fill.setColorAt(double(i) / double(gradient_.size() - 1), gradient_[i]);
            }
        }
        p.fillPath(shape, fill);
        // A 15% white hairline, inset by a quarter pixel so the 0.5-wide stroke stays on the
        // filled shape.
        p.setPen(QPen(QColor(255, 255, 255, int(255 * 0.15)), 0.5));
        p.drawPath(continuousRoundedRect(tile.adjusted(0.25, 0.25, -0.25, -0.25), kTileRadius));
        // The symbol, white with a faint shadow under it.
        const QRectF box = tile;
        // The symbol is drawn twice: first in 25% black, half a pixel lower, as its shadow, then
        // in white on top. restore() undoes the translation before the second draw.
        p.save();
        p.translate(0, 0.5);
        Symbols::draw(p, symbol_, box, 28, QColor(0, 0, 0, int(255 * 0.25)), QFont::DemiBold);
        p.restore();
        Symbols::draw(p, symbol_, box, 28, Qt::white, QFont::DemiBold);
    }

private:
    QString symbol_;
    std::vector<QColor> gradient_;
};

}  // namespace

// Different shades for dark and light appearance. isDark() is read on each call, so callers that
// use this while painting follow appearance changes.
QColor systemGreen() { return isDark() ? srgb(0.19, 0.82, 0.35) : srgb(0.20, 0.78, 0.35); }

// ---- StepHeader ----

StepHeader::StepHeader(StepHeaderSpec spec, QWidget* parent) : QWidget(parent), spec_(std::move(spec)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12 - kTileMargin);  // 12 between the tile (its shadow margin inside) and the text
    auto* tile = new IconTile(spec_.systemImage, spec_.gradient, this);
    layout->addWidget(tile, 0, Qt::AlignHCenter);
    auto* text = new QWidget(this);
    auto* textLayout = new QVBoxLayout(text);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(5);
    auto* title = new KitText(spec_.title, uiFont(20, QFont::DemiBold), [] { return labelColor(0); }, true, text);
    title->setAlignment(Qt::AlignHCenter);
    auto* subtitle = new KitText(spec_.subtitle, uiFont(12.5), [] { return labelColor(1); }, true, text);
    subtitle->setAlignment(Qt::AlignHCenter);
    textLayout->addWidget(title);
    textLayout->addWidget(subtitle);
    layout->addWidget(text);
    // The tile's shadow margin sits inside the header: the tile's top is 36 below the page's top when the
    // scaffold pads the header by 36 - margin.
    setAccessibleName(spec_.title);
}

// ---- StepScaffold ----

StepScaffold::StepScaffold(StepHeaderSpec header, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    // The top margin is 36 minus the tile's 14 px shadow margin. The sides are 32 and there is no
    // bottom margin; the trailing stretch keeps the header and content at the top when the page is
    // taller than they are.
    outer->setContentsMargins(32, 36 - kTileMargin, 32, 0);
    outer->setSpacing(20);
    header_ = new StepHeader(std::move(header), this);
    outer->addWidget(header_);
    content_ = new QVBoxLayout;
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(20);
    outer->addLayout(content_);
    outer->addStretch(1);
}

// A positive topPadding wraps the content in a holder whose top margin adds that many pixels to
// the layout's 20 spacing. Zero or a negative value adds the widget directly. Either way the
// layout makes the scaffold the widget's parent and owner.
void StepScaffold::add(QWidget* content, int topPadding) {
    if (topPadding > 0) {
        auto* holder = new QWidget(this);
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, topPadding, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(content);
        content_->addWidget(holder);
        return;
    }
    content_->addWidget(content);
}

// ---- FeatureBullet ----

FeatureBullet::FeatureBullet(const QString& systemImage, QColor tint, const QString& title, const QString& detail,
                             QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The symbol is 15 pt in a 24 px frame, aligned to the top so it stays beside the title when
    // the detail wraps. textTint is applied inside the colour function, so it is recomputed at
    // each paint.
    auto* symbol = new SymbolBox(systemImage, 15, [tint] { return textTint(tint); }, QFont::DemiBold, 24, this);
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new KitText(title, uiFont(13, QFont::DemiBold), [] { return labelColor(0); }, true, this));
    column->addWidget(new KitText(detail, uiFont(11.5), [] { return labelColor(1); }, true, this));
    row->addLayout(column, 1);
    setAccessibleName(title);
    setAccessibleDescription(detail);
}

// ---- StatusCard ----

StatusCard::StatusCard(bool granted, QString grantedTitle, QString grantedDetail, QString pendingTitle,
                       QString pendingDetail, QWidget* parent)
    : QWidget(parent),
      state_(granted ? StatusCardState::granted : StatusCardState::pending),
      grantedTitle_(std::move(grantedTitle)),
      grantedDetail_(std::move(grantedDetail)),
      pendingTitle_(std::move(pendingTitle)),
      pendingDetail_(std::move(pendingDetail)) {
    // build() must run before setGranted(), because setStatus() writes to the title_, detail_ and
    // symbol_ widgets that build() creates.
    build();
    setGranted(granted);
}

// The four stored texts stay empty here. A later setGranted() on a card built this way shows empty
// texts, and both labels are hidden.
StatusCard::StatusCard(StatusCardState state, const QString& title, const QString& detail, QWidget* parent)
    : QWidget(parent) {
    build();
    setStatus(state, title, detail);
}

void StatusCard::build() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    // A frame of 0 lets the box take the symbol's own extent at 20 pt. The colour function
    // captures this, so the symbol's tint follows state_ at each paint.
    symbol_ = new SymbolBox(QString(), 20, [this] { return tint(); }, QFont::Normal, 0, this);
    row->addWidget(symbol_, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    title_ = new KitText(QString(), uiFont(13, QFont::DemiBold), [] { return labelColor(0); }, true, this);
    detail_ = new KitText(QString(), uiFont(11.5), [] { return labelColor(1); }, true, this);
    column->addWidget(title_);
    column->addWidget(detail_);
    row->addLayout(column, 1);
}

void StatusCard::setGranted(bool granted) {
    if (granted) {
        setStatus(StatusCardState::granted, grantedTitle_, grantedDetail_);
    } else {
        setStatus(StatusCardState::pending, pendingTitle_, pendingDetail_);
    }
}

// An empty text hides its label, so a card with no detail leaves no blank line. The symbol name
// and the accessible name and description are replaced in the same call, with no animation.
void StatusCard::setStatus(StatusCardState state, const QString& title, const QString& detail) {
    state_ = state;
    title_->setText(title);
    detail_->setText(detail);
    title_->setVisible(!title.isEmpty());
    detail_->setVisible(!detail.isEmpty());
    // symbol_ is declared as a QWidget, but build() always creates it as a SymbolBox, so this cast
    // is sound.
    static_cast<SymbolBox*>(symbol_)->setName(symbolName());
    setAccessibleName(title);
    setAccessibleDescription(detail);
    update();
}

QString StatusCard::title() const { return title_->text(); }
QString StatusCard::detail() const { return detail_->text(); }

// unknown and checking share the grey secondary colour. The trailing return only covers values
// outside the enum.
QColor StatusCard::tint() const {
    switch (state_) {
        case StatusCardState::granted: return systemGreen();
        case StatusCardState::pending: return system::orange();
        case StatusCardState::unknown:
        case StatusCardState::checking: return labelColor(1);
    }
    return labelColor(1);
}

QString StatusCard::symbolName() const {
    switch (state_) {
        case StatusCardState::granted: return QStringLiteral("checkmark.circle.fill");
        case StatusCardState::pending: return QStringLiteral("exclamationmark.circle.fill");
        case StatusCardState::unknown: return QStringLiteral("questionmark.circle.fill");
        case StatusCardState::checking: return QStringLiteral("arrow.clockwise");
    }
    return {};
}

// The card fills with the state's tint at 8% and draws a 0.5 px border at 25%, so the whole card
// changes colour with the state.
void StatusCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor base = tint();
    const QRectF card = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const QPainterPath shape = continuousRoundedRect(card, 10);
    p.fillPath(shape, withOpacity(base, 0.08));
    p.setPen(QPen(withOpacity(base, 0.25), 0.5));
    p.drawPath(shape);
}

// ---- StepButton ----

StepButton::StepButton(const QString& text, Kind kind, Size size, QWidget* parent)
    : QPushButton(text, parent),
      kind_(kind),
      size_(size),
      textSize_(kind == Kind::plain ? 12 : (size == Size::large ? 13 : 11.5)) {
    // Plain buttons use 12 pt at regular weight; the others use 13 pt (large) or 11.5 pt (small)
    // at medium weight.
    setFont(kind == Kind::plain ? uiFont(textSize_) : uiFont(textSize_, QFont::Medium));
    setAccessibleName(text);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // With autoDefault off, the button does not become a dialog's default button when it takes
    // focus.
    setAutoDefault(false);
}

// updateGeometry() is needed because sizeHint() adds the symbol's width.
void StepButton::setSymbol(const QString& systemImage) {
    symbol_ = systemImage;
    updateGeometry();
    update();
}

// Width is the text advance, plus the symbol's extent rounded up and a 6 px gap when there is a
// symbol. For example, a large button with a 60 px text and no symbol is 92 x 30 and a small one
// is 80 x 22. A plain button is the text plus 8 each way. minimumSizeHint() returns the same size,
// so layouts never squeeze the button below it.
QSize StepButton::sizeHint() const {
    const QFontMetrics fm(font());
    int width = fm.horizontalAdvance(text());
    if (!symbol_.isEmpty()) width += int(std::ceil(Symbols::extent(textSize_))) + 6;
    if (kind_ == Kind::plain) return QSize(width + 8, fm.height() + 8);
    const int height = size_ == Size::large ? 30 : 22;
    return QSize(width + (size_ == Size::large ? 32 : 20), height);
}

void StepButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = continuousRoundedRect(box, size_ == Size::large ? 7 : 5);
    const bool enabled = isEnabled();
    QColor ink;
    switch (kind_) {
        case Kind::prominent: {
            QColor fill = system::accent();
            if (isDown()) fill = fill.darker(115);
            if (!enabled) fill = withOpacity(fill, 0.4);
            p.fillPath(shape, fill);
            ink = enabled ? QColor(Qt::white) : withOpacity(Qt::white, 0.7);
            break;
        }
        case Kind::bordered: {
            // The bordered fill is translucent white: fainter in dark mode and stronger when
            // pressed; in light mode it is near-opaque and lightens to 150 alpha when pressed.
            QColor fill = isDark() ? QColor(255, 255, 255, isDown() ? 46 : 30) : QColor(255, 255, 255, isDown() ? 150 : 220);
            p.fillPath(shape, fill);
            p.setPen(QPen(isDark() ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 38), 0.8));
            p.drawPath(shape);
            ink = enabled ? labelColor(0) : labelColor(2);
            break;
        }
        // Plain buttons paint no background; pressing raises the text from secondary to primary
        // colour.
        case Kind::plain: ink = enabled ? (isDown() ? labelColor(0) : labelColor(1)) : labelColor(2); break;
    }
    // The focus ring sits 1 px inside the button's outline, with a radius one smaller, so it stays
    // within the widget.
    if (hasFocus()) {
        p.setPen(QPen(withOpacity(system::accent(), 0.8), 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(continuousRoundedRect(box.adjusted(1, 1, -1, -1), size_ == Size::large ? 6 : 4));
    }
    const QFontMetrics fm(font());
    const double textWidth = fm.horizontalAdvance(text());
    const double symbolPt = textSize_;
    const double symbolSide = symbol_.isEmpty() ? 0 : Symbols::extent(symbolPt);
    const double gap = symbol_.isEmpty() ? 0 : 6;
    // The symbol, the 6 px gap and the text are centred as one block. For example, a width of 120,
    // a 16 px symbol and a 60 px text give x = (120 - 82) / 2 = 19, and the text then starts at
    // 41.
    double x = (width() - (symbolSide + gap + textWidth)) / 2.0;
    if (!symbol_.isEmpty()) {
        Symbols::draw(p, symbol_, QRectF(x, (height() - symbolSide) / 2.0, symbolSide, symbolSide), symbolPt, ink);
        x += symbolSide + gap;
    }
    p.setFont(font());
    p.setPen(ink);
    p.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, this->text());
}

}  // namespace halvane::ui
