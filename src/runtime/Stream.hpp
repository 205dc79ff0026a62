#pragma once
// Stream<T>: a description of a source of values and of what happens to them on the way to a handler.
// A Stream is a small copyable value; nothing flows until sink() subscribes, and every sink() builds its
// own chain: two subscribers of one throttled stream throttle independently, and each has its own
// "last value" for removeDuplicates.
//
//   subs_.add(cursor.currentDisplayID.stream()
//                 .removeDuplicates()
//                 .debounce(5s, runtime.mainStrand())
//                 .sink([weak](const std::optional<DisplayId>& id) { ... }));
//
// Sources are Published<T> and Subject<T> (see their headers); streams of values without content use
// std::monostate as T.
//
// Delivery and threads:
//  - map, filter, removeDuplicates, dropFirst, merge and combineLatest are synchronous: a value goes
//    to the handler on the thread that sent it, before send()/set() returns.
//  - throttleLatest and debounce keep their state on the strand they are given: a value sent on that
//    strand is handled at once; a value sent elsewhere is first posted to it. Their timers run on it and
//    their delayed values are delivered on it.
//  - receiveOn(strand) always hands each value over through a job posted to that strand, also when the
//    value was sent on that strand (it then arrives on a later turn). A value already posted is dropped
//    when the subscription was cancelled before its job ran.
//  - Cancelling a Subscription guarantees that its handler is not called afterwards: exactly when the
//    cancel runs on the strand that delivers, and through receiveOn also when it runs on another thread.
//
// Handlers must not throw; an exception reaches the sender and ends that round of delivery.

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "runtime/Runtime.hpp"
#include "runtime/Scheduler.hpp"
#include "runtime/Subscription.hpp"
#include "runtime/Time.hpp"

namespace halvane::rt {

template <class T>
class Stream;

namespace detail {

// A subscription that cancels `first` and then the upstream subscription.
inline Subscription chainSubscription(std::function<void()> first, Subscription upstream) {
    auto up = std::make_shared<Subscription>(std::move(upstream));
    return Subscription([first = std::move(first), up] {
        first();
        up->cancel();
    });
}

// Per-subscription state of an operator that works on a strand with timers (throttleLatest, debounce).
// Values are processed on the strand; the mutex lets cancel() run on any thread. It is never held while
// the downstream handler runs, because that handler may send into this operator again or cancel it.
template <class T>
struct TimedOperatorState : std::enable_shared_from_this<TimedOperatorState<T>> {
    std::shared_ptr<Strand> strand;
    std::function<void(const T&)> down;

    virtual ~TimedOperatorState() = default;

    void receive(const T& value) {
        if (cancelled_.load(std::memory_order_acquire)) return;
        if (strand->isCurrent()) {
            process(value);
            return;
        }
        std::weak_ptr<TimedOperatorState> weak = this->weak_from_this();
        strand->post([weak, value] {
            if (auto self = weak.lock()) self->process(value);
        });
    }

    // Drops the held value and the timer; nothing is delivered afterwards (exactly so when called on the
    // strand; from another thread a delivery already under way may still finish).
    void cancel() {
        Timer doomed;
        {
            std::lock_guard lock(mutex_);
            cancelled_.store(true, std::memory_order_release);
            doomed = std::move(timer_);
            pending_.reset();
        }
    }

protected:
    // Called on the strand with the lock held. Returns true when `value` is to be delivered at once.
    virtual bool onValue(const T& value, TimePoint now) = 0;
    // Called on the strand with the lock held when the timer fires. Returns true to deliver the held value.
    virtual bool onTimer(TimePoint now) = 0;

    void hold(const T& value) { pending_ = value; }
    bool holding() const { return pending_.has_value(); }
    void armTimer(Duration delay) {
        std::weak_ptr<TimedOperatorState> weak = this->weak_from_this();
        timer_ = Scheduler::oneShot(*strand, delay, [weak] {
            if (auto self = weak.lock()) self->fire();
        });
    }

private:
    void process(const T& value) {
        {
            std::lock_guard lock(mutex_);
            if (cancelled_.load(std::memory_order_relaxed)) return;
            if (!onValue(value, strand->runtime().now())) return;
        }
        down(value);
    }

    void fire() {
        std::optional<T> value;
        {
            std::lock_guard lock(mutex_);
            if (cancelled_.load(std::memory_order_relaxed)) return;
            if (!onTimer(strand->runtime().now()) || !pending_) return;
            value = std::move(pending_);
            pending_.reset();
        }
        down(*value);
    }

    std::mutex mutex_;
    std::atomic<bool> cancelled_{false};
    std::optional<T> pending_;
    Timer timer_;
};

template <class T>
struct ThrottleLatestState final : TimedOperatorState<T> {
    Duration interval{};

protected:
    bool onValue(const T& value, TimePoint now) override {
        if (!armed_ && (!lastDelivery_ || now - *lastDelivery_ >= interval)) {
            lastDelivery_ = now;
            return true;
        }
        this->hold(value);
        if (!armed_) {
            armed_ = true;
            this->armTimer(*lastDelivery_ + interval - now);
        }
        return false;
    }

    bool onTimer(TimePoint now) override {
        armed_ = false;
        if (!this->holding()) return false;
        lastDelivery_ = now;
        return true;
    }

private:
    std::optional<TimePoint> lastDelivery_;
    bool armed_ = false;
};

template <class T>
struct DebounceState final : TimedOperatorState<T> {
    Duration quiet{};

protected:
    bool onValue(const T& value, TimePoint) override {
        this->hold(value);
        this->armTimer(quiet);  // replaces (and so cancels) the wait started by the previous value
        return false;
    }

    bool onTimer(TimePoint) override { return true; }
};

}  // namespace detail

template <class T>
class Stream {
public:
    using Value = T;
    using Handler = std::function<void(const T&)>;
    // Subscribes a handler and returns its token. Called once per sink().
    using SubscribeFn = std::function<Subscription(Handler)>;

    // A stream that never sends anything.
    Stream() = default;
    explicit Stream(SubscribeFn subscribe)
        : subscribe_(std::make_shared<const SubscribeFn>(std::move(subscribe))) {}

    // Subscribes `handler`. A source that is already gone gives an empty Subscription.
    [[nodiscard]] Subscription sink(Handler handler) const {
        if (!subscribe_ || !handler) return {};
        return (*subscribe_)(std::move(handler));
    }

    // Each value transformed by `f`.
    template <class F>
    auto map(F f) const -> Stream<std::decay_t<std::invoke_result_t<const F&, const T&>>> {
        using U = std::decay_t<std::invoke_result_t<const F&, const T&>>;
        return Stream<U>([up = *this, f = std::move(f)](typename Stream<U>::Handler down) {
            return up.sink([f, down = std::move(down)](const T& value) { down(f(value)); });
        });
    }

    // Only the values for which `pred` holds.
    template <class Pred>
    Stream filter(Pred pred) const {
        return Stream([up = *this, pred = std::move(pred)](Handler down) {
            return up.sink([pred, down = std::move(down)](const T& value) {
                if (pred(value)) down(value);
            });
        });
    }

    // A value passes only when it differs from the last value that passed; the first always passes.
    Stream removeDuplicates() const requires std::equality_comparable<T> {
        return removeDuplicates([](const T& a, const T& b) { return a == b; });
    }
    // As above with `same(previous, next)` deciding whether two values count as equal.
    template <class Same>
    Stream removeDuplicates(Same same) const {
        return Stream([up = *this, same = std::move(same)](Handler down) {
            auto last = std::make_shared<std::optional<T>>();
            return up.sink([last, same, down = std::move(down)](const T& value) {
                if (*last && same(**last, value)) return;
                *last = value;
                down(value);
            });
        });
    }

    // Discards the first `count` values (a Published's replayed current value is the first).
    Stream dropFirst(std::size_t count = 1) const {
        return Stream([up = *this, count](Handler down) {
            auto left = std::make_shared<std::size_t>(count);
            return up.sink([left, down = std::move(down)](const T& value) {
                if (*left > 0) {
                    --*left;
                    return;
                }
                down(value);
            });
        });
    }

    // At most one value per `interval`, keeping the latest. A value that arrives when nothing was
    // delivered during the last interval goes out at once; values arriving sooner are held, and the most
    // recent of them is delivered when the interval since the last delivery has passed. An interval in
    // which nothing arrived ends the throttling: the next value goes out at once again.
    Stream throttleLatest(Duration interval, Strand& strand) const {
        auto target = strand.shared_from_this();
        return Stream([up = *this, interval, target](Handler down) {
            auto state = std::make_shared<detail::ThrottleLatestState<T>>();
            state->strand = target;
            state->down = std::move(down);
            state->interval = std::max(interval, Duration::zero());
            return subscribeTimed(up, state);
        });
    }

    // Delivers a value once `quiet` has passed without a newer one; every new value restarts the wait
    // and replaces the held one.
    Stream debounce(Duration quiet, Strand& strand) const {
        auto target = strand.shared_from_this();
        return Stream([up = *this, quiet, target](Handler down) {
            auto state = std::make_shared<detail::DebounceState<T>>();
            state->strand = target;
            state->down = std::move(down);
            state->quiet = std::max(quiet, Duration::zero());
            return subscribeTimed(up, state);
        });
    }

    // Delivers each value through a job posted to `strand` (always posted, in the order sent). Nothing
    // is delivered once the subscription is cancelled, even from jobs already posted.
    Stream receiveOn(Strand& strand) const {
        auto target = strand.shared_from_this();
        return Stream([up = *this, target](Handler down) {
            auto gate = std::make_shared<detail::DeliveryGate>();
            auto handler = std::make_shared<const Handler>(std::move(down));
            Subscription upstream = up.sink([gate, handler, target](const T& value) {
                if (!gate->isOpen()) return;
                target->post([gate, handler, value] { gate->run([&] { (*handler)(value); }); });
            });
            return detail::chainSubscription([gate] { gate->close(); }, std::move(upstream));
        });
    }

    // The values of both streams, each as it comes.
    Stream merge(const Stream& other) const {
        return Stream([a = *this, b = other](Handler down) {
            auto handler = std::make_shared<const Handler>(std::move(down));
            Subscription first = a.sink([handler](const T& value) { (*handler)(value); });
            Subscription second = b.sink([handler](const T& value) { (*handler)(value); });
            return detail::chainSubscription(
                [s = std::make_shared<Subscription>(std::move(first))] { s->cancel(); }, std::move(second));
        });
    }

    // Once both streams have sent a value: the latest of each, whenever either sends.
    template <class U>
    Stream<std::pair<T, U>> combineLatest(const Stream<U>& other) const {
        using Pair = std::pair<T, U>;
        return Stream<Pair>([a = *this, b = other](typename Stream<Pair>::Handler down) {
            struct Latest {
                std::optional<T> first;
                std::optional<U> second;
                std::function<void(const Pair&)> down;
                void emit() {
                    if (!first || !second) return;
                    Pair both(*first, *second);
                    down(both);
                }
            };
            auto latest = std::make_shared<Latest>();
            latest->down = std::move(down);
            Subscription subA = a.sink([latest](const T& value) {
                latest->first = value;
                latest->emit();
            });
            Subscription subB = b.sink([latest](const U& value) {
                latest->second = value;
                latest->emit();
            });
            return detail::chainSubscription(
                [s = std::make_shared<Subscription>(std::move(subA))] { s->cancel(); }, std::move(subB));
        });
    }

private:
    static Subscription subscribeTimed(const Stream& up,
                                       std::shared_ptr<detail::TimedOperatorState<T>> state) {
        Subscription upstream = up.sink([state](const T& value) { state->receive(value); });
        return detail::chainSubscription([state] { state->cancel(); }, std::move(upstream));
    }

    std::shared_ptr<const SubscribeFn> subscribe_;
};

}  // namespace halvane::rt
