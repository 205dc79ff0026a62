/*
 * Draws one screen-covering tinted overlay with a soft-edged hole. It keeps what the owner asked
 * for (frame, mask, blur, tint, alpha, stacking) in fields. surface() creates the window on first
 * use and replays those fields onto it. A factory that refuses just leaves every call as a record.
 * show() and hide() each raise a generation counter, so a hide's delayed orderOut() runs only if
 * no later show or hide came first. makeFeatherMask() turns the hole into a raster at reduced
 * resolution, scaling its geometry to match.
 */
#include "display/FeatheredHoleOverlay.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace halvane::display {

namespace {
// Longest side of a mask raster, in pixels, and the lowest render scale.
constexpr double kMaskLongestSide = 1000.0;
// For example, a 10000-point side would give 1000/10000 = 0.1, which is raised to 0.2.
constexpr double kMinRenderScale = 0.2;
// Corner radius and the edge softness that even spread 0 has, as fractions of the hole's shorter side.
constexpr double kCornerFraction = 0.08;
// For example, with spread 0 and a 156.25-pixel shorter side, sigma is 0.06 × 156.25 = 9.375.
constexpr double kBaseSoftness = 0.06;
// Below this sigma (pixels) a blur would not show: the edge stays hard.
constexpr double kMinBlurSigma = 0.5;

bool finite(const platform::Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// Flips a negative extent: x 100 with width −50 becomes x 50 with width 50.
platform::Rect standardised(platform::Rect r) {
    if (r.width < 0) {
        r.x += r.width;
        r.width = -r.width;
    }
    if (r.height < 0) {
        r.y += r.height;
        r.height = -r.height;
    }
    return r;
}

// Upper bound on the hide timer, applied through clampedSeconds.
constexpr rt::Duration kLongestFade = std::chrono::hours(1);
}  // namespace

FeatheredHoleOverlay::FeatheredHoleOverlay(rt::Strand& mainStrand, platform::OverlaySurface::Factory& surfaces,
                                           Level level, double holeMoveCrossfade)
    : mainStrand_(mainStrand), surfaces_(surfaces), level_(level), holeMoveCrossfade_(holeMoveCrossfade) {}

FeatheredHoleOverlay::~FeatheredHoleOverlay() = default;

platform::OverlaySurface* FeatheredHoleOverlay::surface() {
    if (surface_) return surface_.get();
    platform::OverlaySurface::Style style;
    style.level = level_;
    surface_ = surfaces_.create(style, frame_);
    if (!surface_) return nullptr;
    // Bring a surface made late to what the owner asked for so far.
    if (tintOpacity_ != 1.0) surface_->setTintOpacity(tintOpacity_);
    if (maskSet_) surface_->setMask(mask_, 0.0);
    if (blur_) surface_->setBlurBehind(true);
    if (alpha_ != 0.0) surface_->setAlpha(alpha_);
    // Restores stacking only if the owner had shown it and it was not ordered out since.
    if (onScreen_) {
        if (belowWindow_) {
            surface_->orderBelow(*belowWindow_);
        } else {
            surface_->orderFront();
        }
    }
    return surface_.get();
}

void FeatheredHoleOverlay::setFrame(const platform::Rect& frame) {
    frame_ = frame;
    if (auto* s = surface()) s->setFrame(frame);
}

void FeatheredHoleOverlay::update(const platform::Rect& holeLocal, double spread, bool blurEnabled, double scale,
                                  bool animateHoleMove) {
    mask_ = makeFeatherMask(frame_.size(), holeLocal, spread, scale);
    maskSet_ = true;
    const bool blurChanged = blur_ != blurEnabled;
    blur_ = blurEnabled;
    auto* s = surface();
    // Without a surface, the mask and blur stay recorded in fields for a later replay.
    if (!s) return;
    const bool crossfade = animateHoleMove && holeMoveCrossfade_ > 0.0;
    s->setMask(mask_, crossfade ? holeMoveCrossfade_ : 0.0);
    // Blur is sent only when the switch changed; the mask is sent on every update.
    if (blurChanged) s->setBlurBehind(blurEnabled);
}

void FeatheredHoleOverlay::setDimOpacity(double opacity) {
    tintOpacity_ = opacity;
    if (auto* s = surface()) s->setTintOpacity(opacity);
}

void FeatheredHoleOverlay::show(std::optional<platform::WindowNumber> belowWindow, double fadeDuration,
                                bool wasEngaged) {
    // Invalidates any pending hide completion, so it no longer takes the window off screen.
    ++fadeGeneration_;
    onScreen_ = true;
    belowWindow_ = belowWindow;
    auto* s = surface();
    if (s) {
        if (belowWindow) {
            s->orderBelow(*belowWindow);
        } else {
            s->orderFront();
        }
    }
    // Already engaged: the window is reordered, but its alpha and alpha_ are left as they were.
    if (wasEngaged) return;
    alpha_ = 1.0;
    if (s) s->fadeAlpha(1.0, fadeDuration);
}

void FeatheredHoleOverlay::hide(double fadeDuration) {
    const std::int64_t generation = ++fadeGeneration_;
    alpha_ = 0.0;
    if (auto* s = surface()) s->fadeAlpha(0.0, fadeDuration);
    // The callback compares its captured generation, so only the latest hide orders out.
    hideTimer_ = rt::Scheduler::oneShot(mainStrand_, rt::clampedSeconds(fadeDuration, kLongestFade),
                                        [this, generation] {
                                            if (fadeGeneration_ == generation) orderOut();
                                        });
}

void FeatheredHoleOverlay::orderOut() {
    onScreen_ = false;
    belowWindow_.reset();
    // Does not create a surface just to hide one that was never made.
    if (surface_) surface_->orderOut();
}

std::optional<FeatheredHoleOverlay::FeatherMask> FeatheredHoleOverlay::makeFeatherMask(platform::Size size,
                                                                                      platform::Rect hole,
                                                                                      double spread,
                                                                                      double scale) {
    const double longest = std::max(size.width, size.height);
    // Rejects zero, negative or NaN sizes, infinite sizes and a non-finite hole.
    if (!(longest > 0.0) || !std::isfinite(longest) || !finite(hole)) return std::nullopt;
    const double density = std::isfinite(scale) ? scale : 1.0;
    // For example, with size 1920×1080 and scale 1, k = max(0.2, min(1000/1920, 1)) ≈ 0.5208. That
    // gives pw = 1000 and ph = trunc(562.5) = 562.
    const double k = std::max(kMinRenderScale, std::min(kMaskLongestSide / longest, density));
    const double pw = std::trunc(size.width * k);
    const double ph = std::trunc(size.height * k);
    // A tiny side can truncate to 0 pixels, for example height 1 with k 0.5.
    if (!(pw > 0.0) || !(ph > 0.0)) return std::nullopt;

    hole = standardised(hole);
    const platform::Rect scaled{hole.x * k, hole.y * k, hole.width * k, hole.height * k};
    const double shorter = std::min(scaled.width, scaled.height);
    // A negative or NaN spread counts as 0, leaving only the base softness.
    const double softness = std::isfinite(spread) ? std::max(spread, 0.0) : 0.0;
    const double sigma = (softness + kBaseSoftness) * shorter;

    FeatherMask mask;
    mask.pixelWidth = static_cast<int>(pw);
    mask.pixelHeight = static_cast<int>(ph);
    mask.hole = scaled;
    mask.cornerRadius = kCornerFraction * shorter;
    // A sigma of 0.5 pixels or less becomes 0, which means a hard edge.
    mask.blurSigma = sigma > kMinBlurSigma ? sigma : 0.0;
    return mask;
}

std::optional<platform::Rect> FeatheredHoleOverlay::screen(const platform::DisplayServer& displays,
                                                           platform::DisplayID display) {
    const std::vector<platform::DisplayID> active = displays.activeDisplays();
    // An inactive display yields none even if the server still has info for it.
    if (std::find(active.begin(), active.end(), display) == active.end()) return std::nullopt;
    const std::optional<platform::DisplayInfo> info = displays.display(display);
    if (!info) return std::nullopt;
    return info->bounds;
}

platform::Rect FeatheredHoleOverlay::windowLocalRect(const platform::Rect& global,
                                                     const platform::Rect& screenFrame) {
    const platform::Rect r = standardised(global);
    // For example, global (2020, 100) over a screen at (1920, 0) becomes (100, 100).
    return {r.x - screenFrame.x, r.y - screenFrame.y, r.width, r.height};
}

}  // namespace halvane::display
