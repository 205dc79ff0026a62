#pragma once
// ObserverList: the observer table a port backend keeps for its listeners. notify() may be called from
// any thread (a backend's reader thread, a test); it posts one job per observer to the delivery strand,
// and a job calls its observer only if the observer is still registered when the job runs. So an
// observer is never called inside add(), and never after remove() returned on the delivery strand, even
// for a notification already queued. Jobs still queued when the list is gone do nothing.
//
// Tokens start at 1 (0 is every port's "invalid" token) and are never reused. Thread-safe.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

#include "runtime/Runtime.hpp"

namespace halvane::platform {

template <class... Args>
class ObserverList {
public:
    using Token = std::uint64_t;
    using Observer = std::function<void(Args...)>;

    explicit ObserverList(rt::Strand& deliveryStrand)
        : state_(std::make_shared<State>()), strand_(deliveryStrand.weak_from_this()) {}
    ObserverList(const ObserverList&) = delete;
    ObserverList& operator=(const ObserverList&) = delete;

    Token add(Observer observer) {
        std::lock_guard lock(state_->mutex);
        const Token token = ++state_->lastToken;
        state_->observers.emplace(token, std::make_shared<Observer>(std::move(observer)));
        return token;
    }

    void remove(Token token) {
        std::lock_guard lock(state_->mutex);
        state_->observers.erase(token);
    }

    std::size_t size() const {
        std::lock_guard lock(state_->mutex);
        return state_->observers.size();
    }

    void notify(Args... args) const {
        auto strand = strand_.lock();
        if (!strand) return;
        std::lock_guard lock(state_->mutex);
        for (const auto& [token, observer] : state_->observers) {
            strand->post([weak = std::weak_ptr<State>(state_), token = token,
                          values = std::make_tuple(args...)] {
                auto state = weak.lock();
                if (!state) return;
                std::shared_ptr<Observer> target;
                {
                    std::lock_guard inner(state->mutex);
                    auto it = state->observers.find(token);
                    if (it == state->observers.end()) return;
                    target = it->second;
                }
                std::apply(*target, values);
            });
        }
    }

private:
    struct State {
        mutable std::mutex mutex;
        Token lastToken = 0;
        std::map<Token, std::shared_ptr<Observer>> observers;
    };
    std::shared_ptr<State> state_;
    std::weak_ptr<rt::Strand> strand_;
};

}  // namespace halvane::platform
