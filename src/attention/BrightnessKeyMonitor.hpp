#pragma once
// BrightnessKeyMonitor: lets the keyboard's brightness keys step the external displays too, alongside the
// built-in panel that the desktop steps by itself. Off unless "brightnessKeysControlExternals" is on;
// each display can be left out with its follow switch ("brightnessKeysFollowByDisplay").
//
// On each brightness-key press (global or local monitor; the keys are only observed, never grabbed):
//  - step = "brightnessKeysStep", 0 or absent giving 6, else clamped to 1...25;
//  - every listed display whose path is not unsupported, that is not the built-in panel and that follows
//    steps from its lit level (the snapshot's preferred level, else the listed level), clamped to
//    0...100; a display already at the end is skipped (no log, no work);
//  - per stepped display: "Brightness key: display %u %d -> %d" at debug level, the level reported to the
//    orchestration (UserBrightnessSink) and, independently, written through the display manager and
//    copied back into the view model's list.
// Quick presses: the list and the snapshots catch up only after the write and the orchestrator have run,
// so a second press before that would step from the same old level and be lost. The monitor remembers the
// last level it asked for per display and steps from it while the list still shows a level from before
// (the one seen when asking, or an earlier level this monitor asked for); once the list shows that last
// level, or a level set by someone else, the list counts again.
//
// Lifetime: owned by a std::shared_ptr (handlers and tasks hold it weakly); main strand only. The input
// monitor, the view model, the sink and the display server must outlive it.

#include <map>
#include <memory>
#include <vector>

#include "attention/UserBrightnessSink.hpp"
#include "display/DisplayManagerViewModel.hpp"
#include "platform/DisplayServer.hpp"
#include "platform/InputMonitor.hpp"
#include "runtime/Runtime.hpp"

namespace halvane::attention {

class BrightnessKeyMonitor : public std::enable_shared_from_this<BrightnessKeyMonitor> {
public:
    static constexpr int kDefaultStep = 6;
    static constexpr int kMinimumStep = 1;
    static constexpr int kMaximumStep = 25;

    BrightnessKeyMonitor(rt::Runtime& runtime, display::DisplayManagerViewModel& displayManager,
                         UserBrightnessSink& coordinator, platform::InputMonitor& input,
                         const platform::DisplayServer& displays);
    ~BrightnessKeyMonitor();
    BrightnessKeyMonitor(const BrightnessKeyMonitor&) = delete;
    BrightnessKeyMonitor& operator=(const BrightnessKeyMonitor&) = delete;

    // Installs the global and local monitors once (a second call does nothing). Throws std::logic_error
    // when the monitor is not owned by a std::shared_ptr.
    void startMonitoring();

    // The step "brightnessKeysStep" stands for.
    static int stepSize(std::int64_t stored);

private:
    struct Asked {
        int listLevelBefore;      // what the list showed when the first of these levels was asked for
        std::vector<int> levels;  // levels asked for since, oldest first
    };

    void handle(const platform::InputEvent& event);
    void step(int direction);
    int baseLevel(const display::DisplayState& state);

    rt::Runtime& runtime_;
    display::DisplayManagerViewModel& displayManager_;
    UserBrightnessSink& coordinator_;
    platform::InputMonitor& input_;
    const platform::DisplayServer& displays_;
    platform::InputMonitor::MonitorToken globalMonitor_ = platform::InputMonitor::kInvalidMonitor;
    platform::InputMonitor::MonitorToken localMonitor_ = platform::InputMonitor::kInvalidMonitor;
    bool started_ = false;
    std::map<platform::DisplayID, Asked> asked_;
};

}  // namespace halvane::attention
