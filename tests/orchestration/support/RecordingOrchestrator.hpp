#pragma once
// RecordingOrchestrator: an orchestrator that only records which operation reached it, with what and
// when (virtual time), for the tests of the coordinator. Each operation hops to a strand of its own first,
// as the real one does; systemWillSleep can be made to take a while.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "orchestration/OrchestratorOperations.hpp"
#include "runtime/Runtime.hpp"

namespace halvane::orchestration::testing {

class RecordingOrchestrator : public OrchestratorOperations {
public:
    struct Call {
        std::string operation;  // "activeDisplayChanged(2)", "awayChanged(true,wakeAll)", ...
        rt::TimePoint at;
    };

    explicit RecordingOrchestrator(rt::Runtime& runtime);

    std::vector<Call> calls;
    // How long systemWillSleep takes (virtual time).
    rt::Duration willSleepDuration{};
    // How long auditDrift() takes after it recorded itself.
    rt::Duration auditDuration{};
    // The last sink installed, to publish through it.
    SnapshotSink sink;

    // The operations recorded, without times; optionally only those starting with `prefix`.
    std::vector<std::string> names(const std::string& prefix = "") const;
    void clear() { calls.clear(); }

    rt::Task<void> bootstrap() override;
    rt::Task<void> auditDrift(bool reassertOnDrift) override;
    rt::Task<void> systemWillSleep() override;
    rt::Task<void> systemDidWake() override;
    rt::Task<void> installSnapshotSink(SnapshotSink sink) override;
    rt::Task<void> activeDisplayChanged(std::optional<DisplayID> display) override;
    rt::Task<void> cursorActivity(DisplayID display) override;
    rt::Task<void> keyboardActivity() override;
    rt::Task<void> presetChanged() override;
    rt::Task<void> luxUpdated(std::optional<double> lux) override;
    rt::Task<void> circadianUpdated(std::optional<int> target) override;
    rt::Task<void> dayNightChanged(bool isNight) override;
    rt::Task<void> overlayChanged(bool active) override;
    rt::Task<void> fullscreenDisplaysChanged(std::set<DisplayID> displays) override;
    rt::Task<void> mediaActiveDisplaysChanged(std::set<DisplayID> displays) override;
    rt::Task<void> gazeHeldDisplaysChanged(std::set<DisplayID> displays) override;
    rt::Task<void> recencyUpdated(attention::DisplayRecencyTable recency) override;
    rt::Task<void> awayChanged(bool isAway, AwayRestoreMode restoreMode) override;
    rt::Task<void> displaysReconfigured(bool neutralResume) override;
    rt::Task<void> forceAllActive() override;
    rt::Task<void> userSetBrightness(int level, DisplayID display) override;
    rt::Task<void> userSetBrightness(int level, std::vector<DisplayID> displays) override;
    rt::Task<void> reapplyFloorsToDimmedDisplays() override;
    rt::Task<void> displayConfigChanged() override;
    rt::Task<void> setForcedSoftware(bool forced, DisplayID display) override;
    rt::Task<void> clearSoftwarePaths() override;

private:
    rt::Task<void> record(std::string operation);

    rt::Runtime& runtime_;
    std::shared_ptr<rt::Strand> strand_;
};

}  // namespace halvane::orchestration::testing
