#pragma once
// The Qt backend of the OverlaySurface port: frameless, translucent windows that never take focus and let
// every click through.
//
// On X11 (the xcb platform) a surface is an override-redirect top-level window (the window manager does
// not manage it: no decoration, no focus, not in task bars, pagers or the window switcher, on every
// workspace) with a 32-bit ARGB visual and an empty input region set through the X shape extension, so
// every pointer event goes to the window below. It is stacked by raising it (screenSaver and floating
// levels) or directly below the top-level window that holds another application's window (orderBelow).
// Blur behind the tint is asked of the compositor through the _KDE_NET_WM_BLUR_BEHIND_REGION property
// (compositors that do not know it ignore it).
//
// A translucent window shows only while a compositing manager runs (it owns the _NET_WM_CM_S<screen>
// selection). Without one the factory makes no surface (the overlay path is unavailable) and says so in
// the log once, until a compositor appears.
//
// On other Qt platforms (offscreen, for tests and renders) windows are made without the X11 parts.
//
// Painting is kept to what changes on screen:
// - The window's alpha is split in two: the strength painted into the pixels and the window's opacity
//   (_NET_WM_WINDOW_OPACITY), which the compositing manager applies. setAlpha paints (the pixels carry the
//   alpha, as the virtual-display overlays want); fadeAlpha changes only the window's opacity, step by
//   step, over the tint painted at full strength (painted once more only after a weaker setAlpha), so a
//   fade costs no repaint.
// - The tint outside the hole's soft edge is a flat colour; only the box around the hole comes from the
//   mask, scaled to window pixels once per mask (featherCoverage renders each mask once, see there).
// - On X11 the server holds the pixels and paints them: the window's background is the flat tint, and
//   the hole's box is a child window whose background is a pixmap of the tinted mask, sent once per
//   change in pieces of 64 KiB. Qt never paints such a window and keeps no backing store for it, so
//   showing it again, moving it or fading it costs no painting here. (A window whose visual is not
//   32-bit, and the other platforms, paint through Qt instead: boxes straight into the backing store,
//   which is the window's own size and is given back while the window is hidden.)
// - A new mask repaints the boxes of the old and the new hole only; a new tint strength or alpha the
//   whole window; a move of the window nothing.
// - A mask cross-fade is blended by the compositing manager: the window shows the lesser of the old and
//   the new coverage (everything tinted that either tints), and two small windows over the two hole boxes
//   carry what the old and the new mask add to it; their opacities step once per refresh of the window's
//   screen, one falling, one rising, so the sum is the linear blend of the two masks. The cross-fade paints
//   the new hole's box and the two small windows once each as it starts and the old hole's box as it ends;
//   then the small windows go. The opacity steps of a fade come once per refresh too, and stop at its end.
//
// Threads: the Qt main thread (the runtime's main strand under QtMainLoop) only.

#include <QElapsedTimer>
#include <QImage>
#include <QRegion>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include <memory>
#include <optional>

#include "platform/OverlaySurface.hpp"

class QTimer;

namespace halvane::platform {

struct FeatherCoverage;

// The window behind a Qt surface; public so tests can render one offscreen.
class QtOverlayWindow final : public QWidget {
public:
    QtOverlayWindow(const OverlaySurface::Style& style, const Rect& frame);
    ~QtOverlayWindow() override;

    void setFrame(const Rect& frame);
    void setAlpha(double alpha);
    void fadeAlpha(double alpha, double seconds);
    void setTintOpacity(double opacity);
    void setMask(const std::optional<OverlaySurface::FeatherMask>& mask, double crossfadeSeconds);
    void setBlurBehind(bool on);
    void orderFront();
    void orderBelow(WindowNumber window);
    void orderOut();

    // The window's alpha: the painted strength times the window's opacity.
    double alpha() const { return painted_ * opacity_; }
    double tintOpacity() const { return tintOpacity_; }
    // For tests and benchmarks: paint events so far and the region of the last, and whether a fade or
    // cross-fade still runs.
    std::uint64_t repaints() const { return repaints_; }
    const QRegion& lastPainted() const { return lastPainted_; }
    bool animating() const;
    // For tests: whether a mask cross-fade runs, and the window as the compositing manager shows it (this
    // window with the cross-fade's small windows over it at their opacities, the window's own opacity
    // left out), now or at a given progress of the blend (0 the old mask, 1 the new one).
    bool crossfading() const { return previous_.has_value(); }
    QImage composedGrab(std::optional<double> blend = std::nullopt);
    // The interval of animation steps: one refresh of the window's screen (60 Hz when unknown).
    int frameIntervalMs() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What the window tints, in window pixels: everything, nothing, or everything but a hole whose soft
    // edge lies inside `box` (coverage there in `alpha`, Format_Alpha8; full coverage outside it).
    // The values inside `box` come either from a mask's raster, scaled to window pixels (bilinearly, pixel
    // centres matched, as a smooth stretch would) row by row as they are asked for, so no image of the box
    // is kept; or from `alpha`, an image of the box.
    struct Coverage {
        enum class Kind { whole, none, masked };
        Kind kind = Kind::whole;
        QRect box;
        std::shared_ptr<const FeatherCoverage> raster;
        std::vector<int> columns;  // per column of the box: the raster column at its left
        std::vector<int> weights;  // and the weight (0...256) of the raster column at its right
        double scaleY = 1.0;       // window pixels per raster pixel, down
        QImage alpha;
        // The values of row `y` over the columns of `span` (255 full tint, 0 none), into `out`.
        void row(int y, const QRect& span, std::vector<uchar>& out) const;
    };

    // A cross-fade's small window over `box` (window pixels of `owner`) showing `alpha` as it is.
    QtOverlayWindow(QtOverlayWindow& owner, const QRect& box, QImage alpha);

    void prepareNative();  // X11: input shape, once the native window exists
    void updateBlurRegion();
    void raiseToTop();
    void orderBelowTarget(WindowNumber window);
    void applyOpacity(double opacity);
    Coverage coverageFor(const std::optional<OverlaySurface::FeatherMask>& mask) const;
    QRegion differing(const Coverage& a, const Coverage& b) const;
    void tick();
    void startTicking();
    void paintRect(QPainter& painter, const QRect& rect, double strength);
    void startCrossfade(Coverage next, int durationMs);
    void armCrossfade();
    void finishCrossfade(bool paint = true);
    void orderHelpers();
    // A cross-fade's small window over `span`: what `from` tints more than the lesser of `from` and
    // `other` (see differenceTable), row by row or as an image.
    static void differenceRow(const Coverage& from, const Coverage& other, const std::vector<uchar>& table, int y,
                              const QRect& span, std::vector<uchar>& out);
    QImage difference(const QRect& box, const Coverage& from, const Coverage& other,
                      const std::vector<uchar>& table) const;
    void dropBackingStore();
    void showNative();

    OverlaySurface::Style style_;
    // A new window: the tint painted at full strength, the window's opacity 0.
    double painted_ = 1.0;   // strength painted into the pixels
    double opacity_ = 0.0;   // the window's opacity, applied by the compositor
    double tintOpacity_ = 1.0;
    bool masked_ = false;    // a mask was given (else the whole window is tinted)
    std::optional<OverlaySurface::FeatherMask> mask_;
    Coverage coverage_;
    // A cross-fade from `previous_` to `coverage_`: until it is armed the window shows `previous_`, then
    // the lesser of the two under the small windows `fadeOut_` (over the new hole's box, what the old mask
    // adds) and `fadeIn_` (over the old hole's box, what the new one adds).
    std::optional<Coverage> previous_;
    bool crossfadeArmed_ = false;
    std::int64_t crossfadeStartMs_ = 0;
    int crossfadeMs_ = 0;
    std::unique_ptr<QtOverlayWindow> fadeOut_;
    std::unique_ptr<QtOverlayWindow> fadeIn_;
    // A small window: the window it belongs to.
    QtOverlayWindow* owner_ = nullptr;
    // How the window was last ordered (the small windows follow it): not, to the front, or below a window.
    enum class Order { none, front, below };
    Order order_ = Order::none;
    WindowNumber orderedBelow_ = 0;
    // A fade of the window's opacity.
    bool fading_ = false;
    double fadeFrom_ = 0.0;
    double fadeTo_ = 0.0;
    std::int64_t fadeStartMs_ = 0;
    int fadeMs_ = 0;
    // X11: the pixels live in the server. The window's background is the flat tint (the server paints it),
    // and each hole's box is a child window whose background is a pixmap of the tinted mask, uploaded
    // once per change; a cross-fade's small windows are plain override-redirect windows with pixmaps too.
    // Qt never paints such a window (its updates are off) and keeps no backing store for it.
    struct NativeBox {
        std::uint32_t window = 0;
        QRect box;
        bool mapped = false;
        bool blend = false;  // over the old hole while a cross-fade runs
    };
    void nativeSync(const QRegion& changed);
    bool nativePrepare();
    std::uint32_t nativeUpload(const QRect& box, const std::function<void(int, std::vector<uchar>&)>& rowOf,
                               const std::array<std::uint32_t, 256>& tint);
    std::uint32_t nativeLayer(const QRect& box, std::uint32_t pixmap);
    void nativeStartBlend(const Coverage& from, const Coverage& to, const std::vector<uchar>& table);
    void nativeSetOpacity(std::uint32_t window, double opacity);
    void nativeDestroyLayers();
    void refresh(const QRegion& region);
    bool native_ = false;
    bool nativeChecked_ = false;
    std::uint32_t nativeVisual_ = 0;
    std::uint32_t nativeColormap_ = 0;
    std::uint32_t nativeBackground_ = 0;
    bool nativeBackgroundSet_ = false;
    std::array<NativeBox, 2> nativeBoxes_{};
    std::uint32_t nativeFadeOut_ = 0;
    std::uint32_t nativeFadeIn_ = 0;
    std::uint32_t nativeOpacityAtom_ = 0;
    std::uint32_t nativeParent_ = 0;  // the native window the background and boxes were set on
    QTimer* ticker_ = nullptr;
    QElapsedTimer clock_;
    std::optional<Rect> holeInWindow_;
    bool blur_ = false;
    bool nativeReady_ = false;
    std::uint64_t repaints_ = 0;
    QRegion lastPainted_;
};

class QtOverlaySurfaceFactory final : public OverlaySurface::Factory {
public:
    // Needs a QApplication.
    QtOverlaySurfaceFactory();
    std::unique_ptr<OverlaySurface> create(const OverlaySurface::Style& style, const Rect& frame) override;

    // Whether translucent windows can show now: on X11, whether a compositing manager runs; true on the
    // other platforms.
    bool translucencyAvailable() const;
    bool canShow() const override { return translucencyAvailable(); }

private:
    bool reportedUnavailable_ = false;
};

}  // namespace halvane::platform
