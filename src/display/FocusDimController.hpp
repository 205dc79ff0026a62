#pragma once
// FocusDimController: dims the display the user works on, except the frontmost window. One
// FeatheredHoleOverlay at the normal window level covers that display's screen and is ordered directly
// below the frontmost window, with its feathered hole over that window's frame: everything behind it on
// that display is tinted (optionally blurred), the window itself stays untouched.
//
// It decides when the overlay is engaged, how strong the tint is and where the hole lies; it never changes
// a display's brightness. In the default mode ("focusDimFollowDisplaySettings") the tint engages only while
// the orchestrator keeps another display dimmed, as deep as the focused display's floor would dim it
// (capped at 0.78); in manual mode always, at "focusDimManualLevel". A switch to another frontmost window
// takes the tint away and brings it back after the settle delay below the new window. A display playing
// media gets no tint. While the feature is on a 0.5 s poll keeps the hole on a moved or resized window.
//
// Inputs: the frontmost application (any change re-evaluates), the view model's dim states, the night flag
// of the day/night monitor and the displays playing media (published values, so they can be wired to
// whichever monitor publishes them), the frontmost window (the first window the window enumerator lists),
// the display server (screens) and the "richPoseConfigChanged" notification. Settings are read at each
// evaluation.
//
// Threads: the main strand only. Create with create(); destroy on the main strand.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "display/DimSnapshot.hpp"
#include "display/FeatheredHoleOverlay.hpp"
#include "platform/DisplayServer.hpp"
#include "platform/OverlaySurface.hpp"
#include "runtime/NotificationCenter.hpp"
#include "runtime/Published.hpp"
#include "runtime/Scheduler.hpp"
#include "runtime/Subscription.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::display {

inline constexpr const char* kRichPoseConfigChanged = "richPoseConfigChanged";

class FocusDimController : public std::enable_shared_from_this<FocusDimController> {
public:
    using DisplayID = platform::DisplayID;

    static constexpr double kMaxOpacity = 0.78;     // the tint never gets darker
    static constexpr double kMinLevel = 0.01;       // levels at or below do not engage
    static constexpr double kMinSettleDelay = 0.01; // settle delays at or below switch at once
    static constexpr rt::Duration kPollInterval = std::chrono::milliseconds(500);
    static constexpr rt::Duration kPollTolerance = std::chrono::milliseconds(100);

    // The frontmost on-screen window of another application at the normal level.
    struct FrontWindow {
        platform::WindowNumber windowID = 0;
        platform::Rect bounds;  // global display coordinates
        DisplayID displayID = 0;  // the display under its centre
    };

    struct Inputs {
        const rt::Published<std::optional<std::string>>& frontmostBundleID;
        const rt::Published<DimSnapshotMap>& dimStates;
        const rt::Published<bool>& isNight;
        const rt::Published<std::set<DisplayID>>& mediaActiveDisplays;
        std::function<std::optional<FrontWindow>()> frontmostWindow;
        const platform::DisplayServer& displays;
        platform::OverlaySurface::Factory& surfaces;
        settings::SettingsStore& settings;
        rt::NotificationCenter& notifications;
    };

    static std::shared_ptr<FocusDimController> create(rt::Strand& mainStrand, Inputs inputs);
    FocusDimController(const FocusDimController&) = delete;
    FocusDimController& operator=(const FocusDimController&) = delete;

    // Subscribes and evaluates once.
    void start();

    struct Engagement {
        bool engaged = false;
        double level = 0.0;
        bool operator==(const Engagement&) const = default;
    };
    // Whether a frontmost window on `display` gets the tint, and how deep.
    Engagement engagement(DisplayID display) const;

    // For tests.
    bool isEngaged() const { return isEngaged_; }
    bool isPolling() const { return pollTimer_.isActive(); }
    bool isSettling() const { return settleTimer_.isActive(); }
    const FeatheredHoleOverlay* overlay() const { return overlay_.get(); }

private:
    struct Private {};

public:
    FocusDimController(Private, rt::Strand& mainStrand, Inputs inputs);

private:
    void recompute();
    void disengage();
    void startPolling();
    void scheduleSettle();

    rt::Strand& mainStrand_;
    Inputs in_;
    rt::SubscriptionBag subscriptions_;
    std::unique_ptr<FeatheredHoleOverlay> overlay_;
    bool isEngaged_ = false;
    std::optional<platform::WindowNumber> currentWindowID_;
    rt::Timer settleTimer_;
    rt::Timer pollTimer_;
    platform::Rect lastHole_{-1, -1, -1, -1};  // no mask built yet
    double lastSpread_ = -1.0;
    double lastOpacity_ = -1.0;
    bool lastBlur_ = false;
    std::optional<DisplayID> lastDisplay_;
};

}  // namespace halvane::display
