#pragma once
// The "Desktop access" page: what the program needs of this desktop, one status card each (DDC/CI for
// external monitors, the built-in panel's backlight, overlay dimming, reading the focused window), from
// probes that run when the page appears, about once a second while it shows, and on "Check again". The
// slow probes run on a worker strand (OnboardingServices::accessProbes): a card shows "checking" until its
// first answer comes, and the page never waits for one. A pending card whose fix is a command has a "Copy
// command" button below it that puts exactly that command on the clipboard; nothing is run.
//
// The rules and texts are OnboardingAccessModel's. A card's accessible name is its title and its detail.
// Keyboard: the "Copy command" buttons in card order, then "Check again".

#include <memory>

#include "ui/onboarding/OnboardingChrome.hpp"
#include "ui/onboarding/OnboardingServices.hpp"

namespace halvane::ui {

std::unique_ptr<OnboardingStepView> makeOnboardingAccessStep(const OnboardingServices& services);

}  // namespace halvane::ui
