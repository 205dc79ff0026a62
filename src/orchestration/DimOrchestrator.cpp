// DimOrchestrator: construction, the rules every operation shares, snapshots, bootstrap and the attention
// events. Reconcile, the idle countdowns and the level operations have files of their own.

#include "orchestration/DimOrchestrator.hpp"

#include <algorithm>
#include <limits>

#include "orchestration/AmbientLightCurve.hpp"
#include "runtime/Log.hpp"

namespace halvane::orchestration {

namespace {
// Shared by every operation in this file for its info and debug lines.
const rt::Log log("orchestrator");
}  // namespace

using settings::DimmingPreset;

// Token is private, so only this factory can reach the public constructor; the result is always
// owned by a shared_ptr, which countdowns need before they can take weak references.
std::shared_ptr<DimOrchestrator> DimOrchestrator::create(rt::Runtime& runtime, DisplayDirectory& directory,
                                                         BrightnessDriver& driver, settings::SettingsStore& settings) {
    return std::make_shared<DimOrchestrator>(Token{}, runtime, directory, driver, settings);
}

DimOrchestrator::DimOrchestrator(Token, rt::Runtime& runtime, DisplayDirectory& directory, BrightnessDriver& driver,
                                 settings::SettingsStore& settings)
    : runtime_(runtime),
      strand_(runtime.makeStrand("orchestrator")),
      directory_(directory),
      driver_(driver),
      settings_(settings) {}

DimOrchestrator::~DimOrchestrator() {
    // Countdowns hold the orchestrator weakly and would end on their own; cancelling wakes them now.
    for (auto& [display, pending] : idleTimers_) pending.task.cancel();
}

// ---- Shared rules ----------------------------------------------------------------------------------------

DimmingPreset DimOrchestrator::activePreset() const { return settings_.activePreset(); }

// The day and night floors apply to every display alike, so the display argument matters only for
// the per-display floor.
std::int64_t DimOrchestrator::effectiveFloor(DisplayID display) const {
    if (settings_.useDayNightFloor()) return isNight_ ? settings_.nightDimFloor() : settings_.dayDimFloor();
    return settings_.dimFloor(display);
}

bool DimOrchestrator::isFloorLevel(std::int64_t level, DisplayID display) const {
    std::int64_t floor = effectiveFloor(display);
    // Floors are stored without clamping; keep floor + margin from overflowing.
    if (floor > std::numeric_limits<std::int64_t>::max() - kFloorMargin) return true;
    // Example: floor 10 makes 12 floor-level and 13 not; a floor above INT64_MAX minus 2 takes the
    // early return, so every level counts as floor-level there.
    return level <= floor + kFloorMargin;
}

std::string DimOrchestrator::stableKey(DisplayID display) const { return settings_.stableKey(display); }

// Any one source is enough; the gaze-held set counts here even though it does not stop activity
// from re-arming in activityReArms.
bool DimOrchestrator::isAttended(DisplayID display) const {
    return currentActiveDisplay_ == display || fullscreenDisplays_.contains(display) ||
           mediaActiveDisplays_.contains(display) || gazeHeldDisplays_.contains(display);
}

// A display seen for the first time has no previous phase, so its first setPhase always counts as
// a change and reaches the observer with an empty `from`.
void DimOrchestrator::setPhase(DisplayID display, DisplayPhase phase) {
    std::optional<DisplayPhase> from;
    if (auto it = phases_.find(display); it != phases_.end()) from = it->second;
    phases_[display] = phase;
    if (from == phase) return;
    // Only a real change moves the epoch, so setting the same phase again does not make level work
    // already under way look stale.
    ++levelEpoch_[display];
    if (phaseObserver_) phaseObserver_(display, from, phase);
}

std::uint64_t DimOrchestrator::levelEpoch(DisplayID display) const {
    if (auto it = levelEpoch_.find(display); it != levelEpoch_.end()) return it->second;
    return 0;
}

// The uncontrollable set is rebuilt after the list arrives, so a display that gained a path or
// left the list drops out; a display never listed counts as controllable.
rt::Task<std::vector<display::DisplayState>> DimOrchestrator::listDisplays() {
    std::vector<display::DisplayState> displays = co_await directory_.getDisplays();
    uncontrollable_.clear();
    for (const display::DisplayState& display : displays) {
        if (display.support == display::BrightnessSupport::unsupported) uncontrollable_.insert(display.id);
    }
    co_return displays;
}

// False without a display server or when the server does not know the display, so an unknown
// display is never taken for the built-in panel.
bool DimOrchestrator::isBuiltin(DisplayID display) const {
    std::shared_ptr<const platform::DisplayServer> server = settings_.displayServer();
    if (!server) return false;
    std::optional<platform::DisplayInfo> info = server->display(display);
    return info && info->isBuiltin;
}

void DimOrchestrator::noteKeepLit(DisplayID display) { ++keepLitDecisions_[display]; }

std::uint64_t DimOrchestrator::keepLitCount(DisplayID display) const {
    // Example: light-all epoch 2 plus 3 decisions gives 5; one more noteKeepLit or a light-all
    // bump makes it 6, so a dim still holding 5 sees the change.
    std::uint64_t count = lightAllEpoch_;
    if (auto it = keepLitDecisions_.find(display); it != keepLitDecisions_.end()) count += it->second;
    return count;
}

// One entry per tracked display, keyed like phases_; a display removed from phases_ is absent from
// the next snapshot.
void DimOrchestrator::publishSnapshot() {
    display::DimSnapshotMap map;
    for (const auto& [display, phase] : phases_) {
        display::DimSnapshot snapshot;
        snapshot.isDimmed = phase == DisplayPhase::dimmed;
        snapshot.preferredBrightness = activeBrightness(display).value_or(100);
        snapshot.currentBrightness = currentBrightness(display);
        map.emplace(display, snapshot);
    }
    // An unchanged map is neither stored nor sent, so publishing after each operation costs only
    // the comparison.
    if (map == lastPublishedSnapshot_) return;
    lastPublishedSnapshot_ = map;
    // The post below captures the sink by copy, so installing another sink later does not redirect
    // a snapshot already queued.
    if (!snapshotSink_) return;
    // Fire and forget: the orchestrator does not wait for the main strand.
    runtime_.mainStrand().post([sink = snapshotSink_, map = std::move(map)] { sink(map); });
}

rt::Task<void> DimOrchestrator::installSnapshotSink(SnapshotSink sink) {
    co_await strand_->hop();
    snapshotSink_ = std::move(sink);
    publishSnapshot();
}

// ---- Read access -----------------------------------------------------------------------------------------

std::optional<DisplayPhase> DimOrchestrator::phase(DisplayID display) const {
    if (auto it = phases_.find(display); it != phases_.end()) return it->second;
    return std::nullopt;
}

// Only a display with a pending countdown has a deadline, including a dim due at once that has not
// finished.
std::optional<rt::TimePoint> DimOrchestrator::idleDeadline(DisplayID display) const {
    if (auto it = idleTimers_.find(display); it != idleTimers_.end()) return it->second.deadline;
    return std::nullopt;
}

std::int64_t DimOrchestrator::idleGeneration(DisplayID display) const {
    if (auto it = idleGeneration_.find(display); it != idleGeneration_.end()) return it->second;
    return 0;
}

std::optional<int> DimOrchestrator::activeBrightness(DisplayID display) const {
    if (auto it = activeBrightness_.find(display); it != activeBrightness_.end()) return it->second;
    return std::nullopt;
}

std::optional<int> DimOrchestrator::currentBrightness(DisplayID display) const {
    if (auto it = currentBrightness_.find(display); it != currentBrightness_.end()) return it->second;
    return std::nullopt;
}

std::optional<ProductivityTier> DimOrchestrator::productivityTier(DisplayID display) const {
    if (auto it = productivityTier_.find(display); it != productivityTier_.end()) return it->second;
    return std::nullopt;
}

std::optional<int> DimOrchestrator::lastLitPreferred(const std::string& key) const {
    if (auto it = lastLitPreferred_.find(key); it != lastLitPreferred_.end()) return it->second;
    return std::nullopt;
}

// ---- Pure rules ------------------------------------------------------------------------------------------

ProductivityTier DimOrchestrator::resolveProductivityTier(DisplayID, const attention::DisplayRecency& recency,
                                                          rt::TimePoint now) {
    // The display is ignored: the tier depends only on the recency and the time given.
    return orchestration::resolveProductivityTier(recency, now);
}

int DimOrchestrator::luxToBrightness(double lux) { return orchestration::luxToBrightness(lux); }

// ---- Bootstrap -------------------------------------------------------------------------------------------

std::map<DisplayID, int> DimOrchestrator::launchPeers(const std::vector<display::DisplayState>& displays) const {
    // Example: A stored 80, B listed 55, C listed 3 at floor 3 with nothing stored gives {A:80,
    // B:55}; a floor-level display cannot lend its floor to another.
    std::map<DisplayID, int> peers;
    for (const display::DisplayState& display : displays) {
        if (display.support == display::BrightnessSupport::unsupported) continue;
        if (auto stored = settings_.preferredBrightness(stableKey(display.id))) {
            peers[display.id] = *stored;
        } else if (!isFloorLevel(display.brightness, display.id)) {
            peers[display.id] = display.brightness;
        }
    }
    return peers;
}

void DimOrchestrator::noteLitPreferred(std::int64_t level, DisplayID display) {
    if (isFloorLevel(level, display)) return;
    // The floor test uses the unclamped value; the clamp to 0–100 keeps the int conversion in
    // range, so 150 is kept as 100.
    lastLitPreferred_[stableKey(display)] = static_cast<int>(std::clamp<std::int64_t>(level, 0, 100));
}

rt::Task<void> DimOrchestrator::bootstrap() {
    co_await strand_->hop();
    if (hasBootstrapped_) co_return;
    hasBootstrapped_ = true;  // before the first suspension: a second call made meanwhile returns at once

    const std::vector<display::DisplayState> displays = co_await listDisplays();
    const std::map<DisplayID, int> peers = launchPeers(displays);
    std::vector<DisplayID> leftAtFloor;
    int controllable = 0;

    for (const display::DisplayState& display : displays) {
        if (display.support == display::BrightnessSupport::unsupported) continue;
        ++controllable;
        const DisplayID id = display.id;
        const int readback = display.brightness;
        // Example: no stored level, readback 4 at floor 3, peers {A:80, B:55} seeds 80 and queues
        // the display for a restore.
        int seed = 100;
        if (auto stored = settings_.preferredBrightness(stableKey(id))) {
            seed = *stored;
            // A stored level with a floor-level readback means the display was left dimmed, so it
            // is queued for the restore too.
            if (isFloorLevel(readback, id)) leftAtFloor.push_back(id);
        } else if (!isFloorLevel(readback, id)) {
            seed = readback;
        } else {
            std::optional<int> borrowed;
            for (const auto& [peer, level] : peers) {
                // value_or seeds the maximum with the first other peer, so borrowed stays empty
                // only when no other display lends a level.
                if (peer != id) borrowed = std::max(borrowed.value_or(level), level);
            }
            if (borrowed) {
                seed = *borrowed;
                leftAtFloor.push_back(id);
            } else {
                log.info("seed: readback %{public}d for display=%{public}u looks like a dim floor -> %{public}d",
                         readback, id, 100);
            }
        }
        activeBrightness_[id] = seed;
        noteLitPreferred(seed, id);
        // The current level is the readback, not the seed, so a display in leftAtFloor still shows
        // its dim level until restored.
        currentBrightness_[id] = readback;
        // Every controllable display starts active, even one left at a floor; the restores, the
        // reconcile or the away pass below then move it.
        setPhase(id, DisplayPhase::active);
    }
    log.info("bootstrap: tracked %d controllable displays (of %d total)", controllable,
             static_cast<int>(displays.size()));

    // The restores run one after another while attentionLive_ is still false, so attention events
    // arriving during these awaits are only recorded.
    for (DisplayID id : leftAtFloor) co_await restore(id);
    // From here on attention events decide for themselves; what they recorded until now is decided by
    // this reconcile.
    attentionLive_ = true;
    if (isAway_) {
        co_await awayPass(displays, awayEpoch_);  // the user left before we started
    } else {
        co_await reconcile(false);
    }
    // A circadian target or lux value that arrived before bootstrap was only recorded.
    co_await applyLevelSignals(activePreset());
    publishSnapshot();
}

// ---- Attention events ------------------------------------------------------------------------------------

rt::Task<void> DimOrchestrator::activeDisplayChanged(std::optional<DisplayID> display) {
    co_await strand_->hop();
    // An empty display is ignored and the previous active display stays recorded.
    if (!display) co_return;
    const DisplayID id = *display;
    if (!attentionLive_) {
        currentActiveDisplay_ = id;  // bootstrap's reconcile decides
        co_return;
    }
    // Switching displays clears ownCountdown on the display losing attention before the new one is
    // recorded and reconciled.
    if (currentActiveDisplay_ != id) {
        if (currentActiveDisplay_) {
            // Attention left it: its own countdown runs on as an ordinary one, and attention coming back
            // starts it afresh from that moment.
            if (auto it = idleTimers_.find(*currentActiveDisplay_); it != idleTimers_.end()) {
                it->second.ownCountdown = false;
            }
        }
        currentActiveDisplay_ = id;
        log.debug("active -> %{public}u", id);
        co_await reconcile(false);
        co_return;
    }
    std::optional<DisplayPhase> current = phase(id);
    // A repeated report for an active display is dropped; a waiting, dimmed or untracked one
    // reconciles.
    if (current == DisplayPhase::active) co_return;
    log.debug("active (same) but phase=%{public}d -> reconcile %{public}u",
              current == DisplayPhase::dimmed ? 2 : 1, id);
    co_await reconcile(false);
}

bool DimOrchestrator::activityReArms(DisplayID display, DimmingPreset preset) const {
    // Activity never re-arms while attention is not live, the user is away or an overlay is up.
    if (!attentionLive_ || isAway_ || isOverlayActive_) return false;
    if (!idleDims(preset) || !settings_.dimActiveDisplay(preset)) return false;
    // The dual-gaze hold does not stop activity from re-arming the countdown.
    return currentActiveDisplay_ == display && !fullscreenDisplays_.contains(display) &&
           !mediaActiveDisplays_.contains(display);
}

rt::Task<void> DimOrchestrator::handleActivity(DisplayID display) {
    DimmingPreset preset = activePreset();
    if (!activityReArms(display, preset)) co_return;
    // A dimmed active display is lit first; activity on a waiting one only restarts its countdown
    // below.
    if (phase(display) == DisplayPhase::dimmed) {
        co_await restore(display);
        // Anything may have happened while the restore ramped: re-arm only if activity still would.
        preset = activePreset();
        if (!activityReArms(display, preset)) co_return;
    }
    scheduleActiveIdle(display, preset);
}

rt::Task<void> DimOrchestrator::cursorActivity(DisplayID display) {
    co_await strand_->hop();
    co_await handleActivity(display);
}

rt::Task<void> DimOrchestrator::keyboardActivity() {
    co_await strand_->hop();
    // Key presses carry no display, so they count for the active display and are dropped while
    // none is known.
    if (!currentActiveDisplay_) co_return;
    co_await handleActivity(*currentActiveDisplay_);
}

rt::Task<void> DimOrchestrator::forceAllActive() {
    co_await strand_->hop();
    // Before bootstrap nothing is known to light: every display is at the level it came up with, and
    // restoring it to 100 would be read back as its launch level.
    if (!attentionLive_) co_return;
    // Without an away epoch the pass is not cut short when the away state changes.
    co_await lightEverything(std::nullopt);
}

rt::Task<void> DimOrchestrator::overlayChanged(bool active) {
    co_await strand_->hop();
    // A repeated state does nothing; a new state is stored before the attentionLive_ check so
    // bootstrap's reconcile sees it.
    if (active == isOverlayActive_) co_return;
    isOverlayActive_ = active;
    if (!attentionLive_) co_return;  // recorded: bootstrap's reconcile waits for the overlay to go
    if (!active) {
        co_await reconcile(false);
        co_return;
    }
    if (isAway_) co_return;
    // Countdowns stop before the list is awaited, so none can dim a display during the wait.
    cancelAllCountdowns();
    const std::vector<display::DisplayState> displays = co_await listDisplays();
    for (const display::DisplayState& display : displays) {
        // The overlay may have gone again meanwhile; its reconcile then decides.
        if (!isOverlayActive_) break;
        if (display.support == display::BrightnessSupport::unsupported) continue;
        // Any display not active, including one not yet tracked, is restored.
        if (phase(display.id) != DisplayPhase::active) co_await restore(display.id);
    }
    publishSnapshot();
}

rt::Task<void> DimOrchestrator::storeAttendedSet(std::set<DisplayID>& field, std::set<DisplayID> displays) {
    // An unchanged set causes neither a store nor a reconcile.
    if (field == displays) co_return;
    field = std::move(displays);
    if (!attentionLive_) co_return;  // recorded for bootstrap's reconcile
    co_await reconcile(false);
}

rt::Task<void> DimOrchestrator::setFullscreenDisplays(std::set<DisplayID> displays) {
    co_await strand_->hop();
    co_await storeAttendedSet(fullscreenDisplays_, std::move(displays));
}

rt::Task<void> DimOrchestrator::setMediaActiveDisplays(std::set<DisplayID> displays) {
    co_await strand_->hop();
    co_await storeAttendedSet(mediaActiveDisplays_, std::move(displays));
}

rt::Task<void> DimOrchestrator::setGazeHeldDisplays(std::set<DisplayID> displays) {
    co_await strand_->hop();
    co_await storeAttendedSet(gazeHeldDisplays_, std::move(displays));
}

rt::Task<void> DimOrchestrator::setNight(bool night) {
    co_await strand_->hop();
    // effectiveFloor reads this on its next call, so floors already applied stay as they are here.
    isNight_ = night;
}

}  // namespace halvane::orchestration
