#pragma once
// DimOrchestrator: the per-display dimming state machine. It alone decides, for every display, whether it
// is lit (`active`), counting down to dim (`waitingToIdle`) or `dimmed`, and to which level; it drives
// brightness through the BrightnessDriver and mirrors every level it writes into the DisplayDirectory.
//
// Decisions
// ---------
// - Reconcile visits every controllable display (support other than unsupported) of the display list in
//   list order. Presets manual, ambient, circadian and presenting keep every display lit; focus, instant
//   and focusAmbient keep anchor displays lit; spotlight and theater honour no anchor. A display that
//   holds attention (the active display, or one showing a fullscreen window, playing media or held by the
//   dual gaze) is restored; the others start an idle countdown (or, on an immediate reconcile, dim at
//   once). Under a preset whose "dimActiveDisplay_" flag is on, the active display gets a countdown of its
//   own, re-armed by pointer and key activity.
// - Idle countdowns are cancellable sleeping tasks, one per display, recorded in a table with their
//   deadlines so that "dimPoolingMode" can pool the deadlines of several displays (DimDecision). Every
//   countdown carries a generation unique to this orchestrator, so a countdown that finishes late never
//   removes a newer one's record.
// - Dim first adopts a level the user set outside the program ("followNativeBrightness": a hardware
//   read differing by 3 or more from the lit level), then re-checks that the display may still dim; the
//   dim level is the lower of the display's effective floor and its current level.
// - Effective floor: with "useDayNightFloor" on, "nightDimFloor" at night and "dayDimFloor" by day (as
//   stored); otherwise the display's own floor. A level at or below floor + 2 counts as floor-level.
//
// Concurrency
// -----------
// An actor: all state lives on its own strand ("orchestrator") and every public asynchronous operation
// hops onto it first. Operations interleave at each await (the display directory, the driver, restores
// and dims), so every operation reads its state afresh after each suspension. Countdown tasks run on the
// strand and hold the orchestrator weakly: create it with create() and keep the shared_ptr. Snapshots
// are delivered to the sink on the runtime's main strand, never on this one.
//
// The read accessors below are actor-isolated like the state they read: call them from the strand, or
// from a test while the virtual runtime is idle.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "attention/DisplayRecency.hpp"
#include "display/DimSnapshot.hpp"
#include "display/DisplayState.hpp"
#include "orchestration/AwayRestoreMode.hpp"
#include "orchestration/DimDecision.hpp"
#include "orchestration/DisplayPhase.hpp"
#include "orchestration/OrchestratorPorts.hpp"
#include "orchestration/ProductivityTier.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Task.hpp"
#include "settings/DimmingPreset.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::orchestration {

class DimOrchestrator : public std::enable_shared_from_this<DimOrchestrator> {
public:
    using SnapshotSink = std::function<void(const display::DimSnapshotMap&)>;
    using PhaseObserver =
        std::function<void(DisplayID display, std::optional<DisplayPhase> from, DisplayPhase to)>;

    // The self-dimming countdown of the active display never waits less than this.
    static constexpr double kMinimumActiveIdleSeconds = 2.0;
    // A level within this margin above the effective floor counts as floor-level.
    static constexpr std::int64_t kFloorMargin = 2;
    // A hardware read must differ from the lit level by at least this much to be adopted.
    static constexpr int kAdoptionThreshold = 3;

    // Collaborators must outlive the orchestrator. Nothing runs until bootstrap().
    static std::shared_ptr<DimOrchestrator> create(rt::Runtime& runtime, DisplayDirectory& directory,
                                                   BrightnessDriver& driver,
                                                   settings::SettingsStore& settings = settings::SettingsStore::shared());
    ~DimOrchestrator();
    DimOrchestrator(const DimOrchestrator&) = delete;
    DimOrchestrator& operator=(const DimOrchestrator&) = delete;

    rt::Strand& strand() const { return *strand_; }

    // ---- Entry points ------------------------------------------------------------------------------------
    // Runs once per process: seeds every controllable display's lit and current level, brings displays
    // left at a floor back to their lit level, reconciles and publishes. Later calls return at once.
    rt::Task<void> bootstrap();
    // The display that now holds attention (none: nothing happens). A new display is recorded and
    // reconciled; the same display again reconciles only when it is not `active`.
    rt::Task<void> activeDisplayChanged(std::optional<DisplayID> display);
    // Pointer activity on a display / a key press: under a self-dimming preset whose "dimActiveDisplay_"
    // flag is on, restores the active display when it is dimmed and re-arms its own countdown.
    rt::Task<void> cursorActivity(DisplayID display);
    rt::Task<void> keyboardActivity();
    // Cancels every countdown and restores every listed display (controllable or not), then publishes.
    rt::Task<void> forceAllActive();
    // A system overlay (the window overview) shown: every countdown stops and every display is lit until
    // it hides; hidden: reconciles.
    rt::Task<void> overlayChanged(bool active);
    // The displays showing a fullscreen window, playing media or held by the dual gaze: stored and, when
    // the set changed, reconciled.
    rt::Task<void> setFullscreenDisplays(std::set<DisplayID> displays);
    rt::Task<void> setMediaActiveDisplays(std::set<DisplayID> displays);
    rt::Task<void> setGazeHeldDisplays(std::set<DisplayID> displays);
    // Day or night, for the day/night floors. Only stored: moving dimmed displays to the new floor is the
    // floor re-application's work.
    rt::Task<void> setNight(bool night);

    // ---- Life cycle --------------------------------------------------------------------------------------
    // The user left (screen locked, session switched out, looking away) or came back. Away: every
    // countdown stops and every display goes down to its floor (one already lower stays), one after
    // another; the pass stops as soon as the user is back. Back: `wakeAll` lights every display;
    // `cursorAware` lifts the built-in panel when its lit level had fallen to its floor, then reconciles.
    rt::Task<void> awayChanged(bool away, AwayRestoreMode mode);
    // Before sleep: remembers which displays are present (their stable keys) and writes every
    // controllable display back to its lit level at once, without a ramp.
    rt::Task<void> systemWillSleep();
    // After wake: still away, the floors again; the same displays as before sleep, a reconcile; otherwise
    // displays never seen are seeded, every display is lit and then reconciled.
    rt::Task<void> systemDidWake();
    // Reads the hardware level of every display on a hardware path and compares it with what this
    // orchestrator last gave it. A change made outside the program (3 or more) on a lit display is
    // adopted as its lit level ("followNativeBrightness", and not `reassertOnDrift`) or undone.
    rt::Task<void> auditDrift(bool reassertOnDrift);
    // A floor changed (a floor setting, an immersion level, day turning to night): every dimmed display
    // moves to its floor now, up or down.
    rt::Task<void> reapplyFloorsToDimmedDisplays();
    // The display list changed (hot-plug, rescan, software dimming switched; or a display's path, with
    // `neutralResume` false): added displays are seeded and lit (dimmed while away or under an overlay),
    // removed ones forgotten here and by the controller, gamma tables written again; then, with a neutral
    // resume, every display is lit before the reconcile.
    rt::Task<void> displaysReconfigured(bool neutralResume);

    // ---- Levels ------------------------------------------------------------------------------------------
    // A new table of interaction recency. Always kept; under the productivity preset (user present, no
    // overlay) every display is ranked by it and lit between its floor and its lit level.
    rt::Task<void> recencyUpdated(attention::DisplayRecencyTable recency);
    // The time of day's target level (circadian preset) and the ambient light in lux (ambient preset:
    // every display; focus + ambient: the anchors). Always kept; the lit levels they set are recorded
    // for every display concerned but ramped only on lit displays while the user is present.
    rt::Task<void> circadianTargetChanged(std::optional<int> target);
    rt::Task<void> ambientLightChanged(std::optional<double> lux);
    // The user set a display's level (the display manager writes it): it becomes the display's lit,
    // current and stored level, and the display is lit and no longer counts down.
    rt::Task<void> userSetBrightness(int level, DisplayID display);
    rt::Task<void> userSetBrightness(int level, std::vector<DisplayID> displays);  // one snapshot
    // The active preset changed (already stored): countdowns stop, displays the new preset keeps lit are
    // restored, and every display is decided at once under it.
    rt::Task<void> presetChanged();
    // A setting that decides which displays may dim changed (anchor, floor, dimming the active display,
    // immersion level): countdowns stop and every display is decided at once.
    rt::Task<void> displayConfigChanged();
    // Hands the user's forced-software choice to the controller; displaysReconfigured(false) follows.
    rt::Task<void> setForcedSoftware(bool forced, DisplayID display);
    // Installs the receiver of snapshots (called on the main strand) and publishes once.
    rt::Task<void> installSnapshotSink(SnapshotSink sink);

    // Called on the strand at every phase change (diagnostics and tests). Set before use.
    void setPhaseObserver(PhaseObserver observer) { phaseObserver_ = std::move(observer); }

    // ---- Pure rules --------------------------------------------------------------------------------------
    static ProductivityTier resolveProductivityTier(DisplayID display, const attention::DisplayRecency& recency,
                                                    rt::TimePoint now);
    static int luxToBrightness(double lux);

    // ---- Read access (actor-isolated) --------------------------------------------------------------------
    std::optional<DisplayPhase> phase(DisplayID display) const;
    const std::map<DisplayID, DisplayPhase>& phases() const { return phases_; }
    std::optional<rt::TimePoint> idleDeadline(DisplayID display) const;
    std::int64_t idleGeneration(DisplayID display) const;
    std::optional<int> activeBrightness(DisplayID display) const;
    std::optional<int> currentBrightness(DisplayID display) const;
    std::optional<int> lastLitPreferred(const std::string& stableKey) const;
    std::optional<DisplayID> currentActiveDisplay() const { return currentActiveDisplay_; }
    std::optional<ProductivityTier> productivityTier(DisplayID display) const;
    bool isOverlayActive() const { return isOverlayActive_; }
    bool isAway() const { return isAway_; }
    bool isNight() const { return isNight_; }
    bool hasBootstrapped() const { return hasBootstrapped_; }
    const display::DimSnapshotMap& lastPublishedSnapshot() const { return lastPublishedSnapshot_; }

private:
    struct Token {
        explicit Token() = default;
    };

public:
    DimOrchestrator(Token, rt::Runtime& runtime, DisplayDirectory& directory, BrightnessDriver& driver,
                    settings::SettingsStore& settings);

private:
    friend class DimOrchestratorProbe;  // tests reach the decision core through it

    // A pending idle countdown: when the display is due to dim, and the sleeping task that will dim it.
    struct PendingIdle {
        rt::TimePoint deadline;
        rt::TaskHandle task;
        // The dim of a display whose time-out is 0: due at once, recorded only so that cancelling stops
        // it. It is never pooled: it neither joins another display's pool nor waits for one.
        bool dimsAtOnce = false;
        // The attended display's own countdown (scheduleActiveIdle), with its minimum wait. A countdown
        // started while the display was unattended is not: it is replaced once the display is attended.
        bool ownCountdown = false;
    };

    // A level change started by runLevelChange or writeImmediately and not yet recorded.
    struct PendingApply {
        std::uint64_t ticket = 0;
        int level = 0;
    };

    // ---- Shared rules --------------------------------------------------------------------------------
    settings::DimmingPreset activePreset() const;
    // Presets under which a display idle-dims once it loses attention (focus, spotlight, instant, theater,
    // focusAmbient); the same presets let the active display dim itself when their flag is on.
    static bool idleDims(settings::DimmingPreset preset);
    std::int64_t effectiveFloor(DisplayID display) const;
    bool isFloorLevel(std::int64_t level, DisplayID display) const;
    std::string stableKey(DisplayID display) const;
    bool isAttended(DisplayID display) const;
    void setPhase(DisplayID display, DisplayPhase phase);
    // Bumped whenever the display's phase changes (and by a user's level): a level read or written before
    // a suspension is stale once it moved.
    std::uint64_t levelEpoch(DisplayID display) const;
    // The display list every walk starts from; also notes which displays have no brightness path.
    rt::Task<std::vector<display::DisplayState>> listDisplays();
    bool controllable(DisplayID display) const { return !uncontrollable_.contains(display); }
    bool isBuiltin(DisplayID display) const;
    // Records a decision to keep the display lit (a restore, an exempt display, a user's level). A dim
    // that suspended before the decision finds the count moved and gives up; lighting every display
    // moves the count of every display.
    void noteKeepLit(DisplayID display);
    std::uint64_t keepLitCount(DisplayID display) const;
    void publishSnapshot();

    // ---- Reconcile ---------------------------------------------------------------------------------------
    rt::Task<void> reconcile(bool immediate);
    rt::Task<void> productivityReconcile();
    rt::Task<void> relightPathless(DisplayID display);
    rt::Task<void> applyProductivityTier(DisplayID display, ProductivityTier tier);
    bool dimsAsActiveDisplay(DisplayID display, settings::DimmingPreset preset) const;
    // False once reconcile must stop: the user went away, an overlay appeared, the preset changed, or
    // every display was lit (`lightAll` is lightAllEpoch_ as the pass started).
    bool reconcileMayGoOn(settings::DimmingPreset preset, std::uint64_t lightAll) const;
    // Gives a display without a lit level one: its stored level, else the highest of `peers` (other
    // displays), else its listed level unless that looks like a floor, else 100. Returns the seed.
    int seedLitLevel(const display::DisplayState& display, const std::map<DisplayID, int>& peers);
    // The same for a display that appears (wake, hot-plug), whose listed level also becomes its current one.
    int seedNewDisplay(const display::DisplayState& display, const std::map<DisplayID, int>& peers);
    std::map<DisplayID, int> litPeers(const std::vector<display::DisplayState>& displays) const;

    // ---- Idle countdowns ---------------------------------------------------------------------------------
    void scheduleActiveIdle(DisplayID display, settings::DimmingPreset preset);
    void startIdleCountdown(DisplayID display, settings::DimmingPreset preset);
    PendingIdle scheduleIdle(DisplayID display, rt::TimePoint deadline);
    void finishIdle(DisplayID display, std::int64_t generation);
    void cancelCountdown(DisplayID display);
    bool hasOwnCountdown(DisplayID display) const;
    void cancelAllCountdowns();
    double idleTimeout(DisplayID display, settings::DimmingPreset preset) const;
    rt::TimePoint deadlineAfter(double seconds) const;
    static rt::Task<void> runIdleCountdown(std::weak_ptr<DimOrchestrator> weak, DisplayID display,
                                           rt::TimePoint deadline, bool dueNow, std::int64_t generation);

    // ---- Levels ------------------------------------------------------------------------------------------
    rt::Task<void> dim(DisplayID display, bool adoptBefore);
    rt::Task<void> restore(DisplayID display);
    rt::Task<void> applyBrightness(int level, DisplayID display, double durationSeconds);
    // Runs `change` (not yet started: it moves the display to `level`) as the display's newest level
    // change, then records `level` unless a newer change of the display started meanwhile. A failed
    // change is recorded too: the controller reports its own failures.
    rt::Task<void> runLevelChange(int level, DisplayID display, rt::Task<void> change);
    rt::Task<std::optional<int>> nativeBrightnessToAdopt(DisplayID display);
    // The level the display shows or is being ramped to by this orchestrator, if known.
    std::optional<int> latestLevel(DisplayID display) const;

    // ---- Life cycle -------------------------------------------------------------------------------------
    // Cancels every countdown and restores every listed display. With `awayEpoch`, stops as soon as the
    // away state changed after that epoch.
    rt::Task<void> lightEverything(std::optional<std::uint64_t> awayEpoch);
    // Dims every display of the list to its floor while the away state of `awayEpoch` lasts.
    rt::Task<void> awayPass(std::vector<display::DisplayState> displays, std::uint64_t awayEpoch);
    rt::Task<void> liftBuiltInAfterUnlock();
    rt::Task<void> writeImmediately(int level, DisplayID display);
    std::set<std::string> fingerprint(const std::vector<display::DisplayState>& displays) const;
    void forgetDisplay(DisplayID display);

    // ---- Level sources and user changes ------------------------------------------------------------------
    rt::Task<void> applyCircadian(std::optional<int> target, settings::DimmingPreset preset);
    rt::Task<void> applyAmbient(std::optional<double> lux, settings::DimmingPreset preset);
    // Applies the stored circadian target or lux value when the preset follows one.
    rt::Task<void> applyLevelSignals(settings::DimmingPreset preset);
    rt::Task<void> setLitLevelFromSignal(int level, DisplayID display);
    void recordUserLevel(int level, DisplayID display);
    rt::Task<void> rewriteUserLevels();

    // ---- Activity ----------------------------------------------------------------------------------------
    rt::Task<void> handleActivity(DisplayID display);
    bool activityReArms(DisplayID display, settings::DimmingPreset preset) const;
    rt::Task<void> storeAttendedSet(std::set<DisplayID>& field, std::set<DisplayID> displays);

    // ---- Bootstrap ---------------------------------------------------------------------------------------
    std::map<DisplayID, int> launchPeers(const std::vector<display::DisplayState>& displays) const;
    void noteLitPreferred(std::int64_t level, DisplayID display);

    // ---- Collaborators -----------------------------------------------------------------------------------
    rt::Runtime& runtime_;
    std::shared_ptr<rt::Strand> strand_;
    DisplayDirectory& directory_;
    BrightnessDriver& driver_;
    settings::SettingsStore& settings_;

    // ---- State (all on the strand) -------------------------------------------------------------------
    std::map<DisplayID, DisplayPhase> phases_;        // its keys are the tracked displays
    std::map<DisplayID, PendingIdle> idleTimers_;     // at most one pending countdown per display
    std::map<DisplayID, std::int64_t> idleGeneration_;  // generation of the latest countdown scheduled
    std::int64_t lastIdleGeneration_ = 0;             // generations are unique across displays, never reused
    std::map<DisplayID, int> activeBrightness_;       // lit level: what restore ramps to
    std::map<std::string, int> lastLitPreferred_;     // by stable key: last lit level seen above floor + 2
    std::map<DisplayID, int> currentBrightness_;      // last level applied, adopted or measured
    std::map<DisplayID, PendingApply> pendingApplies_;  // level changes started, not yet recorded
    std::map<DisplayID, std::uint64_t> keepLitDecisions_;  // bumped by every decision to keep it lit
    std::uint64_t lastApplyTicket_ = 0;
    std::optional<DisplayID> currentActiveDisplay_;
    std::set<DisplayID> fullscreenDisplays_;
    std::set<DisplayID> mediaActiveDisplays_;
    std::set<DisplayID> gazeHeldDisplays_;
    bool isAway_ = false;
    bool isOverlayActive_ = false;
    std::uint64_t awayEpoch_ = 0;  // bumped at every change of isAway_
    // Bumped whenever every display is lit: it stops the dims and reconcile passes already under way.
    std::uint64_t lightAllEpoch_ = 0;
    std::map<DisplayID, std::uint64_t> levelEpoch_;
    std::set<DisplayID> uncontrollable_;  // listed without a brightness path, as of the last list
    std::set<DisplayID> rewrites_;        // user levels to write again after our own writes
    bool hasBootstrapped_ = false;
    // Set by bootstrap once the displays are seeded, just before its reconcile. Until then the attention
    // entry points only record what they are told: a decision taken before the seeding would read the
    // launch levels as the user's and mirror its own dims back as readbacks.
    bool attentionLive_ = false;
    std::optional<double> currentLux_;
    std::optional<int> currentCircadianTarget_;
    bool isNight_ = false;
    std::map<DisplayID, attention::DisplayRecency> currentRecency_;
    std::map<DisplayID, ProductivityTier> productivityTier_;
    std::map<DisplayID, rt::TimePoint> productivityTierEnteredAt_;
    SnapshotSink snapshotSink_;
    display::DimSnapshotMap lastPublishedSnapshot_;
    std::optional<std::set<std::string>> sleepDisplayFingerprint_;
    PhaseObserver phaseObserver_;
};

}  // namespace halvane::orchestration
