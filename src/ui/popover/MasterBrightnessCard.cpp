/*
 * Builds the "All displays" card: a glass card holding a header (badge, title over subtitle,
 * percent readout), the shared brightness slider and a note line. The slider's callback turns each
 * value it reports into a whole percent through wholePercent and passes it to the owner's callback
 * only when that yields a level. setValues pushes the model's numbers back into the labels, the
 * slider and the accessibility texts. The getters read back what is shown, and the note reads
 * empty while hidden.
 */
#include "ui/popover/MasterBrightnessCard.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/BrightnessSlider.hpp"
#include "ui/GlassCardModifier.hpp"
#include "ui/Style.hpp"
#include "ui/Symbols.hpp"
#include "ui/models/DisplayCardModel.hpp"
#include "ui/models/PopoverModel.hpp"
#include "ui/popover/PopoverParts.hpp"

namespace halvane::ui {

namespace {
// The orange badge with the displays symbol, 28 by 24.
class Badge : public QWidget {
public:
    Badge() {
        setFixedSize(28, 24);
        // Clicks on the badge fall through to the card beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(continuousRoundedRect(QRectF(rect()), 8), withOpacity(system::orange(), 0.16));
        // The symbol is drawn in a square of side s, centred in the 28 by 24 badge at x = (28 - s)
        // / 2 and y = (24 - s) / 2.
        const double s = Symbols::extent(12);
        Symbols::draw(p, "rectangle.3.group.fill", QRectF((width() - s) / 2, (height() - s) / 2, s, s), 12,
                      system::orange(), QFont::DemiBold);
    }
};
}  // namespace

MasterBrightnessCard::MasterBrightnessCard(std::function<void(int)> onBrightnessChange, QWidget* parent)
    : QWidget(parent), onBrightnessChange_(std::move(onBrightnessChange)) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 11, 12, 11);
    column->setSpacing(9);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new Badge, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new TextLine("All displays", uiFont(12.5, QFont::DemiBold), [] { return labelColor(0); }));
    subtitle_ = new TextLine(QString(), uiFont(10.5), [] { return labelColor(1); });
    titles->addWidget(subtitle_);
    header->addLayout(titles, 1);
    header->addSpacing(8);
    readout_ = new PercentReadout;
    header->addWidget(readout_, 0, Qt::AlignVCenter);
    column->addLayout(header);
    // The slider starts at 0. A value is dropped when no callback was given or when wholePercent
    // yields no level for it.
    slider_ = new BrightnessSlider(0, [this](double v) {
        if (!onBrightnessChange_) return;
        if (auto level = wholePercent(v)) onBrightnessChange_(*level);
    });
    slider_->setAccessibleName("All displays, brightness");
    column->addWidget(slider_);
    note_ = new TextLine(QString(), uiFont(10), [] { return labelColor(2); });
    column->addWidget(note_);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new GlassCard(content, withOpacity(system::orange(), 0.22)));
    // A fixed vertical policy keeps the card at its content height inside the popover's column.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName("All displays");
}

void MasterBrightnessCard::setValues(int value, int displayCount, int unsupportedDisplayCount) {
    subtitle_->setText(QString::fromStdString(masterSubtitle(displayCount)));
    readout_->setValue(QString::number(value), false);
    slider_->setValue(value);
    slider_->setAccessibleValueText(QString::fromStdString(brightnessAccessibleValue("All displays", value)));
    // With zero or a negative count the note is hidden and its text cleared, so note() and the
    // layout agree.
    note_->setVisible(unsupportedDisplayCount > 0);
    note_->setText(unsupportedDisplayCount > 0 ? QString::fromStdString(unsupportedNote(unsupportedDisplayCount)) : QString());
    setAccessibleDescription(subtitle_->text());
}

QString MasterBrightnessCard::subtitle() const { return subtitle_->text(); }
// isVisibleTo(this) judges visibility relative to the card, so the answer does not depend on
// whether the card itself is on screen.
QString MasterBrightnessCard::note() const { return note_->isVisibleTo(this) ? note_->text() : QString(); }
QString MasterBrightnessCard::readout() const { return readout_->text(); }

}  // namespace halvane::ui
