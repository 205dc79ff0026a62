/*
 * Shows an orange-tinted rounded card: a title row with a symbol, a wrapped explanation, and two
 * text buttons. "Grant access" calls its action at once. "Open Settings" queues its action until
 * the click has been handled. setGrantShown() only toggles the first button's visibility. The
 * banner keeps no other state.
 */
#include "ui/popover/AccessibilityBanner.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "ui/Style.hpp"
#include "ui/models/HintsModel.hpp"
#include "ui/popover/PopoverParts.hpp"

namespace halvane::ui {

namespace {
// A text button without platform chrome: on an orange capsule (white text) or bare (secondary text).
class BannerButton : public QAbstractButton {
public:
    // Fixed size from the text. StrongFocus lets both Tab and a click focus the button, and the
    // focus ring shows it.
    BannerButton(const QString& text, bool filled) : filled_(filled) {
        setText(text);
        setAccessibleName(text);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Text advance plus 20 px across and font height plus 8 px down, each rounded up. Text 70.3 px
    // wide gives a width of 91.
    QSize sizeHint() const override {
        const QFontMetricsF fm(faceFont());
        return {int(std::ceil(fm.horizontalAdvance(text()) + 20)), int(std::ceil(fm.height() + 8))};
    }

protected:
    QFont faceFont() const { return uiFont(11, filled_ ? QFont::DemiBold : QFont::Medium); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        // Only the filled button has a capsule, 15 % darker while pressed. The bare one shows the
        // press by switching to the primary label colour.
        if (filled_) p.fillPath(capsule(r), isDown() ? system::orange().darker(115) : system::orange());
        p.setFont(faceFont());
        p.setPen(filled_ ? QColor(255, 255, 255) : labelColor(isDown() ? 0 : 1));
        p.drawText(r, Qt::AlignCenter, text());
        // The ring is inset by half its 1.5-px pen, so the stroke stays inside the widget.
        if (hasFocus()) {
            p.setPen(QPen(system::accent(), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawPath(capsule(r.adjusted(0.75, 0.75, -0.75, -0.75)));
        }
    }

private:
    bool filled_;
};
}  // namespace

AccessibilityBanner::AccessibilityBanner(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    // The symbol and title are created without a parent; adding their row to the column reparents
    // them to the banner.
    title->addWidget(new SymbolIcon("hand.raised.slash.fill", 13, [] { return system::orange(); }, QFont::DemiBold), 0,
                     Qt::AlignVCenter);
    title->addWidget(new TextLine(kAccessibilityTitle, uiFont(12.5, QFont::DemiBold), [] { return labelColor(0); }), 1);
    column->addLayout(title);
    column->addWidget(new WrappedText(QString::fromUtf8(kAccessibilityText), uiFont(11), [] { return labelColor(1); }));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Created without a parent; adding their row to the column reparents them to the banner.
    grant_ = new BannerButton("Grant access", true);
    openSettings_ = new BannerButton("Open Settings", false);
    buttons->addWidget(grant_);
    buttons->addWidget(openSettings_);
    buttons->addStretch();
    column->addLayout(buttons);
    QObject::connect(grant_, &QAbstractButton::clicked, this, [this] {
        if (actions_.grant) actions_.grant();
    });
    // Opening the settings window hides the popover: after the click's own handling is over.
    QObject::connect(openSettings_, &QAbstractButton::clicked, this, [this] {
        // A copy of the function is queued with the banner as context. The later call does not
        // read actions_, and it is dropped if the banner is destroyed first.
        if (auto f = actions_.openSettings) QMetaObject::invokeMethod(this, [f] { f(); }, Qt::QueuedConnection);
    });
    // Width follows the popover; height stays at what the wrapped text and buttons need.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(kAccessibilityTitle);
    setAccessibleDescription(QString::fromUtf8(kAccessibilityText));
}

void AccessibilityBanner::setGrantShown(bool shown) { grant_->setVisible(shown); }

// The half-pixel inset puts the 1-px stroke on whole pixels. The fill is orange at 10 % and the
// outline orange at 30 %, both with a 10-px corner.
void AccessibilityBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.fillPath(continuousRoundedRect(r, 10), withOpacity(system::orange(), 0.10));
    p.strokePath(continuousRoundedRect(r, 10), QPen(withOpacity(system::orange(), 0.30), 1));
}

}  // namespace halvane::ui
