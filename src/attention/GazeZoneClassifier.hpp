#pragma once
// GazeZoneClassifier: refines the gazed display to the calibrated zone of it nearest to the head pose
// (zones are captured per display in the settings; GazeZone), and publishes that zone's rectangle, which
// gaze summoning uses to pick the window to raise. Switched by "zoneTargetingEnabled" (default off).
//
// gazedZoneRect (published on the main strand, only when it changes): the nearest zone's rectangle in
// global display coordinates (top-left origin, y downwards), or none: zone targeting off, no attitude,
// no gazed display, no zones or no calibration for it, or a gazed display that is no longer there (it has
// no bounds to place a zone in).
//
// Classification, for the gazed display's calibration C and the head attitude A:
//   dyaw = wrap(A.yaw - yawOffset - C.yaw), dpitch = A.pitch - C.pitch (raw pitch, no offset)
// the zone with the smallest (dyaw - yawDelta)^2 + (dpitch - pitchDelta)^2 wins (the first stored among
// equals; some zone always wins), and its rectangle is fx, fy, |fw|, |fh| of the display's bounds.
//
// The zones and the calibration of the gazed display are cached until the gazed display changes or
// "richPoseConfigChanged" is posted; the notification only empties the cache, it does not reclassify.
//
// Lifetime: owned by a std::shared_ptr (its subscriptions hold it weakly); used on the main strand; the
// tracker, classifier, display server, settings store and notification centre must outlive it.

#include <memory>
#include <optional>
#include <vector>

#include "attention/GazeDisplayClassifier.hpp"
#include "attention/HeadMotionTracker.hpp"
#include "platform/DisplayServer.hpp"
#include "platform/Geometry.hpp"
#include "runtime/NotificationCenter.hpp"
#include "runtime/Published.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Subscription.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::attention {

class GazeZoneClassifier : public std::enable_shared_from_this<GazeZoneClassifier> {
public:
    using DisplayID = platform::DisplayID;

    GazeZoneClassifier(rt::Runtime& runtime, HeadMotionTracker& tracker, GazeDisplayClassifier& classifier,
                       const platform::DisplayServer& displays, settings::SettingsStore& settings,
                       rt::NotificationCenter& notifications = rt::NotificationCenter::shared());
    GazeZoneClassifier(const GazeZoneClassifier&) = delete;
    GazeZoneClassifier& operator=(const GazeZoneClassifier&) = delete;

    // Subscribes, in this order, to the attitude stream, the gazed display and "richPoseConfigChanged".
    void start();

    const rt::Published<std::optional<platform::Rect>>& gazedZoneRect() const { return gazedZoneRect_; }

private:
    struct CachedDisplay {
        std::vector<settings::GazeZone> zones;
        std::optional<settings::HeadPoseCalibration> center;
    };
    const CachedDisplay& calibration(DisplayID display);
    void classify(const std::optional<HeadAttitude>& attitude);

    rt::Runtime& runtime_;
    HeadMotionTracker& tracker_;
    GazeDisplayClassifier& classifier_;
    const platform::DisplayServer& displays_;
    settings::SettingsStore& settings_;
    rt::NotificationCenter& notifications_;

    rt::Published<std::optional<platform::Rect>> gazedZoneRect_{std::nullopt};
    rt::SubscriptionBag subscriptions_;
    std::optional<DisplayID> cachedDisplay_;
    CachedDisplay cached_;
};

}  // namespace halvane::attention
