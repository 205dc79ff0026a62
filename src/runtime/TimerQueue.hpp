#pragma once
// Deadline-ordered timer jobs shared by both runtimes. Not synchronised: the owning runtime holds its own
// lock around every call. Ties fire in the order they were added.

#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "runtime/Runtime.hpp"

namespace halvane::rt::detail {

struct StrandJob {
    std::shared_ptr<Strand> strand;
    Job job;
};

class TimerQueue {
public:
    TimerId add(TimePoint deadline, StrandJob entry) {
        const TimerId id = nextId_++;
        timers_.emplace(Key{deadline, id}, std::move(entry));
        keys_.emplace(id, deadline);
        return id;
    }

    // The removed job is handed back so that the caller destroys it after releasing its lock (a job's
    // captures may post).
    std::optional<StrandJob> remove(TimerId id) {
        auto key = keys_.find(id);
        if (key == keys_.end()) return std::nullopt;
        auto timer = timers_.find(Key{key->second, id});
        StrandJob entry = std::move(timer->second);
        timers_.erase(timer);
        keys_.erase(key);
        return entry;
    }

    // Takes the earliest timer whose deadline is at or before `limit`, with its deadline.
    std::optional<std::pair<TimePoint, StrandJob>> popDue(TimePoint limit) {
        if (timers_.empty() || timers_.begin()->first.first > limit) return std::nullopt;
        auto first = timers_.begin();
        std::pair<TimePoint, StrandJob> due{first->first.first, std::move(first->second)};
        keys_.erase(first->first.second);
        timers_.erase(first);
        return due;
    }

    std::optional<TimePoint> nextDeadline() const {
        if (timers_.empty()) return std::nullopt;
        return timers_.begin()->first.first;
    }

    std::size_t size() const { return timers_.size(); }

    // Empties the queue; the caller destroys the returned jobs outside its lock.
    std::map<std::pair<TimePoint, TimerId>, StrandJob> takeAll() {
        keys_.clear();
        return std::exchange(timers_, {});
    }

private:
    using Key = std::pair<TimePoint, TimerId>;
    std::map<Key, StrandJob> timers_;
    std::unordered_map<TimerId, TimePoint> keys_;
    TimerId nextId_ = 1;
};

}  // namespace halvane::rt::detail
