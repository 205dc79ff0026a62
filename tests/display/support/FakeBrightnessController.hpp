#pragma once
// FakeBrightnessController: a scriptable BrightnessController for tests of its callers (display manager,
// view model). It runs on a strand of its own, answers reads from a per-display script and records every
// call. Reads and writes can be given latencies on the runtime's clock: a write waits with sleepFor, so
// writes with different latencies complete out of order (the real controller blocks its strand instead;
// the callers must not depend on the difference).

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "display/BrightnessController.hpp"
#include "runtime/Runtime.hpp"

namespace halvane::display::testing {

class FakeBrightnessController final : public BrightnessController {
public:
    explicit FakeBrightnessController(rt::Runtime& runtime);

    // --- script ---
    // What readBrightness answers for a display: a level, or nothing to throw DDCError.
    void setReadResult(DisplayID display, std::optional<int> level);
    void setReadLatency(DisplayID display, rt::Duration latency);
    // Latency of the next writes to a display, one entry per write, in order (then none).
    void queueWriteLatency(DisplayID display, rt::Duration latency);
    // The next `count` writes to a display throw DDCError.
    void failNextWrites(DisplayID display, int count);
    void setOnFallbackPath(DisplayID display, bool onFallback);

    // --- record ---
    struct Call {
        std::string operation;  // "read", "write", "beginSoftwarePath", "isOnFallbackPath", "probe", ...
        DisplayID display = 0;
        int level = 0;                    // write: the level; beginSoftwarePath: 1 when provisional
        std::vector<DisplayID> displays;  // probe
        bool operator==(const Call&) const = default;
    };
    const std::vector<Call>& calls() const { return calls_; }
    std::vector<Call> callsOf(const std::string& operation) const;
    // Writes that completed (in completion order), as (display, level).
    const std::vector<std::pair<DisplayID, int>>& completedWrites() const { return completedWrites_; }
    std::optional<int> cached(DisplayID display) const;

    // --- BrightnessController ---
    rt::Task<int> readBrightness(DisplayID display) override;
    rt::Task<int> readBrightnessFromHardware(DisplayID display) override;
    rt::Task<std::optional<int>> cachedBrightness(DisplayID display) override;
    rt::Task<void> writeBrightness(int level, DisplayID display) override;
    rt::Task<void> writeHardwareBrightness(int level, DisplayID display) override;
    rt::Task<void> rampBrightness(int target, DisplayID display, double durationSeconds) override;
    rt::Task<void> rampWithOvershoot(int target, DisplayID display, int peak, double rampInSeconds,
                                     double settleSeconds) override;
    rt::Task<bool> hasInFlightRamp(DisplayID display) override;
    rt::Task<bool> isOnFallbackPath(DisplayID display) override;
    rt::Task<void> beginSoftwarePath(DisplayID display, bool provisional) override;
    rt::Task<void> setForcedSoftware(bool forced, DisplayID display) override;
    rt::Task<void> clearSoftwarePaths() override;
    rt::Task<void> reassertSoftwareGamma() override;
    rt::Task<void> restoreSavedGammaTables() override;
    rt::Task<void> restoreGammaTablesForQuit() override;
    rt::Task<void> pruneDisplays(std::set<DisplayID> keep) override;
    rt::Task<void> probe(std::vector<DisplayID> displays) override;

private:
    std::shared_ptr<rt::Strand> strand_;
    std::map<DisplayID, std::optional<int>> readResults_;
    std::map<DisplayID, rt::Duration> readLatency_;
    std::map<DisplayID, std::deque<rt::Duration>> writeLatency_;
    std::map<DisplayID, int> failWrites_;
    std::set<DisplayID> onFallback_;
    std::map<DisplayID, int> cache_;
    std::vector<Call> calls_;
    std::vector<std::pair<DisplayID, int>> completedWrites_;
};

}  // namespace halvane::display::testing
