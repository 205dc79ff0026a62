/*
 * Implements each BrightnessDriver method by returning the controller's task for the same
 * arguments unchanged, so awaiting the driver awaits the controller's own work; the driver keeps
 * no state beyond the reference.
 */
#include "orchestration/BrightnessControllerDriver.hpp"

namespace halvane::orchestration {

rt::Task<void> BrightnessControllerDriver::rampBrightness(int target, DisplayID display, double durationSeconds) {
    return controller_.rampBrightness(target, display, durationSeconds);
}

// The answer is the controller's, with nothing cached here.
rt::Task<bool> BrightnessControllerDriver::hasInFlightRamp(DisplayID display) {
    return controller_.hasInFlightRamp(display);
}

rt::Task<int> BrightnessControllerDriver::readBrightnessFromHardware(DisplayID display) {
    return controller_.readBrightnessFromHardware(display);
}

rt::Task<void> BrightnessControllerDriver::writeBrightness(int level, DisplayID display) {
    return controller_.writeBrightness(level, display);
}

// Peak, ramp-in and settle times pass through in the order given.
rt::Task<void> BrightnessControllerDriver::rampWithOvershoot(int target, DisplayID display, int peak,
                                                             double rampInSeconds, double settleSeconds) {
    return controller_.rampWithOvershoot(target, display, peak, rampInSeconds, settleSeconds);
}

rt::Task<void> BrightnessControllerDriver::setForcedSoftware(bool forced, DisplayID display) {
    return controller_.setForcedSoftware(forced, display);
}

// The set, taken by value, is moved on to the controller.
rt::Task<void> BrightnessControllerDriver::pruneDisplays(std::set<DisplayID> keep) {
    return controller_.pruneDisplays(std::move(keep));
}

rt::Task<void> BrightnessControllerDriver::reassertSoftwareGamma() { return controller_.reassertSoftwareGamma(); }

}  // namespace halvane::orchestration
