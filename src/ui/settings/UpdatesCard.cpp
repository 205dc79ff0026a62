/*
 * Shows the update state as a settings section. The constructor builds fixed rows and subscribes
 * refresh() to the coordinator's and checker's published values. refresh() gathers those values,
 * together with the card's own manual-check state, into an UpdatesCardState. It turns that into an
 * UpdatesCardView through updatesCardView and writes the view into the rows. A button click is
 * routed by the current view either to presentSheet or to a manual check. That check runs as a
 * task on the main strand and reports back only while the card still exists; rows appearing or
 * disappearing make refitTab relayout the enclosing PrefGroup on the next event-loop turn.
 */
#include "ui/settings/UpdatesCard.hpp"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

#include "runtime/Runtime.hpp"
#include "runtime/Task.hpp"
#include "settings/SettingsKeys.hpp"
#include "settings/SettingsStore.hpp"
#include "ui/Style.hpp"
#include "update/UpdateCoordinator.hpp"

namespace halvane::ui {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// One-to-one mapping of the coordinator's phase kinds; the trailing return covers values outside
// the enumerators.
UpdatesPhase phaseOf(update::UpdatePhase::Kind kind) {
    using K = update::UpdatePhase::Kind;
    switch (kind) {
        case K::idle: return UpdatesPhase::idle;
        case K::checking: return UpdatesPhase::checking;
        case K::available: return UpdatesPhase::available;
        case K::preparing: return UpdatesPhase::preparing;
        case K::ready: return UpdatesPhase::ready;
        case K::failed: return UpdatesPhase::failed;
        case K::installing: return UpdatesPhase::installing;
    }
    return UpdatesPhase::idle;
}

// An app bundle counts as self-updating, and that alone decides, in the constructor, between the
// auto-check switch and the install note.
UpdatesInstall installOf(update::InstallationKind kind) {
    switch (kind) {
        case update::InstallationKind::appBundle: return UpdatesInstall::selfUpdating;
        case update::InstallationKind::homebrewCask: return UpdatesInstall::packageManaged;
        case update::InstallationKind::unbundled: return UpdatesInstall::unbundled;
    }
    return UpdatesInstall::unbundled;
}

QColor secondaryText() { return labelColor(1); }

}  // namespace

// "Check Now" (the default look: a quiet fill and a hairline), "Checking…" with a turning arc, or
// "Show Update" (filled with the accent colour).
class UpdatesButton final : public QPushButton {
public:
    // While running, the timer fires every 80 ms and advances the arc by 30°, so a full turn takes
    // 12 ticks (960 ms).
    explicit UpdatesButton(QWidget* parent) : QPushButton(parent) {
        setFont(uiFont(12, QFont::Medium));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        spin_.setInterval(80);
        QObject::connect(&spin_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 30) % 360;
            update();
        });
    }

    // Applies one view: the accent look for showUpdate, and the spinner when the view asks for it.
    // The timer runs only while the spinner shows.
    void present(const UpdatesCardView& view) {
        prominent_ = view.button == UpdatesCardView::Button::showUpdate;
        spinner_ = view.buttonSpinner;
        setText(q(view.buttonLabel));
        setAccessibleName(text());
        setEnabled(view.buttonEnabled);
        // Starting only when inactive keeps frequent refreshes from restarting the 80 ms interval,
        // which would hold the arc still.
        if (spinner_ && !spin_.isActive()) spin_.start();
        if (!spinner_) spin_.stop();
        const QFontMetrics fm(font());
        // Wide enough for the widest of its labels, so the status line does not jump as it changes.
        int width = 0;
        for (const char* label : {updates_card::kCheckNow, updates_card::kShowUpdate}) {
            width = std::max(width, fm.horizontalAdvance(QString::fromUtf8(label)));
        }
        // The "Checking…" label also needs room for the spinner and its 5 px gap. The final size
        // adds 24 px of horizontal and 10 px of vertical padding.
        width = std::max(width, fm.horizontalAdvance(QString::fromUtf8(updates_card::kChecking)) + kSpinner + 5);
        setFixedSize(width + 24, fm.height() + 10);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 1.5 px inset leaves room outside the box for the 2 px focus ring.
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        QColor ink;
        if (prominent_) {
            QColor fill = system::accent();
            if (isDown()) fill = fill.darker(115);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(box, 6, 6);
            ink = Qt::white;
        } else {
            const double fillOpacity = isDown() ? 0.16 : 0.09;
            p.setPen(QPen(withOpacity(labelColor(0), 0.18), 0.8));
            // A disabled plain button drops to a 5 % fill and secondary-coloured text.
            p.setBrush(withOpacity(labelColor(0), isEnabled() ? fillOpacity : 0.05));
            p.drawRoundedRect(box, 6, 6);
            ink = isEnabled() ? labelColor(0) : secondaryText();
        }
        if (hasFocus()) {
            p.setPen(QPen(withOpacity(system::accent(), 0.85), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        }
        p.setFont(font());
        const QFontMetrics fm(font());
        const double textWidth = fm.horizontalAdvance(text());
        // Spinner and text are centred together as one block; x is where that block starts.
        const double content = textWidth + (spinner_ ? kSpinner + 5 : 0);
        double x = (width() - content) / 2;
        if (spinner_) {
            const QRectF arc(x, (height() - kSpinner) / 2.0, kSpinner, kSpinner);
            p.setPen(QPen(withOpacity(ink, 0.25), 1.6));
            p.drawEllipse(arc.adjusted(0.8, 0.8, -0.8, -0.8));
            p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
            // Qt arc angles are in sixteenths of a degree. A 100° arc whose negative start moves
            // as angle_ grows makes it turn clockwise.
            p.drawArc(arc.adjusted(0.8, 0.8, -0.8, -0.8), -angle_ * 16, 100 * 16);
            x += kSpinner + 5;
        }
        p.setPen(ink);
        p.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    static constexpr int kSpinner = 11;
    bool prominent_ = false;
    bool spinner_ = false;
    int angle_ = 0;
    QTimer spin_;
};

// The footer text is computed once, from the installed version and build passed in.
UpdatesCard::UpdatesCard(UpdatesCardServices services, QWidget* parent)
    : PrefSection(updates_card::kTitle, q(updatesCardFooter(services.installedVersion, services.build)), parent),
      services_(std::move(services)) {
    // The status line: headline over detail, then the button.
    auto* status = new QWidget;
    auto* line = new QHBoxLayout(status);
    line->setContentsMargins(12, 9, 12, 9);
    line->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    headline_ = new KitText(QString(), uiFont(13, QFont::DemiBold), [] { return labelColor(0); }, true);
    detail_ = new KitText(QString(), uiFont(11), secondaryText, true);
    texts->addWidget(headline_);
    texts->addWidget(detail_);
    line->addLayout(texts, 1);
    button_ = new UpdatesButton(status);
    line->addWidget(button_, 0, Qt::AlignVCenter);
    QObject::connect(button_, &QPushButton::clicked, this, [this] { buttonClicked(); });
    add(status);

    // Decided once, at construction: only a self-updating installation gets the switch row; others
    // get a note whose text refresh() fills.
    const auto kind = services_.coordinator->installationKind();
    if (installOf(kind) == UpdatesInstall::selfUpdating) {
        addDivider();
        // The handler writes the preference first, mirrors the value on the switch, then starts or
        // stops the checker's schedule.
        autoCheck_ = new PrefSwitch(services_.settings.updaterAutoCheckEnabled(), [this](bool on) {
            services_.settings.defaults().set(settings::keys::updaterAutoCheckEnabled, on);
            autoCheck_->setOn(on);
            if (on) {
                services_.coordinator->checker().start();
            } else {
                services_.coordinator->checker().stop();
            }
        });
        add(new PrefRow(updates_card::kAutoCheck, std::nullopt, std::nullopt, autoCheck_));
    } else {
        installNote_ = new PrefInlineNote(PrefInlineNote::Kind::info, QString());
        add(installNote_);
    }
    lastChecked_ = new PrefStaticRow(updates_card::kLastChecked, std::nullopt, QString());
    add(lastChecked_);
    resultNote_ = new PrefInlineNote(PrefInlineNote::Kind::info, QString());
    add(resultNote_);
    warning_ = new PrefInlineNote(PrefInlineNote::Kind::warning, QString());
    add(warning_);

    auto& checker = services_.coordinator->checker();
    // The published value is ignored; any change runs a full refresh that reads every value again.
    auto again = [this](const auto&) { refresh(); };
    subscriptions_.add(services_.coordinator->phase.sink(again));
    subscriptions_.add(services_.coordinator->isSheetPresented.sink(again));
    subscriptions_.add(checker.available.sink(again));
    subscriptions_.add(checker.isChecking.sink(again));
    subscriptions_.add(checker.lastCheckError.sink(again));
    subscriptions_.add(checker.lastCheckedAt.sink(again));
    // Runs after every row exists, since refresh writes to all of them.
    refresh();
}

// Cancelling the subscriptions first keeps publishers from calling refresh on a card whose members
// are being destroyed.
UpdatesCard::~UpdatesCard() { subscriptions_.cancelAll(); }

QPushButton* UpdatesCard::button() const { return button_; }

void UpdatesCard::showEvent(QShowEvent* event) {
    PrefSection::showEvent(event);
    refresh();
}

void UpdatesCard::refresh() {
    auto& coordinator = *services_.coordinator;
    auto& checker = coordinator.checker();
    UpdatesCardState state;
    state.phase = phaseOf(coordinator.phase.get().kind);
    state.install = installOf(coordinator.installationKind());
    // offeredVersion stays unset when the checker has no offer.
    if (const auto& offer = checker.available.get()) state.offeredVersion = offer->manifest.version;
    state.checkerIsChecking = checker.isChecking.get();
    state.manualCheckInFlight = manualCheckInFlight_;
    state.installedVersion = services_.installedVersion;
    state.build = services_.build;
    state.lastCheckedAt = checker.lastCheckedAt.get();
    // The current wall time lets the model phrase "Last checked" relative to this moment.
    state.now = services_.runtime.clock().wallSeconds();
    state.manualCheckResult = manualCheckResult_;
    state.lastCheckError = checker.lastCheckError.get();
    view_ = updatesCardView(state);

    headline_->setText(q(view_.headline));
    detail_->setText(q(view_.detail));
    button_->present(view_);
    if (installNote_) installNote_->setText(q(view_.installNote.value_or("")));
    // isVisibleTo(this) reads each row's own visibility relative to the card, so the comparison
    // holds even while the card itself is hidden.
    const bool rowsBefore[] = {lastChecked_->isVisibleTo(this), resultNote_->isVisibleTo(this),
                               warning_->isVisibleTo(this)};
    lastChecked_->setVisible(view_.lastChecked.has_value());
    if (view_.lastChecked) lastChecked_->setValue(q(*view_.lastChecked));
    resultNote_->setVisible(view_.resultNote.has_value());
    if (view_.resultNote) resultNote_->setText(q(*view_.resultNote));
    warning_->setVisible(view_.warning.has_value());
    if (view_.warning) warning_->setText(q(*view_.warning));
    const bool rowsAfter[] = {view_.lastChecked.has_value(), view_.resultNote.has_value(), view_.warning.has_value()};
    // Only a change in which rows show triggers a refit; text changes alone do not. For example, a
    // check that adds a warning goes from {true,false,false} to {true,false,true} and refits.
    if (!std::equal(std::begin(rowsBefore), std::end(rowsBefore), std::begin(rowsAfter))) refitTab();
}

void UpdatesCard::refitTab() {
    // The tab's scroll area fits its content's height when the content asks for a new layout, which it
    // hears of before the layouts between the card and the content have dropped their cached heights; ask
    // once more when they have settled (the next turn of the event loop), with those heights dropped, so
    // the content takes the card's new height and not its previous one.
    QTimer::singleShot(0, this, [this] {
        // Walks up from the card, invalidating each layout below the nearest PrefGroup, then sends
        // a LayoutRequest to that group's content widget and stops. With no PrefGroup above, the
        // walk ends at the top widget after only invalidating layouts.
        for (QWidget* w = this; w; w = w->parentWidget()) {
            if (auto* group = dynamic_cast<PrefGroup*>(w)) {
                if (QWidget* content = group->widget()) {
                    QEvent request(QEvent::LayoutRequest);
                    QCoreApplication::sendEvent(content, &request);
                }
                return;
            }
            if (w->layout()) w->layout()->invalidate();
        }
    });
}

void UpdatesCard::buttonClicked() {
    // Routed by the view last shown, so the action matches the label on screen; a view with the
    // button disabled does nothing.
    if (view_.button == UpdatesCardView::Button::showUpdate) {
        services_.coordinator->presentSheet();
    } else if (view_.buttonEnabled) {
        startManualCheck();
    }
}

namespace {
// The manual check outlives the card when the tab is switched or the window closed meanwhile: it holds the
// card weakly and writes nothing once the card is gone. The coordinator (and its checker) it keeps alive.
rt::Task<void> manualCheck(std::shared_ptr<update::UpdateCoordinator> coordinator, QPointer<UpdatesCard> card,
                           std::function<void(UpdatesCard&)> ended) {
    // While the check is awaited, the checker's publishers keep refreshing the card through its
    // subscriptions. ended runs only if the QPointer still points at the card.
    co_await coordinator->checker().checkNow(true);
    if (card) ended(*card);
}
}  // namespace

void UpdatesCard::startManualCheck() {
    // The in-flight flag is set and the previous result cleared before refreshing, so "Checking…"
    // shows, disabled, at once.
    manualCheckInFlight_ = true;
    manualCheckResult_.reset();
    refresh();
    // The task takes a copy of the shared coordinator pointer, which keeps the coordinator alive
    // until the check ends.
    rt::spawn(services_.runtime.mainStrand(), manualCheck(services_.coordinator, QPointer<UpdatesCard>(this),
                                                          [](UpdatesCard& card) { card.manualCheckEnded(); }));
}

void UpdatesCard::manualCheckEnded() {
    manualCheckInFlight_ = false;
    const auto& checker = services_.coordinator->checker();
    // The result depends only on whether an offer exists and whether the checker recorded an error
    // once the check is done.
    manualCheckResult_ = manualCheckResultAfter(checker.available.get().has_value(), checker.lastCheckError.get().has_value());
    refresh();
}

}  // namespace halvane::ui
