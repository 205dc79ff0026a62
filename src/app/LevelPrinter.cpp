/*
 * Polls each display's level on the main strand and prints only changes: wake() starts a repeating
 * timer, and look() cancels it after kSteadyLooks looks in a row without a change. The timer and
 * the posted jobs hold a weak pointer to self_, so they do nothing once the printer is gone.
 */
#include "app/LevelPrinter.hpp"

#include <utility>

namespace halvane::app {

LevelPrinter::LevelPrinter(rt::Runtime& runtime, std::vector<platform::DisplayID> displays, LevelOf levelOf,
                           Print print)
    : runtime_(runtime), displays_(std::move(displays)), levelOf_(std::move(levelOf)), print_(std::move(print)) {}

void LevelPrinter::wake() {
    steadyLooks_ = 0;
    look();
    if (timer_) return;
    std::weak_ptr<LevelPrinter*> weak = self_;
    timer_ = rt::Scheduler::repeating(runtime_.mainStrand(), kInterval, [weak] {
        if (auto self = weak.lock()) (*self)->look();
    });
}

void LevelPrinter::look() {
    bool changed = false;
    for (platform::DisplayID display : displays_) {
        const int level = levelOf_(display);
        // try_emplace makes the first look at a display always print; later looks print only a
        // level that differs from the last one printed.
        auto [it, added] = printed_.try_emplace(display, level);
        if (!added && it->second == level) continue;
        it->second = level;
        changed = true;
        print_(display, level);
    }
    steadyLooks_ = changed ? 0 : steadyLooks_ + 1;
    if (steadyLooks_ < kSteadyLooks || !timer_) return;
    // Stopped from a job of its own, not from inside the timer's job.
    std::weak_ptr<LevelPrinter*> weak = self_;
    runtime_.mainStrand().post([weak] {
        auto self = weak.lock();
        if (self && (*self)->steadyLooks_ >= kSteadyLooks) (*self)->timer_.reset();
    });
}

}  // namespace halvane::app
