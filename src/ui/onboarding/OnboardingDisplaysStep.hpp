#pragma once
// The "Your displays" page: the displays found, each with a badge that says how its brightness is
// controlled, a note when any display lacks a hardware path, a placeholder card when none is listed, and
// "Rescan displays", held for 0.6 s after each press (a small spinner shows meanwhile).
//
// The rows follow the display list at each publication (a display unplugged while the page shows leaves
// at the next one). The rules and texts are OnboardingDisplaysModel's; each row's accessible name is the
// display's name and its badge. Keyboard: "Rescan displays" (rows and the card take no focus).

#include <memory>

#include "ui/onboarding/OnboardingChrome.hpp"
#include "ui/onboarding/OnboardingServices.hpp"

namespace halvane::ui {

std::unique_ptr<OnboardingStepView> makeOnboardingDisplaysStep(const OnboardingServices& services);

}  // namespace halvane::ui
