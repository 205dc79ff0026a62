#pragma once
// DimOrchestratorCoordinator: the main-strand object between the attention signals and the dimming
// orchestrator. It subscribes to every monitor, filters each value and forwards it to one orchestrator
// operation in a task of its own; it merges presence and attention into one away state, rate-limits gaze,
// bootstraps the orchestrator, audits drift every 30 s, handles sleep and wake, and offers the notify
// operations through which the user interface, the brightness keys, immersion levels and the hot-plug
// monitor reach the orchestrator.
//
// Forwarding: every call into the orchestrator is a task started on the main strand that holds the
// orchestrator weakly (it does nothing once the orchestrator is gone) and is never awaited by the
// subscription that started it. Subscriptions hold what they need weakly.
//
// Before bootstrap: the monitors publish from the moment they start, 250 ms before the application
// bootstraps the orchestrator. The coordinator forwards those values as they come; the orchestrator only
// records attention until its bootstrap has run and then seeds and reconciles once, so no display dims
// and comes back at launch.
//
// Lifetime: create it with create() and keep the shared_ptr; construct, use and destroy it on the main
// strand. The monitors, the view model and the power events must outlive it.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "attention/UserBrightnessSink.hpp"
#include "orchestration/CoordinatorNotifications.hpp"
#include "orchestration/OrchestratorOperations.hpp"
#include "platform/PowerEvents.hpp"
#include "settings/DimmingPreset.hpp"
#include "runtime/Log.hpp"
#include "runtime/NotificationCenter.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Scheduler.hpp"
#include "runtime/Stream.hpp"
#include "runtime/Subscription.hpp"
#include "runtime/Time.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::display {
class DisplayManagerViewModel;
}
namespace halvane::attention {
class CursorTracker;
class WindowFocusTracker;
class HeadMotionTracker;
class FullscreenWatcher;
class MediaActivityMonitor;
class MissionControlMonitor;
class PresenceMonitor;
class GazeDisplayClassifier;
class AttentionMonitor;
class InteractionRecency;
class ALSSensor;
class CircadianClock;
class DayNightMonitor;
}  // namespace halvane::attention

namespace halvane::orchestration {

class DimOrchestratorCoordinator : public std::enable_shared_from_this<DimOrchestratorCoordinator>,
                                   public attention::UserBrightnessSink,
                                   public CoordinatorNotifications {
public:
    using DisplayID = platform::DisplayID;

    static constexpr rt::Duration kActivityThrottle = std::chrono::seconds(1);
    static constexpr rt::Duration kGazeRateLimit = std::chrono::milliseconds(150);
    static constexpr rt::Duration kReconnectGuard = std::chrono::seconds(6);
    static constexpr rt::Duration kRecentreDebounce = std::chrono::seconds(5);
    static constexpr rt::Duration kDriftAuditInterval = std::chrono::seconds(30);
    static constexpr rt::Duration kWakeSettle = std::chrono::milliseconds(1500);
    static constexpr rt::Duration kSleepBudget = std::chrono::seconds(2);

    // The monitors the coordinator listens to. They must outlive it.
    struct Monitors {
        std::shared_ptr<attention::CursorTracker> cursorTracker;
        std::shared_ptr<attention::WindowFocusTracker> windowFocusTracker;
        std::shared_ptr<attention::HeadMotionTracker> headMotionTracker;
        std::shared_ptr<attention::FullscreenWatcher> fullscreenWatcher;
        std::shared_ptr<attention::MediaActivityMonitor> mediaActivityMonitor;
        std::shared_ptr<attention::MissionControlMonitor> missionControlMonitor;
        std::shared_ptr<attention::PresenceMonitor> presenceMonitor;
        std::shared_ptr<attention::GazeDisplayClassifier> gazeClassifier;
        std::shared_ptr<attention::AttentionMonitor> attentionMonitor;
        std::shared_ptr<attention::InteractionRecency> interactionRecency;
        std::shared_ptr<display::DisplayManagerViewModel> displayManager;
        std::shared_ptr<attention::ALSSensor> alsSensor;
        std::shared_ptr<attention::CircadianClock> circadianClock;
        std::shared_ptr<attention::DayNightMonitor> dayNightMonitor;
    };

    // What the coordinator takes from the monitors: their published values and streams (all delivered
    // on the main strand), and the few calls it makes back. Signals::of(monitors) builds it from the real
    // monitors, holding each of them weakly in the calls; tests can feed plain published values instead.
    struct Signals {
        rt::Stream<std::optional<DisplayID>> cursorDisplay;         // CursorTracker.currentDisplayID
        rt::Stream<DisplayID> cursorActivity;                       // one per pointer move
        rt::Stream<std::monostate> keyActivity;                     // one per key press
        rt::Stream<std::optional<DisplayID>> focusedWindowDisplay;  // WindowFocusTracker
        rt::Stream<settings::DimmingPreset> activePreset;           // DisplayManagerViewModel.activePresetID
        rt::Stream<std::optional<double>> lux;                      // ALSSensor
        rt::Stream<std::optional<int>> circadianTarget;             // CircadianClock
        rt::Stream<bool> isNight;                                   // DayNightMonitor
        rt::Stream<bool> overviewActive;                            // MissionControlMonitor.isOverlayActive
        rt::Stream<std::set<DisplayID>> fullscreenDisplays;         // FullscreenWatcher
        rt::Stream<std::set<DisplayID>> mediaDisplays;              // MediaActivityMonitor.activeDisplays
        rt::Stream<bool> userPresent;                               // PresenceMonitor.isUserPresent
        rt::Stream<bool> inattentive;                               // AttentionMonitor.isInattentive
        rt::Stream<std::optional<DisplayID>> gazedDisplay;          // GazeDisplayClassifier.gazedDisplayID
        rt::Stream<bool> headMotionActive;                          // HeadMotionTracker.isActive
        rt::Stream<attention::DisplayRecencyTable> recency;         // InteractionRecency.recencySubject
        rt::Stream<std::set<DisplayID>> coGazedDisplays;            // GazeDisplayClassifier.coGazedDisplays

        // The pointer's display right now.
        std::function<std::optional<DisplayID>()> cursorDisplayNow;
        // Head tracking reconnected: the gaze classifier's offsets go to 0, its gazed display to none and
        // its dual hold is cleared.
        std::function<void()> resetGaze;
        // The gaze classifier re-centres on a display.
        std::function<void(DisplayID)> recenterGaze;
        // The recency tracker learns the gazed display.
        std::function<void(std::optional<DisplayID>)> setRecencyGazedDisplay;
        // The display list and the snapshots' receiver.
        std::weak_ptr<display::DisplayManagerViewModel> displayManager;

        static Signals of(const Monitors& monitors);
    };

    // Subscribes to every signal in a fixed order and installs the snapshot sink (in a task of its own).
    // `powerEvents` is observed from bootstrap() on.
    static std::shared_ptr<DimOrchestratorCoordinator> create(
        rt::Runtime& runtime, std::shared_ptr<OrchestratorOperations> orchestrator, Signals signals,
        platform::PowerEvents& powerEvents, settings::SettingsStore& settings = settings::SettingsStore::shared(),
        rt::NotificationCenter& notifications = rt::NotificationCenter::shared());
    ~DimOrchestratorCoordinator() override;
    DimOrchestratorCoordinator(const DimOrchestratorCoordinator&) = delete;
    DimOrchestratorCoordinator& operator=(const DimOrchestratorCoordinator&) = delete;

    // Bootstraps the orchestrator (in a task) and starts the drift audit and the sleep and wake handling.
    // A second call starts nothing new.
    void bootstrap();

    // ---- Notify operations: each starts a task and returns at once ------------------------------------
    // An audit asked for while the last one asked for still runs starts nothing (the popover asks at every
    // showing, and each audit reads every monitor over DDC/CI).
    void notifyAuditDrift();
    void notifyUserSetBrightness(int level, DisplayID display) override;
    void notifyUserSetBrightness(int level, std::vector<DisplayID> displays);
    void forceAllActive();
    void notifyFloorsChanged() override;
    void notifyDisplayConfigChanged() override;
    void notifyDisplaysReconfigured(std::shared_ptr<display::DisplayManagerViewModel> displayManager);
    void notifySoftwareDimmingChanged(std::shared_ptr<display::DisplayManagerViewModel> displayManager);
    void notifyForceSoftwareChanged(bool forced, DisplayID display,
                                    std::shared_ptr<display::DisplayManagerViewModel> displayManager);

    // State of the away and gaze arbitration (tests and diagnostics).
    bool isEffectivelyAway() const { return lastEffectiveAway_; }
    bool hasDriftAudit() const { return driftAuditTimer_.isActive(); }

    struct Token {
        explicit Token() = default;
    };
    DimOrchestratorCoordinator(Token, rt::Runtime& runtime, std::shared_ptr<OrchestratorOperations> orchestrator,
                               platform::PowerEvents& powerEvents, settings::SettingsStore& settings,
                               rt::NotificationCenter& notifications);

private:
    enum class AwaySource { presence, attention };
    using Operation = std::function<rt::Task<void>(OrchestratorOperations&)>;

    void subscribe();
    void installSnapshotSink();

    // Starts a main-strand task that awaits `operation` on the orchestrator unless it is gone.
    void forward(Operation operation);
    static rt::Task<void> runForward(std::weak_ptr<OrchestratorOperations> weak, Operation operation);

    // ---- Away and gaze --------------------------------------------------------------------------------
    void presenceChanged(bool present);
    void attentionChanged(bool inattentive);
    void recomputeAwayState();
    void gazedDisplayChanged(std::optional<DisplayID> display);
    void deliverGazedDisplay(std::optional<DisplayID> display);
    void headMotionActiveChanged(bool active);
    bool withinReconnectGuard() const;

    // ---- Sleep and wake -------------------------------------------------------------------------------
    void willSleep(std::shared_ptr<platform::SleepHold> hold);
    void didWake();
    static rt::Task<void> runWillSleep(std::weak_ptr<OrchestratorOperations> weak,
                                       std::shared_ptr<platform::SleepHold> hold);
    static rt::Task<void> runDidWake(std::weak_ptr<OrchestratorOperations> weak,
                                     std::weak_ptr<display::DisplayManagerViewModel> displayManager);
    static rt::Task<void> refreshDisplays(std::shared_ptr<display::DisplayManagerViewModel> displayManager);
    static rt::Task<void> runDisplayOperation(std::shared_ptr<OrchestratorOperations> orchestrator,
                                              std::shared_ptr<display::DisplayManagerViewModel> displayManager,
                                              Operation before, bool neutralResume);

    rt::Runtime& runtime_;
    std::shared_ptr<OrchestratorOperations> orchestrator_;
    platform::PowerEvents& powerEvents_;
    settings::SettingsStore& settings_;
    rt::NotificationCenter& notifications_;
    rt::Log log_{"coordinator"};

    rt::SubscriptionBag cancellables_;
    bool motionWasActive_ = false;
    std::optional<rt::TimePoint> lastMotionReconnectAt_;
    std::optional<rt::TimePoint> lastGazeEmissionAt_;
    rt::Timer pendingGazeDelivery_;
    bool presenceAway_ = false;
    bool attentionAway_ = false;
    bool lastEffectiveAway_ = false;
    AwaySource lastAwaySource_ = AwaySource::presence;
    rt::Timer driftAuditTimer_;
    rt::TaskHandle requestedAudit_;  // the last audit notifyAuditDrift() started
    rt::Timer sleepBudget_;
    rt::Subscription powerObserver_;
    bool powerObserved_ = false;
    Signals signals_;
};

}  // namespace halvane::orchestration
