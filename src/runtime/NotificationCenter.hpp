#pragma once
// In-process named notifications between subsystems ("OrlinDDCPathReclassified", "richPoseConfigChanged",
// ...), each with a small user-info map of plain values.
//
//   rt::NotificationCenter::shared().post("OrlinDDCPathReclassified", {{"displayID", std::int64_t{id}}});
//   subs_.add(rt::NotificationCenter::shared().observe("OrlinDDCPathReclassified", &runtime.mainStrand(),
//       [weak](const rt::Notification& n) { ... }));
//
// Threads: post() and observe() are safe from any thread. An observer that names a strand is called by a
// job posted to that strand; one given no strand (nullptr) is called synchronously on the posting thread,
// before post() returns. Observers of one name are called in the order they were added. Once the
// Subscription is cancelled the handler is never called again, even by a job already posted; a cancel
// from another thread waits for a call in progress to end (so a handler must not wait for the thread
// that cancels it). A Subscription outliving its centre is harmless.
//
// shared() is the process-wide centre; tests construct private centres.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "runtime/Runtime.hpp"
#include "runtime/Subscription.hpp"

namespace halvane::rt {

using NotificationValue = std::variant<bool, std::int64_t, double, std::string>;
using UserInfo = std::map<std::string, NotificationValue>;

struct Notification {
    std::string name;
    UserInfo userInfo;

    // Typed reads of one user-info entry: empty when the key is absent or holds another type.
    // doubleValue() also reads an integer entry.
    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<std::int64_t> intValue(const std::string& key) const;
    std::optional<double> doubleValue(const std::string& key) const;
    std::optional<std::string> stringValue(const std::string& key) const;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide centre.
    static NotificationCenter& shared();

    // Delivers a notification to every observer of `name` (see the threading rules above).
    void post(const std::string& name, UserInfo userInfo = {});

    // Calls `handler` for each notification named `name`: on `strand` when given, else on the posting
    // thread. The observer lives as long as the returned Subscription.
    [[nodiscard]] Subscription observe(const std::string& name, Strand* strand, Handler handler);

    // Observers of `name` not yet cancelled.
    std::size_t observerCount(const std::string& name) const;

    struct Registry;

private:
    std::shared_ptr<Registry> registry_;
};

}  // namespace halvane::rt
