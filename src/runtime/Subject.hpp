#pragma once
// Subject<T>: a plain event stream. send() hands a value to every current subscriber, synchronously and
// in subscription order; a new subscriber gets only the values sent after it subscribed.
//
//   rt::Subject<DisplayId> activity;                    // owned by the monitor
//   activity.send(display);                             // on the monitor's strand
//   subs_.add(activity.stream().throttleLatest(1s, main).sink(...));
//
// Threads: a Subject belongs to one strand (its owner's). send() and subscribing happen there, and the
// handlers run there. A Subscription may be cancelled or destroyed on any thread: the handler is switched
// off at once and the bookkeeping is done on the strand the subscription was made on (through a posted job
// when cancelled on another strand, at that strand's next round of delivery when cancelled on a thread
// that runs no strand). To receive values on another strand, subscribe through Stream::receiveOn.
//
// Delivery is safe against everything a handler may do meanwhile:
//  - send again (also through another subscriber): the new value is queued and delivered after the
//    current one has reached every subscriber, so every subscriber sees the values in the order sent;
//  - cancel its own or another subscription: a cancelled handler is not called again, not even later in
//    the same round;
//  - subscribe a new handler: it gets the values sent after it subscribed;
//  - destroy the Subject (or the Published) itself: the shared core stays alive until the round ends.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/Runtime.hpp"
#include "runtime/Stream.hpp"
#include "runtime/Subscription.hpp"

namespace halvane::rt {

namespace detail {

// The subscriber list shared by Subject and Published. Owned through shared_ptr: a round of delivery holds
// the channel alive, and subscriptions and streams refer to it weakly.
template <class T>
class Channel : public std::enable_shared_from_this<Channel<T>> {
public:
    using Handler = std::function<void(const T&)>;

    Channel() = default;
    explicit Channel(T initial) : current_(std::move(initial)) {}
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Adds `handler` for the values sent from now on. With a current value (Published), the handler first
    // receives a copy of it, before subscribe() returns.
    Subscription subscribe(Handler handler) {
        auto active = std::make_shared<std::atomic<bool>>(true);
        const std::uint64_t id = nextId_++;
        entries_.push_back(std::make_unique<Entry>(Entry{id, seq_ + 1, std::move(handler), active}));
        Entry* entry = entries_.back().get();
        Subscription subscription = makeSubscription(id, std::move(active));
        if (current_) {
            T replay = *current_;  // a copy: the handler may assign a new value meanwhile
            if (delivering_) {
                // Entries are not erased during a round, so `entry` stays valid.
                callIfActive(*entry, replay);
            } else {
                auto keepAlive = this->shared_from_this();
                Round round(*this);
                callIfActive(*entry, replay);
                drain();
            }
        }
        return subscription;
    }

    // Sends `value` to every subscriber; while a round is in progress it is queued behind it.
    void send(T value) {
        const std::uint64_t seq = ++seq_;
        if (delivering_) {
            pending_.emplace_back(seq, std::move(value));
            return;
        }
        auto keepAlive = this->shared_from_this();  // a handler may destroy the owner
        Round round(*this);
        deliver(seq, value);
        drain();
    }

    // Stores `value` as the current value, then sends it.
    void publish(T value) {
        current_ = value;
        send(std::move(value));
    }

    const T& current() const { return *current_; }

    std::size_t subscriberCount() const {
        std::size_t n = 0;
        for (const auto& entry : entries_) n += entry->active->load(std::memory_order_acquire) ? 1 : 0;
        return n;
    }

private:
    struct Entry {
        std::uint64_t id;
        std::uint64_t firstSeq;  // the first value this subscriber may receive
        Handler handler;
        std::shared_ptr<std::atomic<bool>> active;
    };

    // Marks a round of delivery; at its end (also when a handler throws) queued values are dropped and
    // the entries cancelled during the round are removed.
    struct Round {
        Channel& channel;
        explicit Round(Channel& c) : channel(c) { channel.delivering_ = true; }
        ~Round() {
            channel.delivering_ = false;
            channel.pending_.clear();
            channel.compact();
        }
    };

    static void callIfActive(Entry& entry, const T& value) {
        if (entry.active->load(std::memory_order_acquire)) entry.handler(value);
    }

    void deliver(std::uint64_t seq, const T& value) {
        // By index: a handler may subscribe, which appends to (and may reallocate) the list. The entries
        // themselves do not move, and none is erased before the round ends.
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            Entry& entry = *entries_[i];
            if (seq >= entry.firstSeq) callIfActive(entry, value);
        }
    }

    void drain() {
        while (!pending_.empty()) {
            auto [seq, value] = std::move(pending_.front());
            pending_.pop_front();
            deliver(seq, value);
        }
    }

    Subscription makeSubscription(std::uint64_t id, std::shared_ptr<std::atomic<bool>> active) {
        std::weak_ptr<Channel> weak = this->weak_from_this();
        Strand* here = Strand::current();
        std::weak_ptr<Strand> home = here ? here->weak_from_this() : std::weak_ptr<Strand>();
        return Subscription([weak, id, active = std::move(active), home] {
            active->store(false, std::memory_order_release);
            Strand* now = Strand::current();
            if (auto homeStrand = home.lock(); homeStrand && now != homeStrand.get()) {
                // The list belongs to the home strand, which may be delivering right now.
                if (now) {
                    homeStrand->post([weak, id] {
                        if (auto channel = weak.lock()) channel->remove(id);
                    });
                } else if (auto channel = weak.lock()) {
                    // A thread that runs no strand (possibly after the runtime has gone): post nothing,
                    // the home strand drops the switched-off entry at the end of its next round.
                    channel->markStale();
                }
                return;
            }
            if (auto channel = weak.lock()) channel->remove(id);
        });
    }

    void remove(std::uint64_t id) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if ((*it)->id != id) continue;
            (*it)->active->store(false, std::memory_order_release);
            if (delivering_) {
                needsCompaction_ = true;  // erased when the round ends
                return;
            }
            std::unique_ptr<Entry> doomed = std::move(*it);
            entries_.erase(it);
            return;  // `doomed` is destroyed after the list is consistent: its captures may cancel others
        }
    }

    // Called from any thread: some entry was switched off by a thread that may not touch the list.
    void markStale() { stale_.store(true, std::memory_order_release); }

    void compact() {
        const bool stale = stale_.exchange(false, std::memory_order_acq_rel);
        if (!needsCompaction_ && !stale) return;
        needsCompaction_ = false;
        std::vector<std::unique_ptr<Entry>> kept;
        std::vector<std::unique_ptr<Entry>> doomed;
        kept.reserve(entries_.size());
        for (auto& entry : entries_) {
            (entry->active->load(std::memory_order_acquire) ? kept : doomed).push_back(std::move(entry));
        }
        entries_ = std::move(kept);
    }

    std::optional<T> current_;
    std::vector<std::unique_ptr<Entry>> entries_;
    std::deque<std::pair<std::uint64_t, T>> pending_;
    std::uint64_t seq_ = 0;  // sequence number of the last value sent
    std::uint64_t nextId_ = 1;
    bool delivering_ = false;
    bool needsCompaction_ = false;
    std::atomic<bool> stale_{false};  // set by cancels from threads that run no strand
};

// A Stream that subscribes to `channel` for as long as it exists.
template <class T>
Stream<T> channelStream(const std::shared_ptr<Channel<T>>& channel) {
    std::weak_ptr<Channel<T>> weak = channel;
    return Stream<T>([weak](typename Stream<T>::Handler handler) -> Subscription {
        auto strong = weak.lock();
        if (!strong) return {};
        return strong->subscribe(std::move(handler));
    });
}

}  // namespace detail

template <class T>
class Subject {
public:
    using Handler = std::function<void(const T&)>;

    Subject() : channel_(std::make_shared<detail::Channel<T>>()), stream_(detail::channelStream(channel_)) {}
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

    void send(const T& value) { channel_->send(value); }

    [[nodiscard]] Subscription sink(Handler handler) const { return stream_.sink(std::move(handler)); }
    // The values sent from subscription on, for operators.
    Stream<T> stream() const { return stream_; }

    // Subscribers not yet cancelled.
    std::size_t subscriberCount() const { return channel_->subscriberCount(); }

private:
    std::shared_ptr<detail::Channel<T>> channel_;
    Stream<T> stream_;
};

}  // namespace halvane::rt
