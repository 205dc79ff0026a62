#pragma once
// DbusConnection: one sd-bus connection with a thread of its own that reads and dispatches the bus, for
// the D-Bus backends (session, appearance, power assertions, overview) and for the tests' fake services.
//
// sd-bus is not thread-safe, so the bus is touched only on the connection's thread: everything a user
// wants done with it goes in as a job (post() or call()), and match and object callbacks run there too.
// Backends hand what they learn to their delivery strand themselves. Jobs run in the order posted,
// between dispatches; a job may block on a method call (calls time out after kCallTimeout), meanwhile
// the other jobs wait.
//
// The connection is opened on the caller's thread and then handed to the thread. The destructor stops
// the thread (jobs not yet run are dropped) and closes the bus; callbacks registered with slots the
// user keeps must be unreferenced in a job first (see Slot).
//
// NameOwner follows which unique name owns a well-known name right now (NameOwnerChanged from the bus
// driver itself, plus GetNameOwner at start), so that a backend can accept a signal only from the
// current owner of the name the signal belongs to.

#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace halvane::platform {

class DbusConnection {
public:
    static constexpr std::chrono::milliseconds kCallTimeout{2000};

    enum class Bus { system, session };
    using Job = std::function<void(sd_bus* bus)>;

    // The system or the session bus of this user (sd-bus honours DBUS_SYSTEM_BUS_ADDRESS and
    // DBUS_SESSION_BUS_ADDRESS). nullptr when it cannot be reached.
    static std::unique_ptr<DbusConnection> open(Bus bus, std::string* error = nullptr);
    // A bus at an explicit address ("unix:path=..."), as a client of a message bus (Hello is sent).
    static std::unique_ptr<DbusConnection> openAddress(const std::string& address, std::string* error = nullptr);

    ~DbusConnection();
    DbusConnection(const DbusConnection&) = delete;
    DbusConnection& operator=(const DbusConnection&) = delete;

    // Runs `job` on the connection's thread. Safe from any thread, including the connection's own.
    void post(Job job);
    // Runs `job` on the connection's thread and waits for its result. Not from the connection's thread.
    template <class F>
    auto call(F&& job) -> decltype(job(static_cast<sd_bus*>(nullptr))) {
        using R = decltype(job(static_cast<sd_bus*>(nullptr)));
        auto promise = std::make_shared<std::promise<R>>();
        auto future = promise->get_future();
        post([promise, job = std::forward<F>(job)](sd_bus* bus) mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    job(bus);
                    promise->set_value();
                } else {
                    promise->set_value(job(bus));
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        return future.get();
    }

    bool isOnConnectionThread() const { return std::this_thread::get_id() == thread_.get_id(); }
    // Our unique name on the bus (":1.42").
    const std::string& uniqueName() const { return uniqueName_; }
    // False once the bus connection broke (the peer went away); jobs still run, with a dead bus.
    bool isConnected() const { return connected_.load(); }

private:
    explicit DbusConnection(sd_bus* bus);
    void run();

    sd_bus* bus_;
    std::string uniqueName_;
    int wakeFd_ = -1;
    std::mutex mutex_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::atomic<bool> connected_{true};
    std::thread thread_;
};

// A slot that unreferences itself (sd_bus_slot_unref) when destroyed. Only on the connection's thread.
class DbusSlot {
public:
    DbusSlot() = default;
    explicit DbusSlot(sd_bus_slot* slot) : slot_(slot) {}
    ~DbusSlot() { reset(); }
    DbusSlot(DbusSlot&& other) noexcept : slot_(other.slot_) { other.slot_ = nullptr; }
    DbusSlot& operator=(DbusSlot&& other) noexcept {
        if (this != &other) {
            reset();
            slot_ = other.slot_;
            other.slot_ = nullptr;
        }
        return *this;
    }
    void reset() {
        if (slot_) sd_bus_slot_unref(slot_);
        slot_ = nullptr;
    }
    sd_bus_slot** out() {
        reset();
        return &slot_;
    }
    explicit operator bool() const { return slot_ != nullptr; }

private:
    sd_bus_slot* slot_ = nullptr;
};

// Follows the current owner of one well-known name. Lives on the connection's thread (create, use and
// destroy it there).
class DbusNameOwner {
public:
    // Watches `name`; `onChange` (may be empty) is called on the connection's thread after each change,
    // with the new owner (empty: nobody).
    DbusNameOwner(sd_bus* bus, std::string name, std::function<void(const std::string& owner)> onChange = {});
    DbusNameOwner(const DbusNameOwner&) = delete;
    DbusNameOwner& operator=(const DbusNameOwner&) = delete;

    const std::string& name() const { return name_; }
    // The unique name owning the name now; empty when nobody does.
    const std::string& owner() const { return owner_; }
    // Whether the message was sent by the current owner (a message without a sender never is).
    bool isFromOwner(sd_bus_message* message) const;

private:
    static int onNameOwnerChanged(sd_bus_message* message, void* userdata, sd_bus_error* error);

    std::string name_;
    std::string owner_;
    std::function<void(const std::string&)> onChange_;
    DbusSlot match_;
};

// The sender check for signals that belong to a well-known name, as a free function for callers that
// keep the owner elsewhere: true exactly when the message has a sender and it equals `owner` (not empty).
bool dbusSentBy(sd_bus_message* message, const std::string& owner);

}  // namespace halvane::platform
