/*
 * Puts overlay surfaces on screen as Qt top-level windows: QtOverlaySurface forwards every call to
 * one QtOverlayWindow, which draws a flat tint whose coverage, taken from a feather mask, leaves a
 * soft hole. Effective strength is the strength baked into the pixels (painted_ × tintOpacity_)
 * shown through the window opacity, so fades change only opacity while alpha, tint and mask
 * changes repaint. On X11 with a matching byte order, the server draws the pixels: the flat tint
 * is the window background, up to two child windows hold the hole boxes, and two override-redirect
 * layers carry a cross-fade. Otherwise Qt paints in paintEvent, and two helper QtOverlayWindows
 * carry the cross-fade. A ticker at the screen's refresh rate drives fades and cross-fades, and
 * every change to geometry, strength, tint or mask first ends a running cross-fade, because its
 * windows hold the old state.
 */
#include "platform/linux/QtOverlaySurface.hpp"

#include <QBackingStore>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QSysInfo>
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

// Created on first use and shared by every overlay window.
const rt::Log& log() {
    static const rt::Log instance("overlay");
    return instance;
}

// Clamps to [0, 1] and turns NaN or infinity into 0. For example, 1.7 becomes 1 and -0.2 becomes
// 0.
double unit(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

// NaN fails the positive test and gives 0, as does any non-positive value. Longer spans are capped
// at an hour. For example, 0.25 s gives 250 ms.
int milliseconds(double seconds) {
    if (!(seconds > 0.0)) return 0;
    return static_cast<int>(std::lround(std::min(seconds, 3600.0) * 1000.0));
}

// Uses only the red, green and blue channels, each clamped. Strength comes separately from the
// callers as alpha.
QColor colourOf(const OverlaySurface::Style& style) {
    return QColor::fromRgbF(static_cast<float>(unit(style.background.red)),
                            static_cast<float>(unit(style.background.green)),
                            static_cast<float>(unit(style.background.blue)));
}

// The X11 connection of the application, or null on other platforms.
QNativeInterface::QX11Application* x11() {
    // Returns null before a QGuiApplication exists and under any platform plugin other than xcb,
    // so every X11 path below is skipped there.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
}

// Makes a blocking round trip to the server. only_if_exists is 0, so the name is interned if it is
// new. A failed reply gives XCB_ATOM_NONE, which the callers treat as "feature absent".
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
    // Walks up through parents until one is the root. The 64-step cap ends the walk on an
    // unexpectedly deep chain, and the function then answers XCB_WINDOW_NONE.
    for (int depth = 0; depth < 64 && window != XCB_WINDOW_NONE; ++depth) {
        xcb_generic_error_t* error = nullptr;
        // An error reply, such as for a destroyed window, is freed and reported as
        // XCB_WINDOW_NONE.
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
    // The window never takes focus or input, has no frame or shadow, and on X11 bypasses the
    // window manager, so only this code stacks it.
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                            Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint |
                            Qt::NoDropShadowWindowHint;
    // Only Level::normal stays in the ordinary stacking, and every other level is kept on top.
    if (level != OverlaySurface::Level::normal) flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

// Rounds each component to the nearest integer. Negative sizes become 0, which setFrame then
// widens to 1 × 1.
QRect toQRect(const Rect& r) {
    return QRect(static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
                 static_cast<int>(std::lround(std::max(r.width, 0.0))),
                 static_cast<int>(std::lround(std::max(r.height, 0.0))));
}

// Owns exactly one overlay window and passes each OverlaySurface call straight to it.
class QtOverlaySurface final : public OverlaySurface {
public:
    QtOverlaySurface(const Style& style, const Rect& frame) : window_(std::make_unique<QtOverlayWindow>(style, frame)) {}
    // Hides the window before the unique_ptr deletes it, so the window leaves the screen as the
    // surface goes.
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
    // A translucent background without a system background lets the premultiplied tint pixels show
    // through to what lies below.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Halvane overlay"));
    if (auto* native = x11(); native && native->connection()) {
        // Pixels are sent to the server as they are in memory: only when its byte order is ours.
        const bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
        // nativeUpload writes 32-bit pixels in host order, so the server path is chosen only when
        // the server's image byte order is the host's. nativePrepare can still turn it off later.
        native_ = (xcb_get_setup(native->connection())->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) == littleEndian;
    }
    // With updates off, Qt never paints over what the server draws. nativePrepare turns them back
    // on if the window turns out not to be 32-bit.
    if (native_) setUpdatesEnabled(false);  // the server paints this window
    // Fade and cross-fade progress is measured in milliseconds on this clock.
    clock_.start();
    setWindowOpacity(opacity_);
    setFrame(frame);
}

// Builds a cross-fade helper: a window over `box` of its owner, placed at the owner's position
// plus the box offset. Its coverage is the given alpha image with no raster, so Coverage::row
// copies the image as it is.
QtOverlayWindow::QtOverlayWindow(QtOverlayWindow& owner, const QRect& box, QImage alpha)
    : QtOverlayWindow(owner.style_, Rect{static_cast<double>(owner.x() + box.x()), static_cast<double>(owner.y() + box.y()),
                                          static_cast<double>(box.width()), static_cast<double>(box.height())}) {
    // owner_ makes resizeEvent leave this fixed coverage alone and makes paintEvent paint at full
    // strength, because the difference table has already applied the strength.
    owner_ = &owner;
    masked_ = true;
    coverage_.kind = Coverage::Kind::masked;
    coverage_.box = QRect(QPoint(0, 0), box.size());
    coverage_.alpha = std::move(alpha);
    style_.background = owner.style_.background;
}

// The cross-fade layers are children of the root window, not of this window, so they are destroyed
// explicitly.
QtOverlayWindow::~QtOverlayWindow() { nativeDestroyLayers(); }

void QtOverlayWindow::prepareNative() {
    // Runs once per window, on its first show through orderFront or orderBelowTarget.
    if (nativeReady_) return;
    nativeReady_ = true;
    auto* native = x11();
    if (!native || !native->display()) return;
    // An empty input region: every pointer event goes to the window below.
    Display* display = native->display();
    // Zero rectangles with ShapeSet make the input shape empty.
    XShapeCombineRectangles(display, static_cast<Window>(winId()), ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XFlush(display);
    // The blur region needs the native window, so it is sent only once nativeReady_ is set.
    updateBlurRegion();
}

void QtOverlayWindow::setFrame(const Rect& frame) {
    QRect geometry = toQRect(frame);
    // Qt cannot make an empty window: keep a 1 x 1 one until the owner sizes it.
    if (geometry.isEmpty()) geometry = QRect(geometry.topLeft(), QSize(1, 1));
    // Before the native window is created, the geometry is applied even when it compares equal.
    if (geometry == this->geometry() && testAttribute(Qt::WA_WState_Created)) return;
    // The helper windows were placed at screen positions taken from the old geometry, so a
    // cross-fade has to end before the window moves or resizes.
    finishCrossfade();
    setGeometry(geometry);
    // The blur region is given in window pixels and covers the whole window outside the hole, so
    // it has to follow the new size.
    if (blur_) updateBlurRegion();
}

bool QtOverlayWindow::animating() const { return fading_ || previous_.has_value(); }

// Returns what the Qt path shows: the window's own pixels with each helper drawn over them at its
// offset, and only once the cross-fade is armed. With `blend`, the fade-out helper is weighted 1 -
// blend and the fade-in helper blend. Without it, each helper's opacity is taken relative to the
// window's, because the grab itself carries no window opacity.
QImage QtOverlayWindow::composedGrab(std::optional<double> blend) {
    QImage out = grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    for (QtOverlayWindow* helper : {fadeOut_.get(), fadeIn_.get()}) {
        if (!helper || !crossfadeArmed_) continue;
        if (blend) {
            painter.setOpacity(helper == fadeOut_.get() ? 1.0 - *blend : *blend);
        } else {
            painter.setOpacity(opacity_ > 0.0 ? helper->opacity_ / opacity_ : 0.0);
        }
        painter.drawImage(helper->pos() - pos(), helper->grab().toImage());
    }
    painter.end();
    return out;
}

// Rounds up to whole milliseconds: 60 Hz gives 17 ms and 144 Hz gives 7 ms. A missing screen, a
// NaN rate or a rate below 1 Hz counts as 60 Hz.
int QtOverlayWindow::frameIntervalMs() const {
    const QScreen* where = screen();
    double hertz = where ? where->refreshRate() : 60.0;
    if (!(hertz >= 1.0) || !std::isfinite(hertz)) hertz = 60.0;
    return std::max(1, static_cast<int>(std::ceil(1000.0 / hertz)));
}

void QtOverlayWindow::applyOpacity(double opacity) {
    opacity = unit(opacity);
    // Unchanged values skip setWindowOpacity, which matters because tick calls this on every
    // frame.
    if (opacity == opacity_) return;
    opacity_ = opacity;
    setWindowOpacity(opacity);
}

// Bakes `alpha` into the pixels (painted_) and shows them at opacity 1. Any running fade stops
// where it is.
void QtOverlayWindow::setAlpha(double alpha) {
    fading_ = false;
    alpha = unit(alpha);
    if (painted_ != alpha) {
        // The helper windows' pixels were computed at the old strength, so the cross-fade ends
        // before painted_ changes.
        finishCrossfade();  // its small windows carry the old strength
        painted_ = alpha;
        // Shown: the new pixels first, then the opacity, so no frame shows the old pixels at full opacity.
        if (native_) {
            nativeSync(rect());
        } else if (isVisible() && opacity_ != 1.0) {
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
        finishCrossfade();
        applyOpacity(shown);
        painted_ = 1.0;
        refresh(rect());
    }
    // When nothing is painted, no opacity can reach a positive target, and a target of 0 is
    // already what shows, so the opacity stays as it is.
    const double to = painted_ > 0.0 ? target / painted_ : opacity_;
    // A zero duration, or a target equal to the current opacity, takes effect at once without
    // starting the ticker.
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

// The tint opacity multiplies painted_ into the strength of every pixel. The helpers carry the old
// product, so the cross-fade ends first.
void QtOverlayWindow::setTintOpacity(double opacity) {
    opacity = unit(opacity);
    if (opacity == tintOpacity_) return;
    finishCrossfade();
    tintOpacity_ = opacity;
    refresh(rect());
}

// Chooses among three kinds. Before any setMask (masked_ false), the default Coverage tints the
// whole window. An absent mask, or a raster featherCoverage cannot make, gives Kind::none, so
// nothing is tinted. Otherwise the kind is masked, with a box of window pixels.
QtOverlayWindow::Coverage QtOverlayWindow::coverageFor(const std::optional<OverlaySurface::FeatherMask>& mask) const {
    Coverage out;
    if (!masked_) return out;  // no mask given: the whole window
    out.kind = Coverage::Kind::none;
    if (!mask) return out;
    const std::shared_ptr<const FeatherCoverage> raster = featherCoverage(*mask);
    if (!raster) return out;
    out.kind = Coverage::Kind::masked;
    // A raster whose box is empty is opaque everywhere, so the masked coverage keeps an empty box
    // and every row reads 255, a flat tint.
    if (raster->box.isEmpty() || width() <= 0 || height() <= 0) return out;

    // The window pixels whose (bilinear) sample reaches a raster pixel inside the raster's box.
    const double sx = width() / static_cast<double>(raster->pixelWidth);
    const double sy = height() / static_cast<double>(raster->pixelHeight);
    const QRect& b = raster->box;
    // Window pixel x samples raster column u = (x + 0.5) / sx - 0.5 together with the column after
    // it, so x touches the raster box when u lies in (left - 1, right + 1). Solving for x gives
    // these bounds, widened by one pixel against rounding. For example, with sx = 2 and left = 10,
    // floor(9.5 × 2 - 0.5) - 1 = 17.
    const int left = static_cast<int>(std::floor((b.left() - 0.5) * sx - 0.5)) - 1;
    const int right = static_cast<int>(std::ceil((b.right() + 1.5) * sx - 0.5)) + 1;
    const int top = static_cast<int>(std::floor((b.top() - 0.5) * sy - 0.5)) - 1;
    const int bottom = static_cast<int>(std::ceil((b.bottom() + 1.5) * sy - 0.5)) + 1;
    out.box = QRect(QPoint(left, top), QPoint(right, bottom)).intersected(rect());
    if (out.box.isEmpty()) return out;
    out.raster = raster;
    // Rows are sampled on each call, so the vertical scale is kept, while the columns are sampled
    // once here.
    out.scaleY = sy;
    const int pw = raster->pixelWidth;
    out.columns.resize(static_cast<std::size_t>(out.box.width()));
    out.weights.resize(out.columns.size());
    // Each window column inside the box gets its left raster column and the 8-bit fraction towards
    // the next one. For example, with sx = 2 and x = 21, u = 10.25, giving column 10 and weight
    // 64.
    for (int i = 0; i < out.box.width(); ++i) {
        const double u = std::clamp((out.box.left() + i + 0.5) / sx - 0.5, 0.0, pw - 1.0);
        const int lo = static_cast<int>(u);
        out.columns[static_cast<std::size_t>(i)] = lo;
        out.weights[static_cast<std::size_t>(i)] = static_cast<int>(std::lround((u - lo) * 256.0));
    }
    return out;
}

// Fills `out` with the coverage of window row y across `span`: 0 everywhere for Kind::none, 255
// otherwise. Masked rows then overwrite the part of `span` inside the box with sampled values.
void QtOverlayWindow::Coverage::row(int y, const QRect& span, std::vector<uchar>& out) const {
    out.assign(static_cast<std::size_t>(std::max(span.width(), 0)), static_cast<uchar>(kind == Kind::none ? 0 : 255));
    if (kind != Kind::masked || y < box.top() || y > box.bottom()) return;
    const int from = std::max(span.left(), box.left());
    const int to = std::min(span.right(), box.right());
    if (from > to) return;
    uchar* target = out.data() + (from - span.left());
    // A helper's coverage has no raster, so its alpha rows are copied one to one, offset by the
    // box.
    if (!raster) {
        if (alpha.isNull()) return;
        const uchar* line = alpha.constScanLine(y - box.top()) + (from - box.left());
        std::copy(line, line + (to - from + 1), target);
        return;
    }
    // Blended down first (the two raster rows around y, over the raster columns this span reads), then
    // across: the same sums as blending the four neighbours of each pixel at once.
    const FeatherCoverage& r = *raster;
    const int pw = r.pixelWidth;
    const int ph = r.pixelHeight;
    const QRect& b = r.box;
    // Uses the same centre-to-centre mapping as the columns, clamped to the raster. y1 stays on
    // the last row at the bottom edge.
    const double v = std::clamp((y + 0.5) / scaleY - 0.5, 0.0, ph - 1.0);
    const int y0 = static_cast<int>(v);
    const int y1 = std::min(y0 + 1, ph - 1);
    const int wy = static_cast<int>(std::lround((v - y0) * 256.0));
    // Raster rows outside the raster box count as 255, the fully opaque surround featherCoverage
    // left out.
    const bool upperIn = y0 >= b.top() && y0 <= b.bottom();
    const bool lowerIn = y1 >= b.top() && y1 <= b.bottom();
    if (!upperIn && !lowerIn) return;  // opaque all along
    const int first = columns[static_cast<std::size_t>(from - box.left())];
    // The right neighbour of the last column is read too, clamped to the raster's last column.
    const int last = std::min(columns[static_cast<std::size_t>(to - box.left())] + 1, pw - 1);
    // Reused across calls on the same thread, so a row does not allocate once the buffer has
    // grown.
    thread_local std::vector<int> down;
    down.resize(static_cast<std::size_t>(last - first + 1));
    const uchar* upper = upperIn ? r.alpha.constScanLine(y0 - b.top()) : nullptr;
    const uchar* lower = lowerIn ? r.alpha.constScanLine(y1 - b.top()) : nullptr;
    for (int c = first; c <= last; ++c) {
        const bool inside = c >= b.left() && c <= b.right();
        const int a = inside && upper ? upper[c - b.left()] : 255;
        const int d = inside && lower ? lower[c - b.left()] : 255;
        // Each entry is a vertical blend scaled by 256, at most 255 × 256.
        down[static_cast<std::size_t>(c - first)] = a * (256 - wy) + d * wy;
    }
    for (int x = from; x <= to; ++x) {
        const auto k = static_cast<std::size_t>(x - box.left());
        const auto x0 = static_cast<std::size_t>(columns[k] - first);
        const auto x1 = static_cast<std::size_t>(std::min(columns[k] + 1, pw - 1) - first);
        const int w = weights[k];
        // The two 256-step weights multiply to 65536, so adding half of that (1 << 15) and
        // shifting by 16 rounds to the nearest value. All-opaque inputs give (255 × 65536 + 32768)
        // >> 16 = 255.
        target[x - from] = static_cast<uchar>((down[x0] * (256 - w) + down[x1] * w + (1 << 15)) >> 16);
    }
}

// Returns the window region whose pixels change between two coverages. Two Kind::none coverages
// change nothing. If exactly one is none, the whole window changes. Otherwise only the masked
// boxes can differ, because outside them both read 255.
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
    // Once masked, an equal mask, including a second absent one, changes nothing.
    if (masked_ && mask_ == mask) return;  // what shows stays as it is
    finishCrossfade();                     // an unfinished cross-fade ends at once
    const bool wasMasked = masked_;
    masked_ = true;
    Coverage next = coverageFor(mask);
    holeInWindow_.reset();
    if (mask && mask->pixelWidth > 0 && mask->pixelHeight > 0) {
        // holeInWindow_ is the hole stretched to window pixels, which the blur region cuts out.
        // For example, a 2000-pixel window over a 1000-pixel raster gives sx = 2, so hole.x = 100
        // lands at 200.
        const double sx = width() / static_cast<double>(mask->pixelWidth);
        const double sy = height() / static_cast<double>(mask->pixelHeight);
        holeInWindow_ = Rect{mask->hole.x * sx, mask->hole.y * sy, mask->hole.width * sx, mask->hole.height * sy};
    }
    mask_ = mask;
    const int duration = milliseconds(crossfadeSeconds);
    using Kind = Coverage::Kind;
    // Cross-fades only when the window was already masked and is showing, both coverages are
    // masked with non-empty boxes, and some tint shows. Any other change swaps the coverage and
    // repaints only where it differs.
    if (duration > 0 && wasMasked && isVisible() && coverage_.kind == Kind::masked && next.kind == Kind::masked &&
        !coverage_.box.isEmpty() && !next.box.isEmpty() && painted_ * tintOpacity_ > 0.0) {
        startCrossfade(std::move(next), duration);
    } else {
        const QRegion dirty = differing(coverage_, next);
        coverage_ = std::move(next);
        if (!dirty.isEmpty()) refresh(dirty);
    }
    if (blur_) updateBlurRegion();
}

// Laid over the window's tint at the lesser coverage b = s min(f, o), an alpha a makes up the tint at f
// when b + a (1 - b) = s f: a = s (f - min) / (1 - b). One table entry for every pair (f, o).
static std::vector<uchar> differenceTable(double strength) {
    const double s = std::clamp(strength, 0.0, 1.0);
    // Indexed by f × 256 + o. For example, with s = 0.5, f = 255 and o = 0, the lesser coverage is
    // 0, so a = 0.5 and the entry is 128. Equal f and o always give 0.
    std::vector<uchar> table(256 * 256);
    for (int f = 0; f < 256; ++f) {
        for (int o = 0; o < 256; ++o) {
            const int lesser = std::min(f, o);
            const double below = s * lesser / 255.0;
            // `below` reaches 1 only when s = 1 and the lesser value is 255, and then f equals the
            // lesser value, so the entry is 0 and there is no division by zero.
            const double a = below < 1.0 ? s * (f - lesser) / 255.0 / (1.0 - below) : 0.0;
            table[static_cast<std::size_t>(f * 256 + o)] =
                static_cast<uchar>(std::clamp(static_cast<int>(a * 255.0 + 0.5), 0, 255));
        }
    }
    return table;
}

// The first coverage is looked up as f and the second as o, so swapping them gives the opposite
// fade's additions.
void QtOverlayWindow::differenceRow(const Coverage& from, const Coverage& other, const std::vector<uchar>& table, int y,
                                    const QRect& span, std::vector<uchar>& out) {
    thread_local std::vector<uchar> values;
    from.row(y, span, out);
    other.row(y, span, values);
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = table[static_cast<std::size_t>(out[k]) * 256 + values[k]];
}

// Builds an Alpha8 image of `box`, one differenceRow per row, in window coordinates.
QImage QtOverlayWindow::difference(const QRect& box, const Coverage& from, const Coverage& other,
                                   const std::vector<uchar>& table) const {
    QImage out(box.size(), QImage::Format_Alpha8);
    std::vector<uchar> row;
    for (int y = 0; y < box.height(); ++y) {
        differenceRow(from, other, table, box.top() + y, box, row);
        std::copy(row.begin(), row.end(), out.scanLine(y));
    }
    return out;
}

// Over the new hole, fadeOut_ carries the tint the old mask adds, and over the old hole, fadeIn_
// carries the tint the new mask adds. previous_ keeps the old coverage until the blend ends.
// nativePrepare can turn off native_ when the window is not 32-bit, and then this falls back to
// the Qt helpers.
void QtOverlayWindow::startCrossfade(Coverage next, int durationMs) {
    const double strength = painted_ * tintOpacity_;
    // Over the new hole the old mask adds tint, which fades out; over the old hole the new one adds tint,
    // which fades in.
    const std::vector<uchar> table = differenceTable(strength);
    if (native_ && nativePrepare()) {
        nativeStartBlend(coverage_, next, table);
    } else {
        fadeOut_.reset(new QtOverlayWindow(*this, next.box, difference(next.box, coverage_, next, table)));
        fadeIn_.reset(new QtOverlayWindow(*this, coverage_.box, difference(coverage_.box, next, coverage_, table)));
    }
    previous_ = std::move(coverage_);
    coverage_ = std::move(next);
    crossfadeArmed_ = false;
    crossfadeMs_ = durationMs;
    crossfadeStartMs_ = clock_.elapsed();
    // The fade-out part starts at the window's opacity and the fade-in part at 0, so the screen
    // first shows exactly the old mask.
    if (native_) {
        nativeSetOpacity(nativeFadeOut_, opacity_);
    } else {
        fadeOut_->applyOpacity(opacity_);
        fadeIn_->applyOpacity(0.0);
    }
    orderHelpers();
    // The server shows the small windows with their pixels before it takes the next request, and where
    // no compositor shows them (offscreen) nothing waits for them: the blend starts at once.
    armCrossfade();
    startTicking();
}

// The small windows are on screen with their pixels: the window under them drops to the lesser coverage
// in the new hole's box, and the blend starts.
void QtOverlayWindow::armCrossfade() {
    // Restarts the clock, so the duration is counted from the moment the lesser coverage shows.
    if (!previous_ || crossfadeArmed_) return;
    crossfadeArmed_ = true;
    crossfadeStartMs_ = clock_.elapsed();
    if (!native_) update(coverage_.box);  // (the server's boxes were set as the blend started)
}

// Ends a cross-fade at once and leaves the window showing the new coverage alone. It does nothing
// when no cross-fade is running. With `paint` false, the Qt path skips the repaint because the
// window is about to hide.
void QtOverlayWindow::finishCrossfade(bool paint) {
    if (!previous_) return;
    const QRect oldBox = previous_->box;
    const bool armed = crossfadeArmed_;
    previous_.reset();
    crossfadeArmed_ = false;
    // The window takes the new coverage in the old hole's box (and, when the blend never started, in the
    // new one's), then the small windows go.
    const QRegion changed = armed ? QRegion(oldBox) : QRegion(oldBox) + coverage_.box;
    if (native_) {
        // The box over the old hole goes; the one over the new hole already shows the new coverage.
        auto* native = x11();
        // Only the child marked `blend`, the lesser-coverage box over the old hole, is unmapped.
        // The child over the new hole stays.
        for (NativeBox& child : nativeBoxes_) {
            if (!child.blend) continue;
            child.blend = false;
            if (child.mapped && native && native->connection()) xcb_unmap_window(native->connection(), child.window);
            child.mapped = false;
        }
        nativeDestroyLayers();
        if (!armed) nativeSync(changed);
    } else if (paint) {
        update(changed);  // (about to go off screen: painted whole when shown again)
    }
    fadeOut_.reset();
    fadeIn_.reset();
}

void QtOverlayWindow::orderHelpers() {
    // Server layers are restacked directly above this window wherever the window is in the stack.
    if (native_ && (nativeFadeOut_ || nativeFadeIn_)) {
        auto* native = x11();
        if (!native || !native->connection()) return;
        // Directly above this window, wherever it is.
        for (std::uint32_t layer : {nativeFadeOut_, nativeFadeIn_}) {
            if (!layer) continue;
            const std::uint32_t values[] = {static_cast<std::uint32_t>(winId()), XCB_STACK_MODE_ABOVE};
            xcb_configure_window(native->connection(), layer, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                                 values);
        }
        xcb_flush(native->connection());
        return;
    }
    // Qt helpers follow this window's last order. Order::none leaves them where they are.
    for (QtOverlayWindow* helper : {fadeOut_.get(), fadeIn_.get()}) {
        if (!helper) continue;
        if (order_ == Order::below) {
            helper->orderBelow(orderedBelow_);  // directly below the same window: above this one
        } else if (order_ == Order::front) {
            helper->orderFront();
        }
    }
}

void QtOverlayWindow::startTicking() {
    if (!ticker_) {
        // Created on first use and parented to the window, so it goes with the window. The
        // interval is read again on every start, in case the window has moved to another screen.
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
        // fadeMs_ is always positive here, because fadeAlpha starts fading only for a non-zero
        // duration.
        const double t = std::min(1.0, static_cast<double>(now - fadeStartMs_) / fadeMs_);
        applyOpacity(fadeFrom_ + (fadeTo_ - fadeFrom_) * t);
        if (t >= 1.0) fading_ = false;
    }
    if (previous_) {
        if (crossfadeArmed_) {
            const double t = std::min(1.0, static_cast<double>(now - crossfadeStartMs_) / crossfadeMs_);
            // Ease in and out.
            const double e = t < 0.5 ? 2.0 * t * t : 1.0 - (2.0 - 2.0 * t) * (2.0 - 2.0 * t) / 2.0;
            if (t >= 1.0) {
                finishCrossfade();
            } else if (native_) {
                // The layers are separate top-level windows whose opacity does not multiply with
                // this window's, so the window opacity is applied to them here.
                nativeSetOpacity(nativeFadeOut_, opacity_ * (1.0 - e));
                nativeSetOpacity(nativeFadeIn_, opacity_ * e);
            } else {
                if (fadeOut_) fadeOut_->applyOpacity(opacity_ * (1.0 - e));
                if (fadeIn_) fadeIn_->applyOpacity(opacity_ * e);
            }
        } else if (fadeOut_) {
            // Until the blend is armed, the fade-out helper follows the window's opacity, so it
            // keeps pace with a fade running at the same time.
            fadeOut_->applyOpacity(opacity_);
        }
    }
    // The timer stops once neither a fade nor a cross-fade remains.
    if (!animating() && ticker_) ticker_->stop();
}

void QtOverlayWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A helper's coverage is a fixed image in its own pixels, so it is never rescaled.
    if (owner_) return;
    // The mask is stretched over the window: scale it again to the new size (the raster is cached).
    finishCrossfade();
    // featherCoverage caches the raster, so rescaling only recomputes the column table here.
    coverage_ = coverageFor(mask_);
    if (masked_ && mask_ && mask_->pixelWidth > 0 && mask_->pixelHeight > 0) {
        const double sx = width() / static_cast<double>(mask_->pixelWidth);
        const double sy = height() / static_cast<double>(mask_->pixelHeight);
        holeInWindow_ = Rect{mask_->hole.x * sx, mask_->hole.y * sy, mask_->hole.width * sx, mask_->hole.height * sy};
    }
    if (native_) nativeSync(rect());
}

void QtOverlayWindow::setBlurBehind(bool on) {
    blur_ = on;
    updateBlurRegion();
}

// Sends or clears the blur-behind region as a property of the native window. It does nothing
// without X11, before the first show, or when the server does not know the property.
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
        // Cuts out the hole's bounding box as four bands, for example a 100 × 100 window with a
        // hole at (20, 30, 40, 10) gives (0, 0, 100, 30), (0, 40, 100, 60), (0, 30, 20, 10) and
        // (60, 30, 40, 10).
        parts = {QRect(0, 0, all.width(), hole.top()),
                 QRect(0, hole.bottom() + 1, all.width(), all.height() - hole.bottom() - 1),
                 QRect(0, hole.top(), hole.left(), hole.height()),
                 QRect(hole.right() + 1, hole.top(), all.width() - hole.right() - 1, hole.height())};
    } else {
        parts = {all};
    }
    std::vector<std::uint32_t> values;
    for (const QRect& part : parts) {
        // Empty bands, such as a hole touching an edge, are left out of the property.
        if (part.isEmpty()) continue;
        values.insert(values.end(), {static_cast<std::uint32_t>(part.x()), static_cast<std::uint32_t>(part.y()),
                                     static_cast<std::uint32_t>(part.width()),
                                     static_cast<std::uint32_t>(part.height())});
    }
    // The property is a flat list of CARDINALs, four per rectangle: x, y, width, height.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_CARDINAL, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
    xcb_flush(connection);
}

void QtOverlayWindow::raiseToTop() {
    auto* native = x11();
    if (!native || !native->connection()) {
        // Without X11, Qt's raise() has to do.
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
    // Shows the window only if it is hidden, so ordering calls can run it every time.
    if (isVisible()) return;
    // Forces the native window to exist, so its opacity and background are set before it maps.
    winId();
    if (QWindow* handle = windowHandle()) handle->setOpacity(opacity_);
    // An empty changed region still sets the background and the hole boxes, because nativeSync
    // always redraws state that is new or has moved.
    if (native_) nativeSync(QRegion());  // the background and boxes set before the window maps
    show();
    if (native_) ++repaints_;            // the server paints it as it maps
}

void QtOverlayWindow::orderFront() {
    // Shows first, then installs the input shape and blur region, then raises, and records the
    // order so the helpers follow it.
    showNative();
    prepareNative();
    raiseToTop();
    order_ = Order::front;
    orderHelpers();
}

void QtOverlayWindow::orderBelow(WindowNumber target) {
    order_ = Order::below;
    // The target is kept, so helpers made later can be stacked below the same window.
    orderedBelow_ = target;
    orderBelowTarget(target);
    orderHelpers();
}

void QtOverlayWindow::orderBelowTarget(WindowNumber target) {
    showNative();
    prepareNative();
    auto* native = x11();
    if (!native || !native->connection()) {
        raiseToTop();
        return;
    }
    xcb_connection_t* connection = native->connection();
    // A restack sibling has to share the overlay's parent, the root window, so the target's
    // top-level ancestor, such as its frame, is used.
    const xcb_window_t sibling = topLevelOf(connection, target);
    const auto self = static_cast<xcb_window_t>(winId());
    // A target that is gone, or that is this window itself, leaves nothing to stack under, so the
    // overlay goes on top instead.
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
    // Ends the cross-fade without a repaint, since hiding makes the window paint whole when shown
    // again.
    finishCrossfade(false);
    order_ = Order::none;
    if (ticker_) ticker_->stop();
    hide();
    dropBackingStore();
}

// A hidden window keeps no pixels: the backing store shrinks to nothing and grows back (painting the
// whole window once) when the window shows again.
void QtOverlayWindow::dropBackingStore() {
    // Resizes only when the store is not already 1 × 1, so repeated hides cost nothing.
    if (QBackingStore* store = backingStore(); store && store->size() != QSize(1, 1)) store->resize(QSize(1, 1));
}

// Paints `area` at `strength`. While a cross-fade is armed, the window shows the lesser of both
// coverages, and before it is armed, the old coverage. Outside the hole boxes the tint is flat.
// Inside them the pixels come from Coverage::row through a premultiplied colour table.
void QtOverlayWindow::paintRect(QPainter& painter, const QRect& area, double strength) {
    using Kind = Coverage::Kind;
    const QRect r = area.intersected(rect());
    if (r.isEmpty()) return;
    // While a cross-fade runs the window shows the lesser of both coverages (before it is armed, the old).
    const bool lesser = previous_.has_value() && crossfadeArmed_;
    const Coverage& shown = previous_ && !crossfadeArmed_ ? *previous_ : coverage_;
    const QColor base = colourOf(style_);
    // Zero strength, or nothing to tint, clears the area. paintEvent paints with source
    // composition, so the clear replaces the old pixels.
    if (strength <= 0.0 || (!lesser && shown.kind == Kind::none)) {
        painter.fillRect(r, Qt::transparent);
        return;
    }
    QColor flat = base;
    flat.setAlpha(static_cast<int>(std::lround(strength * 255.0)));
    if (!lesser && shown.kind == Kind::whole) {
        painter.fillRect(r, flat);
        return;
    }
    // The flat tint around the hole's box (both boxes while blending), the masks inside.
    QRegion boxes(shown.kind == Kind::masked ? shown.box : QRect());
    if (lesser && previous_->kind == Kind::masked) boxes += previous_->box;
    for (const QRect& part : QRegion(r) - boxes) painter.fillRect(part, flat);

    // The tint at each coverage value, premultiplied.
    std::array<QRgb, 256> tint{};
    // For example, at strength 0.5 a coverage of 255 gives alpha 128, and each channel becomes
    // channel × 128 / 255.
    for (int c = 0; c < 256; ++c) {
        const int a = static_cast<int>(std::lround(strength * c));
        tint[static_cast<std::size_t>(c)] = qRgba(base.red() * a / 255, base.green() * a / 255, base.blue() * a / 255, a);
    }
    // Pixels go straight into the backing store when the painter draws into an image without scaling;
    // otherwise (a grab) through an image of the part.
    QImage* direct = nullptr;
    QPoint offset;
    if (QPaintDevice* device = painter.device(); device && device->devType() == QInternal::Image) {
        auto* image = static_cast<QImage*>(device);
        const QTransform& transform = painter.deviceTransform();
        // Direct writes are taken only for premultiplied ARGB32 with an integer translation, so
        // window pixels map one to one onto image pixels.
        if (image->format() == QImage::Format_ARGB32_Premultiplied && transform.type() <= QTransform::TxTranslate &&
            transform.dx() == std::round(transform.dx()) && transform.dy() == std::round(transform.dy())) {
            direct = image;
            offset = QPoint(static_cast<int>(transform.dx()), static_cast<int>(transform.dy()));
        }
    }
    std::vector<uchar> row, other;
    for (const QRect& part : QRegion(r) & boxes) {
        // A part is written in place only if it lies entirely inside the image after the offset.
        // Otherwise it is staged and drawn.
        const bool inImage = direct && direct->rect().contains(part.translated(offset));
        QImage staging;
        if (!inImage) staging = QImage(part.size(), QImage::Format_ARGB32_Premultiplied);
        row.resize(static_cast<std::size_t>(part.width()));
        other.resize(row.size());
        for (int y = 0; y < part.height(); ++y) {
            const int wy = part.top() + y;
            shown.row(wy, part, row);
            if (lesser) {
                previous_->row(wy, part, other);
                // The lesser value at each pixel hides whichever hole is more tinted, while the
                // helper windows add back what fades.
                for (std::size_t k = 0; k < row.size(); ++k) row[k] = std::min(row[k], other[k]);
            }
            QRgb* out = inImage ? reinterpret_cast<QRgb*>(direct->scanLine(wy + offset.y())) + part.left() + offset.x()
                                : reinterpret_cast<QRgb*>(staging.scanLine(y));
            for (std::size_t k = 0; k < row.size(); ++k) out[k] = tint[row[k]];
        }
        if (!inImage) painter.drawImage(part.topLeft(), staging);
    }
}

void QtOverlayWindow::paintEvent(QPaintEvent* event) {
    ++repaints_;
    lastPainted_ = event->region();
    {
        QPainter painter(this);
        // Source composition makes every painted pixel, including clear ones, replace what the
        // backing store held rather than blend over it.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // Helpers paint at strength 1 because the difference table already includes the owner's
        // strength.
        const double strength = owner_ ? 1.0 : painted_ * tintOpacity_;
        for (const QRect& r : event->region()) paintRect(painter, r, strength);
    }
}

// ---- Server-side pixels (X11) -------------------------------------------------------------------------

void QtOverlayWindow::refresh(const QRegion& region) {
    // Sends a change to the server or schedules a Qt repaint, depending on which one draws this
    // window.
    if (native_) {
        nativeSync(region);
    } else {
        update(region);
    }
}

// The window's visual and colormap (for the cross-fade's windows); false when it is not a 32-bit window,
// which then goes back to being painted by Qt.
bool QtOverlayWindow::nativePrepare() {
    // Decides once. A window that is not 32-bit deep, or has no X11 connection, turns native_ off
    // for good and goes back to Qt painting.
    if (nativeChecked_) return native_;
    nativeChecked_ = true;
    auto* native = x11();
    if (!native || !native->connection()) {
        native_ = false;
    } else {
        xcb_connection_t* connection = native->connection();
        const auto window = static_cast<xcb_window_t>(winId());
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        native_ = attributes && geometry && geometry->depth == 32;
        if (attributes) {
            // The visual and colormap are kept for nativeLayer, whose 32-bit windows sit on the
            // root and cannot copy them from their parent.
            nativeVisual_ = attributes->visual;
            nativeColormap_ = attributes->colormap;
        }
        free(attributes);
        free(geometry);
    }
    if (!native_) setUpdatesEnabled(true);
    return native_;
}

// A pixmap of `box` filled row by row (coverage values mapped through `tint`), sent in pieces of about
// 64 KiB so no image of the box is ever held.
std::uint32_t QtOverlayWindow::nativeUpload(const QRect& box,
                                            const std::function<void(int, std::vector<uchar>&)>& rowOf,
                                            const std::array<std::uint32_t, 256>& tint) {
    // Expects X11 to be present, since only the server path calls it. The caller owns the returned
    // pixmap.
    xcb_connection_t* connection = x11()->connection();
    const auto width = static_cast<std::uint32_t>(box.width());
    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    xcb_create_pixmap(connection, 32, pixmap, static_cast<xcb_window_t>(winId()), static_cast<std::uint16_t>(box.width()),
                      static_cast<std::uint16_t>(box.height()));
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, pixmap, 0, nullptr);
    const std::uint32_t stride = width * 4;
    // The maximum request length is counted in 4-byte units, so multiplying by 4 gives bytes, with
    // 64 bytes left for the request header. The piece is at most 64 KiB. For example, a 500-pixel
    // row uses 2000 bytes, so 32 rows go in each piece.
    const std::uint32_t largest = std::min<std::uint32_t>(64 * 1024, xcb_get_maximum_request_length(connection) * 4 - 64);
    // At least one row goes in each piece, however wide the box.
    const int rowsPerPiece = static_cast<int>(std::max<std::uint32_t>(1, largest / stride));
    std::vector<std::uint32_t> piece(static_cast<std::size_t>(width) * static_cast<std::size_t>(rowsPerPiece));
    std::vector<uchar> row(width);
    for (int top = 0; top < box.height(); top += rowsPerPiece) {
        const int rows = std::min(rowsPerPiece, box.height() - top);
        for (int y = 0; y < rows; ++y) {
            rowOf(box.top() + top + y, row);
            std::uint32_t* out = piece.data() + static_cast<std::size_t>(y) * width;
            for (std::uint32_t x = 0; x < width; ++x) out[x] = tint[row[x]];
        }
        // Each piece lands at its own row offset inside the pixmap.
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(top), 0, 32,
                      stride * static_cast<std::uint32_t>(rows), reinterpret_cast<const std::uint8_t*>(piece.data()));
    }
    xcb_free_gc(connection, gc);
    return pixmap;
}

namespace {
// The tint at each coverage value, premultiplied ARGB.
std::array<std::uint32_t, 256> tintTable(const QColor& base, double strength) {
    std::array<std::uint32_t, 256> tint{};
    for (int c = 0; c < 256; ++c) {
        // Matches paintRect's table but clamps the strength. For example, strength 1 maps coverage
        // c to alpha c.
        const int a = static_cast<int>(std::lround(std::clamp(strength, 0.0, 1.0) * c));
        tint[static_cast<std::size_t>(c)] = qRgba(base.red() * a / 255, base.green() * a / 255, base.blue() * a / 255, a);
    }
    return tint;
}

void emptyInputRegion(Display* display, unsigned long window) {
    // An empty input shape lets every pointer event fall through to the window below.
    XShapeCombineRectangles(display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
}
}  // namespace

// Brings the server's state up to what the window should show: the flat tint as the background,
// then up to two child windows, one per hole box. Anything unchanged and outside `changed` is
// kept. Without the server path it becomes a Qt update.
void QtOverlayWindow::nativeSync(const QRegion& changed) {
    if (!native_ || !nativePrepare()) {
        update(changed);
        return;
    }
    auto* native = x11();
    xcb_connection_t* connection = native->connection();
    const auto window = static_cast<xcb_window_t>(winId());
    // When Qt recreates the native window, the old children and background belong to the old
    // window, so all of them are set again.
    if (window != nativeParent_) {
        // A new native window (Qt made it again): its background and child windows are to be set anew.
        nativeParent_ = window;
        nativeBoxes_ = {};
        nativeBackgroundSet_ = false;
    }
    using Kind = Coverage::Kind;
    const bool lesser = previous_.has_value() && crossfadeArmed_;
    const Coverage& shown = previous_ && !crossfadeArmed_ ? *previous_ : coverage_;
    const double strength = painted_ * tintOpacity_;
    const bool tinted = strength > 0.0 && (lesser || shown.kind != Kind::none);
    const std::array<std::uint32_t, 256> tint = tintTable(colourOf(style_), strength);
    bool painted = false;

    // The flat tint: the window's background, painted by the server.
    const std::uint32_t pixel = tinted ? tint[255] : 0u;
    // The background is set and cleared only when its pixel changes or is not yet set, and a
    // change of background forces every box to be uploaded again below.
    const bool retint = !nativeBackgroundSet_ || pixel != nativeBackground_;
    if (retint) {
        xcb_change_window_attributes(connection, window, XCB_CW_BACK_PIXEL, &pixel);
        xcb_clear_area(connection, 0, window, 0, 0, 0, 0);
        nativeBackground_ = pixel;
        nativeBackgroundSet_ = true;
        painted = true;
    }

    // The hole boxes: one, or both while a cross-fade blends (each then shows the lesser coverage).
    std::vector<QRect> wanted;
    if (tinted) {
        auto add = [&](const Coverage& c) {
            const QRect box = c.box.intersected(rect());
            if (c.kind == Kind::masked && !box.isEmpty()) wanted.push_back(box);
        };
        add(shown);
        if (lesser) add(*previous_);
    }
    // A box that stays where it is keeps its child window.
    std::array<std::optional<QRect>, 2> slots;
    std::vector<QRect> rest;
    // A box matching a mapped child in the same place keeps that child. The remaining boxes take
    // the free slots in order.
    for (const QRect& box : wanted) {
        bool kept = false;
        for (std::size_t i = 0; i < slots.size() && !kept; ++i) {
            if (!slots[i] && nativeBoxes_[i].mapped && nativeBoxes_[i].box == box) {
                slots[i] = box;
                kept = true;
            }
        }
        if (!kept) rest.push_back(box);
    }
    for (const QRect& box : rest) {
        for (auto& slot : slots) {
            if (!slot) {
                slot = box;
                break;
            }
        }
    }
    std::vector<uchar> other;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        NativeBox& child = nativeBoxes_[i];
        // A slot with no box unmaps its child but keeps the window id for later reuse.
        if (!slots[i]) {
            if (child.mapped) {
                xcb_unmap_window(connection, child.window);
                child.mapped = false;
                painted = true;
            }
            continue;
        }
        const QRect box = *slots[i];
        // A box that is still in place, still tinted the same, and outside the changed region is
        // not uploaded again.
        if (!retint && child.mapped && child.box == box && !changed.intersects(box)) continue;
        const xcb_pixmap_t pixmap = nativeUpload(
            box,
            [&](int y, std::vector<uchar>& row) {
                shown.row(y, box, row);
                if (!lesser) return;
                previous_->row(y, box, other);
                for (std::size_t k = 0; k < row.size(); ++k) row[k] = std::min(row[k], other[k]);
            },
            tint);
        // A child is created with the pixmap as its background, so the server paints it with no
        // expose handling.
        if (!child.window) {
            child.window = xcb_generate_id(connection);
            const std::uint32_t values[] = {pixmap};
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, child.window, window, static_cast<std::int16_t>(box.x()),
                              static_cast<std::int16_t>(box.y()), static_cast<std::uint16_t>(box.width()),
                              static_cast<std::uint16_t>(box.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP, values);
            if (Display* display = native->display()) emptyInputRegion(display, child.window);
        } else {
            xcb_change_window_attributes(connection, child.window, XCB_CW_BACK_PIXMAP, &pixmap);
            const std::uint32_t geometry[] = {static_cast<std::uint32_t>(box.x()), static_cast<std::uint32_t>(box.y()),
                                              static_cast<std::uint32_t>(box.width()),
                                              static_cast<std::uint32_t>(box.height())};
            xcb_configure_window(connection, child.window,
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                     XCB_CONFIG_WINDOW_HEIGHT,
                                 geometry);
            // Clearing the area makes the server repaint the child with its new background pixmap
            // at once.
            xcb_clear_area(connection, 0, child.window, 0, 0, 0, 0);
        }
        xcb_free_pixmap(connection, pixmap);  // the window holds it
        if (!child.mapped) xcb_map_window(connection, child.window);
        child.mapped = true;
        child.box = box;
        painted = true;
    }
    xcb_flush(connection);
    // Counts a repaint only when something on a shown window changed.
    if (painted && isVisible()) {
        ++repaints_;
        lastPainted_ = changed;
    }
}

// A cross-fade from `from` to `to` as the server shows it, every pixel computed in one pass over the rows
// of both boxes (each coverage's row stretched once): the box over the new hole shows the new coverage
// (what it keeps after the blend), a box over the old hole, above it, the lesser of both (it goes when the
// blend ends); two small windows over the new and the old hole carry what the old and the new mask add.
void QtOverlayWindow::nativeStartBlend(const Coverage& from, const Coverage& to, const std::vector<uchar>& table) {
    // Sets up a whole cross-fade on the server in one pass. Target 0 shows the new coverage over
    // the new box. Target 1 shows the lesser coverage over the old box. Targets 2 and 3 hold the
    // old and new masks' additions, at full colour because the table already includes the
    // strength.
    auto* native = x11();
    xcb_connection_t* connection = native->connection();
    const auto window = static_cast<xcb_window_t>(winId());
    nativeDestroyLayers();
    const QRect oldBox = from.box.intersected(rect());
    const QRect newBox = to.box.intersected(rect());
    const QRect all = oldBox.united(newBox);
    const std::array<std::uint32_t, 256> tint = tintTable(colourOf(style_), painted_ * tintOpacity_);
    const std::array<std::uint32_t, 256> plain = tintTable(colourOf(style_), 1.0);

    struct Target {
        QRect box;
        const std::array<std::uint32_t, 256>* tint;
        xcb_pixmap_t pixmap = 0;
        std::vector<std::uint32_t> piece;
        int rowsPerPiece = 1;
        int pieceTop = 0;
        int filled = 0;
    };
    std::array<Target, 4> targets{Target{newBox, &tint}, Target{oldBox, &tint}, Target{newBox, &plain},
                                  Target{oldBox, &plain}};
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    bool gcMade = false;
    // Pieces are sized the same way as in nativeUpload, as many whole rows as fit in 64 KiB or the
    // server's request limit.
    const std::uint32_t largest = std::min<std::uint32_t>(64 * 1024, xcb_get_maximum_request_length(connection) * 4 - 64);
    for (Target& t : targets) {
        if (t.box.isEmpty()) continue;
        t.pixmap = xcb_generate_id(connection);
        xcb_create_pixmap(connection, 32, t.pixmap, window, static_cast<std::uint16_t>(t.box.width()),
                          static_cast<std::uint16_t>(t.box.height()));
        if (!gcMade) {
            // One graphics context, made from the first 32-bit pixmap, serves all four targets,
            // which share its depth.
            xcb_create_gc(connection, gc, t.pixmap, 0, nullptr);
            gcMade = true;
        }
        const auto stride = static_cast<std::uint32_t>(t.box.width()) * 4;
        t.rowsPerPiece = static_cast<int>(std::max<std::uint32_t>(1, largest / stride));
        t.piece.resize(static_cast<std::size_t>(t.box.width()) * static_cast<std::size_t>(t.rowsPerPiece));
        t.pieceTop = t.box.top();
    }
    std::vector<uchar> before, after;
    // Each coverage row is computed once across the union of both boxes, and every target reads
    // its own slice of that row.
    for (int y = all.top(); y <= all.bottom(); ++y) {
        from.row(y, all, before);
        to.row(y, all, after);
        for (std::size_t i = 0; i < targets.size(); ++i) {
            Target& t = targets[i];
            if (!t.pixmap || y < t.box.top() || y > t.box.bottom()) continue;
            const std::size_t offset = static_cast<std::size_t>(t.box.left() - all.left());
            std::uint32_t* out = t.piece.data() + static_cast<std::size_t>(t.filled) * static_cast<std::size_t>(t.box.width());
            const std::array<std::uint32_t, 256>& colours = *t.tint;
            for (int x = 0; x < t.box.width(); ++x) {
                const uchar o = before[offset + static_cast<std::size_t>(x)];
                const uchar n = after[offset + static_cast<std::size_t>(x)];
                uchar value = n;
                if (i == 1) value = std::min(o, n);
                if (i == 2) value = table[static_cast<std::size_t>(o) * 256 + n];
                if (i == 3) value = table[static_cast<std::size_t>(n) * 256 + o];
                out[x] = colours[value];
            }
            // A piece is sent when it is full or when its box ends, then it restarts at the next
            // row.
            if (++t.filled == t.rowsPerPiece || y == t.box.bottom()) {
                const auto width = static_cast<std::uint32_t>(t.box.width());
                xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, t.pixmap, gc, static_cast<std::uint16_t>(width),
                              static_cast<std::uint16_t>(t.filled), 0, static_cast<std::int16_t>(t.pieceTop - t.box.top()),
                              0, 32, width * 4 * static_cast<std::uint32_t>(t.filled),
                              reinterpret_cast<const std::uint8_t*>(t.piece.data()));
                t.pieceTop += t.filled;
                t.filled = 0;
            }
        }
    }
    if (gcMade) xcb_free_gc(connection, gc);

    // The small windows first (the old mask's additions at full opacity), then the window's boxes.
    nativeFadeOut_ = targets[2].pixmap ? nativeLayer(newBox, targets[2].pixmap) : 0;
    nativeFadeIn_ = targets[3].pixmap ? nativeLayer(oldBox, targets[3].pixmap) : 0;
    nativeSetOpacity(nativeFadeOut_, opacity_);
    // The child showing the old hole keeps its window for the lesser coverage; the other takes the new one.
    std::size_t oldSlot = 0;
    // The child already showing the old box is reused for the lesser coverage. If there is none,
    // slot 0 is used and the other slot shows the new box.
    for (std::size_t i = 0; i < nativeBoxes_.size(); ++i) {
        if (nativeBoxes_[i].mapped && nativeBoxes_[i].box == oldBox) oldSlot = i;
    }
    const std::size_t newSlot = 1 - oldSlot;
    auto place = [&](NativeBox& child, const QRect& box, xcb_pixmap_t pixmap) {
        if (!child.window) {
            child.window = xcb_generate_id(connection);
            const std::uint32_t values[] = {pixmap};
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, child.window, window, static_cast<std::int16_t>(box.x()),
                              static_cast<std::int16_t>(box.y()), static_cast<std::uint16_t>(box.width()),
                              static_cast<std::uint16_t>(box.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP, values);
            if (Display* display = native->display()) emptyInputRegion(display, child.window);
        } else {
            xcb_change_window_attributes(connection, child.window, XCB_CW_BACK_PIXMAP, &pixmap);
            const std::uint32_t geometry[] = {static_cast<std::uint32_t>(box.x()), static_cast<std::uint32_t>(box.y()),
                                              static_cast<std::uint32_t>(box.width()),
                                              static_cast<std::uint32_t>(box.height()), XCB_STACK_MODE_ABOVE};
            xcb_configure_window(connection, child.window,
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                     XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                                 geometry);
            xcb_clear_area(connection, 0, child.window, 0, 0, 0, 0);
        }
        xcb_free_pixmap(connection, pixmap);
        if (!child.mapped) xcb_map_window(connection, child.window);
        child.mapped = true;
        child.box = box;
    };
    if (targets[0].pixmap) place(nativeBoxes_[newSlot], newBox, targets[0].pixmap);
    if (targets[1].pixmap) {
        place(nativeBoxes_[oldSlot], oldBox, targets[1].pixmap);  // above the new one
        // Marks the child that finishCrossfade unmaps when the blend ends.
        nativeBoxes_[oldSlot].blend = true;
    }
    xcb_flush(connection);
    if (isVisible()) {
        ++repaints_;
        lastPainted_ = QRegion(newBox) + oldBox;
    }
}

// A top-level window over `box` of this one showing `pixmap` (which it takes), click-through, shown at
// opacity 0 (the caller sets it), directly above this window.
std::uint32_t QtOverlayWindow::nativeLayer(const QRect& box, std::uint32_t pixmap) {
    // Returns 0 without X11 or for an empty box, and then the cross-fade runs with no layer on
    // that side.
    auto* native = x11();
    if (!native || !native->connection() || box.isEmpty()) return 0;
    xcb_connection_t* connection = native->connection();
    const xcb_window_t layer = xcb_generate_id(connection);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // Values in the order of their mask bits: background pixmap, border pixel, override-redirect, colormap.
    const std::uint32_t values[] = {pixmap, 0, 1, nativeColormap_};
    // The layer is a child of the root, at screen coordinates made from this window's position
    // plus the box offset. Override-redirect keeps it out of the window manager's hands.
    xcb_create_window(connection, 32, layer, root, static_cast<std::int16_t>(x() + box.x()),
                      static_cast<std::int16_t>(y() + box.y()), static_cast<std::uint16_t>(box.width()),
                      static_cast<std::uint16_t>(box.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, nativeVisual_,
                      XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP, values);
    // The layer keeps the pixmap as its background, so the client's handle can go.
    xcb_free_pixmap(connection, pixmap);
    const std::string title = "Halvane overlay";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, layer, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    if (Display* display = native->display()) emptyInputRegion(display, layer);
    // Setting opacity 0 before mapping means the layer shows nothing until its caller raises the
    // opacity.
    nativeSetOpacity(layer, 0.0);
    xcb_map_window(connection, layer);
    // Stacked directly above this window, where the blend is meant to show.
    const std::uint32_t stacking[] = {static_cast<std::uint32_t>(winId()), XCB_STACK_MODE_ABOVE};
    xcb_configure_window(connection, layer, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, stacking);
    xcb_flush(connection);
    ++repaints_;
    return layer;
}

// Sets the standard window-opacity property that compositors read. It does nothing for window 0,
// without X11, or when the atom cannot be had.
void QtOverlayWindow::nativeSetOpacity(std::uint32_t window, double opacity) {
    auto* native = x11();
    if (!window || !native || !native->connection()) return;
    xcb_connection_t* connection = native->connection();
    // The atom is looked up once per window and reused on every frame of a fade.
    if (nativeOpacityAtom_ == XCB_ATOM_NONE) nativeOpacityAtom_ = atom(connection, "_NET_WM_WINDOW_OPACITY");
    const xcb_atom_t property = nativeOpacityAtom_;
    if (property == XCB_ATOM_NONE) return;
    // Opacity is scaled to the full 32-bit range: 1 gives 0xFFFFFFFF and 0.5 gives 2147483648.
    const auto value = static_cast<std::uint32_t>(std::lround(unit(opacity) * 4294967295.0));
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_CARDINAL, 32, 1, &value);
    xcb_flush(connection);
}

void QtOverlayWindow::nativeDestroyLayers() {
    auto* native = x11();
    if (!native || !native->connection()) return;
    // Each layer id is zeroed after it is destroyed, so a second call, such as from the
    // destructor, skips it.
    for (std::uint32_t* layer : {&nativeFadeOut_, &nativeFadeIn_}) {
        if (*layer) xcb_destroy_window(native->connection(), *layer);
        *layer = 0;
    }
    xcb_flush(native->connection());
}

// ---- QtOverlaySurfaceFactory ------------------------------------------------------------------------

QtOverlaySurfaceFactory::QtOverlaySurfaceFactory() = default;

bool QtOverlaySurfaceFactory::translucencyAvailable() const {
    // Needs a running QGuiApplication and some form of translucency. qtTranslucency() decides the
    // second part.
    return qGuiApp != nullptr && qtTranslucency() != QtTranslucency::unavailable;
}

std::unique_ptr<OverlaySurface> QtOverlaySurfaceFactory::create(const OverlaySurface::Style& style,
                                                                const Rect& frame) {
    if (!translucencyAvailable()) {
        // Logs once for each stretch without translucency. A later success resets the flag, so a
        // new loss is logged again.
        if (!reportedUnavailable_) {
            log().notice("Overlay windows unavailable: no compositing manager is running, so translucent "
                         "windows cannot be shown; overlay dimming is off until one starts");
            reportedUnavailable_ = true;
        }
        // Callers get null while translucency is missing and simply show no overlay.
        return nullptr;
    }
    reportedUnavailable_ = false;
    return std::make_unique<QtOverlaySurface>(style, frame);
}

}  // namespace halvane::platform
