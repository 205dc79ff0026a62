/*
 * Maps the spread to slider positions and back, and chooses the tracker call for the attention
 * switch. It also carries switch and slider changes to the defaults store, each write followed by
 * its notice.
 */
#include "ui/models/DimmingSectionsModel.hpp"

#include <algorithm>
#include <cmath>

#include "settings/SettingsKeys.hpp"

namespace halvane::ui {

int spreadSliderPosition(double spread) {
    // NaN is caught first because std::clamp passes it through and its cast to int has no defined
    // result. For example, 0.33 / 0.02 = 16.5 rounds to 17, and a stored 0.9 gives 45, clamped to
    // 30.
    if (std::isnan(spread)) return 0;
    const double p = std::round(spread / 0.02);
    return static_cast<int>(std::clamp(p, 0.0, static_cast<double>(kSpreadPositions)));
}

double spreadForPosition(int position) { return std::clamp(position, 0, kSpreadPositions) * 0.02; }

TrackerCall attentionTrackerCall(bool on, bool trackerActive, bool gazeEnabled) {
    // The tracker is started only when it is not already delivering, and stopped only when gaze
    // dimming does not still need it.
    if (on) return trackerActive ? TrackerCall::none : TrackerCall::start;
    return gazeEnabled ? TrackerCall::none : TrackerCall::stop;
}

void DimmingSectionsActions::focusDimChanged(bool on) {
    ports_.defaults->set(settings::keys::focusDimEnabled, on);
    ports_.postRichPoseChanged();
}

void DimmingSectionsActions::attentionDimChanged(bool on) {
    ports_.defaults->set(settings::keys::attentionDimEnabled, on);
    switch (attentionTrackerCall(on, ports_.trackerActive(), ports_.gazeEnabled())) {
        case TrackerCall::start: ports_.startTracking(); break;
        case TrackerCall::stop: ports_.stopTracking(); break;
        case TrackerCall::none: break;
    }
    ports_.attentionToggleChanged();
}

void DimmingSectionsActions::spreadDragStarted() { dragging_ = true; }

void DimmingSectionsActions::spreadMoved(double spread) {
    spread_ = spread;
    // Outside a drag each change is a whole interaction and is stored at once.
    if (!dragging_) storeSpread();
}

void DimmingSectionsActions::spreadDragEnded() {
    // An end with no drag open writes nothing.
    if (!dragging_) return;
    dragging_ = false;
    storeSpread();
}

void DimmingSectionsActions::storeSpread() {
    ports_.defaults->set(settings::keys::focusDimSpread, spread_);
    ports_.postRichPoseChanged();
}

}  // namespace halvane::ui
