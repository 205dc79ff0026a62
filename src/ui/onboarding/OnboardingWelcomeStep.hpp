#pragma once
// The first page of the walkthrough: the program in three feature lines and a note that setup is short and
// can be finished later. It reads nothing and does nothing: every visit looks the same.

#include <memory>

#include "ui/onboarding/OnboardingChrome.hpp"
#include "ui/onboarding/OnboardingServices.hpp"

namespace halvane::ui {

std::unique_ptr<OnboardingStepView> makeOnboardingWelcomeStep(const OnboardingServices& services);

}  // namespace halvane::ui
