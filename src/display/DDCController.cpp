// DDCController: construction, bus workers, display facts, paths, reads and writes, forgetting and probing.

#include "display/DDCController.hpp"

#include <cmath>

#include "ddc/DDCBridge.h"
#include "ddc/Hardware.hpp"
#include "display/DDCControllerDetail.hpp"
#include "display/GammaDimming.hpp"
#include "display/DisplayKey.hpp"

namespace halvane::display {

// ------------------------------------------------------------------------------------------------------
// Construction

std::shared_ptr<DDCController> DDCController::create(rt::Runtime& runtime, Services services) {
    // Returned as a shared_ptr because every asynchronous method calls shared_from_this, which
    // needs the object owned by one.
    return std::make_shared<DDCController>(Private{}, runtime, std::move(services));
}

// The controller's strand runs on its own thread; the public operations hop onto it before
// touching the caches.
DDCController::DDCController(Private, rt::Runtime& runtime, Services services)
    : runtime_(runtime), strand_(runtime.makeStrand("ddc", /*ownThread=*/true)), services_(std::move(services)) {}

DDCController::~DDCController() {
    // The tasks hold the controller weakly and would end at their next step anyway; cancelling wakes
    // their sleeps at once.
    for (auto* tasks : {&rampTasks_, &verifyTasks_, &reprobeTasks_}) {
        for (auto& [display, task] : *tasks) task.cancel();
    }
}

// ------------------------------------------------------------------------------------------------------
// Display facts

bool DDCController::isBuiltin(DisplayID display) const {
    const auto info = services_.displays.display(display);
    return info && info->isBuiltin;
}

bool DDCController::isVirtual(DisplayID display) const {
    const auto info = services_.displays.display(display);
    // A virtual display is an external one whose vendor number needs more than 16 bits; an unknown
    // display counts as neither built-in nor virtual.
    return info && !info->isBuiltin && info->vendorNumber > 0xFFFF;
}

std::string DDCController::stableKey(DisplayID display) const { return DisplayKey::stable(services_.displays, display); }

bool DDCController::softwareDimmingEnabled() const { return services_.settings.softwareDimmingEnabled(); }

bool DDCController::forcedSoftware(DisplayID display) const { return services_.settings.forceSoftwareDimming(display); }

// ------------------------------------------------------------------------------------------------------
// Bus workers

std::shared_ptr<rt::Strand> DDCController::busOf(DisplayID display) {
    // operator[] inserts an empty slot on first use; it is filled from a worker left by a pruned
    // display before a new thread is made.
    auto& bus = buses_[display];
    if (!bus) {
        if (!spareBuses_.empty()) {
            bus = std::move(spareBuses_.back());
            spareBuses_.pop_back();
        } else {
            bus = runtime_.makeStrand("ddc-bus", /*ownThread=*/true);
        }
    }
    return bus;
}

namespace {
// The blocking bridge call runs on the display's bus strand, not on the controller strand; a
// nonzero return is a failed read.
rt::Task<std::optional<int>> readOn(std::shared_ptr<rt::Strand> bus, DisplayID display) {
    co_await bus->hop();
    std::int32_t level = 0;
    if (DDCReadBrightness(display, &level) != 0) co_return std::nullopt;
    co_return level;
}

rt::Task<bool> writeOn(std::shared_ptr<rt::Strand> bus, DisplayID display, int level) {
    co_await bus->hop();
    co_return DDCWriteBrightness(display, level) == 0;
}
}  // namespace

// The bus is taken before hopping, so a display keeps the same worker for every transfer until it
// is pruned.
rt::Task<std::optional<int>> DDCController::ddcRead(DisplayID display) { return readOn(busOf(display), display); }

rt::Task<bool> DDCController::ddcWrite(DisplayID display, int level) { return writeOn(busOf(display), display, level); }

// ------------------------------------------------------------------------------------------------------
// Paths

std::optional<DDCController::Path> DDCController::cachedPath(DisplayID display) const {
    auto it = pathCache_.find(display);
    if (it == pathCache_.end()) return std::nullopt;
    return it->second;
}

// Every path change goes through here. A display that leaves DDC/CI loses its pending read-back check:
// the check reads over DDC/CI, which would otherwise put the display back on that path while its gamma
// tables stay dimmed.
void DDCController::setPath(DisplayID display, Path path) {
    pathCache_[display] = path;
    if (path != Path::ddc) cancelDDCVerify(display);
}

DDCController::Path DDCController::resolvePath(DisplayID display) {
    // The forced-software setting counts only while software dimming is on; even then a built-in
    // panel stays on a hardware path, and this branch re-resolves on every call instead of reading
    // the cache.
    if (softwareDimmingEnabled() && forcedSoftware(display)) {
        Path path;
        if (isBuiltin(display)) {
            path = DSCanChangeBrightness(display) ? Path::displayServices : Path::ddc;
        } else if (isVirtual(display)) {
            path = Path::overlay;
        } else {
            path = Path::software;
        }
        setPath(display, path);
        return path;
    }
    // Otherwise the first resolution sticks: the panel service when it can change brightness, else
    // DDC, until setPath changes it.
    if (auto cached = cachedPath(display)) return *cached;
    const Path path = DSCanChangeBrightness(display) ? Path::displayServices : Path::ddc;
    setPath(display, path);
    return path;
}

// ------------------------------------------------------------------------------------------------------
// Reads

std::optional<int> DDCController::readNative(DisplayID display) {
    // Trying the panel service moves the display to that path even when the read then fails;
    // readHardware's DDC fallback then moves it to ddc.
    if (!DSCanChangeBrightness(display)) return std::nullopt;
    setPath(display, Path::displayServices);
    float level = 0.0f;
    if (DSGetBrightness(display, &level) != 0) return std::nullopt;
    // The service reports 0.0...1.0; anything that is not a plausible level is no answer.
    if (!std::isfinite(level) || std::fabs(level) > 1000.0f) return std::nullopt;
    // The 0...1 reading times 100, rounded: 0.5 gives 50, 0.736 gives 74.
    return static_cast<int>(std::lround(static_cast<double>(level) * 100.0));
}

rt::Task<int> DDCController::readDDC(DisplayID display) {
    setPath(display, Path::ddc);
    const std::optional<int> level = co_await ddcRead(display);
    // A failed read leaves the path at ddc and the cache untouched.
    if (!level) throw DDCError();
    co_return *level;
}

rt::Task<int> DDCController::readHardware(DisplayID display) {
    int level;
    if (auto native = readNative(display)) {
        level = *native;
    } else {
        level = co_await readDDC(display);
    }
    // Either source refills the cache, which readBrightness then serves without hardware access.
    brightnessCache_[display] = level;
    co_return level;
}

rt::Task<int> DDCController::readBrightness(DisplayID display) {
    // self keeps the controller alive while the coroutine is suspended.
    auto self = shared_from_this();
    co_await strand_->hop();
    // The turn is kept in a local until the coroutine returns; pruneDisplays and probe take every
    // display's turn with takeAll.
    auto turn = co_await turns_.take(display);
    if (auto it = brightnessCache_.find(display); it != brightnessCache_.end()) co_return it->second;
    const int level = co_await readHardware(display);  // named: see the co_await pitfall in docs/runtime.md
    co_return level;
}

rt::Task<UnsupportedReason> DDCController::unsupportedReason(DisplayID display) {
    auto self = shared_from_this();
    co_await strand_->hop();
    // Without a channel lookup, or when the display is not among the online ones, the answer is
    // noAnswer; only a found display with denied access gives noChannelAccess.
    const auto lookup = ddc::Hardware::channelLookup();
    if (!lookup) co_return UnsupportedReason::noAnswer;
    for (const auto& d : lookup->onlineDisplays()) {
        if (d.displayID != display) continue;
        const bool denied = lookup->accessDenied(d);
        co_return denied ? UnsupportedReason::noChannelAccess : UnsupportedReason::noAnswer;
    }
    co_return UnsupportedReason::noAnswer;
}

rt::Task<int> DDCController::readBrightnessFromHardware(DisplayID display) {
    auto self = shared_from_this();
    co_await strand_->hop();
    auto turn = co_await turns_.take(display);
    // Only a cached fallback path refuses; a display with no cached path is read like any other.
    if (auto path = cachedPath(display); path && isFallbackPath(*path)) throw DDCError();
    const int level = co_await readHardware(display);  // named: see the co_await pitfall in docs/runtime.md
    co_return level;
}

rt::Task<std::optional<int>> DDCController::cachedBrightness(DisplayID display) {
    auto self = shared_from_this();
    co_await strand_->hop();
    auto turn = co_await turns_.take(display);
    auto it = brightnessCache_.find(display);
    co_return it == brightnessCache_.end() ? std::nullopt : std::optional<int>(it->second);
}

// ------------------------------------------------------------------------------------------------------
// Writes

rt::Task<void> DDCController::writeRaw(int level, DisplayID display) {
    // The level is clamped before a path is chosen, so a request of -5 writes and caches 0.
    const int v = clampLevel(level);
    switch (resolvePath(display)) {
        case Path::displayServices: {
            // Percent to the service's 0...1 scale: 40 becomes 0.4.
            const int result = DSSetBrightness(display, static_cast<float>(v) / 100.0f);
            if (result != 0) {
                log().error("DS write failed for display %{public}u (result=%d), falling back to DDC", display, result);
                // A panel-service failure moves the display to DDC and retries once there; a
                // failed retry throws without trying gamma.
                setPath(display, Path::ddc);
                if (!co_await ddcWrite(display, v)) throw DDCError();
            }
            break;
        }
        case Path::ddc: {
            if (co_await ddcWrite(display, v)) break;
            // Every failed DDC write is counted for telemetry, even when the gamma fallback then
            // succeeds.
            services_.telemetry.recordDDCWriteFailure();
            // Without software dimming the failure goes to the caller and the path stays ddc.
            if (!softwareDimmingEnabled()) throw DDCError();
            log().error("DDC write failed for display %{public}u, falling back to software gamma dimming", display);
            setPath(display, Path::software);
            captureGammaBaselineIfNeeded(display);
            try {
                writeSoftwareBrightness(v, display);
            } catch (const DDCError&) {
                // A gamma path that cannot be written is no fallback: the display stays on DDC/CI (whose
                // next write is tried afresh) instead of being parked on a path that never dims it.
                // A baseline captured on the way is kept: it is the display's original all the same.
                setPath(display, Path::ddc);
                throw;
            }
            // Marked provisional only after the gamma write succeeded.
            markProvisionalSoftware(display);
            break;
        }
        case Path::software:
            writeSoftwareBrightness(v, display);
            break;
        case Path::overlay:
            // Without an overlay service nothing is drawn, yet the level is still cached below.
            if (services_.overlays) services_.overlays->setDim(v, display);
            break;
    }
    // Reached only when no branch threw; the cache then holds the clamped level whatever the path.
    brightnessCache_[display] = v;
}

rt::Task<void> DDCController::writeHardware(int level, DisplayID display) {
    const int v = clampLevel(level);
    // The panel service is tried first; DDC follows when the service cannot change brightness or
    // its write fails.
    if (DSCanChangeBrightness(display) && DSSetBrightness(display, static_cast<float>(v) / 100.0f) == 0) co_return;
    if (!co_await ddcWrite(display, v)) throw DDCError();
}

rt::Task<void> DDCController::writeBrightness(int level, DisplayID display) {
    auto self = shared_from_this();
    co_await strand_->hop();
    auto turn = co_await turns_.take(display);
    std::optional<int> previous;
    // previous is the level cached before this write, none when nothing was cached; it is handed
    // to maybeVerifyDDCWrite.
    if (auto it = brightnessCache_.find(display); it != brightnessCache_.end()) previous = it->second;
    // The ramp is cancelled first so a later step cannot overwrite this level.
    cancelRamp(display);
    // A throwing write ends the operation here, so no read-back check is requested.
    co_await writeRaw(level, display);
    // The check compares with the level actually written: a request of 150 wrote 100.
    maybeVerifyDDCWrite(clampLevel(level), previous, display);
}

rt::Task<void> DDCController::writeHardwareBrightness(int level, DisplayID display) {
    auto self = shared_from_this();
    co_await strand_->hop();
    auto turn = co_await turns_.take(display);
    co_await writeHardware(level, display);
}

void DDCController::postReclassified(DisplayID display) {
    services_.notifications.post(kPathReclassifiedNotification,
                                 {{kDisplayIDKey, static_cast<std::int64_t>(display)}});
}

// ------------------------------------------------------------------------------------------------------
// Forgetting and probing

rt::Task<void> DDCController::pruneDisplays(std::set<DisplayID> keep) {
    auto self = shared_from_this();
    co_await strand_->hop();
    // takeAll holds every display's turn, so no other operation runs on any display while the maps
    // are pruned.
    auto turn = co_await turns_.takeAll();
    if (services_.overlays) services_.overlays->prune(keep);

    // Gathers the IDs of the caches and task maps listed below, so a display known to any one of
    // them is cleaned even when absent from the others.
    std::set<DisplayID> known;
    auto collect = [&](const auto& map) {
        for (const auto& entry : map) known.insert(entry.first);
    };
    collect(brightnessCache_);
    collect(pathCache_);
    collect(rampTasks_);
    collect(rampGeneration_);
    collect(gammaBaseline_);
    collect(verifyTasks_);
    collect(reprobeTasks_);

    for (DisplayID display : known) {
        if (keep.contains(display)) continue;
        cancelRamp(display);
        rampGeneration_.erase(display);
        brightnessCache_.erase(display);
        pathCache_.erase(display);
        // Dropped without writing back; the saved original stays in the state file for when the display
        // comes back (its tables may still be dimmed then).
        gammaBaseline_.erase(display);
        ddcVerified_.erase(display);
        cancelDDCVerify(display);
        autoSoftware_.erase(display);
        // The re-probe task is cancelled before its entry is dropped.
        if (auto it = reprobeTasks_.find(display); it != reprobeTasks_.end()) {
            it->second.cancel();
            reprobeTasks_.erase(it);
        }
        provisionalSoftware_.erase(display);
        softwareGaveUp_.erase(display);
    }
    // Bus workers of forgotten displays serve displays that come later (none has a transfer in flight:
    // every display's turn is held here).
    for (auto it = buses_.begin(); it != buses_.end();) {
        if (keep.contains(it->first)) {
            ++it;
            continue;
        }
        // The worker goes to the spare list instead of being destroyed, so busOf reuses its
        // thread.
        spareBuses_.push_back(std::move(it->second));
        it = buses_.erase(it);
    }
}

rt::Task<void> DDCController::probe(std::vector<DisplayID> displays) {
    auto self = shared_from_this();
    co_await strand_->hop();
    auto turn = co_await turns_.takeAll();
    for (DisplayID display : displays) {
        // resolvePath may set and cache a path for a display seen for the first time.
        const Path path = resolvePath(display);
        float current = -1.0f;
        (void)DSGetBrightness(display, &current);
        const std::string name(probeName(path));
        log().info("display=%{public}u path=%{public}s ds_can=%{public}s ds_current=%{public}.2f", display,
                   name.c_str(), DSCanChangeBrightness(display) ? "yes" : "no", static_cast<double>(current));
    }
}

// A snapshot of the per-display bookkeeping, read under the display's turn on the controller
// strand.
rt::Task<DDCController::DisplayControlState> DDCController::state(DisplayID display) {
    auto self = shared_from_this();
    co_await strand_->hop();
    auto turn = co_await turns_.take(display);
    DisplayControlState s;
    s.path = cachedPath(display);
    if (auto it = brightnessCache_.find(display); it != brightnessCache_.end()) s.cachedLevel = it->second;
    s.ddcVerified = ddcVerified_.contains(display);
    s.verifyPending = verifyTasks_.contains(display);
    if (auto it = verifyBaseline_.find(display); it != verifyBaseline_.end()) s.verifyBaseline = it->second;
    s.autoSoftware = autoSoftware_.contains(display);
    s.provisionalSoftware = provisionalSoftware_.contains(display);
    s.softwareGaveUp = softwareGaveUp_.contains(display);
    // A re-probe entry whose task has finished counts as not reprobing.
    s.reprobing = reprobeTasks_.contains(display) && !reprobeTasks_.at(display).isDone();
    s.hasGammaBaseline = gammaBaseline_.contains(display);
    // Reflects only whether a ramp task entry is present for the display.
    s.rampInFlight = rampTasks_.contains(display);
    if (auto it = rampGeneration_.find(display); it != rampGeneration_.end()) s.rampGeneration = it->second;
    co_return s;
}

}  // namespace halvane::display
