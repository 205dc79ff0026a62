/*
 * Publishes the screen rectangle of the calibrated gaze zone nearest to the head pose, on the
 * display the gaze classifier currently names. It reclassifies on every attitude sample and on
 * every gazed-display change, reading the latest attitude in the latter case. Zones and the
 * display's calibration centre are cached for one display at a time; a rich-pose configuration
 * notice drops the cache so the next classification reloads them.
 */
#include "attention/GazeZoneClassifier.hpp"

#include <cmath>
#include <limits>

#include "attention/RichPoseNotification.hpp"

namespace halvane::attention {

GazeZoneClassifier::GazeZoneClassifier(rt::Runtime& runtime, HeadMotionTracker& tracker,
                                       GazeDisplayClassifier& classifier, const platform::DisplayServer& displays,
                                       settings::SettingsStore& settings, rt::NotificationCenter& notifications)
    : runtime_(runtime),
      tracker_(tracker),
      classifier_(classifier),
      displays_(displays),
      settings_(settings),
      notifications_(notifications) {}

void GazeZoneClassifier::start() {
    std::weak_ptr<GazeZoneClassifier> weak = weak_from_this();
    subscriptions_.cancelAll();
    subscriptions_.add(tracker_.attitudeSubject().sink([weak](const std::optional<HeadAttitude>& attitude) {
        if (auto self = weak.lock()) self->classify(attitude);
    }));
    subscriptions_.add(classifier_.gazedDisplayID().sink([weak](const std::optional<DisplayID>&) {
        if (auto self = weak.lock()) self->classify(self->tracker_.attitudeSubject().get());
    }));
    subscriptions_.add(notifications_.observe(kRichPoseConfigChanged, &runtime_.mainStrand(),
                                              [weak](const rt::Notification&) {
                                                  if (auto self = weak.lock()) self->cachedDisplay_.reset();
                                              }));
}

const GazeZoneClassifier::CachedDisplay& GazeZoneClassifier::calibration(DisplayID display) {
    // The cache is reused only for the same display; switching displays reloads both zones and
    // centre, and the settings are not read again until then or until a configuration notice.
    if (cachedDisplay_ == display) return cached_;
    cachedDisplay_ = display;
    cached_.zones = settings_.zones(display);
    const settings::HeadPoseCalibrationMap calibrations = settings_.headPoseCalibrations();
    const auto it = calibrations.find(display);
    cached_.center = it == calibrations.end() ? std::nullopt : std::optional(it->second);
    return cached_;
}

void GazeZoneClassifier::classify(const std::optional<HeadAttitude>& attitude) {
    const auto clear = [this] { gazedZoneRect_.set(std::nullopt); };
    if (!settings_.zoneTargetingEnabled() || !attitude) return clear();
    const std::optional<DisplayID> gazed = classifier_.gazedDisplayID().get();
    if (!gazed) return clear();
    const CachedDisplay& entry = calibration(*gazed);
    if (entry.zones.empty() || !entry.center) return clear();

    // Yaw is corrected by the display classifier's offset and wrapped, while pitch is compared as
    // it stands: no pitch offset is applied here.
    const double dyaw = wrapAngle(attitude->yaw - classifier_.yawOffset() - entry.center->yaw);
    const double dpitch = attitude->pitch - entry.center->pitch;
    const settings::GazeZone* nearest = nullptr;
    double nearestDistance = std::numeric_limits<double>::infinity();
    for (const settings::GazeZone& zone : entry.zones) {
        const double a = dyaw - zone.yawDelta;
        const double b = dpitch - zone.pitchDelta;
        // The squared distance suffices to pick the nearest; with equal distances the first zone
        // in stored order wins because the test is strict.
        const double distance = a * a + b * b;
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = &zone;
        }
    }
    if (!nearest) return clear();  // only when every distance is NaN, which stored zones cannot produce

    // A display that has gone away has no bounds: no zone can be placed on it.
    const std::optional<platform::DisplayInfo> info = displays_.display(*gazed);
    if (!info) return clear();
    const platform::Rect& bounds = info->bounds;
    // Example: bounds at (1920, 0) sized 2560x1440 and a zone with fx 0.5, fy 0.25, fw 0.25, fh
    // 0.5 give the rectangle (3200, 360, 640, 720); negative widths or heights are made positive.
    gazedZoneRect_.set(platform::Rect{bounds.minX() + nearest->fx * bounds.width,
                                      bounds.minY() + nearest->fy * bounds.height,
                                      std::fabs(nearest->fw) * bounds.width,
                                      std::fabs(nearest->fh) * bounds.height});
}

}  // namespace halvane::attention
