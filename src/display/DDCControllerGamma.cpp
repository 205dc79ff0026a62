// DDCController: the gamma path and the original tables of each display.

#include "display/DDCController.hpp"

#include <algorithm>

#include "ddc/DDCBridge.h"
#include "display/DDCControllerDetail.hpp"
#include "display/GammaDimming.hpp"

namespace halvane::display {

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
    // Tables that read back as zeros (some servers and drivers do), flat or falling are no original:
    // restoring them would blank the display. Without an original the gamma path is unavailable.
    const bool readUsable = readOk && read.table.isUsableOriginal();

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
    if (!readUsable) {
        log().error("gamma of display %{public}u reads back all zeros, flat or falling — no usable original, "
                    "gamma dimming unavailable for it",
                    display);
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
    if (gammaEnded_) return;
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
    auto self = shared_from_this();
    co_await strand_->hop();
    auto turn = co_await turns_.takeAll();
    for (const auto& [display, path] : pathCache_) {
        if (path != Path::software) continue;
        const auto cached = brightnessCache_.find(display);
        try {
            writeSoftwareBrightness(cached == brightnessCache_.end() ? 100 : cached->second, display);
        } catch (const DDCError&) {
        }
    }
}

rt::Task<void> DDCController::restoreGammaTablesForQuit() {
    auto self = shared_from_this();
    co_await strand_->hop();
    auto turn = co_await turns_.takeAll();
    gammaEnded_ = true;
    restoreAllGammaTables();
}

rt::Task<void> DDCController::restoreSavedGammaTables() {
    auto self = shared_from_this();
    co_await strand_->hop();
    auto turn = co_await turns_.takeAll();
    restoreAllGammaTables();
}

void DDCController::restoreAllGammaTables() {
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
    if (saved.empty()) return;
    for (DisplayID display : services_.displays.onlineDisplays()) {
        const std::string key = stableKey(display);
        if (std::find(saved.begin(), saved.end(), key) == saved.end()) continue;
        if (keySharedWithAnother(display, key)) continue;  // whose original it is cannot be told
        if (auto table = services_.baselines.find(key)) writeBaselineBack(display, key, *table);
    }
}

}  // namespace halvane::display
