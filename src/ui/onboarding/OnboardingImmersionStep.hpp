#pragma once
// The "Choose your immersion" page: a five-position slider over the immersion levels, its level titles
// under it, and a card naming and describing the level with a live readout of each display (dimmed or lit,
// at what brightness). Showing the page puts the slider at the level the settings in force correspond to
// and writes nothing; each position the user moves the slider to is applied at once
// (ui/models/OnboardingImmersionModel.hpp). The readout follows the display list and the dim snapshots
// at every publication.
//
// Keyboard: the slider takes Tab; the arrow keys, Home and End move it one position or to an end. Its
// accessible name is "Immersion level" and its description the level's title.

#include <memory>

#include "ui/onboarding/OnboardingChrome.hpp"
#include "ui/onboarding/OnboardingServices.hpp"

namespace halvane::ui {

std::unique_ptr<OnboardingStepView> makeOnboardingImmersionStep(const OnboardingServices& services);

}  // namespace halvane::ui
