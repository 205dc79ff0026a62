/*
 * Each public call wraps its work in a lambda and hands it to post(), which runs it on the main
 * strand only while the controller still exists; only these lambdas, relayout and removeAllNow
 * touch windows_. windows_ maps a display to its overlay surface: applyDim creates one on first
 * use, and remove, prune, removeAllNow and relayout order a surface out before erasing it. The
 * screen observer registered in create() calls relayout, which refits or drops overlays; the
 * destructor unregisters it.
 */
#include "display/OverlayDimController.hpp"

#include "display/FeatheredHoleOverlay.hpp"

#include <algorithm>
#include <vector>

namespace halvane::display {

std::shared_ptr<OverlayDimController> OverlayDimController::create(rt::Strand& mainStrand,
                                                                   platform::DisplayServer& displays,
                                                                   platform::OverlaySurface::Factory& surfaces) {
    // The observer is added here rather than in the constructor because it needs a weak_ptr, which
    // exists only once the shared_ptr owns the controller.
    auto controller = std::make_shared<OverlayDimController>(Private{}, mainStrand, displays, surfaces);
    std::weak_ptr<OverlayDimController> weak = controller;
    controller->screenObserver_ = displays.addScreenParametersObserver([weak] {
        if (auto self = weak.lock()) self->relayout();
    });
    return controller;
}

OverlayDimController::OverlayDimController(Private, rt::Strand& mainStrand, platform::DisplayServer& displays,
                                           platform::OverlaySurface::Factory& surfaces)
    : mainStrand_(mainStrand), displays_(displays), surfaces_(surfaces) {}

OverlayDimController::~OverlayDimController() {
    // Skipped when no valid token was ever stored.
    if (screenObserver_ != platform::DisplayServer::kInvalidObserver) displays_.removeObserver(screenObserver_);
}

double OverlayDimController::alphaForLevel(int level) {
    const int clamped = std::clamp(level, 0, 100);
    // Example: level 40 gives 0.6 x 0.85 = 0.51; level 100 gives 0, which applyDim hides.
    return (1.0 - static_cast<double>(clamped) / 100.0) * kMaxAlpha;
}

void OverlayDimController::post(std::function<void(OverlayDimController&)> work) {
    std::weak_ptr<OverlayDimController> weak = weak_from_this();
    // The weak lock makes work queued before destruction a no-op when it runs afterwards.
    mainStrand_.post([weak, work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
}

void OverlayDimController::setDim(int level, DisplayID display) {
    post([level, display](OverlayDimController& self) { self.applyDim(level, display); });
}

void OverlayDimController::remove(DisplayID display) {
    post([display](OverlayDimController& self) {
        auto it = self.windows_.find(display);
        if (it == self.windows_.end()) return;
        it->second->orderOut();
        self.windows_.erase(it);
    });
}

void OverlayDimController::prune(std::set<DisplayID> keep) {
    // keep is moved into the lambda because it is read only later, on the main strand.
    post([keep = std::move(keep)](OverlayDimController& self) {
        for (auto it = self.windows_.begin(); it != self.windows_.end();) {
            if (keep.contains(it->first)) {
                ++it;
                continue;
            }
            it->second->orderOut();
            // erase returns the next iterator, keeping the loop valid while removing.
            it = self.windows_.erase(it);
        }
    });
}

void OverlayDimController::removeAll() {
    post([](OverlayDimController& self) { self.removeAllNow(); });
}

void OverlayDimController::removeAllNow() {
    // Runs on the spot with no posting, so the caller must already be on the main strand.
    for (auto& [display, window] : windows_) window->orderOut();
    windows_.clear();
}

std::set<platform::DisplayID> OverlayDimController::overlaidDisplays() const {
    std::set<DisplayID> out;
    for (const auto& [display, window] : windows_) out.insert(display);
    return out;
}

// A display's screen: an active display with known bounds. Disabled, mirrored-away and unknown displays
// have none.
std::optional<platform::Rect> OverlayDimController::screenFrame(platform::DisplayID display) const {
    return FeatheredHoleOverlay::screen(displays_, display);
}

void OverlayDimController::applyDim(int level, DisplayID display) {
    const std::optional<platform::Rect> frame = screenFrame(display);
    // A display without a screen keeps whatever overlay it had, neither updated nor hidden.
    if (!frame) return;
    const double alpha = alphaForLevel(level);

    auto it = windows_.find(display);
    if (it == windows_.end()) {
        std::unique_ptr<platform::OverlaySurface> window = surfaces_.create(platform::OverlaySurface::Style{}, *frame);
        // A null surface leaves windows_ unchanged, so the next setDim tries to create one again.
        if (!window) return;  // no compositor: the display goes without its overlay
        it = windows_.emplace(display, std::move(window)).first;
    }
    platform::OverlaySurface& window = *it->second;
    // Refit on every call so a level change also picks up a moved screen.
    window.setFrame(*frame);
    window.setAlpha(alpha);
    // A hidden overlay stays in windows_, so a later darker level reuses the same surface.
    if (alpha <= kHiddenAlpha) {
        window.orderOut();
    } else {
        window.orderFront();
    }
}

void OverlayDimController::relayout() {
    // The IDs are gathered first because the loop below erases from windows_.
    std::vector<DisplayID> ids;
    ids.reserve(windows_.size());
    for (const auto& [display, window] : windows_) ids.push_back(display);
    for (DisplayID display : ids) {
        auto it = windows_.find(display);
        if (it == windows_.end()) continue;
        if (const std::optional<platform::Rect> frame = screenFrame(display)) {
            it->second->setFrame(*frame);
        } else {
            it->second->orderOut();
            windows_.erase(it);
        }
    }
}

}  // namespace halvane::display
