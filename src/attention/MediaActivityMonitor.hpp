#pragma once
// MediaActivityMonitor: the displays on which media is playing, so that they stay lit. A display counts
// when it shows the largest window of a process that holds a display-sleep assertion (as video players
// do), restricted to an allow-list of applications when the user made one.
//
// Every evaluation (at start, every 2 s, and at once on "OrlinMediaReactConfigChanged"):
//  1. with "mediaReactEnabled" off the set becomes empty;
//  2. the processes holding a kPreventUserIdleDisplaySleep assertion whose level is not 0 (no level counts
//     as on); none: empty;
//  3. this process never counts; with an empty allow-list every other process counts; otherwise only a
//     running application whose identity is in the allow-list (exact match); none: empty;
//  4. per remaining process its largest normal-layer window of at least 100 x 100 (a later window wins
//     only when strictly larger); the display it overlaps most (a later display only when strictly more)
//     is active. activeDisplays is published only when the set changed.
// The window and display lists are read only when step 3 left a process.
//
// Lifetime: owned by a std::shared_ptr (timer and subscription hold it weakly); used and destroyed on
// the main strand; the ports must outlive it.

#include <functional>
#include <memory>
#include <set>

#include "platform/DisplayServer.hpp"
#include "platform/PowerAssertions.hpp"
#include "platform/WindowServer.hpp"
#include "runtime/NotificationCenter.hpp"
#include "runtime/Published.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Scheduler.hpp"
#include "runtime/Subscription.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::attention {

class MediaActivityMonitor : public std::enable_shared_from_this<MediaActivityMonitor> {
public:
    static constexpr const char* kConfigChangedNotification = "OrlinMediaReactConfigChanged";
    static constexpr rt::Duration kPollInterval = std::chrono::seconds(2);
    static constexpr rt::Duration kPollTolerance = std::chrono::milliseconds(400);
    static constexpr double kMinimumWindowSide = 100.0;

    struct Services {
        settings::SettingsStore& settings;
        const platform::PowerAssertions& assertions;
        // The window list, and the running application of a process for the allow-list
        // (runningApplication(), named as the per-application rules and the frontmost application are).
        const platform::WindowServer& windows;
        const platform::DisplayServer& displays;
        rt::NotificationCenter& notifications;
        platform::ProcessID ownPID;
    };

    MediaActivityMonitor(rt::Runtime& runtime, Services services);
    MediaActivityMonitor(const MediaActivityMonitor&) = delete;
    MediaActivityMonitor& operator=(const MediaActivityMonitor&) = delete;

    // Stops first, evaluates at once, then polls and observes the configuration notification. Throws
    // std::logic_error when the monitor is not owned by a std::shared_ptr.
    void startMonitoring();
    void stopMonitoring();

    const rt::Published<std::set<platform::DisplayID>>& activeDisplays() const { return activeDisplays_; }

private:
    void evaluate();
    void clear();
    std::set<platform::ProcessID> displaySleepAssertingPIDs() const;
    std::set<platform::DisplayID> displaysHostingLargestWindowOf(const std::set<platform::ProcessID>& pids) const;

    rt::Runtime& runtime_;
    Services services_;
    rt::Published<std::set<platform::DisplayID>> activeDisplays_{std::set<platform::DisplayID>{}};
    rt::Timer timer_;
    rt::Subscription configSubscription_;
};

}  // namespace halvane::attention
