/*
 * Builds the displays step: a header, a card for when there are no displays, a scrolling list with
 * one painted row per display and a note below it, and a Rescan button with a spinner. The list
 * follows the display manager's displays stream. Each change runs rebuild(), which adds each
 * display's connector and built-in flag from the display server, asks OnboardingDisplaysModel for
 * the rows and flags, and replaces every row widget. The model owns the rescan: its
 * onRescanningChanged callback toggles the button and spinner, and it is given a callback that
 * calls notifyDisplaysReconfigured. fitScroll() sizes the list area so the note and the button
 * stay on the page.
 */
#include "ui/onboarding/OnboardingDisplaysStep.hpp"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

#include "display/DisplayManagerViewModel.hpp"
#include "platform/DisplayServer.hpp"
#include "runtime/Subscription.hpp"
#include "ui/PaneWheel.hpp"
#include "ui/Style.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "ui/models/OnboardingDisplaysModel.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui {

namespace {

// Maps the model's badge colour to a theme colour. The trailing return only covers values outside
// the enum.
QColor badgeColour(DisplayBadgeLook::Colour colour) {
    switch (colour) {
        case DisplayBadgeLook::Colour::green:
            return systemGreen();
        case DisplayBadgeLook::Colour::teal:
            return system::teal();
        case DisplayBadgeLook::Colour::yellow:
            return system::yellow();
        case DisplayBadgeLook::Colour::orange:
            return system::orange();
    }
    return system::yellow();
}

// One display: its symbol, its name on one line and its badge, on the thin material.
class DisplayProbeRow final : public QWidget {
public:
    static constexpr double kPadX = 12, kPadY = 9, kSymbolFrame = 20, kSpacing = 10, kRadius = 9;

    DisplayProbeRow(DisplayProbeRowView view, QWidget* parent) : QWidget(parent), view_(std::move(view)) {
        setObjectName(QStringLiteral("displayProbeRow"));
        setAccessibleName(QString::fromStdString(view_.accessibleName));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    const DisplayProbeRowView& view() const { return view_; }

    // Height is the 9 px top and bottom padding, the name line, a 2 px gap and the badge line. The
    // width of 300 is only a hint, because the horizontal policy is Expanding.
    QSize sizeHint() const override {
        const QFontMetricsF name(uiFont(12.5, QFont::Medium));
        const QFontMetricsF badge(uiFont(10.5));
        return QSize(300, int(std::ceil(kPadY * 2 + name.height() + 2 + badge.height())));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        const QPainterPath shape = continuousRoundedRect(r, kRadius);
        p.fillPath(shape, thinMaterial(compositingAvailable()));
        p.setPen(QPen(isDark() ? withOpacity(Qt::white, 0.08) : withOpacity(Qt::black, 0.06), 0.5));
        p.drawPath(shape);

        const QColor secondary = labelColor(1);
        const QRectF symbolBox(kPadX, 0, kSymbolFrame, height());
        Symbols::draw(p, QStringLiteral("display"), symbolBox, 14, secondary);

        const double textX = kPadX + kSymbolFrame + kSpacing;
        const double textWidth = width() - textX - kPadX;
        const QFont nameFont = uiFont(12.5, QFont::Medium);
        const QFont badgeFont = uiFont(10.5);
        const QFontMetricsF nameMetrics(nameFont);
        const QFontMetricsF badgeMetrics(badgeFont);
        const double total = nameMetrics.height() + 2 + badgeMetrics.height();
        // Centres the name and badge lines together vertically within the row.
        double y = (height() - total) / 2;

        p.setFont(nameFont);
        p.setPen(labelColor(0));
        // A name too long for the text column is cut at the right with an ellipsis, so it always
        // stays on one line.
        const QString name = nameMetrics.elidedText(QString::fromStdString(view_.name), Qt::ElideRight, textWidth);
        p.drawText(QRectF(textX, y, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
        y += nameMetrics.height() + 2;

        const QColor tint = badgeColour(view_.look.colour);
        const QColor text = textTint(tint);
        // The badge symbol is 9 pt and centred on the badge line. The badge text starts 4 px after
        // it, and its width is reduced by the symbol and the gap.
        const double symbolSize = Symbols::extent(9);
        const QRectF badgeSymbol(textX, y + (badgeMetrics.height() - symbolSize) / 2, symbolSize, symbolSize);
        Symbols::draw(p, QString::fromStdString(view_.look.symbol), badgeSymbol, 9, text);
        p.setFont(badgeFont);
        p.setPen(text);
        const double badgeX = textX + symbolSize + 4;
        const QString badge = badgeMetrics.elidedText(QString::fromStdString(view_.look.text), Qt::ElideRight,
                                                      textWidth - symbolSize - 4);
        p.drawText(QRectF(badgeX, y, textWidth - symbolSize - 4, badgeMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   badge);
    }

private:
    DisplayProbeRowView view_;
};

// The small indeterminate spinner shown while a rescan is held.
class Spinner final : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(14, 14);
        // 12 steps of 80 ms each make one full turn about every 0.96 s.
        timer_.setInterval(80);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            step_ = (step_ + 1) % 12;
            update();
        });
    }
    // Turning it off hides the spinner and stops the timer, so it does no work while hidden.
    void setSpinning(bool on) {
        setVisible(on);
        if (on) timer_.start();
        else timer_.stop();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        for (int i = 0; i < 12; ++i) {
            // The spoke just behind step_ has alpha 1 and spoke step_ has 0.15. For example, with
            // step_ = 3, spoke 2 is the brightest and spoke 3 the faintest. Every value is then
            // scaled by 0.7, and twelve 30° turns complete the circle.
            const double alpha = 0.15 + 0.85 * double((i + 12 - step_) % 12) / 11.0;
            p.setPen(QPen(withOpacity(labelColor(1), alpha * 0.7), 1.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -3.5), QPointF(0, -6.5));
            p.rotate(30);
        }
    }

private:
    QTimer timer_;
    int step_ = 0;
};

class DisplaysStep final : public OnboardingStepView {
public:
    explicit DisplaysStep(const OnboardingServices& services)
        : services_(services), model_(services.runtime.mainStrand(), [this] { services_.coordinator.notifyDisplaysReconfigured(); }) {
        setObjectName(QStringLiteral("onboardingDisplaysStep"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* scaffold = new StepScaffold(
            StepHeaderSpec{
                .systemImage = QString::fromUtf8(OnboardingDisplaysModel::kSymbol),
                .gradient = {srgb(0.45, 0.85, 0.75), srgb(0.20, 0.50, 0.65)},
                .title = QString::fromUtf8(OnboardingDisplaysModel::kTitle),
                .subtitle = QString::fromUtf8(OnboardingDisplaysModel::kSubtitle),
            },
            this);
        layout->addWidget(scaffold);

        empty_ = new StatusCard(StatusCardState::pending, QString::fromUtf8(OnboardingDisplaysModel::kEmptyTitle),
                                QString::fromUtf8(OnboardingDisplaysModel::kEmptyDetail), scaffold);
        // The empty card's accessible name is replaced with a single string made of its title and
        // detail joined by ". ".
        empty_->setAccessibleName(QString::fromUtf8(OnboardingDisplaysModel::kEmptyTitle) + QStringLiteral(". ") +
                                  QString::fromUtf8(OnboardingDisplaysModel::kEmptyDetail));
        scaffold->add(empty_);

        // The rows scroll when there are more than the page has room for; the note sits close below them.
        body_ = new QWidget(scaffold);
        auto* bodyLayout = new QVBoxLayout(body_);
        bodyLayout->setContentsMargins(0, 0, 0, 0);
        bodyLayout->setSpacing(kNoteSpacing);
        scroll_ = new QScrollArea(body_);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setWidgetResizable(true);
        scroll_->setFocusPolicy(Qt::NoFocus);
        list_ = new QWidget(scroll_);
        rows_ = new QVBoxLayout(list_);
        rows_->setContentsMargins(0, 0, 0, 0);
        rows_->setSpacing(8);
        rows_->addStretch(1);
        scroll_->setWidget(list_);
        installPaneWheel(scroll_);
        list_->setAutoFillBackground(false);  // setWidget() turned it on
        // A transparent window colour on the scroll area and its viewport lets the page's
        // background show through behind the rows.
        QPalette clear = scroll_->palette();
        clear.setColor(QPalette::Window, Qt::transparent);
        scroll_->setPalette(clear);
        scroll_->viewport()->setPalette(clear);
        bodyLayout->addWidget(scroll_);
        note_ = new KitText(QString::fromUtf8(OnboardingDisplaysModel::kNote), uiFont(11),
                            [] { return labelColor(1); }, true, body_);
        note_->setAlignment(Qt::AlignHCenter);
        bodyLayout->addWidget(note_);
        scaffold->add(body_);

        auto* buttonLine = new QWidget(scaffold);
        auto* line = new QHBoxLayout(buttonLine);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addStretch(1);
        spinner_ = new Spinner(buttonLine);
        line->addWidget(spinner_);
        rescan_ = new StepButton(QString::fromUtf8(OnboardingDisplaysModel::kRescan), StepButton::Kind::bordered,
                                 StepButton::Size::large, buttonLine);
        rescan_->setSymbol(QStringLiteral("arrow.clockwise"));
        rescan_->setAccessibleName(QString::fromUtf8(OnboardingDisplaysModel::kRescan));
        line->addWidget(rescan_);
        line->addStretch(1);
        buttonLine_ = buttonLine;
        // A top padding of 2 adds to the scaffold's 20 spacing; fitScroll() subtracts the same 20
        // + 2 when it reserves room for this line.
        scaffold->add(buttonLine, 2);
        QObject::connect(rescan_, &QPushButton::clicked, this, [this] { model_.rescan(); });
        model_.onRescanningChanged = [this] { showRescanning(); };
        // Called once here so the button and spinner match the model's state before any change
        // arrives.
        showRescanning();

        // With a display manager, rebuild() runs for each value the displays stream sends, and
        // subscription_ is held for the page's lifetime. Without one, rebuild() runs once with no
        // inputs, and the model's view of an empty list decides what is shown.
        if (services_.displayManager) {
            subscription_ = services_.displayManager->displays.sink([this](const auto&) { rebuild(); });
        } else {
            rebuild();
        }
    }

private:
    void showRescanning() {
        rescan_->setEnabled(!model_.rescanning());
        spinner_->setSpinning(model_.rescanning());
    }

    // Returns an empty list when there is no display manager. The connector and built-in flag keep
    // DisplayProbeInput's defaults when there is no display server or it has no entry for the id.
    std::vector<DisplayProbeInput> inputs() const {
        std::vector<DisplayProbeInput> out;
        if (!services_.displayManager) return out;
        for (const auto& d : services_.displayManager->displays.value()) {
            DisplayProbeInput in;
            in.display = d;
            if (services_.displayServer) {
                if (auto info = services_.displayServer->display(d.id)) {
                    in.connector = info->connector;
                    in.builtIn = info->isBuiltin;
                }
            }
            out.push_back(std::move(in));
        }
        return out;
    }

    void rebuild() {
        const DisplaysStepView view = OnboardingDisplaysModel::view(inputs());
        // Deletes every row but keeps the final stretch, then inserts the new rows from index 0,
        // so the stretch stays last and pushes the rows to the top.
        while (rows_->count() > 1) {  // the rows, not the closing stretch
            QLayoutItem* item = rows_->takeAt(0);
            delete item->widget();
            delete item;
        }
        int at = 0;
        for (const auto& row : view.rows) rows_->insertWidget(at++, new DisplayProbeRow(row, list_));
        empty_->setVisible(view.empty);
        body_->setVisible(!view.empty);
        // The note shows only when there is at least one display and the model reports an
        // unsupported one.
        note_->setVisible(!view.empty && view.hasUnsupported);
        fitScroll();
    }

    // The rows' area is as tall as the rows while the page has room for them, the note and the button, and
    // shorter (scrolling) when not.
    void fitScroll() {
        // Before the page is shown, or while the scroll area has no width yet, the list is
        // measured at kContentWidth.
        const int width = scroll_->width() > 0 && isVisible() ? scroll_->width() : kContentWidth;
        const int needed = list_->hasHeightForWidth() ? list_->heightForWidth(width) : list_->sizeHint().height();
        int room = needed;
        if (isVisible()) {
            const int top = scroll_->mapTo(this, QPoint(0, 0)).y();
            const int note = note_->isVisibleTo(this) ? kNoteSpacing + note_->heightForWidth(width) : 0;
            // For example, with a page height of 600, a top of 200, the note taking 10 + 30, the
            // 20 + 2 spacing, a 30 px button line and a 10 px bottom gap, room = 600 - 200 - 40 -
            // 22 - 30 - 10 = 298.
            room = height() - top - note - kPageSpacing - 2 - buttonLine_->sizeHint().height() - kBottomGap;
        }
        scroll_->setVerticalScrollBarPolicy(needed <= room ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        // The height is never below 60. With needed 400 and room 298, the area is 298 and scrolls;
        // with needed 150, it is 150 and the scroll bar is off.
        scroll_->setFixedHeight(std::max(kMinimumScroll, std::min(needed, room)));
    }

    // The available room depends on the page's height and on where its children sit, so the list
    // area is fitted again on every resize and when the page is shown.
    void resizeEvent(QResizeEvent* event) override {
        OnboardingStepView::resizeEvent(event);
        fitScroll();
    }
    void showEvent(QShowEvent* event) override {
        OnboardingStepView::showEvent(event);
        fitScroll();
    }

    // 540 less the scaffold's 32 px margins on both sides: 476.
    static constexpr int kContentWidth = 540 - 2 * 32;
    static constexpr int kNoteSpacing = 10;
    // Matches the scaffold's 20 px spacing between content pieces.
    static constexpr int kPageSpacing = 20;
    static constexpr int kMinimumScroll = 60;
    static constexpr int kBottomGap = 10;

    OnboardingServices services_;
    OnboardingDisplaysModel model_;
    StatusCard* empty_ = nullptr;
    QWidget* body_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QWidget* buttonLine_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    KitText* note_ = nullptr;
    Spinner* spinner_ = nullptr;
    StepButton* rescan_ = nullptr;
    rt::Subscription subscription_;
};

}  // namespace

// Each call builds a new page that subscribes to the displays stream immediately in its
// constructor.
std::unique_ptr<OnboardingStepView> makeOnboardingDisplaysStep(const OnboardingServices& services) {
    return std::make_unique<DisplaysStep>(services);
}

}  // namespace halvane::ui
