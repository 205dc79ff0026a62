#pragma once
// OrchestratorOperations: what the coordinator asks of the dimming orchestrator. Every operation hops to
// the orchestrator's strand first and may be called from any strand; the coordinator never waits for one
// in a subscription, it starts a task on the main strand that awaits it.
//
// DimOrchestratorOperations is the production implementation over the real DimOrchestrator (and the
// brightness controller it drives); tests of the coordinator record the calls instead.

#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "attention/DisplayRecency.hpp"
#include "display/DimSnapshot.hpp"
#include "orchestration/AwayRestoreMode.hpp"
#include "platform/DisplayServer.hpp"
#include "runtime/Task.hpp"

namespace halvane::orchestration {

class OrchestratorOperations {
public:
    using DisplayID = platform::DisplayID;
    // Receives each new snapshot map on the main strand.
    using SnapshotSink = std::function<void(const display::DimSnapshotMap&)>;

    virtual ~OrchestratorOperations() = default;

    // Life cycle.
    virtual rt::Task<void> bootstrap() = 0;
    virtual rt::Task<void> auditDrift(bool reassertOnDrift) = 0;
    virtual rt::Task<void> systemWillSleep() = 0;
    virtual rt::Task<void> systemDidWake() = 0;
    // Replaces the snapshot sink, then publishes the current snapshot when it differs from the last one.
    virtual rt::Task<void> installSnapshotSink(SnapshotSink sink) = 0;

    // Attention and environment.
    virtual rt::Task<void> activeDisplayChanged(std::optional<DisplayID> display) = 0;
    virtual rt::Task<void> cursorActivity(DisplayID display) = 0;
    virtual rt::Task<void> keyboardActivity() = 0;
    virtual rt::Task<void> presetChanged() = 0;
    virtual rt::Task<void> luxUpdated(std::optional<double> lux) = 0;
    virtual rt::Task<void> circadianUpdated(std::optional<int> target) = 0;
    virtual rt::Task<void> dayNightChanged(bool isNight) = 0;
    virtual rt::Task<void> overlayChanged(bool active) = 0;
    virtual rt::Task<void> fullscreenDisplaysChanged(std::set<DisplayID> displays) = 0;
    virtual rt::Task<void> mediaActiveDisplaysChanged(std::set<DisplayID> displays) = 0;
    virtual rt::Task<void> gazeHeldDisplaysChanged(std::set<DisplayID> displays) = 0;
    virtual rt::Task<void> recencyUpdated(attention::DisplayRecencyTable recency) = 0;
    virtual rt::Task<void> awayChanged(bool isAway, AwayRestoreMode restoreMode) = 0;
    virtual rt::Task<void> displaysReconfigured(bool neutralResume) = 0;

    // The user's own changes.
    virtual rt::Task<void> forceAllActive() = 0;
    virtual rt::Task<void> userSetBrightness(int level, DisplayID display) = 0;
    virtual rt::Task<void> userSetBrightness(int level, std::vector<DisplayID> displays) = 0;
    virtual rt::Task<void> reapplyFloorsToDimmedDisplays() = 0;
    virtual rt::Task<void> displayConfigChanged() = 0;
    virtual rt::Task<void> setForcedSoftware(bool forced, DisplayID display) = 0;
    // Every display on the gamma or overlay path goes back to its hardware path (software dimming off).
    virtual rt::Task<void> clearSoftwarePaths() = 0;
};

}  // namespace halvane::orchestration
