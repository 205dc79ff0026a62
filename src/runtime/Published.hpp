#pragma once
// Published<T>: an observable property. It holds a current value; set() stores the new value first and
// then notifies, so a subscriber that reads the property inside its handler sees the new value. Every
// new subscriber receives the current value at once, while it subscribes (use dropFirst() to skip it).
//
// Two forms, chosen at construction:
//  - PublishMode::onChange: set() notifies only when the new value differs from the stored one (==).
//    The monitors' published values work this way.
//  - PublishMode::everyAssignment: every set() notifies, also with an equal value (values that the
//    system assigns at each computation or each start, and current-value streams).
//
//   rt::Published<std::optional<DisplayId>> currentDisplayID{std::nullopt};
//   currentDisplayID.set(id);                       // notifies only when it changed
//   subs_.add(currentDisplayID.stream().removeDuplicates().sink([weak](const auto& id) { ... }));
//
// Threads and delivery rules are those of Subject (Subject.hpp): a Published belongs to one strand; get(),
// set() and subscribing happen there; a Subscription may be cancelled anywhere; receiveOn crosses strands.
// When a handler sets the property during delivery, the new value is stored at once and delivered after
// the current round, so a subscriber later in that round receives the older value as its argument while
// get() already answers the newer one; every subscriber still sees the values in the order set.
//
// A Published is neither copyable nor movable: subscribers hold on to its identity.

#include <concepts>
#include <memory>
#include <stdexcept>
#include <utility>

#include "runtime/Stream.hpp"
#include "runtime/Subject.hpp"
#include "runtime/Subscription.hpp"

namespace halvane::rt {

enum class PublishMode { onChange, everyAssignment };

template <class T>
class Published {
public:
    using Handler = std::function<void(const T&)>;

    explicit Published(T initial = T{}, PublishMode mode = PublishMode::onChange)
        : channel_(std::make_shared<detail::Channel<T>>(std::move(initial))),
          stream_(detail::channelStream(channel_)),
          mode_(mode) {
        if constexpr (!std::equality_comparable<T>) {
            if (mode == PublishMode::onChange) {
                throw std::invalid_argument("Published: onChange needs a value type with ==");
            }
        }
    }
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return channel_->current(); }
    const T& value() const { return channel_->current(); }

    // Stores `value` and notifies (onChange: only when it differs). Returns whether it notified.
    bool set(T value) {
        if constexpr (std::equality_comparable<T>) {
            if (mode_ == PublishMode::onChange && value == channel_->current()) return false;
        }
        // `this` may be destroyed by a handler; the channel keeps itself alive for the round.
        channel_->publish(std::move(value));
        return true;
    }

    // Subscribes `handler`; it receives the current value before sink() returns.
    [[nodiscard]] Subscription sink(Handler handler) const { return stream_.sink(std::move(handler)); }
    // The current value, then every notified value, for operators.
    Stream<T> stream() const { return stream_; }

    PublishMode mode() const { return mode_; }
    std::size_t subscriberCount() const { return channel_->subscriberCount(); }

private:
    std::shared_ptr<detail::Channel<T>> channel_;
    Stream<T> stream_;
    PublishMode mode_;
};

}  // namespace halvane::rt
