/*
 * Opens an sd-bus connection and runs one worker thread that takes turns draining posted jobs and
 * dispatching bus traffic, sleeping in poll on an eventfd and the bus fd. post() appends to a
 * mutex-guarded queue and writes the eventfd so that a sleeping worker wakes. The destructor sets
 * stopping_ under the same mutex, wakes and joins the worker, and only then closes the bus, so no
 * job or callback runs on a freed bus. DbusNameOwner installs a NameOwnerChanged match before
 * asking GetNameOwner, and keeps owner_ current from callbacks run on that worker thread.
 */
#include "platform/linux/DbusConnection.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/Log.hpp"

namespace halvane::platform {

namespace {

const rt::Log& busLog() {
    static const rt::Log log("dbus");
    return log;
}

// sd-bus returns negative errno values; the sign is dropped so that -ENOENT and ENOENT give the
// same text.
std::string describe(int r) { return std::strerror(r < 0 ? -r : r); }

}  // namespace

std::unique_ptr<DbusConnection> DbusConnection::open(Bus which, std::string* error) {
    sd_bus* bus = nullptr;
    const int r = which == Bus::system ? sd_bus_open_system(&bus) : sd_bus_open_user(&bus);
    if (r < 0) {
        if (error) *error = "cannot connect to the bus: " + describe(r);
        return nullptr;
    }
    return std::unique_ptr<DbusConnection>(new DbusConnection(bus));
}

std::unique_ptr<DbusConnection> DbusConnection::openAddress(const std::string& address, std::string* error) {
    sd_bus* bus = nullptr;
    int r = sd_bus_new(&bus);
    // Each step runs only while every earlier one succeeded, so r holds the first failure, and the
    // unref below releases the half-built bus whichever step failed.
    if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
    if (r < 0) {
        if (error) *error = "cannot connect to " + address + ": " + describe(r);
        sd_bus_unref(bus);
        return nullptr;
    }
    return std::unique_ptr<DbusConnection>(new DbusConnection(bus));
}

DbusConnection::DbusConnection(sd_bus* bus) : bus_(bus) {
    (void)sd_bus_set_method_call_timeout(bus_, static_cast<std::uint64_t>(kCallTimeout.count()) * 1000u);
    const char* unique = nullptr;
    // uniqueName_ stays empty when the name cannot be read.
    if (sd_bus_get_unique_name(bus_, &unique) >= 0 && unique) uniqueName_ = unique;
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The thread starts last, after every field that run() reads has its value.
    thread_ = std::thread([this] { run(); });
}

DbusConnection::~DbusConnection() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so a racing post() either queues before the flag (and the job is
        // then dropped) or sees stopping_ and returns.
        stopping_ = true;
    }
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
    // Joining before the bus is closed keeps the worker's last job or sd_bus_process from touching
    // a freed bus.
    if (thread_.joinable()) thread_.join();
    sd_bus_flush_close_unref(bus_);
    // The eventfd is closed only after the join, since the worker polls it.
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void DbusConnection::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        jobs_.push_back(std::move(job));
    }
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
}

void DbusConnection::run() {
    for (;;) {
        // Jobs are swapped out under the lock and run without it, so a job may post() more jobs
        // (they run next round) and posters never wait behind a running job.
        std::deque<Job> jobs;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            jobs.swap(jobs_);
        }
        for (Job& job : jobs) job(bus_);

        // Once the connection broke, the bus is no longer processed, but jobs still run.
        if (connected_.load()) {
            for (;;) {
                // Each call handles at most one message; r == 0 means nothing more is pending.
                const int r = sd_bus_process(bus_, nullptr);
                if (r < 0) {
                    busLog().error("bus connection lost: %s", describe(r).c_str());
                    connected_.store(false);
                    break;
                }
                if (r == 0) break;
                std::lock_guard lock(mutex_);
                if (stopping_ || !jobs_.empty()) break;  // let jobs in between long bursts
            }
        }

        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            // Jobs posted during dispatch restart the loop at once instead of sleeping in poll.
            if (!jobs_.empty()) continue;
        }
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, 0, 0}};
        // -1 waits without end: with no bus deadline only the eventfd or bus traffic ends the
        // poll.
        int timeoutMs = -1;
        if (connected_.load()) {
            fds[1].fd = sd_bus_get_fd(bus_);
            const int events = sd_bus_get_events(bus_);
            // When the wanted events cannot be read, the poll waits for input.
            fds[1].events = static_cast<short>(events < 0 ? POLLIN : events);
            std::uint64_t until = 0;
            if (sd_bus_get_timeout(bus_, &until) >= 0 && until != UINT64_MAX) {
                timespec now{};
                ::clock_gettime(CLOCK_MONOTONIC, &now);
                const std::uint64_t nowUs = static_cast<std::uint64_t>(now.tv_sec) * 1000000u + now.tv_nsec / 1000;
                // The absolute CLOCK_MONOTONIC deadline in microseconds is rounded up to whole
                // milliseconds so that poll never wakes before it. Example: a deadline 1500 µs
                // away gives (1500 + 999) / 1000 = 2 ms; a deadline already past gives 0, a poll
                // that only checks.
                timeoutMs = until <= nowUs ? 0 : static_cast<int>((until - nowUs + 999) / 1000);
            }
        }
        // With no connected bus only the eventfd is polled.
        const int n = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, timeoutMs);
        // A poll failure other than an interrupt ends the worker thread; an interrupted poll just
        // goes round again.
        if (n < 0 && errno != EINTR) return;
        // Reading the eventfd resets its counter to zero, so the next poll sleeps until a new
        // write.
        if (fds[0].revents & POLLIN) {
            std::uint64_t value = 0;
            (void)!::read(wakeFd_, &value, sizeof value);
        }
    }
}

// ---- DbusNameOwner ---------------------------------------------------------------------------------------

bool dbusSentBy(sd_bus_message* message, const std::string& owner) {
    // An empty owner never matches, so no message is accepted while the name has no owner.
    if (owner.empty() || !message) return false;
    const char* sender = sd_bus_message_get_sender(message);
    return sender && owner == sender;
}

DbusNameOwner::DbusNameOwner(sd_bus* bus, std::string name, std::function<void(const std::string&)> onChange)
    : name_(std::move(name)), onChange_(std::move(onChange)) {
    // The match first, then the question: a change between the two arrives after the answer.
    const std::string rule =
        "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
        "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" + name_ + "'";
    // The slot lives in match_, so the match lasts as long as this object, which is the callback's
    // userdata.
    const int r = sd_bus_add_match(bus, match_.out(), rule.c_str(), &DbusNameOwner::onNameOwnerChanged, this);
    // A failed match is only logged; owner_ then comes from GetNameOwner alone and never changes.
    if (r < 0) busLog().error("cannot watch the owner of %s: %s", name_.c_str(), describe(r).c_str());

    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // This blocks the calling thread until the reply or the call timeout; when the name has no
    // owner the call fails and owner_ stays empty.
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetNameOwner", &error, &reply, "s", name_.c_str()) >= 0) {
        const char* owner = nullptr;
        if (sd_bus_message_read(reply, "s", &owner) >= 0 && owner) owner_ = owner;
    }
    // Both are released whether or not the call succeeded.
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
}

bool DbusNameOwner::isFromOwner(sd_bus_message* message) const { return dbusSentBy(message, owner_); }

int DbusNameOwner::onNameOwnerChanged(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* self = static_cast<DbusNameOwner*>(userdata);
    // Only the bus driver speaks for name ownership.
    const char* sender = sd_bus_message_get_sender(message);
    if (!sender || std::strcmp(sender, "org.freedesktop.DBus") != 0) return 0;
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    // The name is checked again against name_ even though the match filters on arg0; a malformed
    // signal is ignored.
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0 || !name || self->name_ != name) {
        return 0;
    }
    // An empty new owner (the name was released) leaves owner_ empty, so isFromOwner rejects
    // everything until someone takes the name.
    self->owner_ = newOwner ? newOwner : "";
    if (self->onChange_) self->onChange_(self->owner_);
    // Returning 0 lets other handlers see the same message.
    return 0;
}

}  // namespace halvane::platform
