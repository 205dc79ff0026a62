/*
 * Builds the walkthrough's page area, hairline and footer, and drives every change of step. A
 * footer click goes to press(), which asks flow_ whether the walk has finished, and if so calls
 * onFinish_, or whether the step changed. On a change, showStep() destroys the old page, makes the
 * new one through makeStep() and, when the view is shown, starts a cross-fade. In the cross-fade,
 * Fade paints a picture of the old page over the new one, while a repeating timer on the runtime's
 * main strand lowers its opacity and moves the Dots highlight on the same eased curve. left_, set
 * once by leave(), makes later presses do nothing.
 */
#include "ui/onboarding/OnboardingView.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <cmath>

#include "runtime/Runtime.hpp"
#include "ui/ReturnKeys.hpp"
#include "ui/Style.hpp"
#include "ui/Theme.hpp"
#include "ui/onboarding/OnboardingAccessStep.hpp"
#include "ui/onboarding/OnboardingChrome.hpp"
#include "ui/onboarding/OnboardingDisplaysStep.hpp"
#include "ui/onboarding/OnboardingImmersionStep.hpp"
#include "ui/onboarding/OnboardingMotionStep.hpp"
#include "ui/onboarding/OnboardingWelcomeStep.hpp"

namespace halvane::ui {

namespace {
// The fade's frames; the progress is read from the runtime's clock at each one.
constexpr std::chrono::milliseconds kFadeFrame{16};
// Radius of both corner glows in paintEvent. On the 540 x 560 view each glow has faded to nothing
// 420 px from its corner, short of the far corner about 778 px away.
constexpr double kBackdropRadius = 420;
}  // namespace

// The progress dots: the current one 7 x 7 in the accent colour, the others 5 x 5 in the secondary colour
// at 30 %, 6 apart; the highlight moves on the cross-fade's curve.
class OnboardingView::Dots : public QWidget {
public:
    explicit Dots(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Width is kDotCount slots of 7 px plus 6-px gaps between them. Five dots give 5 * 7 + 4 *
        // 6 = 59 px, by 9 px high.
        setFixedSize(OnboardingFlow::kDotCount * 7 + (OnboardingFlow::kDotCount - 1) * 6, 9);
    }
    // progress runs 0..1 along the cross-fade. previous == current means no move: the current dot
    // is drawn full. The accessible name is rewritten on each fade frame.
    void set(int current, int previous, double progress) {
        current_ = current;
        previous_ = previous;
        progress_ = progress;
        setAccessibleName(QStringLiteral("Step %1 of %2").arg(current + 1).arg(OnboardingFlow::kDotCount));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The same easing that Fade's opacity follows, so the dots and the picture move together.
        const double t = easeInEaseOut(progress_);
        double x = 0;
        for (int i = 0; i < OnboardingFlow::kDotCount; ++i) {
            double grow = 0;  // 0: small dot, 1: the highlighted one
            if (i == current_) grow = t;
            if (i == previous_ && previous_ != current_) grow = 1 - t;
            if (i == current_ && previous_ == current_) grow = 1;
            const double side = 5 + 2 * grow;
            const QColor small = withOpacity(labelColor(1), 0.3);
            const QColor big = system::accent();
            // The ends use the exact colours; in between, each channel (alpha too) is blended
            // linearly in floating point by grow.
            QColor fill = grow >= 1 ? big : grow <= 0 ? small
                                                       : QColor::fromRgbF(small.redF() + (big.redF() - small.redF()) * grow,
                                                                          small.greenF() + (big.greenF() - small.greenF()) * grow,
                                                                          small.blueF() + (big.blueF() - small.blueF()) * grow,
                                                                          small.alphaF() + (big.alphaF() - small.alphaF()) * grow);
            // The centre of the 7-px slot, so a dot keeps its centre while it grows from 5 to 7.
            const double cx = x + 3.5;
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawEllipse(QPointF(cx, height() / 2.0), side / 2, side / 2);
            x += 7 + 6;
        }
    }

private:
    int current_ = 0;
    int previous_ = 0;
    double progress_ = 1;
};

// The old page's picture over the new page, fading out.
class OnboardingView::Fade : public QWidget {
public:
    explicit Fade(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    // Shows the picture fully opaque and raises it above the new page; the caller then lowers the
    // opacity frame by frame.
    void start(QPixmap picture) {
        picture_ = std::move(picture);
        opacity_ = 1;
        raise();
        show();
        update();
    }
    // At zero or below, the widget hides and drops the picture. isFading() reads this visibility,
    // so hiding is what ends the fade.
    void setOpacity(double opacity) {
        opacity_ = opacity;
        if (opacity_ <= 0) {
            hide();
            picture_ = QPixmap();
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (picture_.isNull()) return;
        QPainter p(this);
        p.setOpacity(opacity_);
        p.drawPixmap(0, 0, picture_);
    }

private:
    QPixmap picture_;
    double opacity_ = 0;
};

namespace {
// The hairline between the page and the footer.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The separator colour at 40 %.
        p.fillRect(rect(), isDark() ? QColor(255, 255, 255, 46) : QColor(0, 0, 0, 38));
    }
};
}  // namespace

// Children are created in layout order: step area, divider, then footer. fade_ and dots_ are
// children outside any layout, placed by hand. showStep(false) makes the first page with no fade.
OnboardingView::OnboardingView(OnboardingServices services, std::function<void()> onFinish, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), onFinish_(std::move(onFinish)) {
    setFixedSize(kWidth, kHeight);
    setAccessibleName(QStringLiteral("Welcome to Halvane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    stepArea_ = new QWidget(this);
    auto* stepLayout = new QVBoxLayout(stepArea_);
    stepLayout->setContentsMargins(0, 0, 0, 0);
    stepLayout->setSpacing(0);
    column->addWidget(stepArea_, 1);
    column->addWidget(new Divider(this));

    footer_ = new QWidget(this);
    auto* row = new QHBoxLayout(footer_);
    row->setContentsMargins(24, 16, 24, 16);
    row->setSpacing(12);
    skip_ = new StepButton(QStringLiteral("Skip setup"), StepButton::Kind::plain, StepButton::Size::small, footer_);
    back_ = new StepButton(QStringLiteral("Back"), StepButton::Kind::bordered, StepButton::Size::large, footer_);
    primary_ = new StepButton(QStringLiteral("Continue"), StepButton::Kind::prominent, StepButton::Size::large, footer_);
    row->addWidget(skip_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(back_, 0, Qt::AlignVCenter);
    row->addWidget(primary_, 0, Qt::AlignVCenter);
    // The row's 16-px top and bottom margins around 30 px of content.
    footer_->setFixedHeight(16 + 30 + 16);
    // dots_ is a child of the footer but not in its row, so the button widths never push it.
    // resizeEvent centres it.
    dots_ = new Dots(footer_);
    column->addWidget(footer_);

    connect(skip_, &QPushButton::clicked, this, [this] { press(OnboardingFooterButton::skip); });
    connect(back_, &QPushButton::clicked, this, [this] { press(OnboardingFooterButton::back); });
    connect(primary_, &QPushButton::clicked, this, [this] { press(OnboardingFooterButton::primary); });
    // Return with no button focused presses the primary button, whose label changes from step to
    // step.
    installReturnKeys(this, [this]() -> QAbstractButton* { return primary_; });

    // Made after the layouts and kept out of stepLayout, so it overlays the page instead of taking
    // a slot beside it.
    fade_ = new Fade(stepArea_);
    showStep(false);
}

// The timer is cancelled first, so no fade frame touches fade_ or dots_ while the view is torn
// down. leave() then lets the page release what it started.
OnboardingView::~OnboardingView() {
    fadeTimer_.cancel();
    leave();
}

// Repeated calls, from the window's close and then from this destructor, reach stepDisappearing()
// only once.
void OnboardingView::leave() {
    if (left_) return;
    left_ = true;
    if (page_) page_->stepDisappearing();
}

bool OnboardingView::isFading() const { return fade_->isVisible(); }

// Ignored once left. On a finish, the page is not rebuilt; the callback decides what happens. A
// press that leaves the step unchanged rebuilds nothing.
void OnboardingView::press(OnboardingFooterButton button) {
    if (left_) return;
    const OnboardingStep before = flow_.step();
    const bool finished = flow_.press(button);
    if (finished) {
        if (onFinish_) onFinish_();
        return;
    }
    if (flow_.step() != before) showStep(true);
}

// Maps each OnboardingStep to its factory; each call makes a fresh page in its initial state.
std::unique_ptr<OnboardingStepView> OnboardingView::makeStep(OnboardingStep step) {
    switch (step) {
        case OnboardingStep::welcome: return makeOnboardingWelcomeStep(services_);
        case OnboardingStep::accessibility: return makeOnboardingAccessStep(services_);
        case OnboardingStep::displays: return makeOnboardingDisplaysStep(services_);
        case OnboardingStep::immersion: return makeOnboardingImmersionStep(services_);
        case OnboardingStep::motion: return makeOnboardingMotionStep(services_);
    }
    return nullptr;
}

// The order matters. First, the focus state and the old dot are read, and the old page is
// pictured, disposed and deleted. Then the new page is made and placed, the footer, dots and tab
// order are updated, and the page is told it appeared.
void OnboardingView::showStep(bool fade) {
    // Read before the old page is deleted, because deleting a focused widget moves the focus
    // elsewhere.
    const bool focusWasInPage = page_ && page_->isAncestorOf(focusWidget());
    const int previousDot = shownDot_;
    if (page_) {
        // The picture is taken only when the view is on screen. Otherwise fade_ stays hidden and
        // the else branch below shows the new page at once.
        if (fade && isVisible()) {
            fade_->setGeometry(stepArea_->rect());
            fade_->start(page_->grab());
        }
        // The page releases what it started before it is deleted.
        page_->stepDisappearing();
        delete page_;
        page_ = nullptr;
    }
    std::unique_ptr<OnboardingStepView> made = makeStep(flow_.step());
    page_ = made.release();
    page_->setParent(stepArea_);
    stepArea_->layout()->addWidget(page_);
    page_->show();
    // Raised again, because the newly added page would otherwise stack above the picture.
    fade_->raise();
    updateFooter();
    // Kept so the next change knows which dot to shrink.
    shownDot_ = flow_.currentDot();
    if (fade && fade_->isVisible()) {
        fadeStart_ = services_.runtime.now();
        dots_->set(flow_.currentDot(), previousDot, 0);
        // Assigning the new timer replaces any fade still running. Progress comes from elapsed
        // clock time, not from a frame count, so late frames do not lengthen the fade. previousDot
        // is captured by value for every frame.
        fadeTimer_ = rt::Scheduler::repeating(services_.runtime.mainStrand(), kFadeFrame, [this, previousDot] {
            const double progress = crossFadeProgress(services_.runtime.now() - fadeStart_);
            fade_->setOpacity(1 - easeInEaseOut(progress));
            dots_->set(flow_.currentDot(), previousDot, progress);
            if (progress >= 1) fadeTimer_.cancel();
        });
    } else {
        // Stops any fade left from an earlier change, clears the picture, and draws the dots at
        // rest.
        fadeTimer_.cancel();
        fade_->setOpacity(0);
        dots_->set(flow_.currentDot(), flow_.currentDot(), 1);
    }
    orderTabs();
    // The focus goes to the primary button if it was inside the deleted page or nowhere. The focus
    // on a footer button is kept.
    if (focusWasInPage || !focusWidget()) primary_->setFocus(Qt::OtherFocusReason);
    // Called last, when the page is shown, the footer is updated and the tab chain is set.
    page_->stepAppeared();
}

// The primary label differs per step. updateGeometry lets the row pick up the new size hint.
void OnboardingView::updateFooter() {
    back_->setVisible(flow_.backShown());
    primary_->setText(QString::fromStdString(flow_.primaryLabel()));
    primary_->setAccessibleName(primary_->text());
    primary_->updateGeometry();
}

// The page's tab-focusable widgets are chained in the order findChildren returns them, and widgets
// without TabFocus are skipped. The last one is linked to "Skip setup", then "Back" and the
// primary button.
void OnboardingView::orderTabs() {
    QWidget* previous = nullptr;
    for (QWidget* child : page_->findChildren<QWidget*>()) {
        if (!(child->focusPolicy() & Qt::TabFocus)) continue;
        if (previous) QWidget::setTabOrder(previous, child);
        previous = child;
    }
    if (previous) QWidget::setTabOrder(previous, skip_);
    QWidget::setTabOrder(skip_, back_);
    QWidget::setTabOrder(back_, primary_);
}

// Centres the dots in the footer. A 540-wide footer and 59-wide dots give x = 240, and (62 - 9) /
// 2 gives y = 26. The overlay follows the step area's size.
void OnboardingView::resizeEvent(QResizeEvent*) {
    dots_->move((footer_->width() - dots_->width()) / 2, (footer_->height() - dots_->height()) / 2);
    fade_->setGeometry(stepArea_->rect());
}

// The window material first, then a warm glow from the top-left at 10 % alpha and a cool glow from
// the bottom-right at 8 %. Each fades to transparent at kBackdropRadius.
void OnboardingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all(rect());
    p.fillRect(all, windowMaterial(false));
    QRadialGradient warm(all.topLeft(), kBackdropRadius);
    warm.setColorAt(0, srgb(1.0, 0.84, 0.55, 0.10));
    warm.setColorAt(1, srgb(1.0, 0.84, 0.55, 0.0));
    p.fillRect(all, warm);
    QRadialGradient cool(all.bottomRight(), kBackdropRadius);
    cool.setColorAt(0, srgb(0.45, 0.55, 1.0, 0.08));
    cool.setColorAt(1, srgb(0.45, 0.55, 1.0, 0.0));
    p.fillRect(all, cool);
}

}  // namespace halvane::ui
