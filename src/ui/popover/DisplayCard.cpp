/*
 * Draws one display's card and animates its options panel and dim caption. setInput() turns the
 * listed display into a view through displayCardView and hands it to setView(), then showOptions()
 * feeds the options panel and the section options from the host. Opening, closing and the caption
 * fade each run through an EasedFlag: setExpanded() or setCaptionVisible() sets the flag,
 * startFrames() runs a repeating timer on the clock's main strand, and frame() draws each step
 * until neither flag moves. PanelReveal gives the panel a room whose height follows the
 * transition, so the card grows and shrinks with it.
 */
#include "ui/popover/DisplayCard.hpp"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>

#include <QLabel>
#include <QVBoxLayout>

#include "ui/BrightnessSlider.hpp"
#include "ui/DisplayThumbnail.hpp"
#include "ui/GlassCardModifier.hpp"
#include "ui/StatusPill.hpp"
#include "ui/Style.hpp"
#include "ui/models/OptionsPanelModel.hpp"
#include "ui/models/SectionOptionsModel.hpp"
#include "ui/popover/OptionsPanel.hpp"
#include "ui/popover/PanelControls.hpp"
#include "ui/popover/PopoverParts.hpp"
#include "ui/popover/SectionDimOptions.hpp"

namespace halvane::ui {

namespace {
constexpr double kAccentOpacity = 0.35;
constexpr double kCaptionOpacity = 0.85;
constexpr int kPillRowHeight = 16;

// Every enumerator has its case; the trailing return only covers a value outside them.
QColor systemColor(Tint tint) {
    switch (tint) {
        case Tint::yellow: return system::yellow();
        case Tint::accent: return system::accent();
        case Tint::teal: return system::teal();
        case Tint::blue: return system::blue();
        case Tint::indigo: return system::indigo();
        case Tint::orange: return system::orange();
    }
    return system::accent();
}

// A pill's text and wash: a shade of the tint that stays readable in the light appearance too.
QColor tintColor(Tint tint) { return textTint(systemColor(tint)); }
}  // namespace

// The options panel's room in the card: as tall as the panel stands open (ui/models/OptionsPanelModel
// panelTransition), the panel drawn in it at the transition's place and opacity, clipped to the room.
class PanelReveal : public QWidget {
public:
    // The panel becomes the reveal's child and is clipped to its rectangle; height-for-width lets
    // the layout ask for the room's height at the card's actual width.
    explicit PanelReveal(QWidget* panel) : panel_(panel) {
        panel_->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // An equal progress is skipped; otherwise the panel is re-placed and the layout is told that
    // the room's height changed.
    void setProgress(double progress) {
        if (progress == progress_) return;
        progress_ = progress;
        place();
        updateGeometry();
    }
    double progress() const { return progress_; }

    bool hasHeightForWidth() const override { return true; }
    // The room is as tall as the transition shows of the panel's full height at this width.
    int heightForWidth(int width) const override { return panelTransition(progress_, fullHeight(width)).shownHeight; }
    QSize sizeHint() const override {
        // Before the first layout the width is 0, so the panel's own preferred width stands in for
        // it.
        const int w = width() > 0 ? width() : panel_->sizeHint().width();
        return {panel_->sizeHint().width(), heightForWidth(w)};
    }
    // A zero width keeps the room from forcing the card wider.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place();
    }
    bool event(QEvent* event) override {
        // The panel's rows changed: its height follows.
        if (event->type() == QEvent::LayoutRequest) {
            place();
            updateGeometry();
        }
        return QWidget::event(event);
    }

private:
    int fullHeight(int width) const {
        // Takes the panel's height for this width when it offers one that is not negative,
        // otherwise its hinted height.
        const int h = panel_->hasHeightForWidth() ? panel_->heightForWidth(width) : -1;
        return h >= 0 ? h : panel_->sizeHint().height();
    }
    void place() {
        const int full = fullHeight(width());
        const PanelTransition t = panelTransition(progress_, full);
        // The panel keeps its full height and is shifted by the transition's offset, so whatever
        // lies outside the room's shown height is cut off.
        panel_->setGeometry(0, t.offset, width(), full);
        // One opacity effect is created and then reused across frames; at full opacity it is
        // removed.
        if (t.opacity < 1) {
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(panel_->graphicsEffect());
            if (!effect) {
                effect = new QGraphicsOpacityEffect(panel_);
                panel_->setGraphicsEffect(effect);
            }
            effect->setOpacity(t.opacity);
        } else if (panel_->graphicsEffect()) {
            panel_->setGraphicsEffect(nullptr);  // at rest it paints as itself
        }
    }

    QWidget* panel_;
    // Starts at -1 so that the constructor's setProgress(0) is not skipped as equal and places the
    // panel once.
    double progress_ = -1;
};

DisplayCard::DisplayCard(display::DisplayID id, OnBrightnessChange onBrightnessChange, CardOptionsHost* options,
                         rt::Runtime* clock, QWidget* parent)
    : QWidget(parent), id_(id), onBrightnessChange_(std::move(onBrightnessChange)), clock_(clock), options_(options) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 11, 12, 11);
    column->setSpacing(10);

    // Header: thumbnail, name over pills, percent.
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    thumbnail_ = new DisplayThumbnail(0, false, false);
    header->addWidget(thumbnail_, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    name_ = new TextLine(QString(), uiFont(12.5, QFont::DemiBold), [] { return labelColor(0); });
    names->addWidget(name_);
    pillHolder_ = new QWidget;
    pillHolder_->setMinimumHeight(kPillRowHeight);
    pillRow_ = new QHBoxLayout(pillHolder_);
    pillRow_->setContentsMargins(0, 0, 0, 0);
    pillRow_->setSpacing(4);
    names->addWidget(pillHolder_);
    header->addLayout(names, 1);
    header->addSpacing(4);
    percent_ = new PercentReadout;
    header->addWidget(percent_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // Slider and caption, or the notice.
    slider_ = new BrightnessSlider(0, [this](double v) {
        // A value reaches the callback only when wholePercent yields a level for it; after
        // detach() the emptied callback stops every report.
        if (!onBrightnessChange_) return;
        if (auto level = wholePercent(v)) onBrightnessChange_(id_, *level);
    });
    column->addWidget(slider_);
    caption_ = new QWidget;
    auto* captionRow = new QHBoxLayout(caption_);
    captionRow->setContentsMargins(0, 0, 0, 0);
    captionRow->setSpacing(5);
    // The colour is read at paint time from captionOpacity_, so frame() only has to repaint the
    // icon and the text; at 0 both draw transparent.
    auto captionColor = [this] {
        return captionOpacity_ > 0 ? withOpacity(textTint(system::orange(), kCaptionOpacity), kCaptionOpacity * captionOpacity_)
                                   : QColor(Qt::transparent);
    };
    captionIcon_ = new SymbolIcon("arrow.up.circle.fill", 9, captionColor);
    captionText_ = new TextLine(QString(), uiFont(10.5), captionColor);
    captionRow->addWidget(captionIcon_);
    captionRow->addWidget(captionText_, 1);
    column->addWidget(caption_);
    notice_ = new QWidget;
    auto* noticeRow = new QHBoxLayout(notice_);
    noticeRow->setContentsMargins(0, 0, 0, 0);
    noticeRow->setSpacing(6);
    noticeRow->addWidget(new SymbolIcon("info.circle", 11, [] { return textTint(system::yellow()); }), 0, Qt::AlignTop);
    noticeText_ = new WrappedText(QString(), uiFont(10.5), [] { return labelColor(1); });
    noticeRow->addWidget(noticeText_, 1);
    column->addWidget(notice_);

    // The section options in the card itself, after a divider (shown where the card offers them).
    if (options_) {
        // One model serves two views, the section options in the card and those in the panel; the
        // changed callback refreshes both so they stay in step, and reports a height change only
        // for the user's own changes.
        sections_ = std::make_unique<SectionOptionsModel>(
            id_, false,
            SectionOptionsModel::Ports{.store = &options_->store(),
                                       .postChanged = [host = options_] { host->postSectionChanged(); },
                                       .listed = [host = options_](display::DisplayID d) { return host->listed(d); }});
        auto overlaysShow = [host = options_] { return host->overlaysShow(); };
        cardSectionsHolder_ = new QWidget;
        auto* holder = new QVBoxLayout(cardSectionsHolder_);
        holder->setContentsMargins(0, 0, 0, 0);
        holder->setSpacing(10);
        holder->addWidget(new PanelDivider);
        auto changed = [this](bool byUser) {
            refreshSections();
            if (byUser && onHeightChange_) onHeightChange_();
        };
        cardSections_ = new SectionDimOptions(*sections_, overlaysShow, changed);
        holder->addWidget(cardSections_);
        cardSectionsHolder_->hide();
        column->addWidget(cardSectionsHolder_);
        // Not added to this column: it is handed to the options panel below.
        panelSections_ = new SectionDimOptions(*sections_, overlaysShow, changed);
    }

    // Disclosure row and its panel.
    disclosure_ = new DisclosureRow;
    QObject::connect(disclosure_, &QAbstractButton::clicked, this, [this] { setExpanded(!disclosure_->isExpanded()); });
    column->addWidget(disclosure_);
    if (options_) {
        panel_ = new OptionsPanel(id_, *options_, panelSections_);
        reveal_ = new PanelReveal(panel_);
        // Sets the room to zero height and hides it, so a closed panel takes neither space nor
        // focus.
        reveal_->setProgress(0);
        reveal_->hide();
        column->addWidget(reveal_);
    }

    card_ = new GlassCard(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The repeating timer calls frame() on this card, so it is cancelled before the card goes away.
DisplayCard::~DisplayCard() { frames_.cancel(); }

bool DisplayCard::isExpanded() const { return disclosure_->isExpanded(); }

// Clamps the reveal's starting -1 to 0.
double DisplayCard::panelOpening() const { return reveal_ ? std::max(0.0, reveal_->progress()) : 0.0; }

void DisplayCard::setExpanded(bool expanded) {
    disclosure_->setExpanded(expanded);
    // The disclosure's own state changes even on a card without a host; only the motion needs the
    // panel.
    if (!panel_) return;
    // The panel's inputs depend on whether the card is expanded, so they are set again before
    // anything moves.
    showOptions();
    // When the flag starts a motion, the chevron and the reveal get their first state now and the
    // frames carry on; otherwise, without a clock or with nothing to move, the flag jumps to its
    // end and a single frame draws it.
    if (clock_ && expandMotion_.set(expanded, clock_->now())) {
        disclosure_->setChevronTurn(expandMotion_.value(clock_->now()));
        reveal_->show();
        startFrames();
        return;
    }
    expandMotion_.jump(expanded);
    frame();
}

void DisplayCard::startFrames() {
    // Without a clock there are no frames; an active timer is kept, so overlapping motions share
    // one.
    if (!clock_ || frames_.isActive()) return;
    frames_ = rt::Scheduler::repeating(clock_->mainStrand(), kFrameInterval, [this] { frame(); });
}

void DisplayCard::frame() {
    // Without a clock a default time point stands in.
    const rt::TimePoint now = clock_ ? clock_->now() : rt::TimePoint{};
    const double caption = captionMotion_.value(now);
    // Only a changed opacity repaints the caption.
    if (caption != captionOpacity_) {
        captionOpacity_ = caption;
        captionIcon_->update();
        captionText_->update();
    }
    if (reveal_) {
        const double opening = expandMotion_.value(now);
        if (opening != reveal_->progress()) {
            disclosure_->setChevronTurn(opening);
            reveal_->setProgress(opening);
            // At 0 the reveal hides, so a closed panel leaves the layout and the Tab order.
            reveal_->setVisible(opening > 0);
            // The card's new height reaches the window's layout now, not at the next turn of the loop: the
            // window fits it in this frame.
            for (QWidget* w = reveal_->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) w->updateGeometry();
            if (onHeightChange_) onHeightChange_();
        }
    }
    // Once both motions rest the timer stops, so an idle card draws nothing further.
    if (!captionMotion_.isMoving(now) && !expandMotion_.isMoving(now)) frames_.cancel();
}

void DisplayCard::setInput(const DisplayCardInput& input) {
    input_ = input;
    setView(displayCardView(input));
    showOptions();
}

void DisplayCard::showOptions() {
    // Nothing is shown before the first setInput(), and a card without a host has no options at
    // all.
    if (!options_ || !input_) return;
    sections_->setUltrawide(view_.ultrawide);
    cardSectionsHolder_->setVisible(view_.offersSectionOptions);
    panel_->setInputs(options_->inputs(input_->display, input_->preset, view_.offersSectionOptions), disclosure_->isExpanded());
    // The section options come on screen: their state is read once, before the card is laid out.
    const auto rows = panel_->rows();
    // Example: an expanded card that does not offer section options itself, but whose panel lists
    // the section options row, still has its section state read here.
    const bool inPanel = disclosure_->isExpanded() && std::find(rows.begin(), rows.end(), PanelRow::sectionOptions) != rows.end();
    if (view_.offersSectionOptions || inPanel) sections_->appear();
    refreshSections();
}

void DisplayCard::refreshSections() {
    if (cardSections_) cardSections_->refresh();
    if (panelSections_) panelSections_->refresh();
}

bool DisplayCard::showsSectionsInCard() const { return cardSectionsHolder_ && cardSectionsHolder_->isVisibleTo(this); }

std::vector<QWidget*> DisplayCard::focusChain() const {
    std::vector<QWidget*> out{slider_};
    if (cardSections_)
        for (QWidget* w : cardSections_->focusChain()) out.push_back(w);
    out.push_back(disclosure_);
    if (panel_)
        for (QWidget* w : panel_->focusChain()) out.push_back(w);
    return out;
}

void DisplayCard::setView(const DisplayCardView& v) {
    // The first view always builds the pills, and so does a change of appearance since the last
    // build, because a pill's colour is fixed when it is made.
    const bool pillsChanged = firstView_ || v.pills != view_.pills || v.showsIdle != view_.showsIdle || pillsAppearance_ != appearance();
    view_ = v;
    const QString name = QString::fromStdString(v.name);
    name_->setText(name);
    setAccessibleName(name);
    thumbnail_->setState(v.shownLevel, v.dimmed, v.accent);
    percent_->setValue(QString::fromStdString(v.percentText), v.dimmed);
    card_->setAccent(v.accent ? std::optional<QColor>(withOpacity(system::accent(), kAccentOpacity)) : std::nullopt);
    slider_->setVisible(v.controllable);
    caption_->setVisible(v.controllable);
    notice_->setVisible(!v.controllable);
    noticeText_->setText(QString::fromStdString(v.notice));
    slider_->setValue(v.shownLevel);
    slider_->setAccessibleName(name + ", brightness");
    slider_->setAccessibleValueText(QString::fromStdString(v.sliderAccessibleValue));
    captionText_->setText(QString::fromStdString(v.caption));
    // Runs before firstView_ is cleared, so the first view's caption takes its state without a
    // fade.
    setCaptionVisible(v.captionVisible);
    firstView_ = false;
    disclosure_->setTimeout(v.showsTimeout ? QString::fromStdString(v.timeoutText) : QString());
    disclosure_->setAccessibleDescription(v.showsTimeout ? "Idle time-out " + QString::fromStdString(v.timeoutText) : QString());
    if (pillsChanged) rebuildPills();
    QStringList description = pillTexts();
    setAccessibleDescription(description.join(", "));
}

void DisplayCard::setCaptionVisible(bool visible) {
    // An unchanged state returns at once; a new card starts hidden at opacity 0, so a hidden first
    // caption needs nothing more.
    if (visible == captionVisible_) return;
    captionVisible_ = visible;
    if (clock_ && !firstView_ && captionMotion_.set(visible, clock_->now())) {
        startFrames();
        return;
    }
    captionMotion_.jump(visible);
    frame();
}

void DisplayCard::rebuildPills() {
    // takeAt(0) until the row is empty removes the stretch too; each widget is hidden at once but
    // deleted only after the current event, while its layout item is deleted here.
    while (QLayoutItem* item = pillRow_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const Pill& p : view_.pills) {
        auto* pill = new StatusPill(QString::fromStdString(p.text), QString::fromStdString(p.symbol), tintColor(p.tint));
        pill->setAccessibleName(QString::fromStdString(p.text));
        pill->setObjectName("pill");
        pillRow_->addWidget(pill, 0, Qt::AlignVCenter);
    }
    if (view_.showsIdle) {
        // The secondary style: the tertiary one reaches only about 2:1 on a card.
        auto* idle = new TextLine("Idle", uiFont(9.5, QFont::Medium), [] { return labelColor(1); });
        idle->setObjectName("pill");
        idle->setAccessibleName("Idle");
        pillRow_->addWidget(idle, 0, Qt::AlignVCenter);
    }
    // The trailing stretch keeps the pills packed at the leading end.
    pillRow_->addStretch();
    // Recorded so setView() can tell when the appearance has changed since.
    pillsAppearance_ = appearance();
}

void DisplayCard::detach() {
    // Clearing the callback, the timer and the slider's connections stops every report out of the
    // card; the section controls are disabled rather than disconnected.
    onBrightnessChange_ = nullptr;
    frames_.cancel();
    slider_->disconnect();
    if (panel_) panel_->detach();
    for (SectionDimOptions* s : {cardSections_, panelSections_}) {
        if (!s) continue;
        for (QWidget* w : s->focusChain()) w->setEnabled(false);
    }
}

QString DisplayCard::nameShown() const { return name_->shownText(); }

QStringList DisplayCard::pillTexts() const {
    QStringList out;
    for (const Pill& p : view_.pills) out << QString::fromStdString(p.text);
    if (view_.showsIdle) out << "Idle";
    return out;
}

QString DisplayCard::percentText() const { return percent_->text(); }

// Empty while the notice is hidden, whatever text it last held.
QString DisplayCard::noticeText() const { return notice_->isVisibleTo(this) ? noticeText_->text() : QString(); }

}  // namespace halvane::ui
