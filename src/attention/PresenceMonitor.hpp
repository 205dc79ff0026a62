#pragma once
// PresenceMonitor: whether the user is at the machine (isUserPresent: false while the screen is locked or
// the login session is switched away) and whether the default audio output is a Bluetooth device
// (isBluetoothAudioActive). The coordinator treats a user who is not present as away; the tray icon
// shows the Bluetooth flag.
//
// Invariant after every update: isUserPresent == !isScreenLocked && !isSessionInactive. The lock state is
// not asked for at start: the monitor begins as present and learns of a lock from the next lock event.
// Lock and unlock events reach the monitor through two ScreenLockObserver objects (one per event); the
// session port checks that they come from the service that owns the lock state, so another local process
// cannot fake a lock or an unlock.
//
// Published values (main strand): isUserPresent only on change; isBluetoothAudioActive at every start
// (also when unchanged) and then only on change.
//
// Lifetime: owned by a std::shared_ptr (every callback holds it weakly); used and destroyed on the main
// strand; the ports must outlive it.

#include <memory>
#include <optional>

#include "platform/AudioOutput.hpp"
#include "platform/Session.hpp"
#include "runtime/Published.hpp"
#include "runtime/Runtime.hpp"

namespace halvane::attention {

class PresenceMonitor;

// The target of one of the two screen-lock events: `locked` says which one it stands for.
class ScreenLockObserver {
public:
    ScreenLockObserver(std::weak_ptr<PresenceMonitor> monitor, bool locked)
        : monitor_(std::move(monitor)), locked_(locked) {}

    // Hands the event to the monitor on the main strand; a monitor that is gone is ignored.
    void handleNotification();
    bool locked() const { return locked_; }

private:
    std::weak_ptr<PresenceMonitor> monitor_;
    const bool locked_;
};

class PresenceMonitor : public std::enable_shared_from_this<PresenceMonitor> {
public:
    PresenceMonitor(rt::Runtime& runtime, platform::Session& session, platform::AudioOutput& audio);
    ~PresenceMonitor();
    PresenceMonitor(const PresenceMonitor&) = delete;
    PresenceMonitor& operator=(const PresenceMonitor&) = delete;

    // Stops first, then observes the session, publishes the current Bluetooth flag and listens for changes
    // of the default output. Throws std::logic_error when the monitor is not owned by a std::shared_ptr.
    void startMonitoring();
    void stopMonitoring();

    const rt::Published<bool>& isUserPresent() const { return isUserPresent_; }
    const rt::Published<bool>& isBluetoothAudioActive() const { return isBluetoothAudioActive_; }

    bool isScreenLocked() const { return isScreenLocked_; }
    bool isSessionInactive() const { return isSessionInactive_; }

private:
    friend class ScreenLockObserver;

    void handleSessionEvent(platform::SessionEvent event);
    void setScreenLocked(bool locked);
    void defaultOutputChanged();
    bool currentOutputIsBluetooth() const;
    void recomputePresence();

    rt::Runtime& runtime_;
    platform::Session& session_;
    platform::AudioOutput& audio_;

    rt::Published<bool> isUserPresent_{true};
    rt::Published<bool> isBluetoothAudioActive_{false, rt::PublishMode::everyAssignment};
    platform::Session::ObserverToken sessionToken_ = platform::Session::kInvalidObserver;
    std::unique_ptr<ScreenLockObserver> screenLockObserver_;
    std::unique_ptr<ScreenLockObserver> screenUnlockObserver_;
    platform::AudioOutput::ListenerToken audioListener_ = platform::AudioOutput::kInvalidListener;
    bool isScreenLocked_ = false;
    bool isSessionInactive_ = false;
};

}  // namespace halvane::attention
