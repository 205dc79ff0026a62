/*
 * Keeps a list of observers for each notification name in a registry guarded by one mutex. post()
 * copies that list under the lock and then calls each observer outside it, either directly or
 * through a job on the observer's strand. The Subscription that observe() returns closes the
 * observer's DeliveryGate first and only then removes its registry entry. It holds the registry
 * only weakly, so cancelling after the centre is gone just closes the gate.
 */
#include "runtime/NotificationCenter.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace halvane::rt {

namespace {

// std::get_if does no conversion, so an int64 entry read as double comes back empty here;
// doubleValue() handles that case.
template <class V>
std::optional<V> entryOf(const UserInfo& info, const std::string& key) {
    auto it = info.find(key);
    if (it == info.end()) return std::nullopt;
    if (const V* value = std::get_if<V>(&it->second)) return *value;
    return std::nullopt;
}

struct Observer {
    std::uint64_t id = 0;
    bool onStrand = false;
    std::weak_ptr<Strand> strand;
    NotificationCenter::Handler handler;
    detail::DeliveryGate gate;

    void call(const Notification& notification) {
        gate.run([&] { handler(notification); });
    }
};

}  // namespace

std::optional<bool> Notification::boolValue(const std::string& key) const {
    return entryOf<bool>(userInfo, key);
}

std::optional<std::int64_t> Notification::intValue(const std::string& key) const {
    return entryOf<std::int64_t>(userInfo, key);
}

std::optional<double> Notification::doubleValue(const std::string& key) const {
    // The integer is tried first, so an entry {"x", std::int64_t{3}} reads as 3.0 and a double
    // entry falls through to the second lookup.
    if (auto integer = entryOf<std::int64_t>(userInfo, key)) return static_cast<double>(*integer);
    return entryOf<double>(userInfo, key);
}

std::optional<std::string> Notification::stringValue(const std::string& key) const {
    return entryOf<std::string>(userInfo, key);
}

struct NotificationCenter::Registry {
    mutable std::mutex mutex;
    std::uint64_t nextId = 1;
    std::map<std::string, std::vector<std::shared_ptr<Observer>>> observers;

    void remove(const std::string& name, std::uint64_t id) {
        std::shared_ptr<Observer> doomed;  // released after the lock: its handler's captures may post
        std::lock_guard lock(mutex);
        auto it = observers.find(name);
        if (it == observers.end()) return;
        auto& list = it->second;
        // Ids come from nextId and are unique, so at most one observer matches; a repeated cancel
        // finds nothing and returns.
        auto found = std::find_if(list.begin(), list.end(), [id](const auto& o) { return o->id == id; });
        if (found == list.end()) return;
        doomed = std::move(*found);
        list.erase(found);
        // Empty lists are erased so that post() of that name returns early and dead names do not
        // pile up in the map.
        if (list.empty()) observers.erase(it);
    }
};

NotificationCenter::NotificationCenter() : registry_(std::make_shared<Registry>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::shared() {
    static NotificationCenter center;
    return center;
}

void NotificationCenter::post(const std::string& name, UserInfo userInfo) {
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(registry_->mutex);
        auto it = registry_->observers.find(name);
        if (it == registry_->observers.end()) return;
        // Copying the shared_ptrs keeps observers alive for this round even if cancelled
        // meanwhile, and lets handlers post, observe or cancel without the mutex held.
        targets = it->second;
    }
    auto notification = std::make_shared<const Notification>(Notification{name, std::move(userInfo)});
    for (const auto& observer : targets) {
        if (!observer->gate.isOpen()) continue;
        if (!observer->onStrand) {
            observer->call(*notification);
            continue;
        }
        // If the strand has been destroyed, the lock fails and this observer simply misses the
        // notification.
        if (auto strand = observer->strand.lock()) {
            // Each job shares the one Notification instead of copying it per observer.
            strand->post([observer, notification] { observer->call(*notification); });
        }
    }
}

Subscription NotificationCenter::observe(const std::string& name, Strand* strand, Handler handler) {
    // An empty handler registers nothing and gets a default Subscription.
    if (!handler) return {};
    auto observer = std::make_shared<Observer>();
    observer->onStrand = strand != nullptr;
    if (strand) observer->strand = strand->weak_from_this();
    observer->handler = std::move(handler);
    {
        std::lock_guard lock(registry_->mutex);
        // Ids are taken under the lock, and push_back keeps the order of adding that post()
        // follows.
        observer->id = registry_->nextId++;
        registry_->observers[name].push_back(observer);
    }
    std::weak_ptr<Registry> weak = registry_;
    return Subscription([weak, name, observer] {
        observer->gate.close();  // from here on the handler is never called
        if (auto registry = weak.lock()) registry->remove(name, observer->id);
    });
}

std::size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard lock(registry_->mutex);
    auto it = registry_->observers.find(name);
    return it == registry_->observers.end() ? 0 : it->second.size();
}

}  // namespace halvane::rt
