/*
 * Builds the first-run step that shows an OnboardingAccessModel's access cards and lets the user
 * copy a fix command or check again. The constructor makes one row per model card, once: a status
 * card plus a line with the command and a Copy button. model_.onChange is hooked to refresh, which
 * copies each card's state, texts and command into its row. The step passes appearing,
 * disappearing, window shows and hides on to the model. fitScroll resizes the cards' scroll area
 * after every refresh, resize and show, so the actions row below it stays on the page.
 */
#include "ui/onboarding/OnboardingAccessStep.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "platform/DesktopAccess.hpp"
#include "ui/PaneWheel.hpp"
#include "ui/Style.hpp"
#include "ui/models/OnboardingAccessModel.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui {

namespace {

// A running check wins over the stored answer, and granted and notNeeded both show as granted,
// since neither leaves anything to do.
StatusCardState cardState(const AccessCard& card) {
    if (card.checking) return StatusCardState::checking;
    switch (card.state) {
        case platform::AccessState::granted:
        case platform::AccessState::notNeeded:  // nothing is missing
            return StatusCardState::granted;
        case platform::AccessState::pending:
            return StatusCardState::pending;
        case platform::AccessState::unknown:
            break;
    }
    return StatusCardState::unknown;
}

// A scroll area as tall as what it holds while the page has room, and shorter (scrolling) when not.
class FittingScroll final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
};

// rows_ matches model_.cards() by index, so both a Copy click and refresh address card i through
// the same index.
class AccessStep final : public OnboardingStepView {
public:
    // Probes run on services.accessProbes when it is given, else on a new strand named
    // desktop-access with its own thread. The copy action writes the command to the system
    // clipboard and does nothing when clipboard() gives null.
    explicit AccessStep(const OnboardingServices& services)
        : model_(services.runtime.mainStrand(),
                 services.accessProbes ? services.accessProbes
                                       : services.runtime.makeStrand("desktop-access", /*ownThread=*/true),
                 probes(services),
                 [](const std::string& command) {
                     if (QClipboard* clipboard = QGuiApplication::clipboard()) {
                         clipboard->setText(QString::fromStdString(command));
                     }
                 }) {
        setObjectName(QStringLiteral("onboardingAccessStep"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* scaffold = new StepScaffold(
            StepHeaderSpec{
                .systemImage = QString::fromUtf8(OnboardingAccessModel::kSymbol),
                .gradient = {srgb(0.45, 0.55, 0.95), srgb(0.30, 0.38, 0.78)},
                .title = QString::fromUtf8(OnboardingAccessModel::kTitle),
                .subtitle = QString::fromUtf8(OnboardingAccessModel::kSubtitle),
            },
            this);
        layout->addWidget(scaffold);

        // The cards scroll when their texts need more room than the page has (long device lists).
        auto* scroll = scroll_ = new FittingScroll(scaffold);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidgetResizable(true);
        // NoFocus keeps Tab moving between the buttons instead of stopping on the scroll area.
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->viewport()->setAutoFillBackground(false);
        auto* list = new QWidget(scroll);
        list->setAutoFillBackground(false);
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        // Rows are made once, here; refresh fills only min(rows, cards) of them, so a card added
        // to the model later would get no row.
        for (std::size_t i = 0; i < model_.cards().size(); ++i) {
            Row row;
            row.card = new StatusCard(StatusCardState::unknown, QString(), QString(), list);
            column->addWidget(row.card);
            row.copyRow = new QWidget(list);
            auto* line = new QHBoxLayout(row.copyRow);
            line->setContentsMargins(14, 0, 0, 0);
            line->setSpacing(10);
            QFont mono = uiFont(11.5);
            mono.setFamily(QStringLiteral("monospace"));
            mono.setStyleHint(QFont::Monospace);
            // The command is elided to its line but stays selectable by mouse, so even a long
            // command can be copied by hand.
            row.commandText = new KitText(QString(), mono, [] { return labelColor(0); }, false, row.copyRow);
            row.commandText->setElided(true);
            row.commandText->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->addWidget(row.commandText, 1);
            row.copy = new StepButton(QString::fromUtf8(OnboardingAccessModel::kCopyCommand), StepButton::Kind::bordered,
                                      StepButton::Size::small, row.copyRow);
            // i is captured by value, so each Copy button asks the model to copy its own card's
            // command.
            QObject::connect(row.copy, &QPushButton::clicked, this, [this, i] { model_.copyCommand(i); });
            line->addWidget(row.copy);
            column->addWidget(row.copyRow);
            rows_.push_back(row);
        }
        column->addStretch(1);
        scroll->setWidget(list);
        installPaneWheel(scroll);
        list->setAutoFillBackground(false);  // setWidget() turned it on
        // A transparent Window colour on the area and on its viewport lets the page's background
        // show behind the cards.
        QPalette clear = scroll->palette();
        clear.setColor(QPalette::Window, Qt::transparent);
        scroll->setPalette(clear);
        scroll->viewport()->setPalette(clear);

        // The cards and the actions below them, closer together than the page's pieces.
        auto* body = new QWidget(scaffold);
        auto* bodyLayout = new QVBoxLayout(body);
        bodyLayout->setContentsMargins(0, 0, 0, 0);
        bodyLayout->setSpacing(kBodySpacing);
        bodyLayout->addWidget(scroll);

        // The actions row is kept in actions_ because fitScroll subtracts its height from the room
        // the cards may take.
        auto* actions = actions_ = new QWidget(body);
        auto* actionLine = new QHBoxLayout(actions);
        actionLine->setContentsMargins(0, 0, 0, 0);
        actionLine->setSpacing(10);
        note_ = new KitText(QString::fromUtf8(OnboardingAccessModel::kNote), uiFont(11),
                            [] { return labelColor(1); }, true, actions);
        actionLine->addWidget(note_, 1);
        checkAgain_ = new StepButton(QString::fromUtf8(OnboardingAccessModel::kCheckAgain), StepButton::Kind::bordered,
                                     StepButton::Size::small, actions);
        checkAgain_->setSymbol(QStringLiteral("arrow.clockwise"));
        checkAgain_->setAccessibleName(QString::fromUtf8(OnboardingAccessModel::kCheckAgain));
        // Check Again only asks the model to probe again; the new answers come back through
        // onChange and refresh.
        QObject::connect(checkAgain_, &QPushButton::clicked, this, [this] { model_.checkAgain(); });
        actionLine->addWidget(checkAgain_, 0, Qt::AlignVCenter);
        bodyLayout->addWidget(actions);
        scaffold->add(body);
        // onChange is set before the first refresh, so later model changes redraw the rows; the
        // direct call fills them with the model's current state at once.
        model_.onChange = [this] { refresh(); };
        refresh();
    }

    // Appearing and disappearing are handed to the model unchanged, in the order the step view
    // gets them.
    void stepAppeared() override { model_.appeared(); }
    void stepDisappearing() override { model_.disappearing(); }

private:
    // The desktop's answers: the backend's two on the model's worker (they read files and may ask logind),
    // the overlay factory's and the Accessibility trust's on the main strand, where those ports live.
    static OnboardingAccessModel::Probes probes(const OnboardingServices& services) {
        // desk may be null; each backend probe then returns a default AccessAnswer instead of
        // calling through it.
        platform::DesktopAccess* desk = services.desktopAccess;
        return OnboardingAccessModel::Probes{
            .ddc = [desk] { return desk ? desk->ddcAccess() : platform::AccessAnswer{}; },
            .backlight = [desk] { return desk ? desk->backlightAccess() : platform::AccessAnswer{}; },
            .overlays = [overlays = services.overlays] { return platform::overlayAccess(overlays); },
            .focusedWindow = [trust = services.accessibility] { return platform::focusedWindowAccess(trust); },
        };
    }

    struct Row {
        StatusCard* card = nullptr;
        QWidget* copyRow = nullptr;
        KitText* commandText = nullptr;
        StepButton* copy = nullptr;
    };

    void refresh() {
        const auto& cards = model_.cards();
        for (std::size_t i = 0; i < rows_.size() && i < cards.size(); ++i) {
            const AccessCard& c = cards[i];
            Row& row = rows_[i];
            // The title and detail come from the model each time, so a card's texts can change
            // with its state.
            row.card->setStatus(cardState(c), QString::fromStdString(c.title), QString::fromStdString(c.detail));
            // The copy line shows only when the card offers a copy; its text and names are still
            // set, ready for when it does.
            row.copyRow->setVisible(c.offersCopy());
            row.commandText->setText(QString::fromStdString(c.command));
            // The accessible name carries the command, so each row's Copy button is distinct to
            // assistive technology.
            row.copy->setAccessibleName(QString::fromUtf8(OnboardingAccessModel::kCopyCommand) + QStringLiteral(": ") +
                                        QString::fromStdString(c.command));
            row.copy->setToolTip(QString::fromStdString(c.command));
        }
        note_->setVisible(model_.showsNote());
        // Texts and visibility may have changed the list's height, so the scroll area is sized
        // again.
        fitScroll();
    }

    // The scroll area is as tall as its cards at the page's width while the page has room below the header
    // for them and the actions, and shorter (scrolling) when not.
    void fitScroll() {
        QWidget* list = scroll_->widget();
        if (!list) return;
        // Before the page is shown, the area has no width of its own yet, so kContentWidth (540 -
        // 2 × 32 = 476) is used.
        const int width = scroll_->width() > 0 && isVisible() ? scroll_->width() : kContentWidth;
        // heightForWidth counts wrapped texts at that width; without it the size hint's height is
        // taken.
        const int needed = list->hasHeightForWidth() ? list->heightForWidth(width) : list->sizeHint().height();
        int room = needed;
        // While the page is hidden, room equals needed, so the area takes the whole list's height.
        if (isVisible()) {
            const int top = scroll_->mapTo(this, QPoint(0, 0)).y();
            // Room is the page height below the area's top, less the spacing, the actions row and
            // the bottom gap: a page 600 tall with top 180 and actions 30 gives 600 - 180 - 8 - 30
            // - 0 = 382.
            room = height() - top - kBodySpacing - actions_->sizeHint().height() - kBottomGap;
        }
        // Needed 500 against room 382 gives height 382 with a scroll bar; needed 300 gives 300
        // with none; room below 120 still leaves the area 120 tall.
        scroll_->setVerticalScrollBarPolicy(needed <= room ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        scroll_->setFixedHeight(std::max(kMinimumScroll, std::min(needed, room)));
    }

    void resizeEvent(QResizeEvent* event) override {
        OnboardingStepView::resizeEvent(event);
        // A new page height changes the room left for the cards.
        fitScroll();
    }
    // The window hidden or minimised hides the page too (a minimised window's pages get the window
    // system's hide): the re-checks rest until it shows again.
    void showEvent(QShowEvent* event) override {
        OnboardingStepView::showEvent(event);
        // Once shown, the page has real sizes, so fitScroll can measure from the area's actual
        // position.
        model_.windowShown();
        fitScroll();
    }
    void hideEvent(QHideEvent* event) override {
        OnboardingStepView::hideEvent(event);
        model_.windowHidden();
    }

    // The page's width inside its margins, used only until the scroll area has a width of its own.
    static constexpr int kContentWidth = 540 - 2 * 32;
    static constexpr int kBodySpacing = 8;
    static constexpr int kBottomGap = 0;
    // The area never gets shorter than this, even when the page has less room for it.
    static constexpr int kMinimumScroll = 120;

    OnboardingAccessModel model_;
    std::vector<Row> rows_;
    FittingScroll* scroll_ = nullptr;
    QWidget* actions_ = nullptr;
    KitText* note_ = nullptr;
    StepButton* checkAgain_ = nullptr;
};

}  // namespace

// AccessStep stays inside this file; callers get it only as an OnboardingStepView.
std::unique_ptr<OnboardingStepView> makeOnboardingAccessStep(const OnboardingServices& services) {
    return std::make_unique<AccessStep>(services);
}

}  // namespace halvane::ui
