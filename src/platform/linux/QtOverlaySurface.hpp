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
// Painting: the tint colour at (tint opacity x window alpha), limited by the feathered mask (rendered by
// renderFeatherMask and stretched over the window); a mask change with a cross-fade blends the old and
// new masks; fades animate the window alpha.
//
// Threads: the Qt main thread (the runtime's main strand under QtMainLoop) only.

#include <QImage>
#include <QWidget>

#include <memory>
#include <optional>

#include "platform/OverlaySurface.hpp"

class QVariantAnimation;

namespace halvane::platform {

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

    double alpha() const { return alpha_; }
    double tintOpacity() const { return tintOpacity_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void prepareNative();  // X11: input shape, once the native window exists
    void updateBlurRegion();
    void raiseToTop();
    QImage tintImage(const QImage& coverage) const;

    OverlaySurface::Style style_;
    double alpha_ = 0.0;
    double tintOpacity_ = 1.0;
    bool masked_ = false;     // a mask was given (else the whole window is tinted)
    QImage tint_;             // the tint colour limited by the mask; null: nothing tinted
    QImage previousTint_;     // the tint faded out during a cross-fade
    double crossfade_ = 1.0;  // progress of the cross-fade, 1 when none runs
    std::optional<Rect> holeInWindow_;
    bool blur_ = false;
    bool nativeReady_ = false;
    QVariantAnimation* fade_ = nullptr;
    QVariantAnimation* crossfadeAnimation_ = nullptr;
};

class QtOverlaySurfaceFactory final : public OverlaySurface::Factory {
public:
    // Needs a QApplication.
    QtOverlaySurfaceFactory();
    std::unique_ptr<OverlaySurface> create(const OverlaySurface::Style& style, const Rect& frame) override;

    // Whether translucent windows can show now: on X11, whether a compositing manager runs; true on the
    // other platforms.
    bool translucencyAvailable() const;

private:
    bool reportedUnavailable_ = false;
};

}  // namespace halvane::platform
