/*
 * Forwards the onboarding steps' coordinator calls to the orchestration coordinator, which it
 * holds by reference and which must outlive it. Only notifyDisplaysReconfigured adds an argument:
 * the display manager it was given at construction.
 */
#include "orchestration/DimOrchestratorCoordinator.hpp"
#include "ui/onboarding/OnboardingServices.hpp"

namespace halvane::ui {

OnboardingCoordinatorAdapter::OnboardingCoordinatorAdapter(
    orchestration::DimOrchestratorCoordinator& coordinator, std::shared_ptr<display::DisplayManagerViewModel> displayManager)
    : coordinator_(coordinator), displayManager_(std::move(displayManager)) {}

void OnboardingCoordinatorAdapter::notifyFloorsChanged() { coordinator_.notifyFloorsChanged(); }
void OnboardingCoordinatorAdapter::notifyDisplayConfigChanged() { coordinator_.notifyDisplayConfigChanged(); }
void OnboardingCoordinatorAdapter::forceAllActive() { coordinator_.forceAllActive(); }
void OnboardingCoordinatorAdapter::notifyDisplaysReconfigured() {
    coordinator_.notifyDisplaysReconfigured(displayManager_);
}

}  // namespace halvane::ui
