#pragma once
// A Subscription is the token of one subscriber: while it lives, the subscriber's handler is called; once
// it is cancelled or destroyed, the handler is never called again. It is movable, not copyable; moving
// into a Subscription that still holds one cancels the old one first.
//
//   subscriptions_.add(tracker.currentDisplayID.stream().removeDuplicates().sink([weak](auto id) { ... }));
//
// A Subscription that outlives what it subscribed to (a Published, a Subject, the notification centre)
// is harmless: cancelling it then does nothing.

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace halvane::rt {

class Subscription {
public:
    Subscription() = default;
    // `onCancel` runs once, at the first cancel() or at destruction.
    explicit Subscription(std::function<void()> onCancel) : onCancel_(std::move(onCancel)) {}
    Subscription(Subscription&& other) noexcept : onCancel_(std::exchange(other.onCancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            onCancel_ = std::exchange(other.onCancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    // Unsubscribes. Idempotent.
    void cancel() {
        if (auto onCancel = std::exchange(onCancel_, nullptr)) onCancel();
    }
    // True until cancelled (also when the source has gone away meanwhile).
    explicit operator bool() const { return static_cast<bool>(onCancel_); }

private:
    std::function<void()> onCancel_;
};

// Keeps many subscriptions alive together, for an owner that subscribes to several sources and lets them
// all go when it is destroyed.
class SubscriptionBag {
public:
    SubscriptionBag() = default;
    SubscriptionBag(SubscriptionBag&&) noexcept = default;
    SubscriptionBag& operator=(SubscriptionBag&& other) noexcept {
        if (this != &other) {
            cancelAll();
            subscriptions_ = std::move(other.subscriptions_);
        }
        return *this;
    }
    ~SubscriptionBag() { cancelAll(); }

    void add(Subscription subscription) { subscriptions_.push_back(std::move(subscription)); }
    // Cancels in the order the subscriptions were added.
    void cancelAll() {
        std::vector<Subscription> doomed = std::move(subscriptions_);
        subscriptions_.clear();
        for (Subscription& s : doomed) s.cancel();
    }
    std::size_t size() const { return subscriptions_.size(); }
    bool empty() const { return subscriptions_.empty(); }

private:
    std::vector<Subscription> subscriptions_;
};

namespace detail {

// Guards the deliveries of one subscriber whose handler runs as a job on some strand (receiveOn, the
// notification centre): after close() has returned, the handler is not running on another thread and
// never runs again, even from a job that was already posted. close() called from inside the handler
// itself (same thread) returns at once. close() from another thread waits for a delivery in progress to
// end, so a handler must not wait for the thread that cancels it.
class DeliveryGate {
public:
    template <class F>
    void run(F&& deliver) {
        if (!open_.load(std::memory_order_acquire)) return;
        std::lock_guard lock(mutex_);
        if (open_.load(std::memory_order_relaxed)) deliver();
    }
    void close() {
        std::lock_guard lock(mutex_);
        open_.store(false, std::memory_order_release);
    }
    bool isOpen() const { return open_.load(std::memory_order_acquire); }

private:
    std::recursive_mutex mutex_;
    std::atomic<bool> open_{true};
};

}  // namespace detail

}  // namespace halvane::rt
