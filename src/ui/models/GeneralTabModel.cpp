/*
 * Model of the General settings tab. read() builds a GeneralTabState from the settings store and
 * the login-item callbacks, and the constructor keeps that as the tab's copy. appear() reads
 * everything again and compares it field by field with the copy. Each setter changes the copy
 * first, then writes the preference through the store's defaults, then calls the optional service
 * callbacks through call(), which skips empty ones. Drag methods touch only the copy; the matching
 * commit method writes it. The free functions at the end turn copies into the labels, help texts
 * and visibility rules of the cards.
 */
#include "ui/models/GeneralTabModel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/WindowServer.hpp"
#include "runtime/DefaultsStore.hpp"
#include "settings/SettingsKeys.hpp"

namespace halvane::ui {

namespace {

using settings::ActiveDisplaySource;
using settings::DayNightSource;
using settings::DimPoolingMode;
using platform::LoginItemStatus;

// A login item that is still waiting for approval counts as on, so the switch shows on for both
// enabled and requiresApproval.
bool counts(LoginItemStatus s) { return s == LoginItemStatus::enabled || s == LoginItemStatus::requiresApproval; }

// The integer a slider's value stores: truncated toward zero, within [lo, hi] (lo for NaN).
std::int64_t storedWhole(double value, std::int64_t lo, std::int64_t hi) {
    // truncatedWhole gives nothing for NaN, infinities and values beyond 64 bits. NaN and negative
    // overflow then take lo, and positive overflow takes hi. With lo 1 and hi 25: 7.9 gives 7,
    // -inf gives 1, and 1e30 gives 25.
    const auto whole = truncatedWhole(value);
    if (!whole) return std::isnan(value) || value < 0 ? lo : hi;
    return std::clamp(*whole, lo, hi);
}

}  // namespace

// The floor constant is spliced into the text, so the footer reads "...never dim below 15%..." and
// follows kSoftwareDimmingFloor if that value changes.
std::string compatibilityFooter() {
    return std::string(
               "Monitors that ignore brightness commands (no DDC) are dimmed by reshaping the display's color "
               "curve instead. Contrast is approximate \u2014 blacks can't go below the panel's own floor \u2014 "
               "and it may conflict with night-light programs. These monitors never dim below ") +
           std::to_string(general::kSoftwareDimmingFloor) +
           "%, so a setup where every screen is software-dimmed can't go fully dark with no way back. Turn off "
           "to leave those monitors at full brightness.";
}

// Each name spells its enumerator exactly.
const char* toString(GeneralField field) {
    switch (field) {
        case GeneralField::launchAtLoginEnabled: return "launchAtLoginEnabled";
        case GeneralField::launchSupported: return "launchSupported";
        case GeneralField::launchNeedsApproval: return "launchNeedsApproval";
        case GeneralField::dimDuration: return "dimDuration";
        case GeneralField::restoreDuration: return "restoreDuration";
        case GeneralField::activeDisplaySource: return "activeDisplaySource";
        case GeneralField::dimOthersDuringFullscreen: return "dimOthersDuringFullscreen";
        case GeneralField::mediaReactEnabled: return "mediaReactEnabled";
        case GeneralField::mediaReactApps: return "mediaReactApps";
        case GeneralField::dimWhenAway: return "dimWhenAway";
        case GeneralField::followNativeBrightness: return "followNativeBrightness";
        case GeneralField::brightnessKeysEnabled: return "brightnessKeysEnabled";
        case GeneralField::brightnessKeyStep: return "brightnessKeyStep";
        case GeneralField::poolingMode: return "poolingMode";
        case GeneralField::poolingWindow: return "poolingWindow";
        case GeneralField::useDayNightFloor: return "useDayNightFloor";
        case GeneralField::dayNightSource: return "dayNightSource";
        case GeneralField::dayFloor: return "dayFloor";
        case GeneralField::nightFloor: return "nightFloor";
    }
    // Reached only for a value outside the enumerators, for example one produced by a cast.
    return "?";
}

// ---- Seeding -------------------------------------------------------------------------------------------

double GeneralTabModel::brightnessKeyStepFor(std::int64_t stored) {
    // Zero is tested first so that it maps to the default of 6 instead of being raised to 1. Other
    // worked values: 40 gives 25, -3 gives 1, and 12 gives 12.
    if (stored == 0) return 6;
    if (stored >= 25) return 25;
    if (stored < 1) return 1;
    return static_cast<double>(stored);
}

// store is dereferenced without a check, so it must be set. A missing status callback reads as
// notRegistered, which turns the switch and the approval flag off. A missing launchSupported
// callback reads as unsupported. The floors are converted to double without clamping.
GeneralTabState GeneralTabModel::read(const Services& services) {
    const settings::SettingsStore& store = *services.store;
    GeneralTabState s;
    const LoginItemStatus status = services.loginItemStatus ? services.loginItemStatus() : LoginItemStatus::notRegistered;
    s.launchAtLoginEnabled = counts(status);
    s.launchSupported = services.launchSupported && services.launchSupported();
    s.launchNeedsApproval = status == LoginItemStatus::requiresApproval;
    s.dimDuration = store.dimDuration();
    s.restoreDuration = store.restoreDuration();
    s.activeDisplaySource = store.activeDisplaySource();
    s.dimOthersDuringFullscreen = store.dimOthersDuringFullscreen();
    s.mediaReactEnabled = store.mediaReactEnabled();
    s.mediaReactApps = store.mediaReactAllowlist();
    s.dimWhenAway = store.dimWhenAway();
    s.followNativeBrightness = store.followNativeBrightness();
    s.brightnessKeysEnabled = store.brightnessKeysEnabled();
    s.brightnessKeyStep = brightnessKeyStepFor(store.brightnessKeysStep());
    s.softwareDimming = store.softwareDimmingEnabled();
    s.poolingMode = store.dimPoolingMode();
    s.poolingWindow = store.poolingWindow();
    s.useDayNightFloor = store.useDayNightFloor();
    s.dayNightSource = store.dayNightSource();
    s.dayFloor = static_cast<double>(store.dayDimFloor());
    s.nightFloor = static_cast<double>(store.nightDimFloor());
    s.togglePresetHotkey = store.hotkey(settings::HotkeyAction::togglePresetManual);
    return s;
}

// services_ is declared before state_, so it is initialised first. read() therefore sees the
// moved-into member, not the moved-from parameter. Reordering the members would break this.
GeneralTabModel::GeneralTabModel(Services services) : services_(std::move(services)), state_(read(services_)) {}

// ---- The appear refresh --------------------------------------------------------------------------------

std::vector<GeneralField> GeneralTabModel::appear() {
    // fresh is built by the same rules as the seed, so an unchanged preference compares equal and
    // produces no entry.
    const GeneralTabState fresh = read(services_);
    std::vector<GeneralField> changed;
    // Sets one copy; a change is recorded and its handler's calls run (never a write: see the header).
    auto take = [&](GeneralField field, auto& copy, const auto& value, auto&& onChange) {
        // Only a real difference assigns the copy, records the field and runs the handler. Entries
        // are pushed in call order, which is the GeneralField order.
        if (copy == value) return;
        copy = value;
        changed.push_back(field);
        onChange();
    };
    auto none = [] {};
    // The login-item steps run with the fresh value. They call setLaunchAtLogin and set
    // launchNeedsApproval from the live status, and that happens before launchNeedsApproval is
    // compared two lines below.
    take(GeneralField::launchAtLoginEnabled, state_.launchAtLoginEnabled, fresh.launchAtLoginEnabled,
         [&] { loginItemChanged(0); });
    take(GeneralField::launchSupported, state_.launchSupported, fresh.launchSupported, none);
    take(GeneralField::launchNeedsApproval, state_.launchNeedsApproval, fresh.launchNeedsApproval, none);
    take(GeneralField::dimDuration, state_.dimDuration, fresh.dimDuration, none);
    take(GeneralField::restoreDuration, state_.restoreDuration, fresh.restoreDuration, none);
    take(GeneralField::activeDisplaySource, state_.activeDisplaySource, fresh.activeDisplaySource, none);
    take(GeneralField::dimOthersDuringFullscreen, state_.dimOthersDuringFullscreen, fresh.dimOthersDuringFullscreen,
         none);
    take(GeneralField::mediaReactEnabled, state_.mediaReactEnabled, fresh.mediaReactEnabled,
         [&] { call(services_.postMediaReactConfigChanged); });
    take(GeneralField::mediaReactApps, state_.mediaReactApps, fresh.mediaReactApps, none);
    take(GeneralField::dimWhenAway, state_.dimWhenAway, fresh.dimWhenAway, none);
    take(GeneralField::followNativeBrightness, state_.followNativeBrightness, fresh.followNativeBrightness, none);
    take(GeneralField::brightnessKeysEnabled, state_.brightnessKeysEnabled, fresh.brightnessKeysEnabled, none);
    take(GeneralField::brightnessKeyStep, state_.brightnessKeyStep, fresh.brightnessKeyStep, none);
    take(GeneralField::poolingMode, state_.poolingMode, fresh.poolingMode, none);
    take(GeneralField::poolingWindow, state_.poolingWindow, fresh.poolingWindow, none);
    // The recompute runs before the floors notice, the same order setUseDayNightFloor uses.
    take(GeneralField::useDayNightFloor, state_.useDayNightFloor, fresh.useDayNightFloor, [&] {
        call(services_.recomputeDayNight);
        call(services_.notifyFloorsChanged);
    });
    take(GeneralField::dayNightSource, state_.dayNightSource, fresh.dayNightSource,
         [&] { call(services_.recomputeDayNight); });
    // A floor change from outside is recorded but posts nothing; only the useDayNightFloor handler
    // sends the floors notice here.
    take(GeneralField::dayFloor, state_.dayFloor, fresh.dayFloor, none);
    take(GeneralField::nightFloor, state_.nightFloor, fresh.nightFloor, none);
    return changed;
}

// ---- Startup ---------------------------------------------------------------------------------------------

bool GeneralTabModel::loginCounts() const {
    // With no status callback, the item never counts as on.
    return services_.loginItemStatus && counts(services_.loginItemStatus());
}

void GeneralTabModel::loginItemChanged(int depth) {
    // A missing setter counts as a failed attempt, so the switch falls back to the real status.
    const bool ok = services_.setLaunchAtLogin ? services_.setLaunchAtLogin(state_.launchAtLoginEnabled) : false;
    if (!ok) {
        // The switch returns to the real state; that change runs these steps once more, and they then
        // find nothing to do (bounded, should the status keep changing under us).
        const bool real = loginCounts();
        if (real != state_.launchAtLoginEnabled) {
            state_.launchAtLoginEnabled = real;
            // Example: at depth 0 the set fails and the real status differs, so the copy takes it
            // and depth 1 asks for that value. If that also fails and the status has moved again,
            // the copy takes the newer status with no third attempt.
            if (depth < 1) loginItemChanged(depth + 1);
        }
    }
    // The approval flag is read again after every attempt, whether it succeeded or failed. It is
    // false when there is no status callback.
    state_.launchNeedsApproval =
        services_.loginItemStatus && services_.loginItemStatus() == LoginItemStatus::requiresApproval;
}

void GeneralTabModel::setLaunchAtLogin(bool on) {
    // Nothing is written to the defaults here. The login item itself holds this setting, and
    // loginItemChanged asks it.
    if (!state_.launchSupported || state_.launchAtLoginEnabled == on) return;
    state_.launchAtLoginEnabled = on;
    loginItemChanged(0);
}

// ---- Transitions -----------------------------------------------------------------------------------------

void GeneralTabModel::commitDimDuration(double seconds) {
    // The seconds are stored as given, with no clamp to kFadeRange.
    state_.dimDuration = seconds;
    services_.store->defaults().set(settings::keys::transitionDimDuration, seconds);
}

void GeneralTabModel::commitRestoreDuration(double seconds) {
    state_.restoreDuration = seconds;
    services_.store->defaults().set(settings::keys::transitionRestoreDuration, seconds);
}

void GeneralTabModel::resetTransitions() {
    // These values equal the GeneralTabState defaults. Both are written even when unchanged.
    state_.dimDuration = 1.5;
    state_.restoreDuration = 0.35;
    services_.store->defaults().set(settings::keys::transitionDimDuration, 1.5);
    services_.store->defaults().set(settings::keys::transitionRestoreDuration, 0.35);
}

// ---- Shortcut ---------------------------------------------------------------------------------------------

void GeneralTabModel::setToggleHotkey(const std::optional<settings::KeyCombo>& combo) {
    // There is no equality check, so the same combo is stored and bound again. nullopt clears the
    // stored shortcut and passes nothing to the binder.
    state_.togglePresetHotkey = combo;
    services_.store->setHotkey(combo, settings::HotkeyAction::togglePresetManual);
    if (services_.bindToggleHotkey) services_.bindToggleHotkey(combo);
}

// ---- Attention signal, group dim, smart dim ---------------------------------------------------------------

void GeneralTabModel::setActiveDisplaySource(ActiveDisplaySource source) {
    // The enum is stored as its settings::toString text.
    if (state_.activeDisplaySource == source) return;
    state_.activeDisplaySource = source;
    services_.store->defaults().set(settings::keys::activeDisplaySource, std::string(settings::toString(source)));
}

// The mode is stored as its text, like the display source.
void GeneralTabModel::setPoolingMode(DimPoolingMode mode) {
    if (state_.poolingMode == mode) return;
    state_.poolingMode = mode;
    services_.store->defaults().set(settings::keys::dimPoolingMode, std::string(settings::toString(mode)));
}

// The window is stored unclamped; kPoolingWindowRange only limits the slider.
void GeneralTabModel::commitPoolingWindow(double seconds) {
    state_.poolingWindow = seconds;
    services_.store->defaults().set(settings::keys::dimPoolingWindow, seconds);
}

// The stored value is rewritten only on a real change.
void GeneralTabModel::setDimOthersDuringFullscreen(bool on) {
    if (state_.dimOthersDuringFullscreen == on) return;
    state_.dimOthersDuringFullscreen = on;
    services_.store->defaults().set(settings::keys::dimOthersDuringFullscreen, on);
}

void GeneralTabModel::setDimWhenAway(bool on) {
    if (state_.dimWhenAway == on) return;
    state_.dimWhenAway = on;
    services_.store->defaults().set(settings::keys::dimWhenAway, on);
}

// ---- Media ------------------------------------------------------------------------------------------------

void GeneralTabModel::setMediaReactEnabled(bool on) {
    // The preference is written before the media notice, so whatever reacts to the notice reads
    // the new value.
    if (state_.mediaReactEnabled == on) return;
    state_.mediaReactEnabled = on;
    services_.store->defaults().set(settings::keys::mediaReactEnabled, on);
    call(services_.postMediaReactConfigChanged);
}

bool GeneralTabModel::addMediaApp(const std::string& identity) {
    // The same rule the window server names applications by, so the entry can match one.
    const auto usable = platform::applicationIdentity(identity, {}, {});
    if (!usable) return false;
    services_.store->addMediaReactApp(*usable);
    // The list is re-read instead of appended to, so the copy mirrors exactly what the store
    // keeps.
    state_.mediaReactApps = services_.store->mediaReactAllowlist();
    call(services_.postMediaReactConfigChanged);
    return true;
}

void GeneralTabModel::removeMediaApp(const std::string& identity) {
    // The identity is passed through unnormalised, so it must match a stored entry exactly. The
    // notice is posted even when nothing was removed.
    services_.store->removeMediaReactApp(identity);
    state_.mediaReactApps = services_.store->mediaReactAllowlist();
    call(services_.postMediaReactConfigChanged);
}

// ---- Manual brightness, brightness keys, compatibility ----------------------------------------------------

void GeneralTabModel::setFollowNativeBrightness(bool on) {
    if (state_.followNativeBrightness == on) return;
    state_.followNativeBrightness = on;
    services_.store->defaults().set(settings::keys::followNativeBrightness, on);
}

void GeneralTabModel::setBrightnessKeysEnabled(bool on) {
    if (state_.brightnessKeysEnabled == on) return;
    state_.brightnessKeysEnabled = on;
    services_.store->defaults().set(settings::keys::brightnessKeysControlExternals, on);
}

void GeneralTabModel::setBrightnessKeyStep(double step) {
    // The copy keeps the slider's double, while the store gets the clamped whole number. For
    // example, 7.6 is stored as 7. A stored 40 shows as 25 until the user moves the slider.
    if (state_.brightnessKeyStep == step) return;
    state_.brightnessKeyStep = step;
    services_.store->defaults().set(settings::keys::brightnessKeysStep, storedWhole(step, 1, 25));
}

void GeneralTabModel::setSoftwareDimming(bool on) {
    if (state_.softwareDimming == on) return;
    state_.softwareDimming = on;
    // The notice follows the write, so the receiver reads the new preference.
    services_.store->defaults().set(settings::keys::softwareDimmingEnabled, on);
    call(services_.notifySoftwareDimmingChanged);
}

// ---- Day & night -------------------------------------------------------------------------------------------

void GeneralTabModel::setUseDayNightFloor(bool on) {
    if (state_.useDayNightFloor == on) return;
    state_.useDayNightFloor = on;
    services_.store->defaults().set(settings::keys::useDayNightFloor, on);
    // Turning the floors on or off changes which floor applies, so the day/night recompute runs
    // first and the floors notice follows.
    call(services_.recomputeDayNight);
    call(services_.notifyFloorsChanged);
}

void GeneralTabModel::setDayNightSource(DayNightSource source) {
    if (state_.dayNightSource == source) return;
    state_.dayNightSource = source;
    services_.store->defaults().set(settings::keys::dayNightSource, std::string(settings::toString(source)));
    // A new source only changes how day and night are detected, so only the recompute runs.
    call(services_.recomputeDayNight);
}

void GeneralTabModel::commitDayFloor(double percent) {
    // The copy keeps the raw value, while the store gets a clamped whole percent. For example, a
    // copy of 140.7 is stored as 100. The notice fires on every commit, with no equality check.
    state_.dayFloor = percent;
    services_.store->defaults().set(settings::keys::dayDimFloor, storedWhole(percent, 0, 100));
    call(services_.notifyFloorsChanged);
}

void GeneralTabModel::commitNightFloor(double percent) {
    state_.nightFloor = percent;
    services_.store->defaults().set(settings::keys::nightDimFloor, storedWhole(percent, 0, 100));
    call(services_.notifyFloorsChanged);
}

// ---- Texts -------------------------------------------------------------------------------------------------

std::optional<std::string> startupNote(const GeneralTabState& state) {
    // Only the unsupported case produces a note.
    if (!state.launchSupported) return std::string(general::kLaunchNeedsInstall);
    return std::nullopt;
}

std::string activeDisplaySourceLabel(ActiveDisplaySource source) {
    switch (source) {
        case ActiveDisplaySource::cursor: return "Cursor";
        case ActiveDisplaySource::window: return "Focused window";
        case ActiveDisplaySource::either: return "Either";
    }
    // Values outside the enum fall back to the same label as cursor.
    return "Cursor";
}

std::string activeDisplayHelp(ActiveDisplaySource source) {
    switch (source) {
        case ActiveDisplaySource::cursor: return "Follow the mouse.";
        case ActiveDisplaySource::window:
            return "Follow whichever display has the focused window. Needs a desktop that lets Halvane read it.";
        case ActiveDisplaySource::either:
            return "Follow whichever moved last \u2014 typing in a window or moving the cursor both count.";
    }
    return "Follow the mouse.";
}

bool showsAccessibilityNote(ActiveDisplaySource source, bool hasPermission) {
    // Following the cursor never needs the permission, so only the window and either sources can
    // show the note.
    return source != ActiveDisplaySource::cursor && !hasPermission;
}

std::string poolingModeLabel(DimPoolingMode mode) {
    switch (mode) {
        case DimPoolingMode::off: return "Off";
        case DimPoolingMode::sooner: return "Sync to soonest";
        case DimPoolingMode::later: return "Sync to latest";
    }
    return "Off";
}

std::string poolingHelp(DimPoolingMode mode) {
    switch (mode) {
        case DimPoolingMode::off: return "Each display dims independently when its idle timer expires.";
        case DimPoolingMode::sooner: return "Nearby displays dim together at the earliest deadline.";
        case DimPoolingMode::later: return "Nearby displays wait so they dim together at the latest deadline.";
    }
    // An unknown mode gets empty help, while its label falls back to "Off".
    return "";
}

bool showsPoolingWindow(DimPoolingMode mode) { return mode != DimPoolingMode::off; }

std::string poolingWindowText(double seconds) {
    // Values that showableNumber rejects show kNoValueText. For example, 3 gives "3.0s" and 0.5
    // gives "0.5s".
    if (!showableNumber(seconds)) return kNoValueText;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1fs", seconds);
    return buffer;
}

std::string dayNightSourceLabel(DayNightSource source) {
    // Any value other than schedule is labelled as the system appearance.
    return source == DayNightSource::schedule ? "Time schedule" : "System appearance";
}

std::string dayNightHelp(DayNightSource source) {
    return source == DayNightSource::schedule ? "Use the circadian day/night anchors below."
                                              : "Follow the desktop's dark style (including automatic switching).";
}

std::string dayNightStateLine(bool isNight, double dayFloor, double nightFloor) {
    // Only the current period's floor is shown. For example, night with nightFloor 5.9 gives
    // "Currently night — inactive displays fade to 5%." A floor that cannot be shown gives a dash.
    const auto whole = truncatedWhole(isNight ? nightFloor : dayFloor);
    return std::string("Currently ") + (isNight ? "night" : "day") + " \u2014 inactive displays fade to " +
           (whole ? std::to_string(*whole) : std::string("\u2014")) + "%.";
}

std::optional<std::int64_t> truncatedWhole(double value) {
    // Truncation goes toward zero, so -2.7 gives -2.
    if (!showableNumber(value)) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(value));
}

std::string wholePercentText(double value) {
    const auto whole = truncatedWhole(value);
    // 6.99 gives "6%", not "7%".
    return whole ? std::to_string(*whole) + "%" : std::string("\u2014");
}

// The list is taken by value, so the caller's copy keeps the store's order and only the returned
// list is sorted.
std::vector<std::string> mediaAppsInDisplayOrder(std::vector<std::string> apps) {
    // Byte order of UTF-8 is code-point order.
    std::sort(apps.begin(), apps.end());
    return apps;
}

double sliderPosition(double value, PrefSliderRange range) {
    // NaN is handled first because std::clamp passes NaN through, since every comparison with it
    // is false. For example, 140 in kFloorRange stands at 100.
    if (std::isnan(value)) return range.min;
    return std::clamp(value, range.min, range.max);
}

}  // namespace halvane::ui
