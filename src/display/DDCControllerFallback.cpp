// DDCController: entering and leaving the fallback paths, the provisional path and its re-probes.

#include "display/DDCController.hpp"

#include "ddc/DDCBridge.h"
#include "display/DDCControllerDetail.hpp"
#include "display/GammaDimming.hpp"

namespace halvane::display {

// ------------------------------------------------------------------------------------------------------
// Fallback paths

rt::Task<bool> DDCController::isOnFallbackPath(DisplayID display) {
    auto self = shared_from_this();
    co_await strand_->hop();
    auto turn = co_await turns_.take(display);
    const auto path = cachedPath(display);
    co_return path && isFallbackPath(*path);
}

rt::Task<void> DDCController::enterSoftwarePath(DisplayID display, bool provisional) {
    if (isBuiltin(display)) {
        // The built-in panel never takes a fallback path.
        setPath(display, DSCanChangeBrightness(display) ? Path::displayServices : Path::ddc);
        brightnessCache_.try_emplace(display, 100);
        co_return;
    }
    const auto path = cachedPath(display);
    const auto cached = brightnessCache_.find(display);
    if (path && isFallbackPath(*path) && cached != brightnessCache_.end()) co_return;
    const int level = cached == brightnessCache_.end() ? 100 : cached->second;

    if (isVirtual(display)) {
        setPath(display, Path::overlay);
        if (level < 100 && services_.overlays) services_.overlays->setDim(level, display);
        brightnessCache_[display] = level;
        co_return;
    }
    const Path before = path.value_or(Path::ddc);
    if (!enterGamma(display, level)) {
        // A gamma path that cannot be written is no fallback: the display stays where it was (DDC/CI is
        // tried afresh by its next write) instead of being parked on a path that never dims it. Forced to
        // software, the monitor is not sent to full brightness either: nothing would dim it.
        log().error("gamma path unusable for display %{public}u — not entering it", display);
        setPath(display, isFallbackPath(before) ? Path::ddc : before);
        co_return;
    }
    if (!provisional) {
        // Forced to software: the monitor itself goes to full brightness and gamma does the dimming.
        if (!(DSCanChangeBrightness(display) && DSSetBrightness(display, 1.0f) == 0)) {
            (void)co_await ddcWrite(display, 100);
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
    auto self = shared_from_this();
    co_await strand_->hop();
    auto turn = co_await turns_.take(display);
    co_await enterSoftwarePath(display, provisional);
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
        auto turn = co_await self->turns_.take(display);
        if (rt::isCancelled()) co_return;
        if (co_await self->tryRecoverDDC(display)) co_return;
    }
    if (rt::isCancelled()) co_return;
    auto self = weak.lock();
    if (!self) co_return;
    auto turn = co_await self->turns_.take(display);
    if (!rt::isCancelled()) self->finalizeProvisional(display);
}

rt::Task<bool> DDCController::tryRecoverDDC(DisplayID display) {
    if (!provisionalSoftware_.contains(display)) co_return true;
    if (softwareDimmingEnabled() && forcedSoftware(display)) {
        provisionalSoftware_.erase(display);
        co_return true;
    }
    if (!co_await ddcRead(display)) co_return false;

    log().info("DDC recovered for display %{public}u — leaving gamma, back to hardware", display);
    const auto cached = brightnessCache_.find(display);
    const int level = cached == brightnessCache_.end() ? 100 : cached->second;
    restoreFallback(display);
    provisionalSoftware_.erase(display);
    autoSoftware_.erase(display);
    setPath(display, Path::ddc);
    if (!co_await ddcWrite(display, level)) {
        log().error("DDC write failed right after recovery for display %{public}u — reconcile will retry", display);
    }
    brightnessCache_[display] = level;
    postReclassified(display);
    co_return true;
}

void DDCController::finalizeProvisional(DisplayID display) {
    if (provisionalSoftware_.erase(display) > 0) softwareGaveUp_.insert(display);
}

rt::Task<void> DDCController::leaveSoftwarePath(DisplayID display) {
    const auto path = cachedPath(display);
    if (!path || !isFallbackPath(*path)) co_return;
    const auto cached = brightnessCache_.find(display);
    const int level = cached == brightnessCache_.end() ? 100 : cached->second;

    bool hardwareWritten = false;
    if (*path == Path::software) {
        try {
            co_await writeHardware(level, display);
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
    auto self = shared_from_this();
    co_await strand_->hop();
    auto turn = co_await turns_.take(display);
    if (isBuiltin(display)) co_return;
    cancelDDCVerify(display);
    if (!softwareDimmingEnabled()) co_return;
    if (forced) {
        co_await enterSoftwarePath(display, /*provisional=*/false);
    } else if (!isVirtual(display)) {
        co_await leaveSoftwarePath(display);
    }
}

rt::Task<void> DDCController::clearSoftwarePaths() {
    auto self = shared_from_this();
    co_await strand_->hop();
    auto turn = co_await turns_.takeAll();
    std::vector<DisplayID> onFallback;
    for (const auto& [display, path] : pathCache_) {
        if (isFallbackPath(path)) onFallback.push_back(display);
    }
    for (DisplayID display : onFallback) co_await leaveSoftwarePath(display);
}

}  // namespace halvane::display
