/*
 * Session events either update the inactive flag directly or, for lock and unlock, go through a
 * ScreenLockObserver that posts the change to the main strand; every path ends in
 * recomputePresence. The audio listener refreshes the Bluetooth flag separately. stopMonitoring
 * clears the tokens and observers, so it is also what the destructor relies on.
 */
#include "attention/PresenceMonitor.hpp"

#include "attention/MonitorLifetime.hpp"

namespace halvane::attention {

void ScreenLockObserver::handleNotification() {
    auto monitor = monitor_.lock();
    if (!monitor) return;
    // The closure copies the weak handle and the lock flag, and locks the handle again on the
    // strand, so a monitor destroyed between post and run is skipped.
    monitor->runtime_.mainStrand().post([weak = monitor_, locked = locked_] {
        if (auto self = weak.lock()) self->setScreenLocked(locked);
    });
}

PresenceMonitor::PresenceMonitor(rt::Runtime& runtime, platform::Session& session, platform::AudioOutput& audio)
    : runtime_(runtime), session_(session), audio_(audio) {}

PresenceMonitor::~PresenceMonitor() { stopMonitoring(); }

void PresenceMonitor::startMonitoring() {
    std::weak_ptr<PresenceMonitor> weak = weakOwner(*this, "PresenceMonitor");
    stopMonitoring();
    // Created before the session observer, so lock events that arrive right after it is added
    // already find their target.
    screenLockObserver_ = std::make_unique<ScreenLockObserver>(weak, true);
    screenUnlockObserver_ = std::make_unique<ScreenLockObserver>(weak, false);
    sessionToken_ = session_.addObserver([weak](platform::SessionEvent event) {
        if (auto self = weak.lock()) self->handleSessionEvent(event);
    });
    isBluetoothAudioActive_.set(currentOutputIsBluetooth());
    audioListener_ = audio_.addDefaultOutputListener([weak] {
        if (auto self = weak.lock()) self->defaultOutputChanged();
    });
    // The lock and session flags survive a stop and start, so this publishes only if they differ
    // from the last published presence.
    recomputePresence();
}

void PresenceMonitor::stopMonitoring() {
    // Resetting the tokens to invalid lets stopMonitoring run twice, as the destructor does after
    // an explicit stop.
    if (sessionToken_ != platform::Session::kInvalidObserver) {
        session_.removeObserver(sessionToken_);
        sessionToken_ = platform::Session::kInvalidObserver;
    }
    screenLockObserver_.reset();
    screenUnlockObserver_.reset();
    if (audioListener_ != platform::AudioOutput::kInvalidListener) {
        audio_.removeListener(audioListener_);
        audioListener_ = platform::AudioOutput::kInvalidListener;
    }
}

void PresenceMonitor::handleSessionEvent(platform::SessionEvent event) {
    switch (event) {
        case platform::SessionEvent::screenLocked:
            if (screenLockObserver_) screenLockObserver_->handleNotification();
            // No recompute here: setScreenLocked recomputes when the posted closure runs.
            return;
        case platform::SessionEvent::screenUnlocked:
            if (screenUnlockObserver_) screenUnlockObserver_->handleNotification();
            return;
        case platform::SessionEvent::sessionResignedActive:
            isSessionInactive_ = true;
            break;
        case platform::SessionEvent::sessionBecameActive:
            isSessionInactive_ = false;
            break;
    }
    recomputePresence();
}

void PresenceMonitor::setScreenLocked(bool locked) {
    isScreenLocked_ = locked;
    recomputePresence();
}

void PresenceMonitor::defaultOutputChanged() {
    const bool bluetooth = currentOutputIsBluetooth();
    // Needed because this value publishes on every assignment; without the check an unchanged
    // output would publish again.
    if (bluetooth == isBluetoothAudioActive_.get()) return;
    isBluetoothAudioActive_.set(bluetooth);
    recomputePresence();
}

bool PresenceMonitor::currentOutputIsBluetooth() const {
    const auto device = audio_.defaultOutputDevice();
    // No device, or an empty identifier, means not Bluetooth without asking for a transport.
    if (!device || device->empty()) return false;
    const auto transport = audio_.transport(*device);
    // An unknown transport also counts as not Bluetooth.
    return transport && platform::isBluetooth(*transport);
}

void PresenceMonitor::recomputePresence() {
    isUserPresent_.set(!isScreenLocked_ && !isSessionInactive_);  // publishes only on change
}

}  // namespace halvane::attention
