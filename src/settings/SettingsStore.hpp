#pragma once
// SettingsStore: the single typed access point to the persisted preferences. It adds key names, value
// types, built-in defaults and a few read-modify-write operations on top of the defaults store
// (rt::DefaultsStore); all state lives there.
//
// Reading
// - No cache: every getter reads the defaults store on each call, so a value written by any component
//   (or directly through defaults()) is seen by the next read everywhere. No change notifications: a
//   writer tells the parts concerned itself.
// - Scalars: an absent key gives the built-in default, which is never written back. A present value is
//   converted by the defaults store's typed reading (a stored string "YES" reads true for a Boolean, a
//   stored 1e300 reads as the largest integer); getters do not clamp unless they say so.
// - Dictionaries convert entry by entry with the defaults store's table for single values (30.0 reads 30
//   in an integer dictionary, 1 reads true in a Boolean one); an entry no scalar reading applies to (data,
//   an array, a dictionary) is skipped, and a write of one entry keeps every other entry as it is stored.
//   Arrays and the per-application rules convert as a whole: one element of another type makes the whole
//   value read as absent.
// - JSON data: absent or undecodable data reads as the default (nothing, or empty).
// - Dates are seconds since 1970 (UTC) as doubles.
//
// Writing
// - Read-modify-writes of one collection key (rules, allow-list, per-display dictionaries, zones) run as
//   one atomic DefaultsStore::update, so two threads changing one key at once never lose a change.
// - A setter whose value cannot be encoded as JSON (a NaN or an infinity) writes nothing and returns
//   false; the stored value stays.
// - Getters never write, except: the legacy per-display migrations (dimFloor, forceSoftwareDimming) and
//   telemetrySalt, which creates the salt on first use.
//
// Per-display settings
// - Dictionaries keyed by the display's stable key (platform::DisplayIdentity::stableKey, the same string
//   as display::DisplayKey): "dimFloorByDisplay", "forceSoftwareByDisplay", "preferredBrightnessByDisplay",
//   "brightnessKeysFollowByDisplay".
// - Keys per display ID (prefix + decimal ID): "anchor_", "idleTimeoutOverride_", "sectionDim_",
//   "sectionDriver_", "sectionLayout_", "sectionFloor_".
// - What a display is (its stable key, physical size and bounds) comes from the DisplayServer port given
//   with setDisplayServer() (for the shared store: sharedFor(), which the program's start-up calls before
//   any service runs). For a display the port does not know, the display is treated as the system treats
//   an unknown display: key "vms-0-0-0", no physical size, empty bounds. A per-display read without any
//   port is a wiring fault (every display would share one set of settings): it reads as an unknown
//   display and is logged as a fault once; debug builds (and so the tests) abort on it, unless the store
//   was told allowMissingDisplayServerForTesting().
//
// Percent values: clamped ones (dim floors, preferred brightness) are `int` 0...100; integers returned
// as stored are `std::int64_t`.
//
// Threads: every method may be called from any thread (main strand, orchestrator, display manager, DDC
// controller). shared() is created once, on first use, and never destroyed; it works on
// rt::DefaultsStore::standard(). Tests either reset that store (resetToMemoryForTesting) or build their
// own SettingsStore on an in-memory DefaultsStore.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/DisplayServer.hpp"
#include "runtime/DefaultsStore.hpp"
#include "settings/DimmingPreset.hpp"
#include "settings/GazeZone.hpp"
#include "settings/HeadPoseCalibration.hpp"
#include "settings/HotkeyAction.hpp"
#include "settings/KeyCombo.hpp"
#include "settings/SectionDriver.hpp"
#include "settings/SectionLayout.hpp"
#include "settings/SettingsEnums.hpp"

namespace halvane::settings {

using DisplayID = platform::DisplayID;

// Posted on the notification centre (on the main strand, no user info) after the preferences file was
// edited outside the program and its changes were taken in: open views read their values again.
inline constexpr const char* kPreferencesChangedOutside = "HalvanePreferencesChangedOutside";

class SettingsStore {
  public:
    // The process's one store, on rt::DefaultsStore::standard().
    static SettingsStore& shared();

    explicit SettingsStore(rt::DefaultsStore& defaults,
                           std::shared_ptr<const platform::DisplayServer> displayServer = nullptr);
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The defaults store behind this one, for the keys components read and write directly.
    rt::DefaultsStore& defaults() const { return defaults_; }

    // The shared store, given the port per-display settings ask what a display is: the program's start-up
    // calls this before it starts any service.
    static SettingsStore& sharedFor(std::shared_ptr<const platform::DisplayServer> displayServer);

    // The port per-display settings ask what a display is.
    void setDisplayServer(std::shared_ptr<const platform::DisplayServer> displayServer);
    // Lets a test read per-display settings without a port (they then read as one unknown display).
    void allowMissingDisplayServerForTesting();
    std::shared_ptr<const platform::DisplayServer> displayServer() const;

    // ---- Switches and numbers (written through defaults(); no setters) --------------------------------
    bool softwareDimmingEnabled() const;              // true
    bool gazeEnabled() const;                         // false
    bool attentionDimEnabled() const;                 // false
    double attentionDimDelay() const;                 // 8.0 s
    double attentionPitchThreshold() const;           // pi/6 rad
    bool brightnessKeysEnabled() const;               // "brightnessKeysControlExternals", false
    std::int64_t circadianDayStartMinutes() const;    // 420
    std::int64_t circadianNightStartMinutes() const;  // 1260
    bool telemetryEnabled() const;                    // true
    bool followNativeBrightness() const;              // true
    double restoreDuration() const;                   // "transitionRestoreDuration", 0.35 s
    double dimDuration() const;                       // "transitionDimDuration", 1.5 s
    double poolingWindow() const;                     // "dimPoolingWindow", 3.0 s
    bool dimOthersDuringFullscreen() const;           // false
    bool dimWhenAway() const;                         // true
    bool dualGazeHoldEnabled() const;                 // true
    bool richPoseEnabled() const;                     // false
    bool focusDimEnabled() const;                     // false
    double focusDimSettleDelay() const;               // 2.0 s
    bool focusDimFollowDisplaySettings() const;       // true
    double focusDimManualLevel() const;               // 0.6 (fraction)
    bool focusDimBlurEnabled() const;                 // false
    double gazeYawThreshold() const;                  // pi/12 rad
    bool gazeSummonEnabled() const;                   // false
    bool zoneTargetingEnabled() const;                // false
    bool summonWarpCursor() const;                    // true
    double sectionGazeSpanDegrees() const;            // 22.0 degrees
    bool useDayNightFloor() const;                    // false
    std::int64_t dayDimFloor() const;                 // 30 (not clamped)
    std::int64_t nightDimFloor() const;               // 5 (not clamped)
    bool updaterAutoCheckEnabled() const;             // true
    // The loopback UDP port the head tracker sends to: 4242; a stored value outside 1...65535 reads as
    // the default.
    std::uint16_t headTrackerUdpPort() const;

    // ---- Keys components read directly; the same defaults, in one place -----------------------------
    DimmingPreset activePreset() const;                 // manual, also for unrecognised text
    bool dimActiveDisplay(DimmingPreset preset) const;  // "dimActiveDisplay_" + raw, false
    ActiveDisplaySource activeDisplaySource() const;    // cursor
    DimPoolingMode dimPoolingMode() const;              // off
    DayNightSource dayNightSource() const;              // system
    bool mediaReactEnabled() const;                     // false
    std::int64_t brightnessKeysStep() const;            // 6 as stored (the key monitor maps 0 and clamps)
    std::int64_t circadianPeak() const;                 // 100
    std::int64_t circadianTrough() const;               // 20
    double focusDimSpread() const;                      // 0.2
    std::int64_t summonDwellMs() const;                 // 600
    SummonTriggerMode summonTriggerMode() const;        // hotkey (any text but "dwell")
    bool sectionBlur() const;                           // false
    double sectionFeather() const;                      // 0.18
    std::optional<std::string> updaterSkippedVersion() const;  // none
    bool hasCompletedOnboarding() const;                       // false

    // ---- Collections and encoded values --------------------------------------------------------------
    // The stored shortcut of an action; nothing when absent or when the data does not decode (the data
    // is left in place).
    std::optional<KeyCombo> hotkey(HotkeyAction action) const;
    // Nothing removes the key; a combination is stored as its JSON data.
    void setHotkey(const std::optional<KeyCombo>& combo, HotkeyAction action);

    // Bundle identifier -> preset; entries whose value names no preset are left out (and left stored).
    std::map<std::string, DimmingPreset> appPresetRules() const;
    // Sets (or, with nothing, removes) one rule; other stored entries, recognised or not, stay.
    void setAppPresetRule(const std::optional<DimmingPreset>& preset, const std::string& bundleID);

    std::vector<std::string> mediaReactAllowlist() const;
    void addMediaReactApp(const std::string& bundleID);     // appended once
    void removeMediaReactApp(const std::string& bundleID);  // every equal entry

    // Nothing for an absent key, unrecognised text and "manual".
    std::optional<DimmingPreset> lastNonManualPreset() const;
    void setLastNonManualPreset(DimmingPreset preset);  // manual is ignored

    // manual and focus always, plus the stored choice (or the default-visible presets without one).
    DimmingPresetSet visiblePresets() const;
    // Stores the presets other than manual and focus (an empty array when none is left).
    void setVisiblePresets(const DimmingPresetSet& presets);
    // "idleTimeout_" + raw value as stored (no clamping), else the preset's default.
    double idleTimeout(DimmingPreset preset) const;

    // ---- Dates and identity --------------------------------------------------------------------------
    // Seconds since 1970; nothing when absent. A stored value that is no finite number reads as nothing.
    std::optional<double> updaterLastCheckTimestamp() const;
    std::optional<double> updaterRemindAfterDate() const;
    void setUpdaterRemindAfterDate(const std::optional<double>& secondsSince1970);  // nothing removes
    std::optional<double> telemetryLastSent() const;
    // The anonymous salt: created once per preferences domain (a random UUID, upper-case standard form)
    // and returned unchanged afterwards; never rotated.
    std::string telemetrySalt() const;

    // Today (in the local time zone, from `nowSecondsSince1970`) at the given minutes after midnight,
    // clamped to 0...1439, seconds 0; the current moment when the calendar cannot build that time.
    static double dateFromMinutes(std::int64_t minutes, double nowSecondsSince1970);
    static double dateFromMinutes(std::int64_t minutes);  // from the system's wall clock

    // ---- Per-display settings --------------------------------------------------------------------------
    // The display's stable key as the port reports it now.
    std::string stableKey(DisplayID display) const;

    // 0...100; 5 without entry. Copies a legacy "dimFloor_" + ID value in (clamped) when the map has no
    // entry for the display; the legacy key stays.
    int dimFloor(DisplayID display) const;
    // Stores one floor (as given: callers clamp) under a stable key; writes nothing when it is already so.
    void writeDimFloor(std::int64_t floor, const std::string& stableKey);

    // false without entry. Moves a legacy "forceSoftware_" + ID flag in when the map has no entry.
    bool forceSoftwareDimming(DisplayID display) const;
    // Removes the legacy key, then stores the flag (only when it differs or is missing).
    void setForceSoftwareDimming(bool on, DisplayID display);

    std::optional<int> preferredBrightness(const std::string& stableKey) const;  // clamped 0...100
    void setPreferredBrightness(std::int64_t level,
                                const std::string& stableKey);  // clamps; write-if-changed

    bool brightnessKeysFollow(DisplayID display) const;  // true without entry
    void setBrightnessKeysFollow(bool on, DisplayID display);

    bool isAnchor(DisplayID display) const;  // "anchor_" + ID, false when absent
    void setAnchor(bool on, DisplayID display);

    std::optional<double> idleTimeoutOverride(DisplayID display) const;
    void setIdleTimeoutOverride(const std::optional<double>& seconds, DisplayID display);  // nothing removes

    // "sectionDim_" + ID when present, else the large-display test.
    bool sectionDimEnabled(DisplayID display) const;
    void setSectionDimEnabled(bool on, DisplayID display);
    SectionDriver sectionDriver(DisplayID display) const;  // cursor for absent or unrecognised text
    void setSectionDriver(SectionDriver driver, DisplayID display);
    SectionLayout sectionLayout(DisplayID display) const;  // stored layout, else defaultSectionLayout
    void setSectionLayout(SectionLayout layout, DisplayID display);
    std::int64_t sectionDimFloor(DisplayID display) const;  // 20 when absent; not clamped
    void setSectionDimFloor(std::int64_t floor, DisplayID display);

    // Large display: physical width over 1 mm and at least 39 inches; without a physical width, bounds
    // width / height of at least 2.9 (height above 0). Otherwise not large.
    static bool isLargeDisplay(platform::Size physicalSizeMm, platform::Rect bounds);
    // quadrants when height > 0 and width / height >= 3.4, else thirds.
    static SectionLayout defaultSectionLayout(platform::Rect bounds);

    // ---- Head-pose calibrations and gaze zones ---------------------------------------------------------
    HeadPoseCalibrationMap headPoseCalibrations() const;
    // Replaces the whole map (an empty map stores an empty object). False, and nothing written, when a
    // value cannot be encoded.
    bool setHeadPoseCalibrations(const HeadPoseCalibrationMap& calibrations);
    GazeZoneMap zoneCalibrations() const;
    std::vector<GazeZone> zones(DisplayID display) const;
    // Replaces one display's zones (an empty array removes the display) and stores the whole map. False,
    // and nothing written, when a zone cannot be encoded.
    bool setZones(const std::vector<GazeZone>& zones, DisplayID display);

  private:
    std::optional<platform::DisplayInfo> displayInfo(DisplayID display) const;
    std::optional<rt::Value> object(const std::string& key) const { return defaults_.object(key); }
    bool boolOr(const char* key, bool fallback) const;
    std::int64_t integerOr(const char* key, std::int64_t fallback) const;
    double doubleOr(const char* key, double fallback) const;
    std::optional<double> date(const char* key) const;

    rt::DefaultsStore& defaults_;
    void reportMissingDisplayServer(DisplayID display) const;

    mutable std::atomic<bool> missingServerReported_{false};
    std::atomic<bool> allowsMissingDisplayServer_{false};
    mutable std::mutex displayServerMutex_;  // guards only the pointer below
    std::shared_ptr<const platform::DisplayServer> displayServer_;
};

}  // namespace halvane::settings
