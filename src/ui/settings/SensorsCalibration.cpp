/*
 * Builds the calibration service by wiring its ports to the display view model, the head tracker
 * and the settings store, then tells the service whenever the display list changes. The screens
 * and the step windows are made first because the ports hold raw pointers to them. The service is
 * made last, over those ports. The display subscription is cancelled explicitly when the object is
 * destroyed.
 */
#include "ui/settings/SensorsCalibration.hpp"

#include <algorithm>
#include <cctype>

#include "attention/HeadMotionTracker.hpp"
#include "display/DisplayManagerViewModel.hpp"
#include "platform/DisplayServer.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::ui {

namespace {
// True for an empty string too, since all_of over no characters holds, so an empty name counts as
// blank just like one made of spaces. The cast to unsigned char keeps isspace away from negative
// values.
bool blank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}
}  // namespace

// Example: name "  " with connector "DP-1" gives "DP-1"; with both blank, the result is "Display".
std::string calibrationDisplayName(const std::string& name, const std::string& connector) {
    if (!blank(name)) return name;
    if (!blank(connector)) return connector;
    return "Display";
}

ProgramCalibration::ProgramCalibration(std::shared_ptr<display::DisplayManagerViewModel> viewModel,
                                       attention::HeadMotionTracker* tracker,
                                       settings::SettingsStore& settings,
                                       const platform::DisplayServer* displays,
                                       std::unique_ptr<CalibrationScreens> screens)
    : screens_(std::move(screens)) {
    // Screens passed in by the caller win. With neither those nor a display server, screens_ stays
    // null and the flow gets a null screens pointer.
    if (!screens_ && displays) screens_ = std::make_unique<QtCalibrationScreens>(*displays);
    windows_ = std::make_unique<QtCalibrationStepWindows>(
        tracker, [&settings] { return settings.headTrackerUdpPort(); });
    // Held weakly so the displays port never keeps the view model alive; once the model is gone,
    // the port returns an empty list.
    std::weak_ptr<display::DisplayManagerViewModel> weak = viewModel;
    CalibrationService::Ports ports;
    ports.flow.displays = [weak, displays] {
        std::vector<CalibrationDisplay> out;
        if (auto model = weak.lock()) {
            for (const auto& d : model->displays.value()) {
                std::string connector;
                if (displays) {
                    if (const auto info = displays->display(d.id)) connector = info->connector;
                }
                out.push_back({d.id, calibrationDisplayName(d.name, connector)});
            }
        }
        return out;
    };
    // Without a tracker, the three tracker ports stay empty.
    if (tracker) {
        ports.flow.trackerActive = [tracker] { return tracker->isActive().value(); };
        ports.flow.startTracking = [tracker] { tracker->startTracking(); };
        ports.flow.stopTracking = [tracker] { tracker->stopTracking(); };
    }
    ports.flow.gazeEnabled = [&settings] { return settings.gazeEnabled(); };
    ports.flow.attentionEnabled = [&settings] { return settings.attentionDimEnabled(); };
    ports.flow.screens = screens_.get();
    ports.flow.windows = windows_.get();
    ports.storedCalibrations = [&settings] { return settings.headPoseCalibrations(); };
    ports.storeCalibrations = [&settings](const CalibrationMap& map) {
        return settings.setHeadPoseCalibrations(map);
    };
    service_ = std::make_unique<CalibrationService>(std::move(ports));
    if (viewModel) {
        // The sink reaches service_ through `this`, so it must stop before the service goes.
        displays_ = viewModel->displays.sink([this](const auto&) { service_->displaysChanged(); });
    }
}

// Stops the display sink before any member is destroyed.
ProgramCalibration::~ProgramCalibration() {
    displays_.cancel();
}

}  // namespace halvane::ui
