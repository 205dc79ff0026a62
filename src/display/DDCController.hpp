#pragma once
// DDCController: the brightness controller, the only owner of hardware brightness in the system. For every
// display it chooses a brightness path (panel service, DDC/CI, gamma tables, black overlay), remembers the
// last level it read or wrote, and reads and writes along that path. On top of that it runs:
//   - ramps: stepped, cancellable fades, at most one per display;
//   - DDC read-back checks: a large direct DDC write is read back; a monitor that ignores writes is moved
//     to the gamma path for good ("OrlinDDCPathReclassified" is posted);
//   - the provisional gamma path: a display whose DDC write failed is dimmed through gamma while DDC is
//     re-probed at 0.75, 2.25, 5.25 and 11.25 s; the first answer takes it back to DDC;
//   - the gamma path itself, with each display's original tables kept (also in a state file, so that a
//     crash while dimmed cannot make a dimmed table look original) and written back when it leaves.
//
// It is an actor: it owns a strand with a thread of its own, every public operation first hops onto it,
// and all state is touched only there. DDC/CI transfers block for tens of ms (a read at least 30 ms, a
// write at least 20 ms, DDCBridge.h); they run on the display's bus worker, a strand with a thread of its
// own per display, while the controller's strand goes on with other displays. So the pauses of one
// monitor never hold back another's writes. One display's operations still run strictly one after the
// other in the order they were asked for, each from start to end: every operation takes the display's
// turn first (DisplayTurns), and those that walk all displays take every display's turn. The
// controller's own tasks (ramp steps, read-back checks, re-probes) take the turn for each step and hold
// the controller weakly between steps. Create it with create(); destroying it cancels its tasks.
//
// The definitions are split by concern: DDCController.cpp (construction, paths, reads and writes),
// DDCControllerRamps.cpp, DDCControllerVerify.cpp (read-back checks), DDCControllerFallback.cpp (entering
// and leaving the fallback paths, re-probes) and DDCControllerGamma.cpp (the gamma path and originals).
//
// Rules of the paths (first match wins; the forced-software setting is read afresh on every decision):
//   software dimming on, display forced to software:  built-in -> panel service when it can change the
//       level, else DDC; virtual (not built in, vendor number > 0xFFFF) -> overlay; else -> gamma.
//   a cached path -> that path;
//   otherwise -> panel service when it can change the level, else DDC.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "display/BrightnessController.hpp"
#include "display/DisplayTurns.hpp"
#include "display/GammaBaselineStore.hpp"
#include "display/OverlayDimController.hpp"
#include "display/RampPlan.hpp"
#include "platform/DisplayServer.hpp"
#include "platform/GammaTables.hpp"
#include "runtime/NotificationCenter.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Task.hpp"
#include "settings/SettingsStore.hpp"
#include "settings/TelemetryHealth.hpp"

namespace halvane::display {

class DDCController final : public BrightnessController, public std::enable_shared_from_this<DDCController> {
public:
    using Path = BrightnessPath;
    using GammaTable = platform::GammaTable;

    // Posted (from the controller's strand) when a display moves between DDC/CI and the gamma fallback on
    // its own; the user info holds the display ID under kDisplayIDKey.
    static constexpr const char* kPathReclassifiedNotification = "OrlinDDCPathReclassified";
    static constexpr const char* kDisplayIDKey = "displayID";

    // A direct DDC write that changes the level by this much or more is read back.
    static constexpr int kVerifyMinimumChange = 8;
    // The read-back: first read this long after the write, the second this long after the first.
    static constexpr rt::Duration kVerifyFirstDelay = std::chrono::milliseconds(400);
    static constexpr rt::Duration kVerifySecondDelay = std::chrono::seconds(1);
    // Pauses before the four DDC re-probes of a provisional display (attempts at about 0.75, 2.25, 5.25
    // and 11.25 s after the start).
    static constexpr std::array<rt::Duration, 4> kReprobeDelays{
        std::chrono::milliseconds(750), std::chrono::milliseconds(1500), std::chrono::seconds(3),
        std::chrono::seconds(6)};
    // Entries per channel offered to a gamma read.
    static constexpr std::size_t kGammaCapacity = GammaTable::kMaxEntries;
    // Longest pause between two ramp steps (keeps absurd durations from overflowing the clock).
    static constexpr rt::Duration kMaxStepInterval = std::chrono::hours(24);

    // What the controller works with. All references must outlive the controller.
    struct Services {
        platform::DisplayServer& displays;              // built-in test, vendor number, stable key
        platform::GammaTables& gamma;                   // the gamma path
        std::shared_ptr<OverlayDimController> overlays;  // the overlay path; null: overlay writes are dropped
        GammaBaselineStore& baselines;                  // original gamma tables, kept across runs
        settings::SettingsStore& settings;              // software dimming, forced-software flags
        settings::TelemetryHealth& telemetry;           // error counters
        rt::NotificationCenter& notifications;          // "OrlinDDCPathReclassified"
    };

    // One display's state, for diagnostics and tests.
    struct DisplayControlState {
        std::optional<Path> path;
        std::optional<int> cachedLevel;
        bool ddcVerified = false;
        bool verifyPending = false;
        std::optional<int> verifyBaseline;
        bool autoSoftware = false;
        bool provisionalSoftware = false;
        bool softwareGaveUp = false;
        bool reprobing = false;
        bool hasGammaBaseline = false;
        bool rampInFlight = false;
        std::int64_t rampGeneration = 0;
        bool operator==(const DisplayControlState&) const = default;
    };

    static std::shared_ptr<DDCController> create(rt::Runtime& runtime, Services services);
    ~DDCController() override;
    DDCController(const DDCController&) = delete;
    DDCController& operator=(const DDCController&) = delete;

    // --- BrightnessController ---
    rt::Task<int> readBrightness(DisplayID display) override;
    rt::Task<UnsupportedReason> unsupportedReason(DisplayID display) override;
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

    rt::Task<DisplayControlState> state(DisplayID display);
    rt::Strand& strand() { return *strand_; }

private:
    struct Private {};

public:
    DDCController(Private, rt::Runtime& runtime, Services services);

private:
    using Weak = std::weak_ptr<DDCController>;

    // The controller's own tasks (free of `this`: they hold the controller weakly).
    static rt::Task<void> runRamp(Weak weak, DisplayID display, std::vector<RampStep> steps, std::int64_t generation);
    static rt::Task<void> runVerify(Weak weak, DisplayID display, int target, int previous, std::uint64_t generation);
    static rt::Task<void> runReprobe(Weak weak, DisplayID display);

    // Display facts from the display server.
    bool isBuiltin(DisplayID display) const;
    bool isVirtual(DisplayID display) const;
    std::string stableKey(DisplayID display) const;
    bool softwareDimmingEnabled() const;
    bool forcedSoftware(DisplayID display) const;

    // DDC/CI transfers on the display's bus worker; the caller resumes on the controller's strand.
    std::shared_ptr<rt::Strand> busOf(DisplayID display);
    rt::Task<std::optional<int>> ddcRead(DisplayID display);
    rt::Task<bool> ddcWrite(DisplayID display, int level);

    // Paths, reads and writes.
    std::optional<Path> cachedPath(DisplayID display) const;
    void setPath(DisplayID display, Path path);
    Path resolvePath(DisplayID display);
    std::optional<int> readNative(DisplayID display);
    rt::Task<int> readDDC(DisplayID display);
    rt::Task<int> readHardware(DisplayID display);
    rt::Task<void> writeRaw(int level, DisplayID display);
    rt::Task<void> writeHardware(int level, DisplayID display);
    void postReclassified(DisplayID display);

    // Ramps.
    void cancelRamp(DisplayID display);
    void finishRamp(DisplayID display, std::int64_t generation);
    void startRamp(DisplayID display, std::vector<RampStep> steps);

    // Read-back checks.
    void maybeVerifyDDCWrite(int target, std::optional<int> previous, DisplayID display);
    void scheduleDDCVerify(int target, int previous, DisplayID display);
    bool verifyStillCurrent(DisplayID display, std::uint64_t generation) const;
    void finishVerify(DisplayID display, std::uint64_t generation);
    void cancelDDCVerify(DisplayID display);
    void autoRouteToSoftware(DisplayID display);

    // Fallback paths.
    rt::Task<void> enterSoftwarePath(DisplayID display, bool provisional);
    bool enterGamma(DisplayID display, int level);
    void markProvisionalSoftware(DisplayID display);
    void scheduleDDCReprobe(DisplayID display);
    rt::Task<bool> tryRecoverDDC(DisplayID display);
    void finalizeProvisional(DisplayID display);
    rt::Task<void> leaveSoftwarePath(DisplayID display);
    void restoreFallback(DisplayID display);

    // The gamma path.
    bool keySharedWithAnother(DisplayID display, const std::string& key) const;
    void captureGammaBaselineIfNeeded(DisplayID display);
    void restoreAllGammaTables();
    void writeSoftwareBrightness(int level, DisplayID display);
    bool writeBaselineBack(DisplayID display, const std::string& key, const GammaTable& baseline);

    rt::Runtime& runtime_;
    std::shared_ptr<rt::Strand> strand_;
    Services services_;
    DisplayTurns turns_{*strand_};
    std::map<DisplayID, std::shared_ptr<rt::Strand>> buses_;
    std::vector<std::shared_ptr<rt::Strand>> spareBuses_;  // workers of forgotten displays, for new ones

    std::set<DisplayID> ddcVerified_;
    std::map<DisplayID, rt::TaskHandle> verifyTasks_;
    std::map<DisplayID, int> verifyBaseline_;
    std::map<DisplayID, std::uint64_t> verifyGeneration_;
    std::uint64_t nextVerifyGeneration_ = 1;
    std::set<DisplayID> autoSoftware_;
    std::set<DisplayID> provisionalSoftware_;
    std::set<DisplayID> softwareGaveUp_;
    std::map<DisplayID, rt::TaskHandle> reprobeTasks_;
    std::map<DisplayID, int> brightnessCache_;
    std::map<DisplayID, Path> pathCache_;
    std::map<DisplayID, GammaTable> gammaBaseline_;
    bool gammaEnded_ = false;  // the program is quitting: its originals are back for good
    std::map<DisplayID, rt::TaskHandle> rampTasks_;
    std::map<DisplayID, std::int64_t> rampGeneration_;
};

}  // namespace halvane::display
