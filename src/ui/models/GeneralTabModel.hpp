#pragma once
// The General tab of the settings window, without a toolkit: the tab's copies of the preferences it
// shows (seeded when the tab is built, read again each time it comes on screen), what each control writes
// and whom it tells, and the texts and visibility rules of its cards.
//
// Copies and change handlers
// - Each copy is read by one rule (read()): the getters' defaults; "brightnessKeysStep" 0 (also absent)
//   gives 6, 25 or more 25, below 1 gives 1; absent floors give 30 and 5, stored ones stay as stored (a
//   slider shows 140 at its end and "140%"); unknown source and pooling texts give cursor, off, system.
// - A user's change writes its preference first and then tells the owner of the behaviour (the media
//   notification, the day/night recompute, the coordinator, the login item, the hot-key binding).
// - Sliders that store on commit (fades, pooling window, floors) follow a drag in the copy and write once,
//   when the interaction ends; the brightness-key step writes every value it passes.
// - appear() reads every copy again but the software-dimming switch and the shortcut, in the tab's order.
//   A copy that changed runs its handler's calls (media notification; day/night recompute; floors
//   notice; login-item steps), but does not write the value back: it came from the preferences, and
//   writing the copy back would replace a stored value the copy only approximates (an unknown source
//   text, a step of 40, which must stay stored until the user moves the control).
// - A stored value outside a control's range is written only when the user moves that control.
//
// Main thread only; the services are called synchronously from the calls that cause them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/LoginItem.hpp"
#include "settings/DimmingPreset.hpp"
#include "settings/KeyCombo.hpp"
#include "settings/SettingsEnums.hpp"
#include "settings/SettingsStore.hpp"
#include "ui/models/PrefSliderModel.hpp"

namespace halvane::ui {

// ---- Fixed texts -------------------------------------------------------------------------------------
namespace general {
inline constexpr const char* kStartup = "Startup";
inline constexpr const char* kLaunchAtLogin = "Launch Halvane at login";
inline constexpr const char* kLaunchNeedsInstall =
    "Launch at login needs the installed program (the package or `cmake --install`), not a build folder.";

inline constexpr const char* kTransitions = "Transitions";
inline constexpr const char* kTransitionsFooter =
    "Fade in defaults to faster than fade out \u2014 the cursor returning means you're paying attention; "
    "brightness coming back snappy feels right.";
inline constexpr const char* kFadeOut = "Fade out (dim)";
inline constexpr const char* kFadeIn = "Fade in (restore)";
inline constexpr const char* kResetToDefaults = "Reset to defaults";

inline constexpr const char* kBehavior = "Behavior";
inline constexpr const char* kActiveMode = "Active mode";

inline constexpr const char* kShortcuts = "Shortcuts";
inline constexpr const char* kShortcutsFooter =
    "Flips between Manual and the last mode you used. Esc cancels recording, Backspace clears.";
inline constexpr const char* kToggleManual = "Toggle Manual";

inline constexpr const char* kAttentionSignal = "Attention signal";
inline constexpr const char* kActiveDisplayFollows = "Active display follows";
inline constexpr const char* kAccessibilityNote = "This desktop does not let Halvane read the focused window: the cursor leads.";
inline constexpr const char* kGrant = "Grant";

inline constexpr const char* kGroupDim = "Group dim";
inline constexpr const char* kGroupDimFooter =
    "When two displays would dim within this many seconds of each other, they fire together at the chosen "
    "edge of the window.";
inline constexpr const char* kPooling = "Pooling";
inline constexpr const char* kPoolingWindow = "Pooling window";

inline constexpr const char* kSmartDim = "Smart dim";
inline constexpr const char* kSmartDimFooter =
    "Fullscreen treats the display containing a near-fullscreen window as active. Locked dims every display "
    "to its floor until the session resumes.";
inline constexpr const char* kDimDuringFullscreen = "Dim other displays during fullscreen";
inline constexpr const char* kDimWhenLocked = "Dim everything when the screen is locked";

inline constexpr const char* kMediaAware = "Media-aware dimming";
inline constexpr const char* kMediaAwareFooter =
    "When an app is actively playing video, keep its display lit even if your cursor is elsewhere \u2014 so a "
    "movie, call, or stream never dims out. Detected from the system's display-sleep requests. Leave the app "
    "list empty to cover every media app, or add apps to limit it to just those.";
inline constexpr const char* kKeepPlayingLit = "Keep displays playing video lit";
inline constexpr const char* kMediaEmpty =
    "Applies to every app that plays video. Add apps below to limit it to only those.";
inline constexpr const char* kAddApp = "Add app";

inline constexpr const char* kManualBrightness = "Manual brightness";
inline constexpr const char* kManualBrightnessFooter =
    "When you change a display's brightness with the keyboard keys, the monitor's own buttons or another "
    "program, Halvane adopts that as the display's new brightness instead of overriding it. The new level "
    "lasts until you switch presets or relaunch.";
inline constexpr const char* kFollowNative = "Follow native brightness changes";

inline constexpr const char* kBrightnessKeys = "Brightness keys";
inline constexpr const char* kBrightnessKeysFooter =
    "The keyboard's brightness keys also step your external monitors, alongside the built-in display. Every "
    "monitor follows by default; untick \"Follow brightness keys\" under a display's Options in the tray "
    "popover to leave it out.";
inline constexpr const char* kBrightnessKeysControl = "Brightness keys control external displays";
inline constexpr const char* kStepPerKeyPress = "Step per key press";

inline constexpr const char* kCompatibility = "Compatibility";
inline constexpr const char* kSoftwareDimming = "Software dimming for non-DDC monitors";
// The lowest level the software path dims to (the display controller's floor on that path).
inline constexpr int kSoftwareDimmingFloor = 15;

inline constexpr const char* kDayNight = "Day & night";
inline constexpr const char* kDayNightFooter =
    "Replaces the per-display dim floor with two global values. Day is a gentle nudge; night dims deeper. "
    "Schedule uses the circadian anchors on the Sensors tab.";
inline constexpr const char* kUseDayNight = "Use day/night dim floors";
inline constexpr const char* kDetectVia = "Detect via";
inline constexpr const char* kDayFloor = "Day floor";
inline constexpr const char* kNightFloor = "Night floor";
}  // namespace general

// The card footer of "Compatibility", with the software path's floor in it.
std::string compatibilityFooter();

// ---- The tab's copies ----------------------------------------------------------------------------------
struct GeneralTabState {
    bool launchAtLoginEnabled = false;
    bool launchSupported = false;
    bool launchNeedsApproval = false;
    double dimDuration = 1.5;
    double restoreDuration = 0.35;
    settings::ActiveDisplaySource activeDisplaySource = settings::ActiveDisplaySource::cursor;
    bool dimOthersDuringFullscreen = false;
    bool mediaReactEnabled = false;
    std::vector<std::string> mediaReactApps;
    bool dimWhenAway = true;
    bool followNativeBrightness = true;
    bool brightnessKeysEnabled = false;
    double brightnessKeyStep = 6;
    bool softwareDimming = true;
    settings::DimPoolingMode poolingMode = settings::DimPoolingMode::off;
    double poolingWindow = 3.0;
    bool useDayNightFloor = false;
    settings::DayNightSource dayNightSource = settings::DayNightSource::system;
    double dayFloor = 30;
    double nightFloor = 5;
    std::optional<settings::KeyCombo> togglePresetHotkey;

    bool operator==(const GeneralTabState&) const = default;
};

// The copies the appear refresh reads again, in its order.
enum class GeneralField {
    launchAtLoginEnabled,
    launchSupported,
    launchNeedsApproval,
    dimDuration,
    restoreDuration,
    activeDisplaySource,
    dimOthersDuringFullscreen,
    mediaReactEnabled,
    mediaReactApps,
    dimWhenAway,
    followNativeBrightness,
    brightnessKeysEnabled,
    brightnessKeyStep,
    poolingMode,
    poolingWindow,
    useDayNightFloor,
    dayNightSource,
    dayFloor,
    nightFloor,
};
const char* toString(GeneralField field);

// ---- Slider ranges ----------------------------------------------------------------------------------
inline constexpr PrefSliderRange kFadeRange{0, 3, 0.05};
inline constexpr PrefSliderRange kPoolingWindowRange{0.5, 10, 0.5};
inline constexpr PrefSliderRange kBrightnessStepRange{1, 25, 1};
inline constexpr PrefSliderRange kFloorRange{0, 100, 1};

class GeneralTabModel {
public:
    struct Services {
        settings::SettingsStore* store = nullptr;
        // The login item's status now, and LaunchAtLogin::setEnabled.
        std::function<platform::LoginItemStatus()> loginItemStatus;
        std::function<bool(bool)> setLaunchAtLogin;
        // Whether the program runs from an installed bundle (launch at login can name it).
        std::function<bool()> launchSupported;
        std::function<void()> postMediaReactConfigChanged;
        std::function<void()> recomputeDayNight;
        std::function<void()> notifyFloorsChanged;
        std::function<void()> notifySoftwareDimmingChanged;
        // Binds (or, with nothing, unbinds) the toggle-manual shortcut with the hot-key manager.
        std::function<void(const std::optional<settings::KeyCombo>&)> bindToggleHotkey;
    };

    explicit GeneralTabModel(Services services);

    // The copies by the seeding rules, as the tab would be built now.
    static GeneralTabState read(const Services& services);
    // The brightness-key step copy of a stored integer.
    static double brightnessKeyStepFor(std::int64_t stored);

    const GeneralTabState& state() const { return state_; }

    // The appear refresh; answers the copies that changed, in refresh order.
    std::vector<GeneralField> appear();

    // ---- The user's changes ----
    void setLaunchAtLogin(bool on);  // nothing while launch is unsupported
    // Fades: a drag moves the copy; the end of the interaction stores it.
    void dragDimDuration(double seconds) { state_.dimDuration = seconds; }
    void commitDimDuration(double seconds);
    void dragRestoreDuration(double seconds) { state_.restoreDuration = seconds; }
    void commitRestoreDuration(double seconds);
    void resetTransitions();
    void setToggleHotkey(const std::optional<settings::KeyCombo>& combo);
    void setActiveDisplaySource(settings::ActiveDisplaySource source);
    void setPoolingMode(settings::DimPoolingMode mode);
    void dragPoolingWindow(double seconds) { state_.poolingWindow = seconds; }
    void commitPoolingWindow(double seconds);
    void setDimOthersDuringFullscreen(bool on);
    void setDimWhenAway(bool on);
    void setMediaReactEnabled(bool on);
    // False, and nothing stored or posted, for an identity without a usable name (empty after trimming,
    // too long, a control character).
    bool addMediaApp(const std::string& identity);
    void removeMediaApp(const std::string& identity);
    void setFollowNativeBrightness(bool on);
    void setBrightnessKeysEnabled(bool on);
    void setBrightnessKeyStep(double step);  // stored at once, truncated, 1...25
    void setSoftwareDimming(bool on);
    void setUseDayNightFloor(bool on);
    void setDayNightSource(settings::DayNightSource source);
    void dragDayFloor(double percent) { state_.dayFloor = percent; }
    void commitDayFloor(double percent);
    void dragNightFloor(double percent) { state_.nightFloor = percent; }
    void commitNightFloor(double percent);

private:
    void loginItemChanged(int depth);
    bool loginCounts() const;
    void call(const std::function<void()>& f) const {
        if (f) f();
    }

    Services services_;
    GeneralTabState state_;
};

// ---- What the cards show ------------------------------------------------------------------------------
// The Startup card's note: the build-folder note while launch is unsupported; nothing otherwise (a Linux
// login item never waits for approval).
std::optional<std::string> startupNote(const GeneralTabState& state);

std::string activeDisplaySourceLabel(settings::ActiveDisplaySource source);
std::string activeDisplayHelp(settings::ActiveDisplaySource source);
// The Accessibility warning: a window-based source without trust.
bool showsAccessibilityNote(settings::ActiveDisplaySource source, bool hasPermission);

std::string poolingModeLabel(settings::DimPoolingMode mode);
std::string poolingHelp(settings::DimPoolingMode mode);
bool showsPoolingWindow(settings::DimPoolingMode mode);
std::string poolingWindowText(double seconds);  // "%.1fs"; "—" for a value no number can show

std::string dayNightSourceLabel(settings::DayNightSource source);
std::string dayNightHelp(settings::DayNightSource source);
// "Currently day — inactive displays fade to 30%."
std::string dayNightStateLine(bool isNight, double dayFloor, double nightFloor);

// A value truncated toward zero to a whole number and "%" ("6%", "140%"); "—" when the value is not
// finite or beyond 64 bits.
std::string wholePercentText(double value);
// The whole number toward zero; nothing for NaN, infinities and values beyond 64 bits.
std::optional<std::int64_t> truncatedWhole(double value);

// The media list as shown: code-point order (upper case before lower case: "Z", "a", "b").
std::vector<std::string> mediaAppsInDisplayOrder(std::vector<std::string> apps);

// Where a slider stands for a copy outside its range (the copy itself stays): clamped, the low end for NaN.
double sliderPosition(double value, PrefSliderRange range);

}  // namespace halvane::ui
