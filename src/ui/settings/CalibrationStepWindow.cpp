/*
 * Shows one step of the head-pose calibration as a stay-on-top tool window, with a title, step
 * dots, the display's name, a status line and Cancel/Capture buttons. The widget subscribes to the
 * head tracker's attitude, activity and availability. Every change calls refresh, which works out
 * a CalibrationStatus, rewrites the status line only when that status changes, and enables Capture
 * only while the tracker is available and holds an attitude. Capture, Cancel, Escape and window
 * closes go to the flow's Actions callbacks. The flow closes a window through StepWindowHandle,
 * whose closeQuietly path never calls the flow back. QtCalibrationStepWindows opens a widget on
 * the QScreen found by name, and QtCalibrationScreens maps a display to its connector only when a
 * QScreen of that name exists.
 */
#include "ui/settings/CalibrationStepWindow.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "attention/HeadMotionTracker.hpp"
#include "platform/DisplayServer.hpp"
#include "ui/ReturnKeys.hpp"
#include "ui/Style.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "ui/settings/AppPicker.hpp"
#include "ui/settings/PrefKit.hpp"
#include "ui/settings/SensorsRows.hpp"

namespace halvane::ui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// A hairline across the window.
class Hairline : public QWidget {
public:
    // One pixel high and stretching across; painted as translucent white in dark mode and
    // translucent black otherwise.
    explicit Hairline(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), isDark() ? QColor(255, 255, 255, 38) : QColor(0, 0, 0, 30));
    }
};

}  // namespace

// One dot per step: done in the accent colour, the current one at 45 %, the rest grey at 25 %.
class StepDots : public QWidget {
public:
    StepDots(int total, int current, QWidget* parent) : QWidget(parent), total_(total), current_(current) {
        // Width is eight pixels per dot plus six per gap: total 3 gives 3·8 + 2·6 = 36. std::max
        // keeps total 0, which would give −6, at zero.
        setFixedSize(std::max(0, total * 8 + (total - 1) * 6), 8);
        setAccessibleName(QStringLiteral("Progress"));
        // current is zero-based, so stepIndex 1 of 3 reads "Step 2 of 3".
        setAccessibleDescription(QStringLiteral("Step %1 of %2").arg(current + 1).arg(total));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < total_; ++i) {
            // Dots before the current one are full accent, the current one is accent at 45 %, and
            // later ones are grey.
            QColor c = i < current_    ? system::accent()
                       : i == current_ ? withOpacity(system::accent(), 0.45)
                                       : srgb(0.5, 0.5, 0.5, 0.25);
            p.setBrush(c);
            // Each dot starts 14 pixels after the last (8 of dot, 6 of gap), which matches the
            // fixed width.
            p.drawEllipse(QRectF(i * 14, 0, 8, 8));
        }
    }

private:
    int total_;
    int current_;
};

// The status line: a symbol and a caption, coloured by the state.
class StatusLine : public QWidget {
public:
    explicit StatusLine(QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addStretch(1);
        // The first symbol has no name; set() puts a real one in place of it.
        symbol_ = new SymbolBox(
            QString(), 11, [this] { return color(); }, 16, this);
        row->addWidget(symbol_, 0, Qt::AlignVCenter);
        text_ = new KitText(
            QString(), uiFont(11), [this] { return color(); }, false, this);
        // Focus and selection let keyboard users and screen readers reach and copy the status
        // text.
        text_->setFocusPolicy(Qt::StrongFocus);
        text_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
        row->addWidget(text_, 0, Qt::AlignVCenter);
        row->addStretch(1);
    }
    void set(CalibrationStatus status, std::uint16_t port) {
        status_ = status;
        const QString text = q(calibrationStatusText(status, port));
        text_->setText(text);
        // What a screen reader says when it reaches the line.
        text_->setAccessibleName(text);
        setAccessibleName(text);
        // The old SymbolBox is deleted, which also takes it out of the layout. Index 1 then sits
        // between the leading stretch and the text, so the new symbol goes back into the same
        // place.
        delete symbol_;
        symbol_ = new SymbolBox(
            symbolName(), 11, [this] { return color(); }, 16, this);
        static_cast<QHBoxLayout*>(layout())->insertWidget(1, symbol_, 0, Qt::AlignVCenter);
        update();
    }
    QString text() const { return text_->text(); }

private:
    // Waiting leaves the switch and falls through to the dotted circle.
    QString symbolName() const {
        switch (status_) {
            case CalibrationStatus::unavailable:
                return QStringLiteral("exclamationmark.triangle.fill");
            case CalibrationStatus::ready:
                return QStringLiteral("dot.radiowaves.left.and.right");
            case CalibrationStatus::waiting:
                break;
        }
        return QStringLiteral("circle.dotted");
    }
    // Waiting uses the secondary label colour, while unavailable is orange and ready is green.
    QColor color() const {
        switch (status_) {
            case CalibrationStatus::unavailable:
                return sensorsToneColor(SensorsTone::orange);
            case CalibrationStatus::ready:
                return sensorsToneColor(SensorsTone::green);
            case CalibrationStatus::waiting:
                break;
        }
        return labelColor(1);
    }
    CalibrationStatus status_ = CalibrationStatus::waiting;
    SymbolBox* symbol_ = nullptr;
    KitText* text_ = nullptr;
};

// ---- CalibrationStepWidget
// --------------------------------------------------------------------------------------

CalibrationStepWidget::CalibrationStepWidget(const CalibrationStep& step,
                                             attention::HeadMotionTracker* tracker, std::uint16_t port,
                                             CalibrationStepWindows::Actions actions)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      step_(step),
      tracker_(tracker),
      port_(port),
      actions_(std::move(actions)) {
    // The title repeats the display's name so each step's window can be told apart, and the
    // accessible name matches it.
    const QString title = QStringLiteral("Calibrate ") + q(step.displayName);
    setWindowTitle(title);
    setAccessibleName(title);
    // A close only hides the widget; deletion happens in closeQuietly's deleteLater. The flow's
    // handle can therefore still reach the widget after a title-bar close.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(kWidth, kHeight);
    applyKitPalette(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(new KitText(
        QStringLiteral("Calibrate head pose"), uiFont(17, QFont::Bold), [] { return labelColor(0); }, false,
        this));
    header->addWidget(new KitText(
        q(stepCountText(step)), uiFont(11.5), [] { return labelColor(1); }, false, this));
    column->addLayout(header);
    column->addWidget(new Hairline(this));

    auto* area = new QVBoxLayout;
    area->setSpacing(16);
    area->addStretch(1);
    area->addWidget(new StepDots(step.totalSteps, step.stepIndex, this), 0, Qt::AlignHCenter);
    auto* look = new QVBoxLayout;
    look->setSpacing(6);
    auto* lookAt = new KitText(
        QStringLiteral("Look at this screen"), uiFont(11.5), [] { return labelColor(1); }, false, this);
    lookAt->setAlignment(Qt::AlignHCenter);
    look->addWidget(lookAt);
    auto* name = new KitText(
        q(step.displayName), uiFont(22, QFont::Bold), [] { return labelColor(0); }, true, this);
    name->setAlignment(Qt::AlignHCenter);
    // The name wraps, but its height is capped at two lines plus two pixels so a long display name
    // cannot push the layout.
    name->setMaximumHeight(QFontMetrics(name->font()).lineSpacing() * 2 + 2);
    name->setContentsMargins(16, 0, 16, 0);
    look->addWidget(name);
    area->addLayout(look);
    statusLine_ = new StatusLine(this);
    area->addWidget(statusLine_);
    area->addStretch(1);
    column->addLayout(area, 1);
    column->addWidget(new Hairline(this));

    auto* footer = new QHBoxLayout;
    // The buttons start without a parent; adding the footer to this widget's layout reparents
    // them.
    cancel_ = new KitPushButton(QStringLiteral("Cancel"), QString());
    capture_ = new KitPushButton(q(captureLabel(step)), QStringLiteral("camera.aperture"),
                                 KitPushButton::Style::prominent);
    // Tells screen readers about the Ctrl+Return shortcut for Capture.
    capture_->setAccessibleDescription(QStringLiteral("Ctrl+Return"));
    footer->addWidget(cancel_);
    footer->addStretch(1);
    footer->addWidget(capture_);
    column->addLayout(footer);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (actions_.cancel) actions_.cancel();
    });
    connect(capture_, &QPushButton::clicked, this, [this] { capture(); });
    // Ctrl+Return and Ctrl+Enter on the keypad both capture, and only while this window is active.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { capture(); });
    }
    setTabOrder(cancel_, capture_);
    // Capture has its own keys (Ctrl+Return); plain Return presses the focused button only.
    installReturnKeys(this, [] { return static_cast<QAbstractButton*>(nullptr); });

    // With a null tracker nothing is subscribed, and the status comes from
    // calibrationStatus(false, false, false).
    if (tracker_) {
        // The latest attitude (the current one at once, then every sample and the none of a stall).
        subscriptions_.add(
            tracker_->attitudeSubject().sink([this](const std::optional<attention::HeadAttitude>& a) {
                liveAttitude_ = a;
                // A nullopt attitude clears liveAttitude_, which disables Capture on the refresh
                // that follows.
                refresh();
            }));
        subscriptions_.add(tracker_->isActive().sink([this](bool) { refresh(); }));
        subscriptions_.add(tracker_->isAvailable().sink([this](bool) { refresh(); }));
    }
    // The status line's text starts empty, so this first refresh always writes it, even when the
    // status equals the default waiting.
    refresh();
}

CalibrationStepWidget::~CalibrationStepWidget() {
    // Subscriptions end here, before the members go, so no sink can call refresh on a
    // half-destroyed widget.
    subscriptions_.cancelAll();
}

void CalibrationStepWidget::refresh() {
    const bool available = tracker_ && tracker_->isAvailable().value();
    const bool active = tracker_ && tracker_->isActive().value();
    const CalibrationStatus status = calibrationStatus(available, active, liveAttitude_.has_value());
    // The empty-text test makes sure the line is filled once even when the status never changes
    // from its initial value.
    if (status != status_ || statusLine_->text().isEmpty()) {
        status_ = status;
        statusLine_->set(status, port_);
    }
    // Only availability and a held attitude enable Capture; activity changes only the status text.
    capture_->setEnabled(available && liveAttitude_.has_value());
}

QString CalibrationStepWidget::statusText() const {
    return statusLine_->text();
}

void CalibrationStepWidget::capture() {
    // The shortcuts call capture() directly, even while the button is disabled, so the button's
    // rule is checked again here.
    if (!capture_->isEnabled() || !liveAttitude_) return;
    if (actions_.capture) actions_.capture(*liveAttitude_);
}

void CalibrationStepWidget::present(QScreen* screen) {
    if (screen) {
        setScreen(screen);
        const QRect area = screen->availableGeometry();
        // Centres the fixed 480×340 window: an area centred on (960, 540) gives a top-left corner
        // of (720, 370). A null screen shows the window wherever it already is.
        move(area.center().x() - kWidth / 2, area.center().y() - kHeight / 2);
    }
    show();
    raise();
    activateWindow();
}

void CalibrationStepWidget::closeQuietly() {
    // quiet_ is set before close() so that the closeEvent it triggers does not call cancel.
    // Cancelling the subscriptions stops refreshes, and deleteLater holds off deletion until
    // control is back in the event loop.
    quiet_ = true;
    subscriptions_.cancelAll();
    close();
    deleteLater();
}

void CalibrationStepWidget::closeEvent(QCloseEvent* event) {
    event->accept();
    // After the first cancel, quiet_ stays true, so any later close, quiet or not, never cancels a
    // second time.
    if (quiet_) return;
    // The close button and the window manager's close are Cancel.
    quiet_ = true;
    if (actions_.cancel) actions_.cancel();
}

void CalibrationStepWidget::keyPressEvent(QKeyEvent* event) {
    // Only an Escape with no modifiers cancels; a modified Escape goes on to QWidget's default
    // handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (actions_.cancel) actions_.cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CalibrationStepWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), windowMaterial(false));
}

// ---- The factory and the screen lookup
// ------------------------------------------------------------------------

namespace {

// The flow's handle to one widget. The QPointer becomes null if the widget is deleted elsewhere,
// and destroying the handle closes the window quietly.
class StepWindowHandle final : public CalibrationStepWindow {
public:
    explicit StepWindowHandle(CalibrationStepWidget* widget) : widget_(widget) {}
    ~StepWindowHandle() override { close(); }
    void close() override {
        if (CalibrationStepWidget* w = widget_.data()) {
            // The pointer is cleared before closeQuietly, so a nested or repeated close finds
            // nothing to do.
            widget_.clear();
            w->closeQuietly();
        }
    }
    void bringForward() override {
        // Brings the window back without moving it, and only while the widget still exists.
        if (widget_) {
            widget_->show();
            widget_->raise();
            widget_->activateWindow();
        }
    }

private:
    QPointer<CalibrationStepWidget> widget_;
};

}  // namespace

QtCalibrationStepWindows::QtCalibrationStepWindows(attention::HeadMotionTracker* tracker,
                                                   std::function<std::uint16_t()> port)
    : tracker_(tracker), port_(std::move(port)) {}

std::unique_ptr<CalibrationStepWindow> QtCalibrationStepWindows::open(const CalibrationStep& step,
                                                                      const std::string& screen,
                                                                      Actions actions) {
    QScreen* target = screenNamed(screen);
    // An unknown screen name opens nothing and returns null.
    if (!target) return nullptr;
    // The port is read once when the window opens; without a port function the status line gets 0.
    auto* widget = new CalibrationStepWidget(step, tracker_, port_ ? port_() : 0, std::move(actions));
    widget->present(target);
    // current_ is a QPointer, so it becomes null once the widget is deleted.
    current_ = widget;
    return std::make_unique<StepWindowHandle>(widget);
}

QScreen* screenNamed(const std::string& name) {
    for (QScreen* screen : QGuiApplication::screens()) {
        // Compares each QScreen's name with the given string, and the first match wins.
        if (screen->name().toStdString() == name) return screen;
    }
    return nullptr;
}

std::optional<std::string> QtCalibrationScreens::screenOf(platform::DisplayID display) const {
    const std::optional<platform::DisplayInfo> info = displays_.display(display);
    // A display counts as on a screen only when it has a connector name and a QScreen of exactly
    // that name exists right now.
    if (!info || info->connector.empty()) return std::nullopt;
    if (!screenNamed(info->connector)) return std::nullopt;
    return info->connector;
}

}  // namespace halvane::ui
