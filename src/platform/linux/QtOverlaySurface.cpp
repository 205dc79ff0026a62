#include "platform/linux/QtOverlaySurface.hpp"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/linux/QtFeatherMask.hpp"
#include "platform/linux/QtTranslucency.hpp"
#include "runtime/Log.hpp"

// X11 last: its macros (None, Bool, Status, ...) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <xcb/xcb.h>

namespace halvane::platform {

namespace {

const rt::Log& log() {
    static const rt::Log instance("overlay");
    return instance;
}

double unit(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

int milliseconds(double seconds) {
    if (!(seconds > 0.0)) return 0;
    return static_cast<int>(std::lround(std::min(seconds, 3600.0) * 1000.0));
}

QColor colourOf(const OverlaySurface::Style& style) {
    return QColor::fromRgbF(static_cast<float>(unit(style.background.red)),
                            static_cast<float>(unit(style.background.green)),
                            static_cast<float>(unit(style.background.blue)));
}

// The X11 connection of the application, or null on other platforms.
QNativeInterface::QX11Application* x11() {
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
}

xcb_atom_t atom(xcb_connection_t* connection, const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t result = reply->atom;
    free(reply);
    return result;
}

// The child of the root window that holds `window` (its frame under a reparenting window manager);
// 0 when the window is gone.
xcb_window_t topLevelOf(xcb_connection_t* connection, xcb_window_t window) {
    for (int depth = 0; depth < 64 && window != XCB_WINDOW_NONE; ++depth) {
        xcb_generic_error_t* error = nullptr;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), &error);
        free(error);
        if (!tree) return XCB_WINDOW_NONE;
        const xcb_window_t parent = tree->parent;
        const xcb_window_t root = tree->root;
        free(tree);
        if (parent == root || parent == XCB_WINDOW_NONE) return window;
        window = parent;
    }
    return XCB_WINDOW_NONE;
}

Qt::WindowFlags flagsFor(OverlaySurface::Level level) {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                            Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint |
                            Qt::NoDropShadowWindowHint;
    if (level != OverlaySurface::Level::normal) flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

QRect toQRect(const Rect& r) {
    return QRect(static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
                 static_cast<int>(std::lround(std::max(r.width, 0.0))),
                 static_cast<int>(std::lround(std::max(r.height, 0.0))));
}

class QtOverlaySurface final : public OverlaySurface {
public:
    QtOverlaySurface(const Style& style, const Rect& frame) : window_(std::make_unique<QtOverlayWindow>(style, frame)) {}
    ~QtOverlaySurface() override { window_->hide(); }

    void setFrame(const Rect& frame) override { window_->setFrame(frame); }
    void setAlpha(double alpha) override { window_->setAlpha(alpha); }
    void orderFront() override { window_->orderFront(); }
    void orderOut() override { window_->orderOut(); }
    void orderBelow(WindowNumber window) override { window_->orderBelow(window); }
    void fadeAlpha(double alpha, double seconds) override { window_->fadeAlpha(alpha, seconds); }
    void setTintOpacity(double opacity) override { window_->setTintOpacity(opacity); }
    void setMask(const std::optional<FeatherMask>& mask, double crossfadeSeconds) override {
        window_->setMask(mask, crossfadeSeconds);
    }
    void setBlurBehind(bool on) override { window_->setBlurBehind(on); }

private:
    std::unique_ptr<QtOverlayWindow> window_;
};

}  // namespace

// ---- QtOverlayWindow ------------------------------------------------------------------------------------

QtOverlayWindow::QtOverlayWindow(const OverlaySurface::Style& style, const Rect& frame)
    : QWidget(nullptr, flagsFor(style.level)), style_(style) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Halvane overlay"));
    setFrame(frame);
}

QtOverlayWindow::~QtOverlayWindow() = default;

void QtOverlayWindow::prepareNative() {
    if (nativeReady_) return;
    nativeReady_ = true;
    auto* native = x11();
    if (!native || !native->display()) return;
    // An empty input region: every pointer event goes to the window below.
    Display* display = native->display();
    XShapeCombineRectangles(display, static_cast<Window>(winId()), ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XFlush(display);
    updateBlurRegion();
}

void QtOverlayWindow::setFrame(const Rect& frame) {
    const QRect geometry = toQRect(frame);
    if (geometry.isEmpty()) {
        // Qt cannot make an empty window: keep a 1 x 1 one until the owner sizes it.
        setGeometry(QRect(geometry.topLeft(), QSize(1, 1)));
    } else {
        setGeometry(geometry);
    }
    if (blur_) updateBlurRegion();
}

void QtOverlayWindow::setAlpha(double alpha) {
    if (fade_) fade_->stop();
    alpha_ = unit(alpha);
    update();
}

void QtOverlayWindow::fadeAlpha(double alpha, double seconds) {
    const double target = unit(alpha);
    const int duration = milliseconds(seconds);
    if (fade_) fade_->stop();
    if (duration == 0 || target == alpha_) {
        alpha_ = target;
        update();
        return;
    }
    if (!fade_) {
        fade_ = new QVariantAnimation(this);
        QObject::connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            alpha_ = value.toDouble();
            update();
        });
    }
    fade_->setStartValue(alpha_);
    fade_->setEndValue(target);
    fade_->setDuration(duration);
    fade_->start();
}

void QtOverlayWindow::setTintOpacity(double opacity) {
    tintOpacity_ = unit(opacity);
    update();
}

QImage QtOverlayWindow::tintImage(const QImage& coverage) const {
    if (coverage.isNull()) return {};
    const QColor colour = colourOf(style_);
    QImage tint(coverage.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < coverage.height(); ++y) {
        const uchar* in = coverage.constScanLine(y);
        QRgb* out = reinterpret_cast<QRgb*>(tint.scanLine(y));
        for (int x = 0; x < coverage.width(); ++x) {
            const int a = in[x];
            out[x] = qRgba(colour.red() * a / 255, colour.green() * a / 255, colour.blue() * a / 255, a);
        }
    }
    return tint;
}

void QtOverlayWindow::setMask(const std::optional<OverlaySurface::FeatherMask>& mask, double crossfadeSeconds) {
    QImage next = mask ? tintImage(renderFeatherMask(*mask)) : QImage();
    holeInWindow_.reset();
    if (mask && mask->pixelWidth > 0 && mask->pixelHeight > 0) {
        const double sx = width() / static_cast<double>(mask->pixelWidth);
        const double sy = height() / static_cast<double>(mask->pixelHeight);
        holeInWindow_ = Rect{mask->hole.x * sx, mask->hole.y * sy, mask->hole.width * sx, mask->hole.height * sy};
    }
    const int duration = milliseconds(crossfadeSeconds);
    if (crossfadeAnimation_) crossfadeAnimation_->stop();
    if (duration > 0 && masked_) {
        previousTint_ = tint_;
        crossfade_ = 0.0;
        if (!crossfadeAnimation_) {
            crossfadeAnimation_ = new QVariantAnimation(this);
            crossfadeAnimation_->setStartValue(0.0);
            crossfadeAnimation_->setEndValue(1.0);
            QObject::connect(crossfadeAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
                crossfade_ = v.toDouble();
                update();
            });
            QObject::connect(crossfadeAnimation_, &QVariantAnimation::finished, this, [this] {
                crossfade_ = 1.0;
                previousTint_ = QImage();
                update();
            });
        }
        crossfadeAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
        crossfadeAnimation_->setDuration(duration);
        crossfadeAnimation_->start();
    } else {
        previousTint_ = QImage();
        crossfade_ = 1.0;
    }
    tint_ = std::move(next);
    masked_ = true;
    if (blur_) updateBlurRegion();
    update();
}

void QtOverlayWindow::setBlurBehind(bool on) {
    blur_ = on;
    updateBlurRegion();
}

void QtOverlayWindow::updateBlurRegion() {
    auto* native = x11();
    if (!native || !native->connection() || !nativeReady_) return;
    xcb_connection_t* connection = native->connection();
    const xcb_atom_t property = atom(connection, "_KDE_NET_WM_BLUR_BEHIND_REGION");
    if (property == XCB_ATOM_NONE) return;
    const auto window = static_cast<xcb_window_t>(winId());
    if (!blur_) {
        xcb_delete_property(connection, window, property);
        xcb_flush(connection);
        return;
    }
    // The window without the hole's bounding box: bands above and below it, and beside it.
    const QRect all(0, 0, width(), height());
    std::vector<QRect> parts;
    if (holeInWindow_) {
        const QRect hole = toQRect(*holeInWindow_).intersected(all);
        parts = {QRect(0, 0, all.width(), hole.top()),
                 QRect(0, hole.bottom() + 1, all.width(), all.height() - hole.bottom() - 1),
                 QRect(0, hole.top(), hole.left(), hole.height()),
                 QRect(hole.right() + 1, hole.top(), all.width() - hole.right() - 1, hole.height())};
    } else {
        parts = {all};
    }
    std::vector<std::uint32_t> values;
    for (const QRect& part : parts) {
        if (part.isEmpty()) continue;
        values.insert(values.end(), {static_cast<std::uint32_t>(part.x()), static_cast<std::uint32_t>(part.y()),
                                     static_cast<std::uint32_t>(part.width()),
                                     static_cast<std::uint32_t>(part.height())});
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_CARDINAL, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
    xcb_flush(connection);
}

void QtOverlayWindow::raiseToTop() {
    auto* native = x11();
    if (!native || !native->connection()) {
        raise();
        return;
    }
    const std::uint32_t values[] = {XCB_STACK_MODE_ABOVE};
    // Checked: the restack has reached the server when this returns, and an error stays out of Qt's log.
    xcb_connection_t* connection = native->connection();
    free(xcb_request_check(connection, xcb_configure_window_checked(connection, static_cast<xcb_window_t>(winId()),
                                                                    XCB_CONFIG_WINDOW_STACK_MODE, values)));
}

void QtOverlayWindow::orderFront() {
    if (!isVisible()) show();
    prepareNative();
    raiseToTop();
}

void QtOverlayWindow::orderBelow(WindowNumber target) {
    if (!isVisible()) show();
    prepareNative();
    auto* native = x11();
    if (!native || !native->connection()) {
        raiseToTop();
        return;
    }
    xcb_connection_t* connection = native->connection();
    const xcb_window_t sibling = topLevelOf(connection, target);
    const auto self = static_cast<xcb_window_t>(winId());
    if (sibling == XCB_WINDOW_NONE || sibling == self) {
        raiseToTop();
        return;
    }
    const std::uint32_t values[] = {sibling, XCB_STACK_MODE_BELOW};
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_configure_window_checked(connection, self,
                                                 XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values));
    if (error) {
        free(error);
        raiseToTop();  // the window went away meanwhile
    }
}

void QtOverlayWindow::orderOut() {
    if (fade_) fade_->stop();
    hide();
}

void QtOverlayWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const double strength = alpha_ * tintOpacity_;
    if (strength <= 0.0) return;
    painter.setOpacity(strength);
    if (!masked_) {
        painter.fillRect(rect(), colourOf(style_));
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (crossfade_ < 1.0 && !previousTint_.isNull()) {
        // Old and new mask blend linearly: (1 - t) x old + t x new.
        const QSize size = tint_.isNull() ? previousTint_.size() : tint_.size();
        QImage mix(size, QImage::Format_ARGB32_Premultiplied);
        mix.fill(Qt::transparent);
        QPainter blend(&mix);
        blend.setRenderHint(QPainter::SmoothPixmapTransform);
        blend.setOpacity(1.0 - crossfade_);
        blend.drawImage(mix.rect(), previousTint_);
        if (!tint_.isNull()) {
            blend.setCompositionMode(QPainter::CompositionMode_Plus);
            blend.setOpacity(crossfade_);
            blend.drawImage(mix.rect(), tint_);
        }
        blend.end();
        painter.drawImage(rect(), mix);
        return;
    }
    if (!tint_.isNull()) painter.drawImage(rect(), tint_);
}

// ---- QtOverlaySurfaceFactory ------------------------------------------------------------------------

QtOverlaySurfaceFactory::QtOverlaySurfaceFactory() = default;

bool QtOverlaySurfaceFactory::translucencyAvailable() const {
    return qGuiApp != nullptr && qtTranslucency() != QtTranslucency::unavailable;
}

std::unique_ptr<OverlaySurface> QtOverlaySurfaceFactory::create(const OverlaySurface::Style& style,
                                                                const Rect& frame) {
    if (!translucencyAvailable()) {
        if (!reportedUnavailable_) {
            log().notice("Overlay windows unavailable: no compositing manager is running, so translucent "
                         "windows cannot be shown; overlay dimming is off until one starts");
            reportedUnavailable_ = true;
        }
        return nullptr;
    }
    reportedUnavailable_ = false;
    return std::make_unique<QtOverlaySurface>(style, frame);
}

}  // namespace halvane::platform
