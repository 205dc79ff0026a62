/*
 * Builds the popover's widget tree once, in the constructor, and keeps it in step with the
 * services through refresh, which every subscribed published value calls. refresh asks the column
 * model which children to show, creates, reuses, reorders and deletes display cards keyed by
 * display ID, rebuilds the tab chain when the card order changes, and refits the window to its
 * screen while it is visible. present runs the controller's appearance action, refreshes, then
 * fits the window again after showing so heights that settle late are caught. Presses seen by the
 * application event filter or the input monitor, focus loss and tray clicks are sorted by pressAt
 * and decided by PopoverDismissal; hide undoes what showEvent installs.
 */
#include "ui/popover/PopoverWindow.hpp"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "attention/ALSSensor.hpp"
#include "attention/CursorTracker.hpp"
#include "attention/WindowFocusTracker.hpp"
#include "display/DisplayManagerViewModel.hpp"
#include "platform/DisplayServer.hpp"
#include "ui/BrightnessSlider.hpp"
#include "ui/HeroHeader.hpp"
#include "ui/OrlinBackdrop.hpp"
#include "ui/PaneWheel.hpp"
#include "ui/Style.hpp"
#include "ui/SunGlyph.hpp"
#include "ui/models/DisplayCardModel.hpp"
#include "ui/popover/AccessibilityBanner.hpp"
#include "ui/popover/ActionRow.hpp"
#include "ui/popover/DimmingSections.hpp"
#include "ui/popover/DisplayCard.hpp"
#include "ui/popover/HintCards.hpp"
#include "ui/popover/MasterBrightnessCard.hpp"
#include "ui/popover/OptionsPanel.hpp"
#include "ui/popover/PanelControls.hpp"
#include "ui/popover/PopoverParts.hpp"
#include "ui/popover/PresetCard.hpp"
#include "ui/popover/PresetTimeoutCard.hpp"
#include "ui/popover/UpdateBanner.hpp"
#include "update/UpdateCoordinator.hpp"

namespace halvane::ui {

namespace {
// Pixels: the margin around the column, the gap between the column's children, and the gap between
// cards inside the display list.
constexpr int kInset = 14;
constexpr int kColumnSpacing = 12;
constexpr int kListSpacing = 10;
}  // namespace

// controller_ is declared before options_, so it is already built when options_ is handed
// controller_.services(); reordering those members would pass an unbuilt controller.
PopoverWindow::PopoverWindow(PopoverServices services, PopoverActions actions)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint),
      controller_(std::move(services)),
      options_(std::make_unique<CardOptionsHost>(controller_.services())),
      actions_(std::move(actions)) {
    setWindowTitle("Halvane");
    setAccessibleName("Halvane");
    setFixedWidth(int(kPopoverWidth));
    // Sets the X11 window type hint, so the window manager treats the window as a drop-down menu
    // rather than an ordinary window.
    setAttribute(Qt::WA_X11NetWmWindowTypeDropDownMenu);

    column_ = new QWidget;
    column_->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(column_);
    // The header's glyph halo bleeds beyond its frame: the header stands that much further out.
    const int bleed = int(SunGlyph::kHaloBleed);
    // With a halo bleed of b, the header starts at 14 − b from the left and top while the cards
    // column adds b back (its own left margin), so the cards start at 14 and the halo fits inside
    // the window.
    column->setContentsMargins(kInset - bleed, kInset - bleed, kInset, kInset);
    column->setSpacing(0);
    header_ = new HeroHeader(0);
    column->addWidget(header_);
    auto* cardsColumn = new QVBoxLayout;
    cardsColumn->setContentsMargins(bleed, 0, 0, 0);
    cardsColumn->setSpacing(kColumnSpacing);
    column->addLayout(cardsColumn);
    // After a grant, refresh runs at once so the banner's grant button and visibility reflect the
    // new trust without waiting for a published change.
    banner_ = new AccessibilityBanner({.grant = [this] {
                                           controller_.grantAccessibility();
                                           refresh();
                                       },
                                       .openSettings = [this] { openSettings(); }});
    cardsColumn->addWidget(banner_);
    // openSettings hides the popover before the update coordinator presents its sheet.
    updateBanner_ = new UpdateBanner([this] {
        openSettings();
        if (auto* updates = controller_.services().updates) updates->presentSheet();
    });
    updateBanner_->hide();
    cardsColumn->addWidget(updateBanner_);
    presetCard_ = new PresetCard({.select = [this](settings::DimmingPreset p) { controller_.presetSelected(p); },
                                  .moreModes = [this] { openSettings(); }});
    cardsColumn->addWidget(presetCard_);
    ambientHint_ = new AmbientHint;
    cardsColumn->addWidget(ambientHint_);
    // The list gets a holder widget of its own, so display cards can come and go inside one slot
    // of the column, between the ambient hint and the time-out card.
    auto* listHolder = new QWidget;
    list_ = new QVBoxLayout(listHolder);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(kListSpacing);
    // The empty-displays card and the master card are added first; display cards are always
    // appended after them, so both stay above every display card.
    emptyCard_ = new EmptyDisplaysCard;
    list_->addWidget(emptyCard_);
    emptyCard_->hide();
    master_ = new MasterBrightnessCard([this](int level) { controller_.masterBrightnessChanged(level); });
    list_->addWidget(master_);
    master_->hide();
    cardsColumn->addWidget(listHolder);
    {
        // The lambda holds its own copy of the view model's shared pointer; sending
        // objectWillChange reaches the sink in subscribe, so a change made in the time-out card
        // redraws the whole popover.
        auto vm = controller_.services().displayManager;
        timeoutCard_ = new PresetTimeoutCard(PresetTimeoutModel({.store = &vm->settings(), .viewModelChanged = [vm] {
                                                                     vm->objectWillChange.send(std::monostate{});
                                                                 }}));
    }
    cardsColumn->addWidget(timeoutCard_);
    statusBar_ = new StatusBar;
    cardsColumn->addWidget(statusBar_);
    // A switch changes what the column holds (the spread row): laid out again at once.
    focusSection_ = new FocusDimSection({.switched = [this](bool on) {
                                             controller_.focusDimToggled(on);
                                             refresh();
                                         },
                                         .spreadPressed = [this] { controller_.spreadPressed(); },
                                         .spreadMoved = [this](double v) { controller_.spreadMoved(v); },
                                         .spreadReleased = [this] { controller_.spreadReleased(); }});
    cardsColumn->addWidget(focusSection_);
    attentionSection_ = new AttentionDimSection([this](bool on) {
        controller_.attentionDimToggled(on);
        refresh();
    });
    cardsColumn->addWidget(attentionSection_);
    // These start hidden; refresh alone decides their visibility from the column model.
    for (QWidget* w : std::initializer_list<QWidget*>{banner_, ambientHint_, timeoutCard_, statusBar_, focusSection_, attentionSection_}) {
        w->hide();
    }
    actionRow_ = new ActionRow({.openSettings = [this] { openSettings(); },
                                .rescan = [this] { controller_.rescan(); },
                                .quit = [this] {
                                    // An empty quit action leaves the button doing nothing.
                                    if (actions_.quit) actions_.quit();
                                }});
    cardsColumn->addWidget(actionRow_);
    // Spare height goes below the action row, so the children stay packed at the top.
    column->addStretch();

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The column takes the viewport's width, and with horizontal scrolling off it never scrolls
    // sideways; only the vertical bar appears, when the window has hit its screen's height.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    scroll_->setWidget(column_);
    installPaneWheel(scroll_);  // the wheel over an unfocused slider or menu scrolls the column
    column_->setAutoFillBackground(false);  // setWidget turned it on: the window paints the backdrop
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll_);

    // Subscriptions go first so no change published after construction is missed. The explicit
    // tab-order call is needed because refresh rebuilds the chain only when the card order
    // changes: with no displays, the empty card list equals the empty order_ and refresh never
    // calls it.
    subscribe();
    refresh();
    updateTabOrder();
}

// The popover goes before the settings window opens, so the two never show together.
void PopoverWindow::openSettings() {
    hide();
    if (actions_.openSettings) actions_.openSettings();
}

// Mirrors hide: the event filter and the global monitor must go, and the subscriptions are
// cancelled so no published value can call refresh on a destroyed window.
PopoverWindow::~PopoverWindow() {
    qApp->removeEventFilter(this);
    if (auto* input = controller_.services().input; input && outsidePresses_ != platform::InputMonitor::kInvalidMonitor) {
        input->removeMonitor(outsidePresses_);
    }
    subscriptions_.cancelAll();
}

void PopoverWindow::subscribe() {
    const auto& s = controller_.services();
    // The published value itself is ignored; refresh reads every value again.
    auto redraw = [this](const auto&) { refresh(); };
    subscriptions_.add(s.displayManager->displays.stream().sink(redraw));
    subscriptions_.add(s.displayManager->dimStates.stream().sink(redraw));
    subscriptions_.add(s.displayManager->activePresetID.stream().sink(redraw));
    subscriptions_.add(s.displayManager->objectWillChange.stream().sink(redraw));
    subscriptions_.add(s.cursorTracker.currentDisplayID().stream().sink(redraw));
    if (s.alsSensor) {
        subscriptions_.add(s.alsSensor->isAvailable().stream().sink(redraw));
        subscriptions_.add(s.alsSensor->lux().stream().sink(redraw));
    }
    if (s.updates) subscriptions_.add(s.updates->phase.sink(redraw));
    if (s.windowFocusTracker) {
        // The controller hears of the permission change before refresh, so accessibilityRevoked
        // and grantOffered already answer for the new permission when the banner is redrawn.
        subscriptions_.add(s.windowFocusTracker->hasAccessibilityPermission().stream().sink([this](bool) {
            controller_.accessibilityPermissionPublished();
            refresh();
        }));
    }
}

void PopoverWindow::refresh() {
    if (!header_) return;  // still being built
    const auto& s = controller_.services();
    auto& vm = *s.displayManager;
    const auto& displays = vm.displays.value();
    const auto& dimStates = vm.dimStates.value();
    const auto preset = vm.activePresetID.value();
    const auto cursor = s.cursorTracker.currentDisplayID().value();
    const auto& settings = vm.settings();
    // The shape says whether the list is empty, whether the master card shows with its counts, and
    // which displays get cards in which order.
    const DisplayListShape shape = displayListShape(displays);

    header_->setDisplayCount(int(displays.size()));

    // The children around the display list.
    const PopoverViewState& view = controller_.viewState();
    ColumnInput column{.preset = preset,
                       .sensorAvailable = s.alsSensor && s.alsSensor->isAvailable().value(),
                       .lux = s.alsSensor ? s.alsSensor->lux().value() : std::nullopt,
                       .updateOffered = s.updates && s.updates->activeUpdate().has_value(),
                       .accessibilityRevoked = controller_.accessibilityRevoked(),
                       .richPoseEnabled = view.richPoseEnabled,
                       .attentionDimVisible = view.attentionDimVisible};
    // Kept for shownChildren; shows is a linear search over this short list.
    shown_ = columnChildren(column);
    auto shows = [&](ColumnChild c) { return std::find(shown_.begin(), shown_.end(), c) != shown_.end(); };
    banner_->setGrantShown(controller_.grantOffered());
    banner_->setVisible(shows(ColumnChild::accessibilityBanner));
    // activeUpdate() is dereferenced only when updateOffered has found it holds a value.
    if (column.updateOffered) updateBanner_->setVersion(s.updates->activeUpdate()->manifest.version);
    updateBanner_->setVisible(shows(ColumnChild::updateBanner));
    presetCard_->setPreset(preset, settings.visiblePresets());
    ambientHint_->setVisible(shows(ColumnChild::ambientHint));
    timeoutCard_->setVisible(shows(ColumnChild::presetTimeoutCard));
    // isVisibleTo(this) is true while the popover itself is hidden, so the card's own refresh also
    // runs between showings whenever the model shows the card.
    if (timeoutCard_->isVisibleTo(this)) timeoutCard_->refresh();
    statusBar_->setReading(column.sensorAvailable, column.lux);
    statusBar_->setVisible(shows(ColumnChild::statusBar));
    focusSection_->setState(view.focusDimEnabled, view.focusDimSpread);
    focusSection_->setVisible(shows(ColumnChild::focusDimSection));
    attentionSection_->setState(view.attentionDimEnabled);
    attentionSection_->setVisible(shows(ColumnChild::attentionDimSection));

    emptyCard_->setVisible(shape.empty);
    master_->setVisible(shape.masterCard);
    // The master brightness is computed only while its card is shown.
    if (shape.masterCard) master_->setValues(masterBrightness(displays, dimStates), shape.controllableCount, shape.unsupportedCount);

    // Cards of displays no longer listed go (later: one of them may be in its own handler now).
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (std::find(shape.cards.begin(), shape.cards.end(), it->first) != shape.cards.end()) {
            ++it;
            continue;
        }
        DisplayCard* gone = it->second;
        // The card is detached and taken out of the layout now, but deleted from the event loop,
        // because refresh may be running inside that card's own handler; erase returns the next
        // entry, so the loop keeps going.
        gone->detach();
        list_->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
        it = cards_.erase(it);
    }
    for (const auto& d : displays) {
        // operator[] inserts a null entry for a display not seen before, which the block below
        // fills with a new card.
        DisplayCard*& card = cards_[d.id];
        if (!card) {
            card = new DisplayCard(d.id, [this](display::DisplayID id, int level) { controller_.displayBrightnessChanged(id, level); },
                                   options_.get(), &controller_.services().runtime);
            // A card that changes height while the popover is visible refits the window, so its
            // screen cap and position stay right.
            card->setOnHeightChange([this] {
                if (isVisible()) fitToScreen();
            });
        }
        DisplayCardInput in;
        in.display = d;
        in.preset = preset;
        // Only true when the pointer's display is known and is this one; with no known display, no
        // card is marked.
        in.cursorHere = cursor && *cursor == d.id;
        if (auto it = dimStates.find(d.id); it != dimStates.end()) in.dimState = it->second;
        // A per-display idle time-out override wins over the active preset's time-out.
        in.effectiveTimeout = settings.idleTimeoutOverride(d.id).value_or(settings.idleTimeout(preset));
        in.isOnlyDisplay = displays.size() == 1;
        in.sectionDimEnabled = settings.sectionDimEnabled(d.id);
        // A display the display server does not know keeps the input's defaults for connector,
        // size and bounds.
        if (auto info = s.displayServer.display(d.id)) {
            in.connector = info->connector;
            in.physicalSizeMm = info->physicalSizeMm;
            in.bounds = {info->bounds.width, info->bounds.height};
        }
        card->setInput(in);
    }
    // Column order: the master card, then the cards in list order.
    if (shape.cards != order_) {
        // All cards are taken out and appended again in the new order, after the empty and master
        // cards. A widget added to a parent that is already shown stays hidden until shown
        // explicitly, hence show().
        for (auto id : shape.cards) list_->removeWidget(cards_[id]);
        for (auto id : shape.cards) {
            list_->addWidget(cards_[id]);
            cards_[id]->show();
        }
        order_ = shape.cards;
        updateTabOrder();
    }
    if (isVisible()) fitToScreen();
}

void PopoverWindow::updateTabOrder() {
    // The chain runs top to bottom: banner buttons, update banner, preset menu, master slider,
    // each card's own chain in column order, time-out slider, the two dimming sections, then the
    // action row. Hidden widgets stay in the chain; Qt's tab navigation passes over them.
    std::vector<QWidget*> chain{banner_->grantButton(), banner_->openSettingsButton(), updateBanner_, presetCard_->menuButton()};
    chain.push_back(master_->slider());
    for (auto id : order_) {
        for (QWidget* w : cards_[id]->focusChain()) chain.push_back(w);
    }
    chain.push_back(timeoutCard_->slider());
    chain.push_back(focusSection_->toggle());
    chain.push_back(focusSection_->spreadSlider());
    chain.push_back(attentionSection_->toggle());
    for (auto* b : {static_cast<QWidget*>(actionRow_->settingsButton()), static_cast<QWidget*>(actionRow_->rescanButton()),
                    static_cast<QWidget*>(actionRow_->quitButton())}) {
        chain.push_back(b);
    }
    // Each neighbouring pair is linked, so n widgets take n − 1 setTabOrder calls.
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

std::vector<DisplayCard*> PopoverWindow::cards() const {
    std::vector<DisplayCard*> out;
    // at() throws if an ID in order_ has no card.
    for (auto id : order_) out.push_back(cards_.at(id));
    return out;
}

DisplayCard* PopoverWindow::card(display::DisplayID id) const {
    auto it = cards_.find(id);
    return it == cards_.end() ? nullptr : it->second;
}

int PopoverWindow::contentHeight() const {
    // Activating the layout first makes sizes reflect the visibility changes refresh has just
    // made.
    column_->layout()->activate();
    // Wrapping texts (the options' help and notes) are as tall as the column's width makes them.
    return column_->hasHeightForWidth() ? column_->heightForWidth(width()) : column_->sizeHint().height();
}

void PopoverWindow::fitToScreen() {
    // The anchor's centre, or the pointer without one, picks the screen; the primary screen stands
    // in when no screen holds that point, and a fixed rect when there is no screen at all.
    const QPoint at = anchor_ ? anchor_->center() : QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    // The height is capped at the available height: a column wanting 900 on a screen with 800
    // available gets a window 800 tall, and the column scrolls.
    const int height = std::min(contentHeight(), available.height());
    setFixedHeight(height);
    const std::optional<RectF> anchor =
        anchor_ ? std::optional<RectF>(RectF{double(anchor_->x()), double(anchor_->y()), double(anchor_->width()), double(anchor_->height())})
                : std::nullopt;
    const QPoint pointer = QCursor::pos();
    // popoverOrigin places the window from the tray anchor when there is one, else from the
    // pointer, within the screen's available rect.
    const PointF origin = popoverOrigin(anchor, {double(pointer.x()), double(pointer.y())}, width(), height,
                                        {double(available.x()), double(available.y()), double(available.width()), double(available.height())});
    move(int(origin.x), int(origin.y));
}

void PopoverWindow::present(std::optional<QRect> anchor) {
    // The anchor is kept so later refits, such as after a card's height change, and pressAt's
    // tray-icon test use the same rectangle.
    anchor_ = anchor;
    // The appearance action first: the column is laid out with the view state it reloads. Its audit
    // reports through the published values, which redraw the cards when it changed something.
    controller_.appeared();
    refresh();
    fitToScreen();
    show();
    // A tree shown for the first time lays its cards out only now, and its texts settle their heights
    // once laid out: fit the window to the column again now and after that.
    fitToScreen();
    QMetaObject::invokeMethod(this, [this] {
        if (isVisible()) fitToScreen();
    }, Qt::QueuedConnection);
    // Raised and activated last, so the window takes the keyboard and the focus-loss test in
    // changeEvent starts from an active window.
    raise();
    activateWindow();
}

void PopoverWindow::toggle(std::optional<QRect> anchor) {
    // The dismissal decides from whether the popover is visible now and from the current time, so
    // the tray click whose press has just closed it is told apart from a new click.
    switch (dismissal_.trayClicked(isVisible(), controller_.services().runtime.now())) {
        case TrayToggle::hide: hide(); break;
        case TrayToggle::show: present(anchor); break;
        case TrayToggle::stayHidden: break;  // the same click's press closed it a moment ago
    }
}

void PopoverWindow::showAtPointer() {
    // Already shown: it is only brought forward and keeps its place, without being refitted or
    // refreshed.
    if (isVisible()) {
        raise();
        activateWindow();
        return;
    }
    present(std::nullopt);
}

void PopoverWindow::hide() {
    qApp->removeEventFilter(this);
    if (auto* input = controller_.services().input; input && outsidePresses_ != platform::InputMonitor::kInvalidMonitor) {
        input->removeMonitor(outsidePresses_);
    }
    // The token is reset so showEvent adds a new global monitor on the next showing; it adds one
    // only while the token is invalid.
    outsidePresses_ = platform::InputMonitor::kInvalidMonitor;
    dismissal_.hidden();
    // The popover's own menus are separate windows, so they are closed here with it.
    closeOwnMenus();
    QWidget::hide();
}

void PopoverWindow::closeForAnotherProgram() {
    hide();
    // Recorded after hiding with the current time, for the dismissal's later decisions, such as on
    // a tray click that follows at once.
    dismissal_.closedForAnotherProgram(controller_.services().runtime.now());
}

void PopoverWindow::closeOwnMenus() {
    // A menu of the popover is a window of its own: it goes with the popover.
    while (QWidget* popup = QApplication::activePopupWidget()) {
        // Walks up the popup's parents; only a popup whose chain reaches this window is closed,
        // and the first one found elsewhere ends the loop.
        QWidget* w = popup->parentWidget();
        while (w && w != this) w = w->parentWidget();
        if (w != this) break;
        popup->close();
        // If closing did not change the active popup, the loop stops instead of spinning on it.
        if (QApplication::activePopupWidget() == popup) break;
    }
}

bool PopoverWindow::isShown() const { return isVisible(); }

PopoverPress PopoverWindow::pressAt(QPoint global, QWidget* receiver) const {
    // With a receiver (a press seen through Qt), its window decides: the popover, the tray icon,
    // one of its menus, or another window of ours unless the press lies inside the popover's
    // frame. Without one (a press reported by the global monitor), only geometry is left: the
    // popover's frame, any visible popup, then the tray anchor.
    if (receiver) {
        QWidget* window = receiver->window();
        if (window == this) return PopoverPress::inside;
        // The XEmbed tray's icon is a widget of ours; its press is the icon's own toggle.
        if (window->inherits("QSystemTrayIconSys")) return PopoverPress::trayIcon;
        if (window->windowType() == Qt::Popup) return PopoverPress::ownMenu;
        return frameGeometry().contains(global) ? PopoverPress::inside : PopoverPress::ownWindow;
    }
    if (frameGeometry().contains(global)) return PopoverPress::inside;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->windowType() == Qt::Popup && top->frameGeometry().contains(global)) {
            return PopoverPress::ownMenu;
        }
    }
    if (anchor_ && anchor_->contains(global)) return PopoverPress::trayIcon;
    return PopoverPress::anotherProgram;
}

void PopoverWindow::outsidePressReported() {
    if (!isVisible()) return;
    // The monitor's event is not read; the pointer's current position stands for where the press
    // landed.
    if (dismissal_.closesOnPress(pressAt(QCursor::pos(), nullptr), controller_.services().runtime.now())) {
        closeForAnotherProgram();
    }
}

void PopoverWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The application-wide filter is installed on every showing and removed by hide, so presses
    // are watched only while the popover is visible.
    qApp->installEventFilter(this);
    dismissal_.shown(controller_.services().runtime.now());
    auto* input = controller_.services().input;
    if (input && outsidePresses_ == platform::InputMonitor::kInvalidMonitor) {
        using K = platform::InputEventKind;
        outsidePresses_ = input->addGlobalMonitor(platform::maskOf({K::leftMouseDown, K::rightMouseDown, K::otherMouseDown}),
                                                  [this](const platform::InputEvent&) { outsidePressReported(); });
    }
}

void PopoverWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The window material is filled first and the backdrop painted over it; the column and scroll
    // area leave their backgrounds unfilled so this shows through.
    p.fillRect(rect(), windowMaterial(false));
    OrlinBackdrop::paint(p, QRectF(rect()));
}

void PopoverWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PopoverWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Deferred to the event loop so activation has settled; the lambda checks again and returns
    // when the popover got the focus back or the dismissal, told whether a popup is open, keeps
    // it.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) {
        // The focus went to another window: of this program, or of another one (Qt then has no active
        // window at all). The preset menu holds the keyboard while it is open: that is not leaving.
        QMetaObject::invokeMethod(this, [this] {
            if (!isVisible() || isActiveWindow() || !dismissal_.closesOnFocusLoss(QApplication::activePopupWidget() != nullptr)) return;
            // Qt reports an active window only for one of this program's windows; with none
            // active, the focus went to another program, which is recorded as such.
            if (QApplication::activeWindow()) {
                hide();  // a window of ours
            } else {
                closeForAnotherProgram();
            }
        }, Qt::QueuedConnection);
    }
}

bool PopoverWindow::eventFilter(QObject* watched, QEvent* event) {
    // Sees presses for every object in the program while the popover is visible; only widget
    // receivers are sorted, and the event is never consumed, so the press still reaches its
    // target.
    if (event->type() == QEvent::MouseButtonPress && isVisible()) {
        // A press on a window of ours: the popover, its menus and the tray icon keep it open.
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const PopoverPress where = pressAt(mouse->globalPosition().toPoint(), widget);
            if (dismissal_.closesOnPress(where, controller_.services().runtime.now())) hide();
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace halvane::ui
