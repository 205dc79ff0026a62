#pragma once
// OverlayDimController: the brightness path of virtual displays. A virtual display has no backlight, no
// DDC/CI and no gamma tables we could trust, so it is dimmed by a black, click-through overlay window laid
// over its whole screen whose opacity rises as the requested level falls. One overlay per display ID.
//
// Callers: the brightness controller (writes along the overlay path, leaving it, forgetting displays) and
// the application object at termination (removeAllNow).
//
// Threads: every operation may be called from any strand or thread; it posts its work to the main strand
// and returns at once. Work runs there in the order it was posted, so a caller cannot see the result of
// its call synchronously. The overlays themselves are touched only on the main strand. The controller
// follows screen changes (DisplayServer screen-parameters events, delivered on the main strand) and moves
// or drops its overlays accordingly.
//
// Create it with create() (posted work and the screen observer hold it weakly, so work queued after the
// controller is gone does nothing); destroy it on the main strand.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "platform/DisplayServer.hpp"
#include "platform/OverlaySurface.hpp"
#include "runtime/Runtime.hpp"

namespace halvane::display {

class OverlayDimController : public std::enable_shared_from_this<OverlayDimController> {
public:
    using DisplayID = platform::DisplayID;

    // Opacity of the darkest overlay (level 0): the screen never goes fully black.
    static constexpr double kMaxAlpha = 0.85;
    // Overlays at or below this opacity are hidden rather than drawn.
    static constexpr double kHiddenAlpha = 0.001;

    static std::shared_ptr<OverlayDimController> create(rt::Strand& mainStrand, platform::DisplayServer& displays,
                                                        platform::OverlaySurface::Factory& surfaces);
    ~OverlayDimController();
    OverlayDimController(const OverlayDimController&) = delete;
    OverlayDimController& operator=(const OverlayDimController&) = delete;

    // Shows, updates or hides the display's overlay for a level in percent (clamped to 0...100). A display
    // without a screen (not active, unknown) is left as it is.
    void setDim(int level, DisplayID display);
    // Hides the display's overlay and forgets it.
    void remove(DisplayID display);
    // Hides and forgets every overlay whose display is not in `keep`.
    void prune(std::set<DisplayID> keep);
    // Hides and forgets every overlay.
    void removeAll();
    // The same at once, for the main strand only (the quit: the main loop may end before posted work
    // runs).
    void removeAllNow();

    // alpha = (1 - level / 100) x kMaxAlpha for the level clamped to 0...100.
    static double alphaForLevel(int level);

    // Main strand only: the displays that have an overlay now.
    std::set<DisplayID> overlaidDisplays() const;

private:
    struct Private {};

public:
    OverlayDimController(Private, rt::Strand& mainStrand, platform::DisplayServer& displays,
                         platform::OverlaySurface::Factory& surfaces);

private:
    void post(std::function<void(OverlayDimController&)> work);
    void applyDim(int level, DisplayID display);
    void relayout();
    std::optional<platform::Rect> screenFrame(DisplayID display) const;

    rt::Strand& mainStrand_;
    platform::DisplayServer& displays_;
    platform::OverlaySurface::Factory& surfaces_;
    platform::DisplayServer::ObserverToken screenObserver_ = platform::DisplayServer::kInvalidObserver;
    std::map<DisplayID, std::unique_ptr<platform::OverlaySurface>> windows_;  // main strand only
};

}  // namespace halvane::display
