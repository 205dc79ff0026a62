/*
 * Builds the sheet's widgets once (header, a three-page stacked content area, footer) and then
 * refills them from a view model that refresh() recomputes from the coordinator, its checker and
 * the downloader on every published change. Each control's click goes through run(), which starts
 * an install task, asks the coordinator to defer, or dismisses the sheet. A click guard shared
 * with the install task stops install controls from starting twice: startInstall sets it, and it
 * clears when the phase kind changes or the task ends. dismiss() clears the coordinator's
 * isSheetPresented, while hideWithWindow() closes the dialog and leaves that flag alone.
 */
#include "ui/update/UpdateSheet.hpp"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "runtime/Task.hpp"
#include "ui/ReturnKeys.hpp"
#include "ui/Style.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "ui/update/ReleaseNotesView.hpp"
#include "ui/update/UpdateSheetParts.hpp"

namespace halvane::ui {

using Kind = update::UpdatePhase::Kind;

namespace {

// The release-notes card: thin material in a rounded rectangle with a faint top-lit edge.
class NotesCard : public QWidget {
public:
    explicit NotesCard(QWidget* parent) : QWidget(parent) {}

protected:
    // The box is inset by half a pixel so the 0.5-wide hairlines stay inside the widget. The
    // stroke's gradient runs from top to bottom, brighter at the top, which gives the lit top
    // edge. Light mode adds a second outline in labelColor(3) over it.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.fillPath(continuousRoundedRect(box, 12), thinMaterial(false));
        QLinearGradient stroke(box.topLeft(), box.bottomLeft());
        stroke.setColorAt(0, srgb(1, 1, 1, isDark() ? 0.15 : 0.6));
        stroke.setColorAt(1, srgb(1, 1, 1, isDark() ? 0.04 : 0.2));
        p.setPen(QPen(QBrush(stroke), 0.5));
        p.drawPath(continuousRoundedRect(box.adjusted(0.25, 0.25, -0.25, -0.25), 12));
        if (!isDark()) {
            p.setPen(QPen(withOpacity(labelColor(3), 0.8), 0.5));
            p.drawPath(continuousRoundedRect(box, 12));
        }
    }
};

// "RELEASE NOTES" with its document symbol.
class NotesTitle : public QWidget {
public:
    explicit NotesTitle(QWidget* parent) : QWidget(parent) {
        // 12 above, a 14-high text line, 8 below; paintEvent draws the text in exactly that
        // 14-high band starting at y 12.
        setFixedHeight(12 + 14 + 8);
        setAccessibleName(QStringLiteral("Release Notes"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 10-wide symbol sits at x 14, so the text starts at 14 + 10 + 6 = 30, and width() -
        // 40 keeps it off the right edge.
        drawDocument(p, QRectF(14, 12 + 2, 10, 11), labelColor(1), true);
        QFont f = uiFont(10.5, QFont::DemiBold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        f.setCapitalization(QFont::AllUppercase);
        p.setFont(f);
        p.setPen(labelColor(1));
        p.drawText(QRectF(14 + 10 + 6, 12, width() - 40, 14), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Release Notes"));
    }
};

class EmptyNotes : public QWidget {
public:
    explicit EmptyNotes(QWidget* parent) : QWidget(parent) {
        setAccessibleName(QString::fromUtf8(kNoNotesText));
        // 28 + 25 + 8 + 16 + 28 = 105: top padding, the 24×25 document icon, a gap, the 16-high
        // text line, bottom padding. paintEvent uses the same offsets.
        setFixedHeight(28 + 25 + 8 + 16 + 28);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A 24-wide icon at width()/2 - 12 is centred horizontally.
        drawDocument(p, QRectF(width() / 2.0 - 12, 28, 24, 25), labelColor(2), false);
        p.setFont(uiFont(11.5));
        p.setPen(labelColor(1));
        p.drawText(QRectF(0, 28 + 25 + 8, width(), 16), Qt::AlignCenter, QString::fromUtf8(kNoNotesText));
    }
};

class ErrorIcon : public QWidget {
public:
    explicit ErrorIcon(QWidget* parent) : QWidget(parent) { setFixedSize(52, 52); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        p.fillPath(circle, withOpacity(system::orange(), 0.12));
        // The symbol's box is centred in the 52×52 circle. ObjectBoundingMode makes the gradient's
        // 0..1 span the symbol's own bounds, so it lightens from its top whatever its size.
        const double s = Symbols::extent(22);
        const QRectF box((width() - s) / 2, (height() - s) / 2, s, s);
        QLinearGradient fill(0, 0, 0, 1);
        fill.setCoordinateMode(QGradient::ObjectBoundingMode);
        fill.setColorAt(0, system::orange().lighter(115));
        fill.setColorAt(1, system::orange());
        Symbols::draw(p, QStringLiteral("exclamationmark.triangle.fill"), box, 22, QBrush(fill), QFont::DemiBold);
    }
};

class Footer : public QWidget {
public:
    explicit Footer(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), thinMaterial(false));
        // A hairline along the footer's top edge separates it from the content.
        p.fillRect(QRectF(0, 0, width(), 0.5), withOpacity(labelColor(3), 1.5));
    }
};

// Holds the coordinator by shared_ptr and the sheet only by QPointer, because the sheet can be
// destroyed while the install is awaited. `waiting` points into the shared click guard, so
// clearing it is valid even then. Clearing it re-enables the install controls when the task ends
// without a phase change. The sheet is refreshed only if it still exists.
rt::Task<void> installTask(std::shared_ptr<update::UpdateCoordinator> coordinator, bool now,
                           std::shared_ptr<bool> waiting, QPointer<UpdateSheet> sheet) {
    if (now) co_await coordinator->installNow();
    else co_await coordinator->installOnQuit();
    *waiting = false;
    if (sheet) sheet->refresh();
}

}  // namespace

UpdateSheet::UpdateSheet(UpdateSheetServices services, QWidget* parent)
    : QDialog(parent, Qt::Dialog), services_(std::move(services)) {
    setWindowTitle(QStringLiteral("Software Update"));
    setAccessibleName(QStringLiteral("Software Update"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    // Closing only hides the dialog; its lifetime is left to whoever owns it (UpdateSheetBinding
    // deletes it later).
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader(column);
    buildContent(column);
    buildFooter(column);
    // With no button focused, Return presses the primary button only while the current view marks
    // it as the return key; otherwise the lambda returns null and nothing is pressed.
    installReturnKeys(this, [this]() -> QAbstractButton* { return view_.primary.returnKey ? primary_ : nullptr; });

    // The published value is ignored: refresh() reads every source again, so all four
    // subscriptions share one handler.
    auto redraw = [this](const auto&) { refresh(); };
    auto& c = *services_.coordinator;
    subscriptions_.add(c.phase.sink(redraw));
    subscriptions_.add(c.checker().available.sink(redraw));
    subscriptions_.add(services_.downloader.phase.sink(redraw));
    subscriptions_.add(services_.downloader.progress.sink(redraw));
    refresh();
}

// Cancels the subscriptions first, so that nothing published during destruction calls refresh() on
// widgets being torn down.
UpdateSheet::~UpdateSheet() { subscriptions_.cancelAll(); }

void UpdateSheet::buildHeader(QVBoxLayout* column) {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    // The glyph's widget is 12 larger than its 56 frame on every side (its glow and shadow).
    row->setContentsMargins(22 - 12, 20 - 12, 22, 16 - 12);
    // As with the margins, 12 is subtracted for the glyph's overhang, so the visible gap to the
    // texts is 14.
    row->setSpacing(14 - 12);
    row->addWidget(new UpdateSunGlyph(header), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    // 12 of padding above and below the text column matches the glyph's overhang, so the texts
    // line up with its 56 frame.
    texts->setContentsMargins(0, 12, 0, 12);
    title_ = new SheetLabel(QString(), uiFont(15, QFont::DemiBold), [] { return labelColor(0); }, header);
    texts->addWidget(title_);
    chipsRow_ = new QWidget(header);
    auto* chips = new QHBoxLayout(chipsRow_);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    fromChip_ = new VersionChip(false, chipsRow_);
    toChip_ = new VersionChip(true, chipsRow_);
    chips->addWidget(fromChip_, 0, Qt::AlignVCenter);
    chips->addWidget(new VersionArrow(chipsRow_), 0, Qt::AlignVCenter);
    chips->addWidget(toChip_, 0, Qt::AlignVCenter);
    chips->addStretch(1);
    texts->addWidget(chipsRow_);
    // The installed-version line and the chips row share one slot; refresh() shows exactly one of
    // them, depending on showsVersionChips.
    installedLine_ = new SheetLabel(QString(), uiFont(12), [] { return labelColor(1); }, header);
    texts->addWidget(installedLine_);
    row->addLayout(texts, 1);
    column->addWidget(header);
}

void UpdateSheet::buildContent(QVBoxLayout* column) {
    // The order in which pages are added fixes their indices: 0 notes, 1 preparing, 2 error. The
    // switch in refresh() relies on that order.
    content_ = new QStackedWidget(this);

    // Release notes.
    auto* notesHolder = new QWidget(content_);
    auto* notesOuter = new QVBoxLayout(notesHolder);
    notesOuter->setContentsMargins(22, 0, 22, 16);
    notesCard_ = new NotesCard(notesHolder);
    auto* card = new QVBoxLayout(notesCard_);
    card->setContentsMargins(0, 0, 0, 0);
    card->setSpacing(0);
    card->addWidget(new NotesTitle(notesCard_));
    notesScroll_ = new QScrollArea(notesCard_);
    notesScroll_->setFrameShape(QFrame::NoFrame);
    // A resizable widget follows the viewport's width, and the notes view's height-for-width then
    // sets how far the card scrolls. With the horizontal bar off, text wraps instead of scrolling
    // sideways.
    notesScroll_->setWidgetResizable(true);
    notesScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    notesScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    notesScroll_->setAutoFillBackground(false);
    notesScroll_->viewport()->setAutoFillBackground(false);
    // Created without a parent; setWidget() below reparents it into the scroll area, which then
    // owns it.
    auto* inner = new QWidget;
    auto* innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(14, 0, 14, 14);
    innerColumn->setSpacing(0);
    notes_ = new ReleaseNotesView(services_.urls, inner);
    innerColumn->addWidget(notes_);
    emptyNotes_ = new EmptyNotes(inner);
    innerColumn->addWidget(emptyNotes_);
    // The stretch keeps the notes, or the empty state, at the top when they are shorter than the
    // viewport.
    innerColumn->addStretch(1);
    notesScroll_->setWidget(inner);
    inner->setAutoFillBackground(false);
    card->addWidget(notesScroll_, 1);
    notesOuter->addWidget(notesCard_);
    content_->addWidget(notesHolder);

    // Preparing.
    preparing_ = new QWidget(content_);
    auto* prep = new QVBoxLayout(preparing_);
    prep->setContentsMargins(22, 4, 22, 18);
    prep->setSpacing(14);
    auto* headlineRow = new QHBoxLayout;
    headlineRow->setSpacing(8);
    headline_ = new SheetLabel(QString(), uiFont(13, QFont::DemiBold), [] { return labelColor(0); }, preparing_);
    headlineRow->addWidget(headline_);
    headlineRow->addStretch(1);
    QFont mono = uiFont(11, QFont::Medium);
    // A monospace family keeps the percentage's digits at a fixed width, so the label does not
    // shift as the number changes.
    mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    percent_ = new SheetLabel(QString(), mono, [] { return labelColor(1); }, preparing_);
    headlineRow->addWidget(percent_);
    prep->addLayout(headlineRow);
    bar_ = new GradientProgressBar(preparing_);
    prep->addWidget(bar_);
    auto* chipRow = new QHBoxLayout;
    chipRow->setContentsMargins(0, 4, 0, 0);
    chipRow->setSpacing(10);
    // One chip per phase step; chips_ holds four, and view_.chips is indexed the same way.
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        chips_[i] = new PhaseChip(i, preparing_);
        chipRow->addWidget(chips_[i]);
    }
    chipRow->addStretch(1);
    prep->addLayout(chipRow);
    prep->addStretch(1);
    content_->addWidget(preparing_);

    // Failure.
    error_ = new QWidget(content_);
    auto* err = new QVBoxLayout(error_);
    err->setContentsMargins(40, 10, 40, 0);
    err->setSpacing(10);
    err->addWidget(new ErrorIcon(error_), 0, Qt::AlignHCenter);
    auto* errorTitle = new SheetLabel(QString::fromUtf8(kFailureTitle), uiFont(13, QFont::DemiBold), [] { return labelColor(0); }, error_);
    errorTitle->setAlignment(Qt::AlignHCenter);
    err->addWidget(errorTitle);
    auto* message = new SheetLabel(QString(), uiFont(12), [] { return labelColor(1); }, error_);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    errorMessage_ = message;
    err->addWidget(message);
    err->addStretch(1);
    content_->addWidget(error_);

    column->addWidget(content_, 1);
}

void UpdateSheet::buildFooter(QVBoxLayout* column) {
    auto* footer = new Footer(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(22, 14, 22, 14);
    row->setSpacing(10);
    skip_ = new SheetLinkButton(QString::fromUtf8(kSkipLabel), footer);
    QObject::connect(skip_, &QAbstractButton::clicked, this, [this] {
        // Copies the shared coordinator first, because skipping can end in the sheet being hidden
        // and deleted while the call runs.
        auto coordinator = services_.coordinator;
        coordinator->skipCurrentVersion();
    });
    row->addWidget(skip_);
    row->addStretch(1);
    // Two secondary slots exist for the whole life of the sheet. Each click reads the control that
    // refresh() last assigned to that button, so a slot's meaning changes with the phase.
    for (auto*& b : secondary_) {
        b = new SheetCapsuleButton(false, footer);
        QObject::connect(b, &QAbstractButton::clicked, this, [this, b] { run(b->button().control); });
        row->addWidget(b);
    }
    primary_ = new SheetCapsuleButton(true, footer);
    QObject::connect(primary_, &QAbstractButton::clicked, this, [this] { run(primary_->button().control); });
    row->addWidget(primary_);
    column->addWidget(footer);
}

void UpdateSheet::refresh() {
    // Nothing to fill before buildFooter() has run; primary_ is the last widget it creates.
    if (!primary_) return;
    auto& c = *services_.coordinator;
    const update::UpdatePhase& phase = c.phase.get();
    // A new phase kind clears the click guard. For example, Install is clicked in phase X and
    // startInstall records X; when phase Y is published, this branch clears `waiting` and the
    // buttons follow the new view.
    if (phase.kind != lastPhase_) {
        guard_->waiting = false;  // the phase moved: the click has had its effect
        lastPhase_ = phase.kind;
    }
    // installedVersion is an optional callback; when absent, the view gets an empty string.
    UpdateSheetInput in{.phase = phase,
                        .checkerOffer = c.checker().available.get(),
                        .downloaderPhase = services_.downloader.phase.get(),
                        .progress = services_.downloader.progress.get(),
                        .installationKind = services_.installationKind,
                        .installedVersion = services_.installedVersion ? services_.installedVersion() : std::string(),
                        .awaitingPhaseChange = guard_->waiting};
    view_ = updateSheetView(in);

    title_->setText(QString::fromStdString(view_.title));
    chipsRow_->setVisible(view_.showsVersionChips);
    installedLine_->setVisible(!view_.showsVersionChips);
    fromChip_->setVersion(QString::fromStdString(view_.fromVersion));
    toChip_->setVersion(QString::fromStdString(view_.toVersion));
    installedLine_->setText(QString::fromStdString(view_.installedLine));

    switch (view_.content) {
        case SheetContent::releaseNotes: content_->setCurrentIndex(0); break;
        case SheetContent::preparing: content_->setCurrentIndex(1); break;
        case SheetContent::error: content_->setCurrentIndex(2); break;
    }
    // Only a change in the notes or in their presence re-lays them out, scrolls back to the top
    // and rebuilds the Tab chain, since the notes' links can change with them. Optionals compare
    // presence too, so going from no notes to an empty string counts as a change.
    if (view_.notes != notesShown_) {
        notesShown_ = view_.notes;
        notes_->setNotes(view_.notes.value_or(std::string()));
        notesScroll_->verticalScrollBar()->setValue(0);
        updateTabOrder();
    }
    // The notes view and the empty state are mutually exclusive by presence, so an empty string
    // still shows the notes view, not the empty state.
    notes_->setVisible(view_.notes.has_value());
    emptyNotes_->setVisible(!view_.notes.has_value());

    headline_->setText(QString::fromStdString(view_.headline));
    percent_->setVisible(view_.percentage.has_value());
    percent_->setText(QString::fromStdString(view_.percentage.value_or(std::string())));
    bar_->setProgress(view_.bar);
    for (std::size_t i = 0; i < chips_.size(); ++i) chips_[i]->setState(view_.chips[i]);
    errorMessage_->setText(QString::fromStdString(view_.errorMessage));

    skip_->setVisible(view_.showsSkip);
    primary_->setButton(view_.primary);
    // Slots beyond the view's secondary count are hidden but keep their last button.
    for (std::size_t i = 0; i < secondary_.size(); ++i) {
        secondary_[i]->setVisible(i < view_.secondary.size());
        if (i < view_.secondary.size()) secondary_[i]->setButton(view_.secondary[i]);
    }
}

// The chain is the notes' links in reading order, then Skip, both secondary slots and the primary
// button, each linked to the next. With no links it starts at Skip.
void UpdateSheet::updateTabOrder() {
    std::vector<QWidget*> chain = notes_->links();
    chain.push_back(skip_);
    for (auto* b : secondary_) chain.push_back(b);
    chain.push_back(primary_);
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// "installing" and "restarting" are shown only as status, so their clicks do nothing. The
// copy-command case dismisses the sheet whether or not a terminal service is present.
void UpdateSheet::run(SheetControl control) {
    auto coordinator = services_.coordinator;  // the sheet may go while the call runs
    switch (control) {
        case SheetControl::installAndRelaunch:
        case SheetControl::tryAgain: startInstall(true); break;
        case SheetControl::onQuit: startInstall(false); break;
        case SheetControl::later: coordinator->remindLater(); break;
        case SheetControl::close: dismiss(); break;
        case SheetControl::copyCommand:
            QGuiApplication::clipboard()->setText(QString::fromUtf8(kPackageUpgradeCommand));
            if (services_.terminal) services_.terminal->startTerminal();
            dismiss();
            break;
        case SheetControl::installing:
        case SheetControl::restarting: break;
    }
}

// A second click while waiting returns at once. The current phase kind is recorded so that
// refresh() counts only changes after this click. The aliasing shared_ptr shares ownership of the
// guard but points at its bool, so the task keeps it alive. Calling refresh() before spawning
// passes awaitingPhaseChange to the view, which disables the buttons immediately.
void UpdateSheet::startInstall(bool now) {
    if (guard_->waiting) return;
    guard_->waiting = true;
    lastPhase_ = services_.coordinator->phase.get().kind;
    auto waiting = std::shared_ptr<bool>(guard_, &guard_->waiting);
    refresh();
    rt::spawn(services_.runtime.mainStrand(), installTask(services_.coordinator, now, waiting, QPointer<UpdateSheet>(this)));
}

// Clearing isSheetPresented publishes to the binding, whose sync() may hide the sheet and schedule
// its deletion during this call. dismissing_ blocks a re-entrant dismiss from the resulting
// reject() or closeEvent(). QPointer checks that the sheet still exists before it is touched
// again; if the sheet is still visible, it hides itself without dismissing again.
void UpdateSheet::dismiss() {
    if (dismissing_) return;
    dismissing_ = true;
    auto coordinator = services_.coordinator;
    QPointer<UpdateSheet> self(this);
    coordinator->isSheetPresented.set(false);
    if (self) {
        self->dismissing_ = false;
        if (self->isVisible()) self->hideWithWindow();
    }
}

// hidingWithWindow_ is set only while done() runs, so reject() and closeEvent() reached from it
// pass straight through instead of dismissing.
void UpdateSheet::hideWithWindow() {
    hidingWithWindow_ = true;
    QDialog::done(QDialog::Rejected);
    hidingWithWindow_ = false;
}

// Escape lands here. It runs the first enabled secondary control that the view marks as the escape
// key, otherwise it dismisses.
void UpdateSheet::reject() {
    if (hidingWithWindow_) {
        QDialog::reject();
        return;
    }
    for (const SheetButton& b : view_.secondary) {
        if (b.escapeKey && b.enabled) {
            run(b.control);
            return;
        }
    }
    dismiss();
}

// A focus widget that is the dialog itself counts as no focus, so a child that already holds focus
// keeps it. If neither the primary button nor an escape-key secondary is available, the focus is
// left as it is.
void UpdateSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Return presses the focused button: the sheet opens on the install button, else on the one that
    // leaves it ("Later", "Close"), never on a link or "Skip This Version".
    QWidget* focus = focusWidget();
    if (focus && focus != this) return;
    if (primary_->isVisible() && primary_->isEnabled()) {
        primary_->setFocus(Qt::OtherFocusReason);
        return;
    }
    for (std::size_t i = 0; i < secondary_.size() && i < view_.secondary.size(); ++i) {
        if (view_.secondary[i].escapeKey && secondary_[i]->isEnabled()) {
            secondary_[i]->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

// The event is accepted in both paths; only a close that is not part of hideWithWindow() clears
// the coordinator's flag.
void UpdateSheet::closeEvent(QCloseEvent* event) {
    if (hidingWithWindow_) {
        event->accept();
        return;
    }
    // The window manager's close: a dismissal, not "Later".
    event->accept();
    dismiss();
}

// The backdrop fills the whole dialog; the header, content and footer paint over it.
void UpdateSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintUpdateSheetBackdrop(p, QRectF(rect()));
}

}  // namespace halvane::ui
