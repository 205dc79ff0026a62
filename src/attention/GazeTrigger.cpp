/*
 * Switches gaze summoning between off, a hot key and a dwell timer, and performs the summon.
 * refreshConfiguration tears down the unwanted mode before setting up the other, so at most one is
 * active; start runs it once and again on every rich-pose configuration notice. Both paths end in
 * summon, which checks enabled() again because a pending dwell or a bound key can fire after the
 * settings changed.
 */
#include "attention/GazeTrigger.hpp"

#include "attention/SettingDurations.hpp"
#include "settings/SettingsKeys.hpp"

namespace halvane::attention {

using settings::HotkeyAction;

GazeTrigger::GazeTrigger(rt::Runtime& runtime, Services services, rt::NotificationCenter& notifications)
    : runtime_(runtime), services_(services), notifications_(notifications) {}

void GazeTrigger::start() {
    std::weak_ptr<GazeTrigger> weak = weak_from_this();
    subscriptions_.cancelAll();
    subscriptions_.add(notifications_.observe(kRichPoseConfigChanged, &runtime_.mainStrand(),
                                              [weak](const rt::Notification&) {
                                                  if (auto self = weak.lock()) self->refreshConfiguration();
                                              }));
    refreshConfiguration();
}

bool GazeTrigger::enabled() const {
    return services_.settings.richPoseEnabled() && services_.settings.gazeSummonEnabled();
}

void GazeTrigger::refreshConfiguration() {
    if (!enabled()) {
        unregisterHotkey();
        teardownDwell();
        return;
    }
    if (services_.settings.summonTriggerMode() == settings::SummonTriggerMode::dwell) {
        unregisterHotkey();
        setupDwell();
    } else {
        teardownDwell();
        setupHotkey();
    }
}

void GazeTrigger::unregisterHotkey() {
    // The flag keeps the binder from being asked to unregister a key it was never given.
    if (!hotkeyRegistered_) return;
    services_.hotkeys.unregister(HotkeyAction::gazeSummon);
    hotkeyRegistered_ = false;
}

void GazeTrigger::setupHotkey() {
    const std::optional<settings::KeyCombo> combo = services_.settings.hotkey(HotkeyAction::gazeSummon);
    if (!combo) {
        unregisterHotkey();
        return;
    }
    std::weak_ptr<GazeTrigger> weak = weak_from_this();
    // Runs on every refresh in hot-key mode, so the stored combination is read anew each time; the
    // handler holds the trigger only weakly.
    services_.hotkeys.setBinding(HotkeyAction::gazeSummon, combo, [weak] {
        if (auto self = weak.lock()) self->fireFromHotkey();
    });
    hotkeyRegistered_ = true;
}

void GazeTrigger::setupDwell() {
    // An existing subscription is kept, so repeated refreshes in dwell mode do not cancel a
    // pending summon.
    if (dwellSubscription_) return;
    std::weak_ptr<GazeTrigger> weak = weak_from_this();
    dwellSubscription_ = services_.gazeClassifier.gazedDisplayID().stream().removeDuplicates().sink(
        [weak](const std::optional<DisplayID>& display) {
            if (auto self = weak.lock()) self->handleDwellChange(display);
        });
}

void GazeTrigger::teardownDwell() {
    dwellSubscription_.cancel();
    pendingDwell_.reset();
}

void GazeTrigger::fireFromHotkey() {
    std::optional<DisplayID> target = services_.gazeClassifier.gazedDisplayID().get();
    if (!target) target = services_.cursorTracker.currentDisplayID().get();
    if (target) summon(*target);
}

void GazeTrigger::handleDwellChange(std::optional<DisplayID> display) {
    // Any new gazed value, none included, drops the pending summon before deciding whether to
    // schedule another.
    pendingDwell_.reset();
    if (!display) return;
    // Compared as optionals: an unknown pointer display never matches, so a summon is still
    // scheduled then.
    if (services_.cursorTracker.currentDisplayID().get() == display) return;
    const rt::Duration delay = millisecondsSetting(services_.settings.defaults().object(settings::keys::summonDwellMs),
                                                   kDefaultDwellMilliseconds);
    std::weak_ptr<GazeTrigger> weak = weak_from_this();
    const DisplayID target = *display;
    pendingDwell_ = rt::Scheduler::oneShot(runtime_.mainStrand(), delay, [weak, target] {
        auto self = weak.lock();
        if (!self) return;
        self->pendingDwell_.reset();
        if (self->services_.gazeClassifier.gazedDisplayID().get() == target) self->summon(target);
    });
}

void GazeTrigger::summon(DisplayID display) {
    if (!enabled()) return;
    std::optional<WindowInfo> window;
    auto zones = zoneClassifier_.lock();
    // The zone rectangle is used only while the zone classifier is still alive and has published
    // one; otherwise, or when nothing overlaps it, the first window listed for the display is
    // taken.
    if (services_.settings.zoneTargetingEnabled() && zones && zones->gazedZoneRect().get()) {
        window = services_.enumerator.frontmostWindow(*zones->gazedZoneRect().get(), display);
    }
    if (!window) {
        const std::vector<WindowInfo> windows = services_.enumerator.windows(display);
        if (!windows.empty()) window = windows.front();
    }
    if (!window) return;
    // The warp setting is read before activation; the pointer goes to the centre of the bounds as
    // enumerated.
    const bool warp = services_.settings.summonWarpCursor();
    services_.activator.activate(*window);
    if (warp) services_.displays.warpPointer({window->bounds.midX(), window->bounds.midY()});
}

}  // namespace halvane::attention
