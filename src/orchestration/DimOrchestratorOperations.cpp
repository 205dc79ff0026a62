#include "orchestration/DimOrchestratorOperations.hpp"

namespace halvane::orchestration {

rt::Task<void> DimOrchestratorOperations::dayNightChanged(bool isNight) {
    auto orchestrator = orchestrator_;  // the frame keeps it alive across the awaits
    co_await orchestrator->setNight(isNight);
    co_await orchestrator->reapplyFloorsToDimmedDisplays();
}

}  // namespace halvane::orchestration
