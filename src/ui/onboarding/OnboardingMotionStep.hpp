#pragma once
// The "Head tracking" page: the opt-in switch for the head tracker (with the address it listens on), and
// below it either the note that the tracker's port could not be opened or, while the switch is on, the
// calibration row with its Calibrate/Recalibrate button. The rules are OnboardingMotionModel's
// (ui/models/OnboardingMotionModel.hpp); the calibration is the program's one (the settings window's
// Sensors tab shares it).
//
// Keyboard: Tab reaches the switch (Space turns it) and the row's button. Accessible names: the switch is
// "Use the head tracker"; the calibration row carries its title as name and its detail as description.

#include <memory>

#include "ui/onboarding/OnboardingChrome.hpp"
#include "ui/onboarding/OnboardingServices.hpp"

namespace halvane::ui {

std::unique_ptr<OnboardingStepView> makeOnboardingMotionStep(const OnboardingServices& services);

}  // namespace halvane::ui
