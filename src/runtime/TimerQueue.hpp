#pragma once
// Deadline-ordered timer jobs shared by both runtimes. Not synchronised: the owning runtime holds its own
// lock around every call. Ties fire in the order they were added.
//
// Each timer has a window: it may fire anywhere in [deadline, deadline + tolerance]. wakeTime() is when a
// runtime that groups wake-ups must wake next: the earliest end of any window. At that time every timer
// whose window has begun is due (popDue(wakeTime)), so timers whose windows overlap fire in one wake-up;
// none fires before its deadline, and none after the end of its window.

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "runtime/Runtime.hpp"
#include "runtime/Time.hpp"

namespace halvane::rt::detail {

struct StrandJob {
    std::shared_ptr<Strand> strand;
    Job job;
};

class TimerQueue {
public:
    // `id` 0: the queue numbers the timer itself; else the caller's (unique) number.
    TimerId add(TimePoint deadline, StrandJob entry, Duration tolerance = Duration::zero(), TimerId id = 0) {
        if (id == 0) id = nextId_++;
        const TimePoint latest = addSaturating(deadline, std::max(tolerance, Duration::zero()));
        timers_.emplace(Key{deadline, id}, std::move(entry));
        keys_.emplace(id, std::pair{deadline, latest});
        latest_.emplace(latest, id);
        return id;
    }

    bool contains(TimerId id) const { return keys_.contains(id); }

    // The removed job is handed back so that the caller destroys it after releasing its lock (a job's
    // captures may post).
    std::optional<StrandJob> remove(TimerId id) {
        auto key = keys_.find(id);
        if (key == keys_.end()) return std::nullopt;
        auto timer = timers_.find(Key{key->second.first, id});
        StrandJob entry = std::move(timer->second);
        timers_.erase(timer);
        latest_.erase(Key{key->second.second, id});
        keys_.erase(key);
        return entry;
    }

    // Takes the earliest timer whose deadline is at or before `limit`, with its deadline.
    std::optional<std::pair<TimePoint, StrandJob>> popDue(TimePoint limit) {
        if (timers_.empty() || timers_.begin()->first.first > limit) return std::nullopt;
        auto first = timers_.begin();
        const TimerId id = first->first.second;
        std::pair<TimePoint, StrandJob> due{first->first.first, std::move(first->second)};
        latest_.erase(Key{keys_.at(id).second, id});
        keys_.erase(id);
        timers_.erase(first);
        return due;
    }

    std::optional<TimePoint> nextDeadline() const {
        if (timers_.empty()) return std::nullopt;
        return timers_.begin()->first.first;
    }

    // The earliest end of a window: when a grouping runtime wakes next.
    std::optional<TimePoint> wakeTime() const {
        if (latest_.empty()) return std::nullopt;
        return latest_.begin()->first;
    }

    std::size_t size() const { return timers_.size(); }

    // Empties the queue; the caller destroys the returned jobs outside its lock.
    std::map<std::pair<TimePoint, TimerId>, StrandJob> takeAll() {
        keys_.clear();
        latest_.clear();
        return std::exchange(timers_, {});
    }

private:
    using Key = std::pair<TimePoint, TimerId>;
    std::map<Key, StrandJob> timers_;
    std::unordered_map<TimerId, std::pair<TimePoint, TimePoint>> keys_;  // deadline, end of window
    std::set<Key> latest_;                                                // end of window, id
    TimerId nextId_ = 1;
};

}  // namespace halvane::rt::detail
