#include "platform/linux/QtOverlaySurface.hpp"

#include <QBackingStore>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <array>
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
    clock_.start();
    setWindowOpacity(opacity_);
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
    QRect geometry = toQRect(frame);
    // Qt cannot make an empty window: keep a 1 x 1 one until the owner sizes it.
    if (geometry.isEmpty()) geometry = QRect(geometry.topLeft(), QSize(1, 1));
    if (geometry == this->geometry() && testAttribute(Qt::WA_WState_Created)) return;
    setGeometry(geometry);
    if (blur_) updateBlurRegion();
}

bool QtOverlayWindow::animating() const { return fading_ || previous_.has_value(); }

int QtOverlayWindow::frameIntervalMs() const {
    const QScreen* where = screen();
    double hertz = where ? where->refreshRate() : 60.0;
    if (!(hertz >= 1.0) || !std::isfinite(hertz)) hertz = 60.0;
    return std::max(1, static_cast<int>(std::ceil(1000.0 / hertz)));
}

void QtOverlayWindow::applyOpacity(double opacity) {
    opacity = unit(opacity);
    if (opacity == opacity_) return;
    opacity_ = opacity;
    setWindowOpacity(opacity);
}

void QtOverlayWindow::setAlpha(double alpha) {
    fading_ = false;
    alpha = unit(alpha);
    if (painted_ != alpha) {
        painted_ = alpha;
        // Shown: the new pixels first, then the opacity, so no frame shows the old pixels at full opacity.
        if (isVisible() && opacity_ != 1.0) {
            repaint();
        } else {
            update();
        }
    }
    applyOpacity(1.0);
}

void QtOverlayWindow::fadeAlpha(double alpha, double seconds) {
    const double target = unit(alpha);
    const int duration = milliseconds(seconds);
    fading_ = false;
    if (target > 0.0 && painted_ < target) {
        // The pixels must carry at least the target strength: paint full strength once and let the
        // opacity show what showed before.
        const double shown = this->alpha();
        applyOpacity(shown);
        painted_ = 1.0;
        update();
    }
    const double to = painted_ > 0.0 ? target / painted_ : opacity_;
    if (duration == 0 || to == opacity_) {
        applyOpacity(to);
        return;
    }
    fading_ = true;
    fadeFrom_ = opacity_;
    fadeTo_ = to;
    fadeStartMs_ = clock_.elapsed();
    fadeMs_ = duration;
    startTicking();
}

void QtOverlayWindow::setTintOpacity(double opacity) {
    opacity = unit(opacity);
    if (opacity == tintOpacity_) return;
    tintOpacity_ = opacity;
    update();
}

QtOverlayWindow::Coverage QtOverlayWindow::coverageFor(const std::optional<OverlaySurface::FeatherMask>& mask) const {
    Coverage out;
    if (!masked_) return out;  // no mask given: the whole window
    out.kind = Coverage::Kind::none;
    if (!mask) return out;
    const std::shared_ptr<const FeatherCoverage> raster = featherCoverage(*mask);
    if (!raster) return out;
    out.kind = Coverage::Kind::masked;
    if (raster->box.isEmpty() || width() <= 0 || height() <= 0) return out;

    // The window pixels whose (bilinear) sample reaches a raster pixel inside the raster's box.
    const double sx = width() / static_cast<double>(raster->pixelWidth);
    const double sy = height() / static_cast<double>(raster->pixelHeight);
    const QRect& b = raster->box;
    const int left = static_cast<int>(std::floor((b.left() - 0.5) * sx - 0.5)) - 1;
    const int right = static_cast<int>(std::ceil((b.right() + 1.5) * sx - 0.5)) + 1;
    const int top = static_cast<int>(std::floor((b.top() - 0.5) * sy - 0.5)) - 1;
    const int bottom = static_cast<int>(std::ceil((b.bottom() + 1.5) * sy - 0.5)) + 1;
    out.box = QRect(QPoint(left, top), QPoint(right, bottom)).intersected(rect());
    if (out.box.isEmpty()) return out;
    out.alpha = QImage(out.box.size(), QImage::Format_Alpha8);

    // Scaled to window pixels once, bilinearly (pixel centres matched), as a smooth stretch would.
    const int pw = raster->pixelWidth;
    const int ph = raster->pixelHeight;
    std::vector<int> x0(static_cast<std::size_t>(out.box.width()));
    std::vector<int> x1(x0.size());
    std::vector<int> wx(x0.size());
    for (int i = 0; i < out.box.width(); ++i) {
        const double u = std::clamp((out.box.left() + i + 0.5) / sx - 0.5, 0.0, pw - 1.0);
        const int lo = static_cast<int>(u);
        x0[static_cast<std::size_t>(i)] = lo;
        x1[static_cast<std::size_t>(i)] = std::min(lo + 1, pw - 1);
        wx[static_cast<std::size_t>(i)] = static_cast<int>(std::lround((u - lo) * 256.0));
    }
    // One raster row, its opaque surround filled in.
    std::vector<uchar> rowA(static_cast<std::size_t>(pw)), rowB(rowA.size());
    auto fetch = [&](int ry, std::vector<uchar>& row) {
        std::fill(row.begin(), row.end(), uchar{255});
        if (ry < b.top() || ry > b.bottom()) return;
        const uchar* line = raster->alpha.constScanLine(ry - b.top());
        std::copy(line, line + b.width(), row.begin() + b.left());
    };
    int loadedA = -1, loadedB = -1;
    for (int j = 0; j < out.box.height(); ++j) {
        const double v = std::clamp((out.box.top() + j + 0.5) / sy - 0.5, 0.0, ph - 1.0);
        const int y0 = static_cast<int>(v);
        const int y1 = std::min(y0 + 1, ph - 1);
        const int wy = static_cast<int>(std::lround((v - y0) * 256.0));
        if (loadedA != y0) {
            if (loadedB == y0) {
                std::swap(rowA, rowB);
                std::swap(loadedA, loadedB);
            } else {
                fetch(y0, rowA);
                loadedA = y0;
            }
        }
        if (loadedB != y1) {
            fetch(y1, rowB);
            loadedB = y1;
        }
        uchar* outLine = out.alpha.scanLine(j);
        for (int i = 0; i < out.box.width(); ++i) {
            const auto k = static_cast<std::size_t>(i);
            const int w = wx[k];
            const int top = rowA[static_cast<std::size_t>(x0[k])] * (256 - w) + rowA[static_cast<std::size_t>(x1[k])] * w;
            const int low = rowB[static_cast<std::size_t>(x0[k])] * (256 - w) + rowB[static_cast<std::size_t>(x1[k])] * w;
            outLine[i] = static_cast<uchar>((top * (256 - wy) + low * wy + (1 << 15)) >> 16);
        }
    }
    return out;
}

QRegion QtOverlayWindow::differing(const Coverage& a, const Coverage& b) const {
    using Kind = Coverage::Kind;
    if (a.kind == Kind::none && b.kind == Kind::none) return {};
    if (a.kind == Kind::none || b.kind == Kind::none) return QRegion(rect());
    QRegion out;
    if (a.kind == Kind::masked) out += a.box;
    if (b.kind == Kind::masked) out += b.box;
    return out;
}

void QtOverlayWindow::setMask(const std::optional<OverlaySurface::FeatherMask>& mask, double crossfadeSeconds) {
    if (masked_ && mask_ == mask) return;  // what shows stays as it is
    const bool wasMasked = masked_;
    masked_ = true;
    Coverage next = coverageFor(mask);
    QRegion dirty = differing(coverage_, next);
    if (previous_) dirty += differing(*previous_, coverage_);  // an unfinished cross-fade ends at once
    holeInWindow_.reset();
    if (mask && mask->pixelWidth > 0 && mask->pixelHeight > 0) {
        const double sx = width() / static_cast<double>(mask->pixelWidth);
        const double sy = height() / static_cast<double>(mask->pixelHeight);
        holeInWindow_ = Rect{mask->hole.x * sx, mask->hole.y * sy, mask->hole.width * sx, mask->hole.height * sy};
    }
    const int duration = milliseconds(crossfadeSeconds);
    if (duration > 0 && wasMasked && isVisible()) {
        previous_ = std::move(coverage_);
        crossfade_ = 0.0;
        crossfadeStartMs_ = clock_.elapsed();
        crossfadeFrameMs_ = crossfadeStartMs_;
        crossfadeMs_ = duration;
        startTicking();
    } else {
        previous_.reset();
        crossfade_ = 1.0;
    }
    coverage_ = std::move(next);
    mask_ = mask;
    if (blur_) updateBlurRegion();
    if (!dirty.isEmpty()) update(dirty);
}

void QtOverlayWindow::startTicking() {
    if (!ticker_) {
        ticker_ = new QTimer(this);
        ticker_->setTimerType(Qt::PreciseTimer);
        QObject::connect(ticker_, &QTimer::timeout, this, [this] { tick(); });
    }
    ticker_->setInterval(frameIntervalMs());
    if (!ticker_->isActive()) ticker_->start();
}

void QtOverlayWindow::tick() {
    const std::int64_t now = clock_.elapsed();
    if (fading_) {
        const double t = std::min(1.0, static_cast<double>(now - fadeStartMs_) / fadeMs_);
        applyOpacity(fadeFrom_ + (fadeTo_ - fadeFrom_) * t);
        if (t >= 1.0) fading_ = false;
    }
    // A cross-fade paints every other refresh: a soft blend of a quarter second needs no more.
    if (previous_ && (now - crossfadeFrameMs_ >= 2 * ticker_->interval() - 1 || now - crossfadeStartMs_ >= crossfadeMs_)) {
        crossfadeFrameMs_ = now;
        const double t = std::min(1.0, static_cast<double>(now - crossfadeStartMs_) / crossfadeMs_);
        const QRegion dirty = differing(*previous_, coverage_);
        // Ease in and out.
        crossfade_ = t < 0.5 ? 2.0 * t * t : 1.0 - (2.0 - 2.0 * t) * (2.0 - 2.0 * t) / 2.0;
        if (t >= 1.0) {
            previous_.reset();
            crossfade_ = 1.0;
        }
        if (!dirty.isEmpty()) update(dirty);
    }
    if (!animating() && ticker_) ticker_->stop();
}

void QtOverlayWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The mask is stretched over the window: scale it again to the new size (the raster is cached).
    previous_.reset();
    crossfade_ = 1.0;
    coverage_ = coverageFor(mask_);
    if (masked_ && mask_ && mask_->pixelWidth > 0 && mask_->pixelHeight > 0) {
        const double sx = width() / static_cast<double>(mask_->pixelWidth);
        const double sy = height() / static_cast<double>(mask_->pixelHeight);
        holeInWindow_ = Rect{mask_->hole.x * sx, mask_->hole.y * sy, mask_->hole.width * sx, mask_->hole.height * sy};
    }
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

// Shows the window with its opacity already on the native window, so the first frame is not drawn at
// full opacity.
void QtOverlayWindow::showNative() {
    if (isVisible()) return;
    winId();
    if (QWindow* handle = windowHandle()) handle->setOpacity(opacity_);
    show();
}

void QtOverlayWindow::orderFront() {
    showNative();
    prepareNative();
    raiseToTop();
}

void QtOverlayWindow::orderBelow(WindowNumber target) {
    showNative();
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
    // A fade or cross-fade under way ends where it was going.
    if (fading_) applyOpacity(fadeTo_);
    fading_ = false;
    previous_.reset();
    crossfade_ = 1.0;
    scratch_ = QImage();
    if (ticker_) ticker_->stop();
    hide();
    dropBackingStore();
}

// A hidden window keeps no pixels: the backing store shrinks to nothing and grows back (painting the
// whole window once) when the window shows again.
void QtOverlayWindow::dropBackingStore() {
    if (QBackingStore* store = backingStore(); store && store->size() != QSize(1, 1)) store->resize(QSize(1, 1));
}

void QtOverlayWindow::paintRect(QPainter& painter, const QRect& area, double strength) {
    using Kind = Coverage::Kind;
    const QRect r = area.intersected(rect());
    if (r.isEmpty()) return;
    const bool crossfading = previous_.has_value() && crossfade_ < 1.0;
    const QColor base = colourOf(style_);
    if (strength <= 0.0 || (!crossfading && coverage_.kind == Kind::none)) {
        painter.fillRect(r, Qt::transparent);
        return;
    }
    const int full = static_cast<int>(std::lround(strength * 255.0));
    QColor flat = base;
    flat.setAlpha(full);
    if (!crossfading && coverage_.kind == Kind::whole) {
        painter.fillRect(r, flat);
        return;
    }
    // The tint at each coverage value, premultiplied.
    std::array<QRgb, 256> tint{};
    for (int c = 0; c < 256; ++c) {
        const int a = static_cast<int>(std::lround(strength * c));
        tint[static_cast<std::size_t>(c)] = qRgba(base.red() * a / 255, base.green() * a / 255, base.blue() * a / 255, a);
    }
    if (!crossfading) {
        // The flat tint around the hole's box, the mask inside it.
        const QRegion outside = QRegion(r) - coverage_.box;
        for (const QRect& part : outside) painter.fillRect(part, flat);
        const QRect inside = r.intersected(coverage_.box);
        if (inside.isEmpty()) return;
        QImage& pixels = scratch(inside.size());
        for (int y = 0; y < inside.height(); ++y) {
            const uchar* in = coverage_.alpha.constScanLine(inside.top() + y - coverage_.box.top()) +
                              (inside.left() - coverage_.box.left());
            QRgb* out = reinterpret_cast<QRgb*>(pixels.scanLine(y));
            for (int x = 0; x < inside.width(); ++x) out[x] = tint[in[x]];
        }
        painter.drawImage(inside.topLeft(), pixels, QRect(QPoint(0, 0), inside.size()));
        return;
    }
    // Old and new mask blend linearly: (1 - t) x old + t x new, a row of each coverage at a time.
    const int w = static_cast<int>(std::lround(crossfade_ * 256.0));
    std::vector<uchar> oldRow(static_cast<std::size_t>(r.width())), newRow(oldRow.size());
    auto fillRow = [&r](const Coverage& c, int y, std::vector<uchar>& row) {
        std::fill(row.begin(), row.end(), static_cast<uchar>(c.kind == Kind::none ? 0 : 255));
        if (c.kind != Kind::masked || y < c.box.top() || y > c.box.bottom()) return;
        const int from = std::max(r.left(), c.box.left());
        const int to = std::min(r.right(), c.box.right());
        if (from > to) return;
        const uchar* line = c.alpha.constScanLine(y - c.box.top()) + (from - c.box.left());
        std::copy(line, line + (to - from + 1), row.begin() + (from - r.left()));
    };
    QImage& pixels = scratch(r.size());
    for (int y = 0; y < r.height(); ++y) {
        fillRow(*previous_, r.top() + y, oldRow);
        fillRow(coverage_, r.top() + y, newRow);
        QRgb* out = reinterpret_cast<QRgb*>(pixels.scanLine(y));
        for (int x = 0; x < r.width(); ++x) {
            const auto k = static_cast<std::size_t>(x);
            out[x] = tint[static_cast<std::size_t>((oldRow[k] * (256 - w) + newRow[k] * w + 128) >> 8)];
        }
    }
    painter.drawImage(r.topLeft(), pixels, QRect(QPoint(0, 0), r.size()));
}

// Pixels to compose in, at least `size`; kept while a cross-fade paints frame after frame.
QImage& QtOverlayWindow::scratch(QSize size) {
    if (scratch_.width() < size.width() || scratch_.height() < size.height()) {
        scratch_ = QImage(size.expandedTo(scratch_.size()), QImage::Format_ARGB32_Premultiplied);
    }
    return scratch_;
}

void QtOverlayWindow::paintEvent(QPaintEvent* event) {
    ++repaints_;
    lastPainted_ = event->region();
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const double strength = painted_ * tintOpacity_;
    for (const QRect& r : event->region()) paintRect(painter, r, strength);
    if (!previous_) scratch_ = QImage();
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
