/*
 * Adapts the OrchestratorOperations interface onto a shared DimOrchestrator. Nearly every call is
 * handed on unchanged, sometimes under another name, and the orchestrator's task is returned
 * without being awaited here. The exceptions: clearSoftwarePaths goes to the brightness
 * controller, and dayNightChanged, defined out of line, awaits setNight and then the floor
 * re-application.
 */
#pragma once
// DimOrchestratorOperations: the coordinator's orchestrator operations over the real DimOrchestrator, and
// the brightness controller for leaving the software paths. Holds both strongly: the coordinator's only
// strong reference to the orchestrator goes through it.

#include <memory>

#include "display/BrightnessController.hpp"
#include "orchestration/DimOrchestrator.hpp"
#include "orchestration/OrchestratorOperations.hpp"

namespace halvane::orchestration {

class DimOrchestratorOperations final : public OrchestratorOperations {
public:
    // Every forwarder dereferences these pointers without a check, so both must be non-null.
    DimOrchestratorOperations(std::shared_ptr<DimOrchestrator> orchestrator,
                              std::shared_ptr<display::BrightnessController> controller)
        : orchestrator_(std::move(orchestrator)), controller_(std::move(controller)) {}

    // Returns a plain reference, which grants no ownership: it stays valid only while some owner
    // keeps the orchestrator alive.
    DimOrchestrator& orchestrator() const { return *orchestrator_; }

    rt::Task<void> bootstrap() override { return orchestrator_->bootstrap(); }
    // With reassert true, a native change is never adopted: drift beyond the threshold is written
    // back to the lit level.
    rt::Task<void> auditDrift(bool reassert) override { return orchestrator_->auditDrift(reassert); }
    // systemWillSleep records the display-set fingerprint that systemDidWake consumes and clears.
    // A wake with no preceding sleep finds no fingerprint and takes the neutral resume, lighting
    // every display.
    rt::Task<void> systemWillSleep() override { return orchestrator_->systemWillSleep(); }
    rt::Task<void> systemDidWake() override { return orchestrator_->systemDidWake(); }
    rt::Task<void> installSnapshotSink(SnapshotSink sink) override {
        return orchestrator_->installSnapshotSink(std::move(sink));
    }
    rt::Task<void> activeDisplayChanged(std::optional<DisplayID> display) override {
        return orchestrator_->activeDisplayChanged(display);
    }
    rt::Task<void> cursorActivity(DisplayID display) override { return orchestrator_->cursorActivity(display); }
    rt::Task<void> keyboardActivity() override { return orchestrator_->keyboardActivity(); }
    rt::Task<void> presetChanged() override { return orchestrator_->presetChanged(); }
    // Renamed onto ambientLightChanged; an empty reading passes through as is.
    rt::Task<void> luxUpdated(std::optional<double> lux) override { return orchestrator_->ambientLightChanged(lux); }
    rt::Task<void> circadianUpdated(std::optional<int> target) override {
        return orchestrator_->circadianTargetChanged(target);
    }
    // Stores day or night, then moves every dimmed display to its new floor, every time.
    rt::Task<void> dayNightChanged(bool isNight) override;
    rt::Task<void> overlayChanged(bool active) override { return orchestrator_->overlayChanged(active); }
    rt::Task<void> fullscreenDisplaysChanged(std::set<DisplayID> displays) override {
        return orchestrator_->setFullscreenDisplays(std::move(displays));
    }
    rt::Task<void> mediaActiveDisplaysChanged(std::set<DisplayID> displays) override {
        return orchestrator_->setMediaActiveDisplays(std::move(displays));
    }
    rt::Task<void> gazeHeldDisplaysChanged(std::set<DisplayID> displays) override {
        return orchestrator_->setGazeHeldDisplays(std::move(displays));
    }
    rt::Task<void> recencyUpdated(attention::DisplayRecencyTable recency) override {
        return orchestrator_->recencyUpdated(std::move(recency));
    }
    // A repeat of the current away state does nothing. The mode only matters on return: wakeAll
    // lights every display, anything else lifts a floored built-in display and reconciles.
    rt::Task<void> awayChanged(bool isAway, AwayRestoreMode mode) override {
        return orchestrator_->awayChanged(isAway, mode);
    }
    // neutralResume lights everything first only when the user is present and no overlay is
    // active.
    rt::Task<void> displaysReconfigured(bool neutralResume) override {
        return orchestrator_->displaysReconfigured(neutralResume);
    }
    rt::Task<void> forceAllActive() override { return orchestrator_->forceAllActive(); }
    rt::Task<void> userSetBrightness(int level, DisplayID display) override {
        return orchestrator_->userSetBrightness(level, display);
    }
    // An empty list returns before anything is recorded or published.
    rt::Task<void> userSetBrightness(int level, std::vector<DisplayID> displays) override {
        return orchestrator_->userSetBrightness(level, std::move(displays));
    }
    // Under productivity this reruns the ranking instead of moving floors.
    rt::Task<void> reapplyFloorsToDimmedDisplays() override { return orchestrator_->reapplyFloorsToDimmedDisplays(); }
    // Cancels all countdowns and reconciles immediately, so unattended displays dim at once rather
    // than after a countdown.
    rt::Task<void> displayConfigChanged() override { return orchestrator_->displayConfigChanged(); }
    rt::Task<void> setForcedSoftware(bool forced, DisplayID display) override {
        return orchestrator_->setForcedSoftware(forced, display);
    }
    rt::Task<void> clearSoftwarePaths() override { return controller_->clearSoftwarePaths(); }

private:
    std::shared_ptr<DimOrchestrator> orchestrator_;
    std::shared_ptr<display::BrightnessController> controller_;
};

}  // namespace halvane::orchestration
