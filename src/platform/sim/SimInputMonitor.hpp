#pragma once
// SimInputMonitor: the simulated desk's input. Tests post events as if the user used the pointer or the
// keyboard, aimed either at another application's window (global monitors see it) or at this program's
// own window (local monitors see it).
//
// Each post() hands the event to every monitor of the matching kind whose mask holds the event's kind,
// through one job per monitor posted on the strand given at construction; tests see the calls after
// runUntilIdle() on the virtual runtime. A monitor removed before its job runs is not called.
//
// The pointer position is not part of an event: a test moves the pointer on the simulated display server
// first and then posts pointerMoved.
//
// Thread-safe: every method may be called from any thread; handlers are called without the lock held.

#include <map>
#include <memory>
#include <mutex>

#include "platform/InputMonitor.hpp"
#include "runtime/Runtime.hpp"

namespace halvane::platform::sim {

class SimInputMonitor final : public InputMonitor {
public:
    enum class Target { otherApplication, ownApplication };

    explicit SimInputMonitor(rt::Strand& deliveryStrand);
    ~SimInputMonitor() override;
    SimInputMonitor(const SimInputMonitor&) = delete;
    SimInputMonitor& operator=(const SimInputMonitor&) = delete;

    // --- InputMonitor ---
    MonitorToken addGlobalMonitor(InputEventMask mask, Handler handler) override;
    MonitorToken addLocalMonitor(InputEventMask mask, Handler handler) override;
    void removeMonitor(MonitorToken token) override;

    // --- scripting from tests ---
    void post(InputEventKind kind, Target target = Target::otherApplication);
    // While unsupported, registrations return kInvalidMonitor (a backend without input access).
    void setUnsupported(bool unsupported);

    std::size_t globalMonitorCount() const;
    std::size_t localMonitorCount() const;
    std::size_t monitorCount() const { return globalMonitorCount() + localMonitorCount(); }

private:
    struct State;
    MonitorToken add(bool global, InputEventMask mask, Handler handler);

    std::shared_ptr<State> state_;
    std::weak_ptr<rt::Strand> strand_;
};

}  // namespace halvane::platform::sim
