/*
 * Keeps the tray's context menu from construction and makes the QSystemTrayIcon only in create().
 * A Bluetooth audio change may start the IconSpin, and a repeating main-strand timer then advances
 * the spin by the real time elapsed and redraws the sun at the spin's rotation and scale. The
 * timer is cancelled once the spin stops, and in the destructor before the icon goes.
 */
#include "app/qt/TrayIcon.hpp"

#include <QAction>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "runtime/Log.hpp"
#include "ui/Style.hpp"
#include "ui/Symbols.hpp"

namespace halvane::app {

namespace {
const rt::Log& trayLog() {
    static const rt::Log log("tray");
    return log;
}
}  // namespace

TrayIcon::TrayIcon(rt::Strand& mainStrand, Handlers handlers)
    : mainStrand_(mainStrand), handlers_(std::move(handlers)) {
    menu_ = std::make_unique<QMenu>();
    menu_->setAccessibleName(QStringLiteral("Halvane"));
    // Each handler is copied into a wrapper. An empty std::function in Handlers makes its menu
    // entry do nothing instead of throwing bad_function_call.
    auto call = [](const std::function<void()>& f) {
        return [f] {
            if (f) f();
        };
    };
    // The menu is the context object, so these connections end with the menu.
    QObject::connect(menu_->addAction(QStringLiteral("Open Halvane")), &QAction::triggered, menu_.get(),
                     call(handlers_.open));
    QObject::connect(menu_->addAction(QStringLiteral("Settings…")), &QAction::triggered, menu_.get(),
                     call(handlers_.settings));
    menu_->addSeparator();
    QObject::connect(menu_->addAction(QStringLiteral("Quit")), &QAction::triggered, menu_.get(), call(handlers_.quit));
}

// The timer is cancelled first so no frame runs while the icon is going. Hiding before the reset
// takes the icon out of the tray.
TrayIcon::~TrayIcon() {
    frames_.cancel();
    if (icon_) icon_->hide();
    icon_.reset();
}

bool TrayIcon::create() {
    // A second call returns true without checking again whether a tray is available.
    if (icon_) return true;
    icon_ = std::make_unique<QSystemTrayIcon>(render(spin_.rotation(), spin_.scale()));
    icon_->setToolTip(QStringLiteral("Halvane"));
    icon_->setContextMenu(menu_.get());
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // Only a plain activation toggles the popover. Other reasons, such as a
                         // context click, are left to Qt's menu handling.
                         if (reason != QSystemTrayIcon::Trigger) return;
                         const QRect geometry = icon_->geometry();
                         if (handlers_.toggle) {
                             // A tray that reports an invalid or empty geometry yields nullopt,
                             // and the popover opens with no anchor.
                             handlers_.toggle(geometry.isValid() && !geometry.isEmpty() ? std::optional(geometry)
                                                                                         : std::nullopt);
                         }
                     });
    icon_->show();
    // Availability is checked after show(), and the icon is kept even when this returns false.
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    if (!available) {
        trayLog().notice("no system tray can show the icon on this desktop; start halvane again to open its "
                         "popover, or halvane --settings for its settings");
    }
    return available;
}

void TrayIcon::bluetoothAudioChanged(bool active) {
    // A timer starts only when the spin reports a change and none is already running. A running
    // timer simply carries on with the updated spin. lastFrame_ is reset so the first frame's
    // delta counts from now.
    if (!spin_.bluetoothAudioChanged(active) || frames_.isActive()) return;
    lastFrame_ = mainStrand_.runtime().now();
    frames_ = rt::Scheduler::repeating(mainStrand_, ui::IconSpin::kFrameInterval, [this] { frame(); });
}

void TrayIcon::frame() {
    const rt::TimePoint now = mainStrand_.runtime().now();
    // The spin advances by the measured gap, not by kFrameInterval, so a timer that fires late
    // still moves the spin in real time.
    spin_.advance(rt::toSeconds(now - lastFrame_));
    lastFrame_ = now;
    redraw();
    // The resting pose is drawn once more before the timer stops.
    if (!spin_.isMoving()) frames_.cancel();
}

void TrayIcon::redraw() {
    // The count goes up even before create(), when there is no icon to update.
    ++drawnFrames_;
    if (icon_) icon_->setIcon(render(spin_.rotation(), spin_.scale()));
}

QIcon TrayIcon::render(double rotation, double scale) {
    QPixmap pixmap(kPixmapSize, kPixmapSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // For 64 pixels the centre is 32. Translating there, rotating and scaling, then translating
    // back turns and grows the sun about its middle.
    const double centre = kPixmapSize / 2.0;
    painter.translate(centre, centre);
    painter.rotate(rotation);
    painter.scale(scale, scale);
    painter.translate(-centre, -centre);
    // The sun fills about 3/4 of the slot at rest, so a spin's growth to 1.2 stays inside it.
    const double point = kPixmapSize * 0.62 / 1.15;
    // In ObjectBoundingMode, (0,0) to (0,1) runs from the top to the bottom of the drawn glyph's
    // bounds, so the fill shades vertically across the sun.
    QLinearGradient warm(0, 0, 0, 1);
    warm.setCoordinateMode(QGradient::ObjectBoundingMode);
    warm.setColorAt(0, ui::srgb(1.0, 0.92, 0.5));
    warm.setColorAt(1, ui::srgb(1.0, 0.65, 0.25));
    ui::Symbols::draw(painter, QStringLiteral("sun.max.fill"), QRectF(0, 0, kPixmapSize, kPixmapSize), point,
                      QBrush(warm), QFont::DemiBold);
    // Painting must end before the pixmap is wrapped in the icon.
    painter.end();
    return QIcon(pixmap);
}

}  // namespace halvane::app
