#pragma once
// The program's one head-pose calibration over its services: the calibration service (ui/models/
// CalibrationFlow) with the display view model's list, the head tracker, the settings store and Qt step
// windows, following the display list while it runs. The application builds one when its interface is made
// and hands it to the settings window (and onboarding) through their services; tests build one over the
// simulated desk with a screen locator of their own.
//
// Threads: the Qt main thread.

#include <memory>

#include "runtime/Subscription.hpp"
#include "ui/models/CalibrationFlow.hpp"
#include "ui/settings/CalibrationStepWindow.hpp"

namespace halvane::display {
class DisplayManagerViewModel;
}
namespace halvane::settings {
class SettingsStore;
}

namespace halvane::ui {

// A display's name as the step window shows it: its name; when blank, its connector's; else "Display".
std::string calibrationDisplayName(const std::string& name, const std::string& connector);

class ProgramCalibration {
public:
    // `screens` null: the QScreen named as the display's connector (QtCalibrationScreens over `displays`).
    ProgramCalibration(std::shared_ptr<display::DisplayManagerViewModel> viewModel,
                       attention::HeadMotionTracker* tracker, settings::SettingsStore& settings,
                       const platform::DisplayServer* displays,
                       std::unique_ptr<CalibrationScreens> screens = nullptr);
    ~ProgramCalibration();

    CalibrationService& service() { return *service_; }
    QtCalibrationStepWindows& windows() { return *windows_; }

private:
    std::unique_ptr<CalibrationScreens> screens_;
    std::unique_ptr<QtCalibrationStepWindows> windows_;
    std::unique_ptr<CalibrationService> service_;
    rt::Subscription displays_;
};

}  // namespace halvane::ui
