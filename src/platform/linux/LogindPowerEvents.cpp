/*
 * Turns logind's PrepareForSleep signal into willSleep and didWake calls on the main strand while
 * holding a delay inhibitor lock. The constructor posts start to the bus thread, which tracks the
 * name's owner, matches the signal and takes the lock. A sleep announcement hands the observer a
 * hold whose release hops back to the bus thread to close the lock's descriptor. A wake takes a
 * new lock first. Posted jobs capture only a weak pointer to the shared State, so jobs that run
 * after destruction do nothing.
 */
#include "platform/linux/LogindPowerEvents.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>

#include "runtime/Log.hpp"

namespace halvane::platform {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

const rt::Log& powerLog() {
    static const rt::Log log("power");
    return log;
}

}  // namespace

// Everything but the observer fields lives on the bus connection's thread.
struct LogindPowerEvents::State : std::enable_shared_from_this<State> {
    rt::Runtime* runtime = nullptr;
    DbusConnection* bus = nullptr;

    // Connection thread only.
    std::optional<DbusNameOwner> owner;
    DbusSlot match;
    // Keeps a logind that stays absent from filling the log: only the first failed Inhibit is
    // reported.
    bool reportedMissing = false;

    // Atomic because holdsDelayLock reads it from any thread while the bus thread sets and clears
    // it; -1 means no lock is held.
    std::atomic<int> lockFd{-1};

    // Main strand only.
    std::uint64_t observerGeneration = 0;
    std::optional<Observer> observer;

    // Owner tracking starts before the match, so a signal that arrives right after it can already
    // be checked against the owner.
    void start(sd_bus* sdbus) {
        owner.emplace(sdbus, kLogind);
        const int r = sd_bus_match_signal(sdbus, match.out(), kLogind, kLogindPath, kManager, "PrepareForSleep",
                                          &State::onPrepareForSleep, this);
        if (r < 0) powerLog().error("cannot watch for sleep: %s", std::strerror(-r));
        takeLock(sdbus);
    }

    void stop() {
        match.reset();
        owner.reset();
        releaseLock();
    }

    void takeLock(sd_bus* sdbus) {
        // A lock that is already held is kept, so a wake signal without a sleep before it never
        // takes a second descriptor.
        if (lockFd.load() >= 0) return;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int r = sd_bus_call_method(sdbus, kLogind, kLogindPath, kManager, "Inhibit", &error, &reply, "ssss", "sleep",
                                   kInhibitWho, kInhibitWhy, "delay");
        int fd = -1;
        if (r >= 0) r = sd_bus_message_read(reply, "h", &fd);
        if (r >= 0) {
            // The descriptor belongs to the message: keep a copy of our own.
            const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
            if (own >= 0) lockFd.store(own);
            else r = -errno;
        }
        if (r < 0 && !reportedMissing) {
            reportedMissing = true;
            powerLog().error("cannot hold sleep back (logind Inhibit): %s",
                             error.message ? error.message : std::strerror(-r));
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
    }

    void releaseLock() {
        // Exchanging with -1 hands the descriptor to exactly one caller, so it is closed at most
        // once even if releases race.
        const int fd = lockFd.exchange(-1);
        if (fd >= 0) ::close(fd);
    }

    static int onPrepareForSleep(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* self = static_cast<State*>(userdata);
        if (!self->owner || !self->owner->isFromOwner(message)) {
            const char* sender = sd_bus_message_get_sender(message);
            powerLog().notice("ignored PrepareForSleep from %s, which does not own %s", sender ? sender : "?",
                              kLogind);
            return 0;
        }
        int start = 0;
        if (sd_bus_message_read(message, "b", &start) < 0) return 0;
        if (start) {
            self->announceSleep();
        } else {
            // The lock is taken again before didWake is posted, so the next sleep is already
            // delayed by the time observers hear of the wake.
            self->takeLock(sd_bus_message_get_bus(message));
            self->announceWake();
        }
        return 0;
    }

    void announceSleep() {
        std::weak_ptr<State> weak = weak_from_this();
        runtime->mainStrand().post([weak] {
            auto self = weak.lock();
            if (!self) return;
            auto hold = std::make_shared<SleepHold>([weak] {
                auto self = weak.lock();
                if (!self || !self->bus) return;
                // The release hops back to the connection thread, where the descriptor is
                // otherwise managed.
                self->bus->post([weak](sd_bus*) {
                    if (auto self = weak.lock()) self->releaseLock();
                });
            });
            if (self->observer && self->observer->willSleep) {
                // A copy is called so that an observe() or an unsubscribe during the call cannot
                // destroy the function while it runs.
                auto willSleep = self->observer->willSleep;
                willSleep(std::move(hold));
            }
            // Nobody to wait for: the hold goes out of scope here and lets sleep proceed.
        });
    }

    void announceWake() {
        std::weak_ptr<State> weak = weak_from_this();
        runtime->mainStrand().post([weak] {
            auto self = weak.lock();
            if (!self || !self->observer || !self->observer->didWake) return;
            auto didWake = self->observer->didWake;
            didWake();
        });
    }
};

LogindPowerEvents::LogindPowerEvents(rt::Runtime& runtime, std::unique_ptr<DbusConnection> systemBus)
    : state_(std::make_shared<State>()), bus_(std::move(systemBus)) {
    state_->runtime = &runtime;
    state_->bus = bus_.get();
    if (!bus_) {
        powerLog().error("no system bus: sleep and wake are not watched");
        return;
    }
    std::weak_ptr<State> weak = state_;
    // A weak pointer: if the object is gone before the bus thread runs this job, start is skipped.
    bus_->post([weak](sd_bus* sdbus) {
        if (auto self = weak.lock()) self->start(sdbus);
    });
}

LogindPowerEvents::~LogindPowerEvents() {
    if (!bus_) return;
    auto state = state_;
    state->bus = nullptr;  // a hold released later has no lock left to close
    bus_->call([state](sd_bus*) { state->stop(); });
    bus_.reset();
}

rt::Subscription LogindPowerEvents::observe(Observer observer) {
    // Example: observe(A) gives generation 1, observe(B) gives 2; cancelling A's subscription then
    // sees 2 ≠ 1 and leaves B in place.
    auto generation = ++state_->observerGeneration;
    state_->observer = std::move(observer);
    std::weak_ptr<State> weak = state_;
    return rt::Subscription([weak, generation] {
        if (auto state = weak.lock(); state && state->observerGeneration == generation) state->observer.reset();
    });
}

bool LogindPowerEvents::holdsDelayLock() const { return state_->lockFd.load() >= 0; }

}  // namespace halvane::platform
