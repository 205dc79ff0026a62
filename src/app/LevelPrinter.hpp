#pragma once
// LevelPrinter: the simulated desk's printed levels. Each display's level is looked at every 100 ms while
// levels may be moving, and a line is printed for each display whose level changed. Looking starts on
// wake() (a phase changed, the pointer moved: a ramp may follow) and stops by itself once every level
// has stayed the same for a second, so that the idle program does not wake for it.
//
// Threads: main strand only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/DisplayServer.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Scheduler.hpp"

namespace halvane::app {

class LevelPrinter {
public:
    static constexpr rt::Duration kInterval = std::chrono::milliseconds(100);
    static constexpr int kSteadyLooks = 10;  // a second without a change: looking stops

    using LevelOf = std::function<int(platform::DisplayID)>;
    using Print = std::function<void(platform::DisplayID, int level)>;
    LevelPrinter(rt::Runtime& runtime, std::vector<platform::DisplayID> displays, LevelOf levelOf, Print print);

    // Looks now and keeps looking until the levels are steady.
    void wake();
    bool isLooking() const { return timer_.has_value(); }

private:
    void look();

    rt::Runtime& runtime_;
    std::vector<platform::DisplayID> displays_;
    LevelOf levelOf_;
    Print print_;
    std::map<platform::DisplayID, int> printed_;
    std::optional<rt::Timer> timer_;
    int steadyLooks_ = 0;
    std::shared_ptr<LevelPrinter*> self_ = std::make_shared<LevelPrinter*>(this);
};

}  // namespace halvane::app
