#include "orchestration/BrightnessControllerDriver.hpp"

namespace halvane::orchestration {

rt::Task<void> BrightnessControllerDriver::rampBrightness(int target, DisplayID display, double durationSeconds) {
    return controller_.rampBrightness(target, display, durationSeconds);
}

rt::Task<bool> BrightnessControllerDriver::hasInFlightRamp(DisplayID display) {
    return controller_.hasInFlightRamp(display);
}

rt::Task<int> BrightnessControllerDriver::readBrightnessFromHardware(DisplayID display) {
    return controller_.readBrightnessFromHardware(display);
}

}  // namespace halvane::orchestration
