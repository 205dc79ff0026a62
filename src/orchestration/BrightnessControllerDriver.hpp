#pragma once
// BrightnessControllerDriver: the orchestrator's BrightnessDriver over the program's brightness controller
// (DDCController, through its BrightnessController interface). Each call is forwarded as it is; the
// controller hops onto its own strand and the orchestrator resumes on its own afterwards.

#include "display/BrightnessController.hpp"
#include "orchestration/OrchestratorPorts.hpp"

namespace halvane::orchestration {

class BrightnessControllerDriver final : public BrightnessDriver {
public:
    // `controller` must outlive the driver.
    explicit BrightnessControllerDriver(display::BrightnessController& controller) : controller_(controller) {}

    rt::Task<void> rampBrightness(int target, DisplayID display, double durationSeconds) override;
    rt::Task<bool> hasInFlightRamp(DisplayID display) override;
    rt::Task<int> readBrightnessFromHardware(DisplayID display) override;
    rt::Task<void> writeBrightness(int level, DisplayID display) override;
    rt::Task<void> rampWithOvershoot(int target, DisplayID display, int peak, double rampInSeconds,
                                     double settleSeconds) override;
    rt::Task<void> setForcedSoftware(bool forced, DisplayID display) override;
    rt::Task<void> pruneDisplays(std::set<DisplayID> keep) override;
    rt::Task<void> reassertSoftwareGamma() override;

private:
    display::BrightnessController& controller_;
};

}  // namespace halvane::orchestration
