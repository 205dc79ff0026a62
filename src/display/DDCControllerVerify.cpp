// DDCController: read-back checks of direct DDC/CI writes, and the move of a monitor that ignores them.

#include "display/DDCController.hpp"

#include "ddc/DDCBridge.h"
#include "display/DDCControllerDetail.hpp"
#include "display/GammaDimming.hpp"

namespace halvane::display {

// ------------------------------------------------------------------------------------------------------
// DDC read-back checks

void DDCController::maybeVerifyDDCWrite(int target, std::optional<int> previous, DisplayID display) {
    // No check is made with software dimming off, on a display forced to software, on one already
    // verified, or on one not on the DDC path.
    if (!softwareDimmingEnabled() || forcedSoftware(display) || ddcVerified_.contains(display) ||
        cachedPath(display) != Path::ddc) {
        return;
    }
    // A pending check keeps its original baseline, so several small writes are compared with the
    // level before the first one. E.g. with baseline 50, a write to 56 is checked against 50, not
    // against 54.
    if (auto it = verifyBaseline_.find(display); it != verifyBaseline_.end()) {
        scheduleDDCVerify(target, it->second, display);
        return;
    }
    // Without a known previous level, or for a change below kVerifyMinimumChange, no check starts.
    if (!previous || distance(target, *previous) < kVerifyMinimumChange) return;
    scheduleDDCVerify(target, *previous, display);
}

void DDCController::scheduleDDCVerify(int target, int previous, DisplayID display) {
    // If the target has come back near the baseline, the pending check and its baseline are
    // dropped.
    if (distance(target, previous) < kVerifyMinimumChange) {
        cancelDDCVerify(display);
        return;
    }
    if (auto it = verifyTasks_.find(display); it != verifyTasks_.end()) it->second.cancel();
    verifyBaseline_[display] = previous;
    // Generations come from one counter shared by every display, so a number is never reused.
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
    // A superseded check finds another generation here and leaves the newer check's entries alone.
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
    // Half of distance(target, previous), rounded down; e.g. a distance of 41 needs a read-back at
    // least 20 away from previous.
    const long long needed = distance(target, previous) / 2;
    auto movedEnough = [&](int read) { return distance(read, previous) >= needed; };

    // The first pause holds neither the controller nor the display's turn.
    co_await rt::sleepFor(kVerifyFirstDelay);
    {
        auto self = weak.lock();
        if (!self) co_return;
        auto turn = co_await self->turns_.take(display);
        if (!self->verifyStillCurrent(display, generation)) {
            // A stale check still calls finishVerify, which clears entries only when its
            // generation is the current one.
            self->finishVerify(display, generation);
            co_return;
        }
        try {
            // A passing first read marks the display verified; a failed or unmoved first read gets
            // a second read after another pause.
            if (movedEnough(co_await self->readDDC(display))) {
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
    auto turn = co_await self->turns_.take(display);
    // The second read decides: a failed read, or one that has not moved far enough, moves the
    // display to software gamma.
    if (self->verifyStillCurrent(display, generation)) {
        std::optional<int> read;
        try {
            read = co_await self->readDDC(display);
        } catch (const DDCError&) {
        }
        if (!read) {
            log().info("DDC readback failed twice on display %{public}u — routing to software gamma", display);
            self->autoRouteToSoftware(display);
        } else {
            // The display is marked verified even when the read shows the write was ignored, so it
            // is not checked again.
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
    // Runs on every path out of the second stage; the generation guard makes it a no-op for a
    // superseded check.
    self->finishVerify(display, generation);
}

void DDCController::autoRouteToSoftware(DisplayID display) {
    const auto cached = brightnessCache_.find(display);
    // An unknown level is written as 100.
    const int level = cached == brightnessCache_.end() ? 100 : cached->second;
    // With no cached path, DDC is assumed as the one to return to.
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
    // Telemetry, the autoSoftware_ mark and the reclassification notice happen only after the
    // gamma write succeeded.
    services_.telemetry.recordSoftwareFallback();
    autoSoftware_.insert(display);
    postReclassified(display);
}

}  // namespace halvane::display
