#pragma once
// The "Desktop access" page: what the program needs of this desktop, one status card each.
//
// Stand-in page until the desktop probes are in: the header and one card that says the checks run later.

#include <memory>

#include "ui/onboarding/OnboardingChrome.hpp"
#include "ui/onboarding/OnboardingServices.hpp"

namespace halvane::ui {

std::unique_ptr<OnboardingStepView> makeOnboardingAccessStep(const OnboardingServices& services);

}  // namespace halvane::ui
