#pragma once
// CoordinatorNotifications: the coordinator's notify operations that the settings-side code calls after
// it changed what the orchestrator works from. Each starts a task of its own on the main strand and
// returns at once: the caller does not wait for the orchestrator, and nothing is reported back.
//
// The dimming coordinator implements it; code that only needs to tell it about changes (immersion levels)
// depends on this and nothing more.

namespace halvane::orchestration {

class CoordinatorNotifications {
  public:
    virtual ~CoordinatorNotifications() = default;

    // The dim floors changed: displays dimmed now are taken to their new floors.
    virtual void notifyFloorsChanged() = 0;
    // Per-display dimming settings changed (anchors, idle time-outs, switches): decisions are made again.
    virtual void notifyDisplayConfigChanged() = 0;
};

}  // namespace halvane::orchestration
