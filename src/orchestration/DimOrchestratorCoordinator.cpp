/*
 * Relays attention, display, settings, power and notification events to an orchestrator, turning
 * each relevant change into an operation spawned on the main strand. create builds the object,
 * stores the signals, subscribes to them and installs the snapshot sink; bootstrap is a separate
 * call that starts the orchestrator, the drift-audit timer and the sleep/wake observer. Forwarded
 * operations lock the orchestrator only when they run, so work queued after it is gone does
 * nothing. Presence and attention are merged into one away state here. Gaze changes are
 * rate-limited and suppressed for a while after head tracking reconnects. Sleep and wake run as
 * tasks that also manage the platform's sleep hold and refresh the display list.
 */
#include "orchestration/DimOrchestratorCoordinator.hpp"

#include "attention/ALSSensor.hpp"
#include "attention/AttentionMonitor.hpp"
#include "attention/CursorTracker.hpp"
#include "attention/FullscreenWatcher.hpp"
#include "attention/GazeDisplayClassifier.hpp"
#include "attention/HeadMotionTracker.hpp"
#include "attention/InteractionRecency.hpp"
#include "attention/MediaActivityMonitor.hpp"
#include "attention/MissionControlMonitor.hpp"
#include "attention/PresenceMonitor.hpp"
#include "attention/TimeOfDay.hpp"
#include "attention/WindowFocusTracker.hpp"
#include "display/DisplayManager.hpp"
#include "display/DisplayManagerViewModel.hpp"
#include "runtime/Stream.hpp"

namespace halvane::orchestration {

namespace {

// Posted by the brightness controller when it moves a display from DDC/CI to a software path by itself.
constexpr const char* kDDCPathReclassified = "OrlinDDCPathReclassified";

}  // namespace

std::shared_ptr<DimOrchestratorCoordinator> DimOrchestratorCoordinator::create(
    rt::Runtime& runtime, std::shared_ptr<OrchestratorOperations> orchestrator, Signals signals,
    platform::PowerEvents& powerEvents, settings::SettingsStore& settings, rt::NotificationCenter& notifications) {
    // The object is owned by a shared_ptr before subscribe runs because every subscription
    // captures weak_from_this(), which yields an empty pointer during construction. signals_ is
    // set first since subscribe reads it.
    auto self = std::make_shared<DimOrchestratorCoordinator>(Token{}, runtime, std::move(orchestrator), powerEvents,
                                                             settings, notifications);
    self->signals_ = std::move(signals);
    self->subscribe();
    self->installSnapshotSink();
    return self;
}

// Only stores collaborators; nothing is subscribed here, because weak_from_this() is not usable
// until make_shared has finished.
DimOrchestratorCoordinator::DimOrchestratorCoordinator(Token, rt::Runtime& runtime,
                                                       std::shared_ptr<OrchestratorOperations> orchestrator,
                                                       platform::PowerEvents& powerEvents,
                                                       settings::SettingsStore& settings,
                                                       rt::NotificationCenter& notifications)
    : runtime_(runtime),
      orchestrator_(std::move(orchestrator)),
      powerEvents_(powerEvents),
      settings_(settings),
      notifications_(notifications) {}

DimOrchestratorCoordinator::~DimOrchestratorCoordinator() = default;

// ---- Forwarding ----------------------------------------------------------------------------------------

rt::Task<void> DimOrchestratorCoordinator::runForward(std::weak_ptr<OrchestratorOperations> weak,
                                                      Operation operation) {
    // The orchestrator is held weakly while the task waits on the strand and is locked only when
    // the task starts. The locked shared_ptr then keeps it alive until the operation's own task
    // has finished.
    auto orchestrator = weak.lock();
    if (!orchestrator) co_return;
    co_await operation(*orchestrator);
}

void DimOrchestratorCoordinator::forward(Operation operation) {
    // orchestrator_ converts to a weak_ptr parameter here. Each call spawns its own task, so the
    // operation never runs inline in the caller.
    rt::spawn(runtime_.mainStrand(), runForward(orchestrator_, std::move(operation)));
}

// ---- Signals of the real monitors ---------------------------------------------------------------------------

DimOrchestratorCoordinator::Signals DimOrchestratorCoordinator::Signals::of(const Monitors& m) {
    // Most fields are the monitors' current-value subjects exposed as streams; subscribe applies
    // its own operators (dedup, throttle, debounce) to them.
    Signals s;
    s.cursorDisplay = m.cursorTracker->currentDisplayID().stream();
    s.cursorActivity = m.cursorTracker->activitySubject().stream();
    s.keyActivity = m.cursorTracker->keyActivitySubject().stream();
    s.focusedWindowDisplay = m.windowFocusTracker->focusedWindowDisplayID().stream();
    s.activePreset = m.displayManager->activePresetID.stream();
    s.lux = m.alsSensor->lux().stream();
    s.circadianTarget = m.circadianClock->target().stream();
    s.isNight = m.dayNightMonitor->isNight().stream();
    s.overviewActive = m.missionControlMonitor->isOverlayActive().stream();
    s.fullscreenDisplays = m.fullscreenWatcher->fullscreenDisplays().stream();
    s.mediaDisplays = m.mediaActivityMonitor->activeDisplays().stream();
    s.userPresent = m.presenceMonitor->isUserPresent().stream();
    s.inattentive = m.attentionMonitor->isInattentive().stream();
    s.gazedDisplay = m.gazeClassifier->gazedDisplayID().stream();
    s.headMotionActive = m.headMotionTracker->isActive().stream();
    s.recency = m.interactionRecency->recencySubject().stream();
    s.coGazedDisplays = m.gazeClassifier->coGazedDisplays().stream();

    // The closures below hold the monitors weakly, so a Signals value keeps no tracker alive, and
    // each closure becomes a no-op or returns nullopt once its monitor is destroyed.
    std::weak_ptr<attention::CursorTracker> cursor = m.cursorTracker;
    std::weak_ptr<attention::GazeDisplayClassifier> gaze = m.gazeClassifier;
    std::weak_ptr<attention::InteractionRecency> recency = m.interactionRecency;
    s.cursorDisplayNow = [cursor]() -> std::optional<DisplayID> {
        auto tracker = cursor.lock();
        return tracker ? tracker->currentDisplayID().get() : std::nullopt;
    };
    s.resetGaze = [gaze] {
        auto classifier = gaze.lock();
        if (!classifier) return;
        // Clears the calibration offsets, writes the gazed display only when one is set, and drops
        // any dual-gaze hold, leaving the classifier in a neutral state.
        classifier->setYawOffset(0.0);
        classifier->setPitchOffset(0.0);
        if (classifier->gazedDisplayID().get()) classifier->setGazedDisplayID(std::nullopt);
        classifier->clearDualHold();
    };
    s.recenterGaze = [gaze](DisplayID display) {
        if (auto classifier = gaze.lock()) classifier->recenter(display);
    };
    s.setRecencyGazedDisplay = [recency](std::optional<DisplayID> display) {
        if (auto tracker = recency.lock()) tracker->setGazedDisplay(display);
    };
    s.displayManager = m.displayManager;
    return s;
}

// ---- Subscriptions -------------------------------------------------------------------------------------

void DimOrchestratorCoordinator::subscribe() {
    // Each sink checks weak.lock() or goes through forwarder, so a sink that fires after the
    // coordinator is destroyed returns without effect. Settings are read when a value arrives, not
    // when subscribing.
    const Signals& m = signals_;
    using settings::ActiveDisplaySource;
    using std::optional;
    using Displays = std::set<DisplayID>;
    std::weak_ptr<DimOrchestratorCoordinator> weak = weak_from_this();
    rt::Strand& main = runtime_.mainStrand();

    // Forwards with the orchestrator held weakly: a coordinator that is gone forwards nothing either.
    auto forwarder = [weak](Operation operation) {
        if (auto self = weak.lock()) self->forward(std::move(operation));
    };

    // 1. The pointer's display, unless only the focused window counts.
    cancellables_.add(m.cursorDisplay.removeDuplicates().sink(
        [weak, forwarder](const optional<DisplayID>& display) {
            auto self = weak.lock();
            // Every mode except window lets the pointer drive, and a nullopt display is forwarded
            // as well.
            if (!self || self->settings_.activeDisplaySource() == ActiveDisplaySource::window) return;
            forwarder([display](OrchestratorOperations& o) { return o.activeDisplayChanged(display); });
        }));

    // 2, 3. Pointer and key activity, at most once a second each, under a preset whose active display
    // dims itself.
    auto activeDisplayDims = [weak] {
        auto self = weak.lock();
        // Evaluated on each throttled emission, so switching presets takes effect on the next
        // activity without resubscribing.
        return self && self->settings_.dimActiveDisplay(self->settings_.activePreset());
    };
    // throttleLatest passes at most one value per kActivityThrottle on the main strand, keeping
    // the latest value seen in each window.
    cancellables_.add(m.cursorActivity.throttleLatest(kActivityThrottle, main).sink(
        [activeDisplayDims, forwarder](const DisplayID& display) {
            if (!activeDisplayDims()) return;
            forwarder([display](OrchestratorOperations& o) { return o.cursorActivity(display); });
        }));
    cancellables_.add(m.keyActivity.throttleLatest(kActivityThrottle, main).sink(
        [activeDisplayDims, forwarder](const std::monostate&) {
            if (!activeDisplayDims()) return;
            forwarder([](OrchestratorOperations& o) { return o.keyboardActivity(); });
        }));

    // 4. The focused window's display, when the setting lets it drive the active display.
    cancellables_.add(m.focusedWindowDisplay.removeDuplicates().sink(
        [weak, forwarder](const optional<DisplayID>& display) {
            auto self = weak.lock();
            if (!self) return;
            const auto source = self->settings_.activeDisplaySource();
            // In window mode every change is forwarded, including nullopt. In either mode only a
            // real display is forwarded, so when focus goes to no window the display chosen by the
            // pointer stays active.
            if (source == ActiveDisplaySource::window || (source == ActiveDisplaySource::either && display)) {
                forwarder([display](OrchestratorOperations& o) { return o.activeDisplayChanged(display); });
            }
        }));

    // 5. The preset: later changes only (the orchestrator reads the preset itself).
    cancellables_.add(m.activePreset.removeDuplicates().dropFirst().sink(
        [forwarder](const settings::DimmingPreset&) {
            forwarder([](OrchestratorOperations& o) { return o.presetChanged(); });
        }));

    // 6-9. Light, time of day, day and night, the window overview.
    cancellables_.add(m.lux.removeDuplicates().sink([forwarder](const optional<double>& lux) {
        forwarder([lux](OrchestratorOperations& o) { return o.luxUpdated(lux); });
    }));
    cancellables_.add(
        m.circadianTarget.removeDuplicates().sink([forwarder](const optional<int>& target) {
            forwarder([target](OrchestratorOperations& o) { return o.circadianUpdated(target); });
        }));
    cancellables_.add(m.isNight.removeDuplicates().sink([forwarder](const bool& night) {
        forwarder([night](OrchestratorOperations& o) { return o.dayNightChanged(night); });
    }));
    cancellables_.add(
        m.overviewActive.removeDuplicates().sink([forwarder](const bool& active) {
            forwarder([active](OrchestratorOperations& o) { return o.overlayChanged(active); });
        }));

    // 10, 11. Fullscreen windows (only when the setting lets them keep their display lit) and media.
    cancellables_.add(m.fullscreenDisplays.removeDuplicates().sink(
        [weak, forwarder](const Displays& displays) {
            auto self = weak.lock();
            if (!self) return;
            // With the setting off, an empty set is sent, which lets no fullscreen display hold
            // its brightness. The setting is read only when the set changes, so toggling it takes
            // effect on the next change.
            Displays held = self->settings_.dimOthersDuringFullscreen() ? displays : Displays{};
            forwarder([held](OrchestratorOperations& o) { return o.fullscreenDisplaysChanged(held); });
        }));
    cancellables_.add(m.mediaDisplays.removeDuplicates().sink(
        [forwarder](const Displays& displays) {
            forwarder([displays](OrchestratorOperations& o) { return o.mediaActiveDisplaysChanged(displays); });
        }));

    // 12. The controller moved a display to a software path: refresh the list, then reconfigure.
    std::weak_ptr<display::DisplayManagerViewModel> weakVM = m.displayManager;
    std::weak_ptr<OrchestratorOperations> weakOrchestrator = orchestrator_;
    // The handler captures this but touches runtime_ only after weak.lock() has succeeded, so the
    // object is alive at that point.
    cancellables_.add(notifications_.observe(kDDCPathReclassified, &main,
                                             [this, weak, weakVM, weakOrchestrator](const rt::Notification&) {
                                                 auto self = weak.lock();
                                                 auto vm = weakVM.lock();
                                                 if (!self || !vm) return;
                                                 // The coroutine lambda captures nothing and takes
                                                 // its pointers as parameters, which are copied into
                                                 // the coroutine frame. The view model is held
                                                 // strongly for the refresh, and the orchestrator is
                                                 // locked again only after the refresh finishes.
                                                 auto refresh = [](std::shared_ptr<display::DisplayManagerViewModel> vm,
                                                                   std::weak_ptr<OrchestratorOperations> weak)
                                                     -> rt::Task<void> {
                                                     co_await refreshDisplays(vm);
                                                     if (auto o = weak.lock()) co_await o->displaysReconfigured(false);
                                                 };
                                                 rt::spawn(runtime_.mainStrand(), refresh(vm, weakOrchestrator));
                                             }));

    // 13, 14. Presence and attention: the away arbitration.
    cancellables_.add(m.userPresent.removeDuplicates().sink([weak](const bool& present) {
        // Presence and attention are not forwarded directly; they update local flags that
        // recomputeAwayState merges.
        if (auto self = weak.lock()) self->presenceChanged(present);
    }));
    cancellables_.add(
        m.inattentive.removeDuplicates().sink([weak](const bool& inattentive) {
            if (auto self = weak.lock()) self->attentionChanged(inattentive);
        }));

    // 15. Gaze, rate-limited.
    cancellables_.add(m.gazedDisplay.receiveOn(main).removeDuplicates().sink(
        [weak](const optional<DisplayID>& display) {
            if (auto self = weak.lock()) self->gazedDisplayChanged(display);
        }));

    // 16. Head tracking connecting and disconnecting.
    cancellables_.add(m.headMotionActive.removeDuplicates().sink([weak](const bool& active) {
        if (auto self = weak.lock()) self->headMotionActiveChanged(active);
    }));

    // 17. Gaze re-centred on the display where the pointer rests.
    cancellables_.add(m.cursorDisplay.removeDuplicates().debounce(kRecentreDebounce, main).sink(
        [weak](const optional<DisplayID>& display) {
            auto self = weak.lock();
            if (!self || !self->settings_.gazeEnabled() || !display) return;
            if (self->signals_.recenterGaze) self->signals_.recenterGaze(*display);
        }));

    // 18. Recency.
    cancellables_.add(m.recency.sink(
        [forwarder](const attention::DisplayRecencyTable& recency) {
            forwarder([recency](OrchestratorOperations& o) { return o.recencyUpdated(recency); });
        }));

    // 19. The recency tracker learns the gazed display (not rate-limited).
    cancellables_.add(m.gazedDisplay.receiveOn(main).removeDuplicates().sink(
        [weak](const optional<DisplayID>& display) {
            auto self = weak.lock();
            if (!self || !self->settings_.gazeEnabled()) return;
            if (self->signals_.setRecencyGazedDisplay) self->signals_.setRecencyGazedDisplay(display);
        }));

    // 20. Displays held lit by a dual gaze.
    cancellables_.add(m.coGazedDisplays.receiveOn(main).removeDuplicates().sink(
        [weak, forwarder](const Displays& coGazed) {
            auto self = weak.lock();
            if (!self) return;
            // Both settings must be on and the head-tracking reconnect guard must have expired.
            // Otherwise an empty set is sent, which releases any displays held by a dual gaze.
            const bool hold = self->settings_.gazeEnabled() && self->settings_.dualGazeHoldEnabled() &&
                              !self->withinReconnectGuard();
            Displays held = hold ? coGazed : Displays{};
            forwarder([held](OrchestratorOperations& o) { return o.gazeHeldDisplaysChanged(held); });
        }));
}

void DimOrchestratorCoordinator::installSnapshotSink() {
    std::weak_ptr<display::DisplayManagerViewModel> weakVM = signals_.displayManager;
    // The coroutine lambda captures nothing; its arguments live in the coroutine frame. The
    // orchestrator is passed strongly here, unlike in forward, so installation happens even if the
    // coordinator is destroyed first.
    auto install = [](std::shared_ptr<OrchestratorOperations> orchestrator,
                      std::weak_ptr<display::DisplayManagerViewModel> weakVM) -> rt::Task<void> {
        // A named local, not a temporary in the co_await operand: GCC 12 destroys such a lambda temporary
        // twice, which here dropped one weak reference too many to the view model.
        OrchestratorOperations::SnapshotSink sink = [weakVM](const display::DimSnapshotMap& snapshots) {
            // The view model is held weakly, so the orchestrator's sink does not keep it alive,
            // and snapshots arriving after it is gone are dropped.
            if (auto vm = weakVM.lock()) vm->dimStates.set(snapshots);
        };
        co_await orchestrator->installSnapshotSink(std::move(sink));
    };
    rt::spawn(runtime_.mainStrand(), install(orchestrator_, weakVM));
}

// vm must be non-null. The manager re-enumerates first, then the list is read and published, so
// displays.set always receives the post-refresh list.
rt::Task<void> DimOrchestratorCoordinator::refreshDisplays(std::shared_ptr<display::DisplayManagerViewModel> vm) {
    co_await vm->manager().refreshDisplays();
    auto displays = co_await vm->manager().displays();
    vm->displays.set(std::move(displays));
}

// ---- Away and gaze ---------------------------------------------------------------------------------------

void DimOrchestratorCoordinator::presenceChanged(bool present) {
    // When dimWhenAway is off, absence counts as present, so presence never makes the user away.
    const bool away = !present && settings_.dimWhenAway();
    // An unchanged flag returns early, and lastAwaySource_ is then left untouched.
    if (away == presenceAway_) return;
    presenceAway_ = away;
    // Records which flag changed most recently; recomputeAwayState uses it to choose the restore
    // mode.
    lastAwaySource_ = AwaySource::presence;
    recomputeAwayState();
}

void DimOrchestratorCoordinator::attentionChanged(bool inattentive) {
    const bool away = settings_.attentionDimEnabled() && inattentive;
    if (away == attentionAway_) return;
    attentionAway_ = away;
    lastAwaySource_ = AwaySource::attention;
    recomputeAwayState();
}

void DimOrchestratorCoordinator::recomputeAwayState() {
    // Only transitions of the combined state are forwarded. For example, if presence goes away,
    // away(true, cursorAware) is sent. If attention then goes away too, nothing is sent. If
    // presence then returns, the state is still away. When attention finally returns, away(false,
    // wakeAll) is sent.
    const bool away = presenceAway_ || attentionAway_;
    if (away == lastEffectiveAway_) return;
    lastEffectiveAway_ = away;
    const AwayRestoreMode mode =
        lastAwaySource_ == AwaySource::attention ? AwayRestoreMode::wakeAll : AwayRestoreMode::cursorAware;
    forward([away, mode](OrchestratorOperations& o) { return o.awayChanged(away, mode); });
}

bool DimOrchestratorCoordinator::withinReconnectGuard() const {
    // Returns false until head tracking has reconnected once, then true for kReconnectGuard after
    // the latest reconnect.
    return lastMotionReconnectAt_ && runtime_.now() - *lastMotionReconnectAt_ < kReconnectGuard;
}

void DimOrchestratorCoordinator::gazedDisplayChanged(std::optional<DisplayID> display) {
    // Cancelling first means that at most one delayed delivery is pending, and it carries the
    // newest display.
    pendingGazeDelivery_.cancel();
    const rt::TimePoint now = runtime_.now();
    // With a 500 ms limit and a last emission 200 ms ago, the value is scheduled for 300 ms from
    // now; with 600 ms elapsed, it is delivered at once.
    if (!lastGazeEmissionAt_ || now - *lastGazeEmissionAt_ >= kGazeRateLimit) {
        deliverGazedDisplay(display);
        return;
    }
    std::weak_ptr<DimOrchestratorCoordinator> weak = weak_from_this();
    pendingGazeDelivery_ =
        rt::Scheduler::oneShot(runtime_.mainStrand(), kGazeRateLimit - (now - *lastGazeEmissionAt_), [weak, display] {
            if (auto self = weak.lock()) self->deliverGazedDisplay(display);
        });
}

void DimOrchestratorCoordinator::deliverGazedDisplay(std::optional<DisplayID> display) {
    // lastGazeEmissionAt_ is stamped only when a display is actually forwarded. A nullopt,
    // disabled gaze or guarded value therefore neither changes the active display nor starts a new
    // rate window. Settings and the guard are checked at delivery time, so a delayed value can
    // still be dropped.
    if (!settings_.gazeEnabled() || !display || withinReconnectGuard()) return;
    lastGazeEmissionAt_ = runtime_.now();
    forward([display](OrchestratorOperations& o) { return o.activeDisplayChanged(display); });
}

void DimOrchestratorCoordinator::headMotionActiveChanged(bool active) {
    // Only edges act; a repeated true or false does nothing.
    const bool wasActive = motionWasActive_;
    motionWasActive_ = active;
    if (active && !wasActive) {
        // Starts the reconnect guard that suppresses gaze deliveries and dual-gaze holds, and
        // clears stale gaze calibration.
        lastMotionReconnectAt_ = runtime_.now();
        if (signals_.resetGaze) signals_.resetGaze();
    } else if (!active && wasActive) {
        // On disconnect, the active display goes back to wherever the pointer is now, if that is
        // known, and gaze holds are cleared whether or not a display was found.
        const std::optional<DisplayID> display =
            signals_.cursorDisplayNow ? signals_.cursorDisplayNow() : std::nullopt;
        if (display) forward([display](OrchestratorOperations& o) { return o.activeDisplayChanged(display); });
        forward([](OrchestratorOperations& o) { return o.gazeHeldDisplaysChanged({}); });
    }
}

// ---- Bootstrap, drift audit, sleep and wake --------------------------------------------------------------

void DimOrchestratorCoordinator::bootstrap() {
    // The orchestrator's bootstrap is spawned on every call; only the timer and the power observer
    // below are guarded against repeats.
    auto run = [](std::shared_ptr<OrchestratorOperations> orchestrator) -> rt::Task<void> {
        co_await orchestrator->bootstrap();
    };
    rt::spawn(runtime_.mainStrand(), run(orchestrator_));

    // Installed once, however often bootstrap runs.
    if (!driftAuditTimer_.isActive()) {
        std::weak_ptr<DimOrchestratorCoordinator> weak = weak_from_this();
        driftAuditTimer_ = rt::Scheduler::repeating(runtime_.mainStrand(), kDriftAuditInterval, [weak] {
            // Each tick forwards auditDrift(false), locking the coordinator first so that a timer
            // outliving it does nothing.
            if (auto self = weak.lock()) self->forward([](OrchestratorOperations& o) { return o.auditDrift(false); });
        });
    }
    // powerObserved_ keeps a second bootstrap from registering another observer. The returned
    // registration is kept in powerObserver_.
    if (!powerObserved_) {
        powerObserved_ = true;
        std::weak_ptr<DimOrchestratorCoordinator> weak = weak_from_this();
        powerObserver_ = powerEvents_.observe({
            .willSleep =
                [weak](std::shared_ptr<platform::SleepHold> hold) {
                    if (auto self = weak.lock()) self->willSleep(std::move(hold));
                },
            .didWake =
                [weak] {
                    if (auto self = weak.lock()) self->didWake();
                },
        });
    }
}

void DimOrchestratorCoordinator::willSleep(std::shared_ptr<platform::SleepHold> hold) {
    // The displays are brought back to their lit levels before the machine sleeps; sleep waits for that
    // at most kSleepBudget, then goes on while the writes finish.
    rt::spawn(runtime_.mainStrand(), runWillSleep(orchestrator_, hold));
    // The budget timer holds the hold weakly, so the timer does not keep it alive. runWillSleep
    // holds it strongly until the pre-sleep work ends.
    std::weak_ptr<platform::SleepHold> weakHold = hold;
    std::weak_ptr<DimOrchestratorCoordinator> weak = weak_from_this();
    sleepBudget_ = rt::Scheduler::oneShot(runtime_.mainStrand(), kSleepBudget, [weak, weakHold] {
        auto self = weak.lock();
        auto hold = weakHold.lock();
        // If runWillSleep already released the hold, the timer returns quietly; it logs and
        // releases only when the budget ran out first.
        if (!self || !hold || hold->isReleased()) return;
        self->log_.error("sleep: pre-sleep undim exceeded %.1fs budget, letting sleep proceed",
                         std::chrono::duration<double>(kSleepBudget).count());
        hold->release();
    });
}

rt::Task<void> DimOrchestratorCoordinator::runWillSleep(std::weak_ptr<OrchestratorOperations> weak,
                                                        std::shared_ptr<platform::SleepHold> hold) {
    // The hold is released even when the orchestrator is gone, so sleep then never waits for the
    // budget.
    if (auto orchestrator = weak.lock()) co_await orchestrator->systemWillSleep();
    hold->release();
}

void DimOrchestratorCoordinator::didWake() {
    // signals_.displayManager converts to the weak_ptr parameter, so the wake task does not keep
    // the view model alive while it waits.
    rt::spawn(runtime_.mainStrand(), runDidWake(orchestrator_, signals_.displayManager));
}

rt::Task<void> DimOrchestratorCoordinator::runDidWake(std::weak_ptr<OrchestratorOperations> weak,
                                                      std::weak_ptr<display::DisplayManagerViewModel> weakVM) {
    // The order matters: settle, refresh the display list, let the orchestrator resume with the
    // new list, then audit drift. Each step locks the orchestrator or view model again, so either
    // may disappear partway through.
    co_await rt::sleepFor(kWakeSettle);  // cut short by a cancel: go on all the same
    if (auto vm = weakVM.lock()) co_await refreshDisplays(vm);
    if (auto orchestrator = weak.lock()) co_await orchestrator->systemDidWake();
    if (auto orchestrator = weak.lock()) co_await orchestrator->auditDrift(true);
}

// ---- Notify operations -----------------------------------------------------------------------------------

void DimOrchestratorCoordinator::notifyAuditDrift() {
    // Requests coalesce: while an earlier requested audit is still running, a new request is
    // dropped rather than queued.
    if (!requestedAudit_.isDone()) return;
    requestedAudit_ = rt::spawn(runtime_.mainStrand(), runForward(orchestrator_, [](OrchestratorOperations& o) {
                                    return o.auditDrift(false);
                                }));
}

void DimOrchestratorCoordinator::notifyUserSetBrightness(int level, DisplayID display) {
    // Forwarded like other operations, on the main strand, with the orchestrator locked when the
    // task runs.
    forward([level, display](OrchestratorOperations& o) { return o.userSetBrightness(level, display); });
}

void DimOrchestratorCoordinator::notifyUserSetBrightness(int level, std::vector<DisplayID> displays) {
    // displays is copied into the lambda, so the caller's vector may change after this returns.
    forward([level, displays](OrchestratorOperations& o) { return o.userSetBrightness(level, displays); });
}

void DimOrchestratorCoordinator::forceAllActive() {
    forward([](OrchestratorOperations& o) { return o.forceAllActive(); });
}

void DimOrchestratorCoordinator::notifyFloorsChanged() {
    forward([](OrchestratorOperations& o) { return o.reapplyFloorsToDimmedDisplays(); });
}

void DimOrchestratorCoordinator::notifyDisplayConfigChanged() {
    forward([](OrchestratorOperations& o) { return o.displayConfigChanged(); });
}

rt::Task<void> DimOrchestratorCoordinator::runDisplayOperation(
    std::shared_ptr<OrchestratorOperations> orchestrator, std::shared_ptr<display::DisplayManagerViewModel> vm,
    Operation before, bool neutralResume) {
    // The steps run in order: the optional operation, an optional display-list refresh when vm is
    // non-null, then displaysReconfigured. The orchestrator is held strongly for the whole
    // sequence.
    if (before) co_await before(*orchestrator);
    if (vm) co_await refreshDisplays(vm);
    co_await orchestrator->displaysReconfigured(neutralResume);
}

void DimOrchestratorCoordinator::notifyDisplaysReconfigured(std::shared_ptr<display::DisplayManagerViewModel> vm) {
    // No preceding operation; neutralResume is true here and for software-dimming changes, and
    // false only for forced-software changes.
    rt::spawn(runtime_.mainStrand(), runDisplayOperation(orchestrator_, std::move(vm), nullptr, true));
}

void DimOrchestratorCoordinator::notifySoftwareDimmingChanged(std::shared_ptr<display::DisplayManagerViewModel> vm) {
    // Read when the task runs: the value stored by then counts.
    settings::SettingsStore* settings = &settings_;
    // The Operation is moved into runDisplayOperation's frame and stays alive while it is awaited,
    // so the captured pointer is valid there. The settings store must outlive the task. Software
    // paths are cleared only if dimming is off by the time the task runs.
    Operation leave = [settings](OrchestratorOperations& o) -> rt::Task<void> {
        if (!settings->softwareDimmingEnabled()) co_await o.clearSoftwarePaths();
    };
    rt::spawn(runtime_.mainStrand(), runDisplayOperation(orchestrator_, std::move(vm), std::move(leave), true));
}

void DimOrchestratorCoordinator::notifyForceSoftwareChanged(bool forced, DisplayID display,
                                                            std::shared_ptr<display::DisplayManagerViewModel> vm) {
    // The forced flag is applied before the display list is refreshed, so the refresh and
    // reconfiguration see the new path choice.
    Operation force = [forced, display](OrchestratorOperations& o) { return o.setForcedSoftware(forced, display); };
    rt::spawn(runtime_.mainStrand(), runDisplayOperation(orchestrator_, std::move(vm), std::move(force), false));
}

}  // namespace halvane::orchestration
