#pragma once

#include <memory>

#include "ui/onboarding/OnboardingChrome.hpp"
#include "ui/onboarding/OnboardingServices.hpp"

namespace halvane::ui {

std::unique_ptr<OnboardingStepView> makeOnboardingMotionStep(const OnboardingServices& services);

}  // namespace halvane::ui
