#pragma once
// GazeTrigger: brings forward a window on the display the user looks at, so that typing goes where the
// eyes are. Works only while "richPoseEnabled" and "gazeSummonEnabled" are both on (both default off).
//
// Trigger ("summonTriggerMode"):
// - "dwell": each time the gazed display changes to a display the pointer is not on, one summon on it
//   is scheduled after "summonDwellMs" (default 600 ms; clamped to 0 ... 1 day, NaN meaning the default),
//   and it happens only if the gaze is still there. Any change of gazed display cancels a pending one.
// - anything else (absent, "hotkey", a misspelt value): the stored `gazeSummon` hot key, bound through
//   the HotkeyBinder; pressing it summons on the gazed display, or without one on the pointer's display.
//
// Summoning on a display: the window is the frontmost one overlapping the gazed zone's rectangle when
// zone targeting ("zoneTargetingEnabled") is on and the zone classifier has one, else (or when nothing
// overlaps the zone) the frontmost window of the display; it is activated, and with "summonWarpCursor"
// (default on) the pointer moves to its centre.
//
// Configuration is applied by start() and again at every "richPoseConfigChanged".
//
// Lifetime: owned by a std::shared_ptr (the hot-key handler, the subscriptions and the pending summon
// hold it weakly); used on the main strand; everything passed in must outlive it.

#include <memory>
#include <optional>

#include "attention/CursorTracker.hpp"
#include "attention/GazeDisplayClassifier.hpp"
#include "attention/GazeZoneClassifier.hpp"
#include "attention/HotkeyBinder.hpp"
#include "attention/RichPoseNotification.hpp"
#include "attention/WindowActivator.hpp"
#include "attention/WindowEnumerator.hpp"
#include "platform/DisplayServer.hpp"
#include "runtime/NotificationCenter.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Scheduler.hpp"
#include "runtime/Subscription.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::attention {

class GazeTrigger : public std::enable_shared_from_this<GazeTrigger> {
public:
    using DisplayID = platform::DisplayID;

    static constexpr double kDefaultDwellMilliseconds = 600.0;

    struct Services {
        GazeDisplayClassifier& gazeClassifier;
        CursorTracker& cursorTracker;
        WindowEnumerator& enumerator;
        WindowActivator& activator;
        platform::DisplayServer& displays;  // pointer warp
        HotkeyBinder& hotkeys;
        settings::SettingsStore& settings;
    };

    GazeTrigger(rt::Runtime& runtime, Services services,
                rt::NotificationCenter& notifications = rt::NotificationCenter::shared());
    GazeTrigger(const GazeTrigger&) = delete;
    GazeTrigger& operator=(const GazeTrigger&) = delete;

    // Set by the application right after the zone classifier is built.
    void setZoneClassifier(std::weak_ptr<GazeZoneClassifier> zoneClassifier) {
        zoneClassifier_ = std::move(zoneClassifier);
    }

    // Observes "richPoseConfigChanged", then applies the configuration once.
    void start();
    // Applies the preferences: off, hot-key mode or dwell mode.
    void refreshConfiguration();

    bool isHotkeyRegistered() const { return hotkeyRegistered_; }
    bool isWatchingDwell() const { return static_cast<bool>(dwellSubscription_); }
    bool hasPendingDwell() const { return pendingDwell_.has_value(); }

private:
    bool enabled() const;
    void setupHotkey();
    void unregisterHotkey();
    void setupDwell();
    void teardownDwell();
    void fireFromHotkey();
    void handleDwellChange(std::optional<DisplayID> display);
    void summon(DisplayID display);

    rt::Runtime& runtime_;
    Services services_;
    rt::NotificationCenter& notifications_;
    std::weak_ptr<GazeZoneClassifier> zoneClassifier_;
    rt::SubscriptionBag subscriptions_;
    rt::Subscription dwellSubscription_;
    std::optional<rt::Timer> pendingDwell_;
    bool hotkeyRegistered_ = false;
};

}  // namespace halvane::attention
