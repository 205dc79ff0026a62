#include "display/DDCController.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ddc/DDCBridge.h"
#include "display/DisplayKey.hpp"
#include "display/GammaDimming.hpp"
#include "runtime/Log.hpp"

namespace halvane::display {

namespace {

const rt::Log& log() {
    static const rt::Log instance("brightness");
    return instance;
}

int clampLevel(int level) { return std::clamp(level, 0, 100); }

// |a - b| without overflow for any two ints.
long long distance(int a, int b) { return std::llabs(static_cast<long long>(a) - static_cast<long long>(b)); }

}  // namespace

// ------------------------------------------------------------------------------------------------------
// Construction

std::shared_ptr<DDCController> DDCController::create(rt::Runtime& runtime, Services services) {
    return std::make_shared<DDCController>(Private{}, runtime, std::move(services));
}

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
    return info && !info->isBuiltin && info->vendorNumber > 0xFFFF;
}

std::string DDCController::stableKey(DisplayID display) const { return DisplayKey::stable(services_.displays, display); }

bool DDCController::softwareDimmingEnabled() const { return services_.settings.softwareDimmingEnabled(); }

bool DDCController::forcedSoftware(DisplayID display) const { return services_.settings.forceSoftwareDimming(display); }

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
    if (auto cached = cachedPath(display)) return *cached;
    const Path path = DSCanChangeBrightness(display) ? Path::displayServices : Path::ddc;
    setPath(display, path);
    return path;
}

// ------------------------------------------------------------------------------------------------------
// Reads

std::optional<int> DDCController::readNative(DisplayID display) {
    if (!DSCanChangeBrightness(display)) return std::nullopt;
    setPath(display, Path::displayServices);
    float level = 0.0f;
    if (DSGetBrightness(display, &level) != 0) return std::nullopt;
    // The service reports 0.0...1.0; anything that is not a plausible level is no answer.
    if (!std::isfinite(level) || std::fabs(level) > 1000.0f) return std::nullopt;
    return static_cast<int>(std::lround(static_cast<double>(level) * 100.0));
}

int DDCController::readDDC(DisplayID display) {
    setPath(display, Path::ddc);
    std::int32_t level = 0;
    if (DDCReadBrightness(display, &level) != 0) throw DDCError();
    return level;
}

int DDCController::readHardware(DisplayID display) {
    int level;
    if (auto native = readNative(display)) {
        level = *native;
    } else {
        level = readDDC(display);
    }
    brightnessCache_[display] = level;
    return level;
}

rt::Task<int> DDCController::readBrightness(DisplayID display) {
    co_await strand_->hop();
    if (auto it = brightnessCache_.find(display); it != brightnessCache_.end()) co_return it->second;
    co_return readHardware(display);
}

rt::Task<int> DDCController::readBrightnessFromHardware(DisplayID display) {
    co_await strand_->hop();
    if (auto path = cachedPath(display); path && isFallbackPath(*path)) throw DDCError();
    co_return readHardware(display);
}

rt::Task<std::optional<int>> DDCController::cachedBrightness(DisplayID display) {
    co_await strand_->hop();
    auto it = brightnessCache_.find(display);
    co_return it == brightnessCache_.end() ? std::nullopt : std::optional<int>(it->second);
}

// ------------------------------------------------------------------------------------------------------
// Writes

void DDCController::writeRaw(int level, DisplayID display) {
    const int v = clampLevel(level);
    switch (resolvePath(display)) {
        case Path::displayServices: {
            const int result = DSSetBrightness(display, static_cast<float>(v) / 100.0f);
            if (result != 0) {
                log().error("DS write failed for display %{public}u (result=%d), falling back to DDC", display, result);
                setPath(display, Path::ddc);
                if (DDCWriteBrightness(display, v) != 0) throw DDCError();
            }
            break;
        }
        case Path::ddc: {
            if (DDCWriteBrightness(display, v) == 0) break;
            services_.telemetry.recordDDCWriteFailure();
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
            markProvisionalSoftware(display);
            break;
        }
        case Path::software:
            writeSoftwareBrightness(v, display);
            break;
        case Path::overlay:
            if (services_.overlays) services_.overlays->setDim(v, display);
            break;
    }
    brightnessCache_[display] = v;
}

void DDCController::writeHardware(int level, DisplayID display) {
    const int v = clampLevel(level);
    if (DSCanChangeBrightness(display) && DSSetBrightness(display, static_cast<float>(v) / 100.0f) == 0) return;
    if (DDCWriteBrightness(display, v) != 0) throw DDCError();
}

rt::Task<void> DDCController::writeBrightness(int level, DisplayID display) {
    co_await strand_->hop();
    std::optional<int> previous;
    if (auto it = brightnessCache_.find(display); it != brightnessCache_.end()) previous = it->second;
    cancelRamp(display);
    writeRaw(level, display);
    // The check compares with the level actually written: a request of 150 wrote 100.
    maybeVerifyDDCWrite(clampLevel(level), previous, display);
}

rt::Task<void> DDCController::writeHardwareBrightness(int level, DisplayID display) {
    co_await strand_->hop();
    writeHardware(level, display);
}

void DDCController::postReclassified(DisplayID display) {
    services_.notifications.post(kPathReclassifiedNotification,
                                 {{kDisplayIDKey, static_cast<std::int64_t>(display)}});
}

// ------------------------------------------------------------------------------------------------------
// Ramps

void DDCController::cancelRamp(DisplayID display) {
    auto it = rampTasks_.find(display);
    if (it == rampTasks_.end()) return;
    it->second.cancel();
    rampTasks_.erase(it);
}

void DDCController::finishRamp(DisplayID display, std::int64_t generation) {
    auto it = rampGeneration_.find(display);
    if (it != rampGeneration_.end() && it->second == generation) rampTasks_.erase(display);
}

void DDCController::startRamp(DisplayID display, std::vector<RampStep> steps) {
    const std::int64_t generation = ++rampGeneration_[display];
    rampTasks_[display] = rt::spawn(*strand_, runRamp(weak_from_this(), display, std::move(steps), generation));
}

rt::Task<void> DDCController::rampBrightness(int target, DisplayID display, double durationSeconds) {
    co_await strand_->hop();
    cancelRamp(display);
    cancelDDCVerify(display);
    const int to = clampLevel(target);
    auto it = brightnessCache_.find(display);
    if (it == brightnessCache_.end() || it->second == to) co_return;
    startRamp(display, RampPlan::steps(it->second, to, durationSeconds));
}

rt::Task<void> DDCController::rampWithOvershoot(int target, DisplayID display, int peak, double rampInSeconds,
                                                double settleSeconds) {
    co_await strand_->hop();
    cancelRamp(display);
    cancelDDCVerify(display);
    const int to = clampLevel(target);
    const int top = std::max(peak, to);  // not clamped: steps above 100 are written as 100
    auto it = brightnessCache_.find(display);
    const int from = it == brightnessCache_.end() ? to : it->second;
    std::vector<RampStep> steps = RampPlan::steps(from, top, rampInSeconds);
    std::vector<RampStep> settle = RampPlan::steps(top, to, settleSeconds);
    steps.insert(steps.end(), settle.begin(), settle.end());
    startRamp(display, std::move(steps));
}

rt::Task<bool> DDCController::hasInFlightRamp(DisplayID display) {
    co_await strand_->hop();
    co_return rampTasks_.contains(display);
}

rt::Task<void> DDCController::runRamp(Weak weak, DisplayID display, std::vector<RampStep> steps,
                                      std::int64_t generation) {
    for (const RampStep& step : steps) {
        if (rt::isCancelled()) co_return;
        rt::Duration remaining;
        {
            auto self = weak.lock();
            if (!self) co_return;
            const rt::TimePoint started = self->runtime_.now();
            try {
                self->writeRaw(step.value, display);
            } catch (const DDCError&) {
                // One failed step does not end the fade; the next step writes again.
            }
            // The write's own time counts against the interval, so the ramp keeps its duration.
            const rt::Duration interval = rt::clampedSeconds(step.stepInterval, kMaxStepInterval);
            remaining = interval - (self->runtime_.now() - started);
        }
        if (rt::isCancelled()) co_return;
        if (remaining > rt::Duration::zero()) co_await rt::sleepFor(remaining);
    }
    if (auto self = weak.lock()) self->finishRamp(display, generation);
}

// ------------------------------------------------------------------------------------------------------
// DDC read-back checks

void DDCController::maybeVerifyDDCWrite(int target, std::optional<int> previous, DisplayID display) {
    if (!softwareDimmingEnabled() || forcedSoftware(display) || ddcVerified_.contains(display) ||
        cachedPath(display) != Path::ddc) {
        return;
    }
    if (auto it = verifyBaseline_.find(display); it != verifyBaseline_.end()) {
        scheduleDDCVerify(target, it->second, display);
        return;
    }
    if (!previous || distance(target, *previous) < kVerifyMinimumChange) return;
    scheduleDDCVerify(target, *previous, display);
}

void DDCController::scheduleDDCVerify(int target, int previous, DisplayID display) {
    if (distance(target, previous) < kVerifyMinimumChange) {
        cancelDDCVerify(display);
        return;
    }
    if (auto it = verifyTasks_.find(display); it != verifyTasks_.end()) it->second.cancel();
    verifyBaseline_[display] = previous;
    const std::uint64_t generation = nextVerifyGeneration_++;
    verifyGeneration_[display] = generation;
    verifyTasks_[display] =
        rt::spawn(*strand_, runVerify(weak_from_this(), display, target, previous, generation));
}

// A check is current while its task runs uncancelled, it is the display's latest check, and the display is
// still on DDC/CI (a check must never read a display back onto DDC/CI after it left that path).
bool DDCController::verifyStillCurrent(DisplayID display, std::uint64_t generation) const {
    if (rt::isCancelled()) return false;
    auto it = verifyGeneration_.find(display);
    return it != verifyGeneration_.end() && it->second == generation && cachedPath(display) == Path::ddc;
}

void DDCController::finishVerify(DisplayID display, std::uint64_t generation) {
    auto it = verifyGeneration_.find(display);
    if (it == verifyGeneration_.end() || it->second != generation) return;
    verifyGeneration_.erase(it);
    verifyTasks_.erase(display);
    verifyBaseline_.erase(display);
}

void DDCController::cancelDDCVerify(DisplayID display) {
    if (auto it = verifyTasks_.find(display); it != verifyTasks_.end()) {
        it->second.cancel();
        verifyTasks_.erase(it);
    }
    verifyBaseline_.erase(display);
    verifyGeneration_.erase(display);
}

rt::Task<void> DDCController::runVerify(Weak weak, DisplayID display, int target, int previous,
                                        std::uint64_t generation) {
    const long long needed = distance(target, previous) / 2;
    auto movedEnough = [&](int read) { return distance(read, previous) >= needed; };

    co_await rt::sleepFor(kVerifyFirstDelay);
    {
        auto self = weak.lock();
        if (!self) co_return;
        if (!self->verifyStillCurrent(display, generation)) {
            self->finishVerify(display, generation);
            co_return;
        }
        try {
            if (movedEnough(self->readDDC(display))) {
                self->ddcVerified_.insert(display);
                self->finishVerify(display, generation);
                co_return;
            }
        } catch (const DDCError&) {
            // read again after the second pause
        }
    }

    co_await rt::sleepFor(kVerifySecondDelay);
    auto self = weak.lock();
    if (!self) co_return;
    if (self->verifyStillCurrent(display, generation)) {
        std::optional<int> read;
        try {
            read = self->readDDC(display);
        } catch (const DDCError&) {
        }
        if (!read) {
            log().info("DDC readback failed twice on display %{public}u — routing to software gamma", display);
            self->autoRouteToSoftware(display);
        } else {
            self->ddcVerified_.insert(display);
            if (!movedEnough(*read)) {
                log().info(
                    "DDC write ignored on display %{public}u (commanded %d→%d, read back %d) — routing to software "
                    "gamma",
                    display, previous, target, *read);
                self->autoRouteToSoftware(display);
            }
        }
    }
    self->finishVerify(display, generation);
}

void DDCController::autoRouteToSoftware(DisplayID display) {
    const auto cached = brightnessCache_.find(display);
    const int level = cached == brightnessCache_.end() ? 100 : cached->second;
    const Path before = cachedPath(display).value_or(Path::ddc);
    setPath(display, Path::software);
    captureGammaBaselineIfNeeded(display);
    try {
        writeSoftwareBrightness(level, display);
    } catch (const DDCError&) {
        // Without working gamma tables the move would leave the display on a path that can never dim it
        // (and tell everyone it moved): it stays where it was.
        log().error("gamma path unusable for display %{public}u — staying on DDC", display);
        setPath(display, before);
        return;
    }
    services_.telemetry.recordSoftwareFallback();
    autoSoftware_.insert(display);
    postReclassified(display);
}

// ------------------------------------------------------------------------------------------------------
// Fallback paths

rt::Task<bool> DDCController::isOnFallbackPath(DisplayID display) {
    co_await strand_->hop();
    const auto path = cachedPath(display);
    co_return path && isFallbackPath(*path);
}

void DDCController::enterSoftwarePath(DisplayID display, bool provisional) {
    if (isBuiltin(display)) {
        // The built-in panel never takes a fallback path.
        setPath(display, DSCanChangeBrightness(display) ? Path::displayServices : Path::ddc);
        brightnessCache_.try_emplace(display, 100);
        return;
    }
    const auto path = cachedPath(display);
    const auto cached = brightnessCache_.find(display);
    if (path && isFallbackPath(*path) && cached != brightnessCache_.end()) return;
    const int level = cached == brightnessCache_.end() ? 100 : cached->second;

    if (isVirtual(display)) {
        setPath(display, Path::overlay);
        if (level < 100 && services_.overlays) services_.overlays->setDim(level, display);
        brightnessCache_[display] = level;
        return;
    }
    const Path before = path.value_or(Path::ddc);
    if (!enterGamma(display, level)) {
        // A gamma path that cannot be written is no fallback: the display stays where it was (DDC/CI is
        // tried afresh by its next write) instead of being parked on a path that never dims it. Forced to
        // software, the monitor is not sent to full brightness either: nothing would dim it.
        log().error("gamma path unusable for display %{public}u — not entering it", display);
        setPath(display, isFallbackPath(before) ? Path::ddc : before);
        return;
    }
    if (!provisional) {
        // Forced to software: the monitor itself goes to full brightness and gamma does the dimming.
        if (!(DSCanChangeBrightness(display) && DSSetBrightness(display, 1.0f) == 0)) {
            (void)DDCWriteBrightness(display, 100);
        }
    } else {
        markProvisionalSoftware(display);
    }
    brightnessCache_[display] = level;
}

// Puts the display on the gamma path at `level`; false (and the path as it was) when its tables cannot be
// read, or cannot be written at a level below 100.
bool DDCController::enterGamma(DisplayID display, int level) {
    const auto before = cachedPath(display);
    setPath(display, Path::software);
    try {
        if (level < 100) {
            writeSoftwareBrightness(level, display);
        } else {
            // Nothing to dim yet: the tables stay as they are, but their original must be at hand.
            captureGammaBaselineIfNeeded(display);
            if (!gammaBaseline_.contains(display)) throw DDCError();
        }
        return true;
    } catch (const DDCError&) {
        if (before) {
            setPath(display, *before);
        } else {
            pathCache_.erase(display);
        }
        return false;
    }
}

rt::Task<void> DDCController::beginSoftwarePath(DisplayID display, bool provisional) {
    co_await strand_->hop();
    enterSoftwarePath(display, provisional);
}

void DDCController::markProvisionalSoftware(DisplayID display) {
    if (provisionalSoftware_.contains(display) || softwareGaveUp_.contains(display)) return;
    provisionalSoftware_.insert(display);
    scheduleDDCReprobe(display);
}

void DDCController::scheduleDDCReprobe(DisplayID display) {
    if (auto it = reprobeTasks_.find(display); it != reprobeTasks_.end()) it->second.cancel();
    reprobeTasks_[display] = rt::spawn(*strand_, runReprobe(weak_from_this(), display));
}

rt::Task<void> DDCController::runReprobe(Weak weak, DisplayID display) {
    for (rt::Duration delay : kReprobeDelays) {
        const bool slept = co_await rt::sleepFor(delay);
        if (!slept || rt::isCancelled()) co_return;
        auto self = weak.lock();
        if (!self) co_return;
        if (self->tryRecoverDDC(display)) co_return;
    }
    if (rt::isCancelled()) co_return;
    if (auto self = weak.lock()) self->finalizeProvisional(display);
}

bool DDCController::tryRecoverDDC(DisplayID display) {
    if (!provisionalSoftware_.contains(display)) return true;
    if (softwareDimmingEnabled() && forcedSoftware(display)) {
        provisionalSoftware_.erase(display);
        return true;
    }
    std::int32_t read = 0;
    if (DDCReadBrightness(display, &read) != 0) return false;

    log().info("DDC recovered for display %{public}u — leaving gamma, back to hardware", display);
    const auto cached = brightnessCache_.find(display);
    const int level = cached == brightnessCache_.end() ? 100 : cached->second;
    restoreFallback(display);
    provisionalSoftware_.erase(display);
    autoSoftware_.erase(display);
    setPath(display, Path::ddc);
    if (DDCWriteBrightness(display, level) != 0) {
        log().error("DDC write failed right after recovery for display %{public}u — reconcile will retry", display);
    }
    brightnessCache_[display] = level;
    postReclassified(display);
    return true;
}

void DDCController::finalizeProvisional(DisplayID display) {
    if (provisionalSoftware_.erase(display) > 0) softwareGaveUp_.insert(display);
}

void DDCController::leaveSoftwarePath(DisplayID display) {
    const auto path = cachedPath(display);
    if (!path || !isFallbackPath(*path)) return;
    const auto cached = brightnessCache_.find(display);
    const int level = cached == brightnessCache_.end() ? 100 : cached->second;

    bool hardwareWritten = false;
    if (*path == Path::software) {
        try {
            writeHardware(level, display);
            hardwareWritten = true;
        } catch (const DDCError&) {
        }
    }
    restoreFallback(display);

    pathCache_.erase(display);
    autoSoftware_.erase(display);
    ddcVerified_.erase(display);
    if (auto it = reprobeTasks_.find(display); it != reprobeTasks_.end()) {
        it->second.cancel();
        reprobeTasks_.erase(it);
    }
    provisionalSoftware_.erase(display);

    if (hardwareWritten) {
        brightnessCache_[display] = level;
    } else if (*path == Path::software && softwareDimmingEnabled() && enterGamma(display, level)) {
        // The monitor did not take the level: back to gamma, provisionally, with DDC/CI re-probed.
        brightnessCache_[display] = level;
        markProvisionalSoftware(display);
    } else {
        // Neither the monitor nor (when it was the way back) gamma took the level: DDC/CI, tried afresh by
        // the next write.
        brightnessCache_.erase(display);
    }
}

void DDCController::restoreFallback(DisplayID display) {
    const auto path = cachedPath(display);
    if (path == Path::overlay) {
        if (services_.overlays) services_.overlays->remove(display);
    } else if (path == Path::software) {
        auto it = gammaBaseline_.find(display);
        if (it == gammaBaseline_.end()) return;
        writeBaselineBack(display, stableKey(display), it->second);
        gammaBaseline_.erase(it);
    }
}

rt::Task<void> DDCController::setForcedSoftware(bool forced, DisplayID display) {
    co_await strand_->hop();
    if (isBuiltin(display)) co_return;
    cancelDDCVerify(display);
    if (!softwareDimmingEnabled()) co_return;
    if (forced) {
        enterSoftwarePath(display, /*provisional=*/false);
    } else if (!isVirtual(display)) {
        leaveSoftwarePath(display);
    }
}

rt::Task<void> DDCController::clearSoftwarePaths() {
    co_await strand_->hop();
    std::vector<DisplayID> onFallback;
    for (const auto& [display, path] : pathCache_) {
        if (isFallbackPath(path)) onFallback.push_back(display);
    }
    for (DisplayID display : onFallback) leaveSoftwarePath(display);
}

// ------------------------------------------------------------------------------------------------------
// The gamma path

// True when another connected display has this display's stable key (two displays that no identity tells
// apart). A saved original under that key may then be the other display's: it is neither used nor written.
bool DDCController::keySharedWithAnother(DisplayID display, const std::string& key) const {
    for (DisplayID other : services_.displays.onlineDisplays()) {
        if (other != display && stableKey(other) == key) return true;
    }
    return false;
}

void DDCController::captureGammaBaselineIfNeeded(DisplayID display) {
    if (gammaBaseline_.contains(display)) return;
    const std::string key = stableKey(display);
    const bool keyShared = keySharedWithAnother(display, key);
    const std::optional<GammaTable> saved = keyShared ? std::nullopt : services_.baselines.find(key);
    const platform::GammaTables::ReadResult read = services_.gamma.read(display, kGammaCapacity);
    const bool readOk = read.error == platform::GammaError::none && read.table.size() != 0 &&
                        read.table.isWellFormed();

    // A saved original wins: when it exists, the tables on the display may be the dimmed ones an earlier
    // run left behind. Only a saved table of another size (other hardware under the same key) is stale.
    if (saved && (!readOk || saved->size() == read.table.size())) {
        gammaBaseline_[display] = *saved;
        if (readOk && read.table != *saved) {
            // Leftovers of a run that ended while dimmed: undo them now rather than at the next level.
            log().info("gamma of display %{public}u differs from its saved original — writing the original back",
                       display);
            (void)services_.gamma.write(display, *saved);
        }
        return;
    }
    if (!readOk) {
        log().error("gamma baseline capture failed for display %{public}u (err=%d)", display,
                    static_cast<int>(read.error));
        return;
    }
    gammaBaseline_[display] = read.table;
    if (!keyShared) services_.baselines.save(key, read.table);
}

void DDCController::writeSoftwareBrightness(int level, DisplayID display) {
    if (isBuiltin(display)) {
        setPath(display, Path::displayServices);
        if (DSSetBrightness(display, static_cast<float>(clampLevel(level)) / 100.0f) != 0) throw DDCError();
        return;
    }
    captureGammaBaselineIfNeeded(display);
    auto it = gammaBaseline_.find(display);
    if (it == gammaBaseline_.end()) throw DDCError();
    if (services_.gamma.write(display, GammaDimming::forLevel(it->second, level)) != platform::GammaError::none) {
        throw DDCError();
    }
}

// Writes an original table back; the saved copy is dropped only once the display really has it again, so
// a failed write leaves it for the next start.
bool DDCController::writeBaselineBack(DisplayID display, const std::string& key, const GammaTable& baseline) {
    const platform::GammaError error = services_.gamma.write(display, baseline);
    if (error != platform::GammaError::none) {
        log().error("gamma restore failed for display %{public}u (err=%d)", display, static_cast<int>(error));
        return false;
    }
    if (!keySharedWithAnother(display, key)) services_.baselines.remove(key);
    return true;
}

rt::Task<void> DDCController::reassertSoftwareGamma() {
    co_await strand_->hop();
    for (const auto& [display, path] : pathCache_) {
        if (path != Path::software) continue;
        const auto cached = brightnessCache_.find(display);
        try {
            writeSoftwareBrightness(cached == brightnessCache_.end() ? 100 : cached->second, display);
        } catch (const DDCError&) {
        }
    }
}

rt::Task<void> DDCController::restoreSavedGammaTables() {
    co_await strand_->hop();
    // Originals captured in this run: the displays keep their paths; their next gamma write captures the
    // restored tables again.
    for (auto it = gammaBaseline_.begin(); it != gammaBaseline_.end();) {
        if (writeBaselineBack(it->first, stableKey(it->first), it->second)) {
            it = gammaBaseline_.erase(it);
        } else {
            ++it;
        }
    }
    // Originals an earlier run saved and never wrote back (it ended while dimmed), for displays present now.
    const std::vector<std::string> saved = services_.baselines.keys();
    if (saved.empty()) co_return;
    for (DisplayID display : services_.displays.onlineDisplays()) {
        const std::string key = stableKey(display);
        if (std::find(saved.begin(), saved.end(), key) == saved.end()) continue;
        if (keySharedWithAnother(display, key)) continue;  // whose original it is cannot be told
        if (auto table = services_.baselines.find(key)) writeBaselineBack(display, key, *table);
    }
}

// ------------------------------------------------------------------------------------------------------
// Forgetting and probing

rt::Task<void> DDCController::pruneDisplays(std::set<DisplayID> keep) {
    co_await strand_->hop();
    if (services_.overlays) services_.overlays->prune(keep);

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
        if (auto it = reprobeTasks_.find(display); it != reprobeTasks_.end()) {
            it->second.cancel();
            reprobeTasks_.erase(it);
        }
        provisionalSoftware_.erase(display);
        softwareGaveUp_.erase(display);
    }
}

rt::Task<void> DDCController::probe(std::vector<DisplayID> displays) {
    co_await strand_->hop();
    for (DisplayID display : displays) {
        const Path path = resolvePath(display);
        float current = -1.0f;
        (void)DSGetBrightness(display, &current);
        const std::string name(probeName(path));
        log().info("display=%{public}u path=%{public}s ds_can=%{public}s ds_current=%{public}.2f", display,
                   name.c_str(), DSCanChangeBrightness(display) ? "yes" : "no", static_cast<double>(current));
    }
}

rt::Task<DDCController::DisplayControlState> DDCController::state(DisplayID display) {
    co_await strand_->hop();
    DisplayControlState s;
    s.path = cachedPath(display);
    if (auto it = brightnessCache_.find(display); it != brightnessCache_.end()) s.cachedLevel = it->second;
    s.ddcVerified = ddcVerified_.contains(display);
    s.verifyPending = verifyTasks_.contains(display);
    if (auto it = verifyBaseline_.find(display); it != verifyBaseline_.end()) s.verifyBaseline = it->second;
    s.autoSoftware = autoSoftware_.contains(display);
    s.provisionalSoftware = provisionalSoftware_.contains(display);
    s.softwareGaveUp = softwareGaveUp_.contains(display);
    s.reprobing = reprobeTasks_.contains(display) && !reprobeTasks_.at(display).isDone();
    s.hasGammaBaseline = gammaBaseline_.contains(display);
    s.rampInFlight = rampTasks_.contains(display);
    if (auto it = rampGeneration_.find(display); it != rampGeneration_.end()) s.rampGeneration = it->second;
    co_return s;
}

}  // namespace halvane::display
