/*
 * Forwards the settings UI's coordinator calls one-for-one to DimOrchestratorCoordinator. Only the
 * software-dimming notice adds anything: it also passes along the display manager view model that
 * the adapter holds from its construction.
 */
#include "orchestration/DimOrchestratorCoordinator.hpp"
#include "ui/settings/SettingsServices.hpp"

namespace halvane::ui {

CoordinatorAdapter::CoordinatorAdapter(orchestration::DimOrchestratorCoordinator& coordinator,
                                       std::shared_ptr<display::DisplayManagerViewModel> displayManager)
    : coordinator_(coordinator), displayManager_(std::move(displayManager)) {}

void CoordinatorAdapter::notifyFloorsChanged() { coordinator_.notifyFloorsChanged(); }
void CoordinatorAdapter::notifyDisplayConfigChanged() { coordinator_.notifyDisplayConfigChanged(); }
void CoordinatorAdapter::forceAllActive() { coordinator_.forceAllActive(); }
void CoordinatorAdapter::notifySoftwareDimmingChanged() { coordinator_.notifySoftwareDimmingChanged(displayManager_); }

}  // namespace halvane::ui
