#pragma once
// The "Your displays" page: the displays found, each with how its brightness can be controlled.
//
// Stand-in page until the display rows are in: the header and the number of displays found.

#include <memory>

#include "ui/onboarding/OnboardingChrome.hpp"
#include "ui/onboarding/OnboardingServices.hpp"

namespace halvane::ui {

std::unique_ptr<OnboardingStepView> makeOnboardingDisplaysStep(const OnboardingServices& services);

}  // namespace halvane::ui
