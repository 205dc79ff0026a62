/*
 * Holds the preference key strings that the settings store and other components pass to the
 * defaults store. Plain keys name a single stored value. Prefix keys are joined with a preset raw
 * value, a hot-key action raw value or a decimal display ID, so "anchor_" with display 2 gives
 * "anchor_2". The per-display dictionaries are keyed by a display's stable key instead. They are
 * grouped the way the settings store's getters are grouped.
 */
#pragma once
// The names of every preference key, in one place. Components that read or write a key through the
// defaults store directly (SettingsStore::defaults()) use these names; the settings store's getters
// hold the defaults. Per-entity keys are a prefix followed by a preset's raw value, a hot-key action's
// raw value or a display ID in decimal.

namespace halvane::settings::keys {

// Switches and numbers.
inline constexpr const char* softwareDimmingEnabled = "softwareDimmingEnabled";
inline constexpr const char* gazeEnabled = "gazeEnabled";
inline constexpr const char* attentionDimEnabled = "attentionDimEnabled";
// The settings store reads this as a double and uses 8.0 when it is absent.
inline constexpr const char* attentionDimDelay = "attentionDimDelay";
// Read as a double, with π/6 when absent.
inline constexpr const char* attentionPitchThreshold = "attentionPitchThreshold";
// Read by brightnessKeysEnabled(); the key's name is not the getter's name.
inline constexpr const char* brightnessKeysControlExternals = "brightnessKeysControlExternals";
// Minutes after local midnight, 420 by default. dateFromMinutes clamps a value to 0...1439 and
// turns it into today's date at that time.
inline constexpr const char* circadianDayStartMinutes = "circadianDayStartMinutes";
// Minutes after local midnight, 1260 by default: 1260 / 60 is 21:00.
inline constexpr const char* circadianNightStartMinutes = "circadianNightStartMinutes";
inline constexpr const char* telemetryEnabled = "telemetryEnabled";
inline constexpr const char* followNativeBrightness = "followNativeBrightness";
// Read by restoreDuration(), 0.35 when absent.
inline constexpr const char* transitionRestoreDuration = "transitionRestoreDuration";
// Read by dimDuration(), 1.5 when absent.
inline constexpr const char* transitionDimDuration = "transitionDimDuration";
// Read by poolingWindow(), 3.0 when absent.
inline constexpr const char* dimPoolingWindow = "dimPoolingWindow";
inline constexpr const char* dimOthersDuringFullscreen = "dimOthersDuringFullscreen";
inline constexpr const char* dimWhenAway = "dimWhenAway";
inline constexpr const char* dualGazeHoldEnabled = "dualGazeHoldEnabled";
inline constexpr const char* richPoseEnabled = "richPoseEnabled";
inline constexpr const char* focusDimEnabled = "focusDimEnabled";
inline constexpr const char* focusDimSettleDelay = "focusDimSettleDelay";
inline constexpr const char* focusDimFollowDisplaySettings = "focusDimFollowDisplaySettings";
inline constexpr const char* focusDimManualLevel = "focusDimManualLevel";
inline constexpr const char* focusDimBlurEnabled = "focusDimBlurEnabled";
inline constexpr const char* gazeYawThreshold = "gazeYawThreshold";
inline constexpr const char* gazeSummonEnabled = "gazeSummonEnabled";
inline constexpr const char* zoneTargetingEnabled = "zoneTargetingEnabled";
inline constexpr const char* summonWarpCursor = "summonWarpCursor";
inline constexpr const char* sectionGazeSpanDegrees = "sectionGazeSpanDegrees";
inline constexpr const char* useDayNightFloor = "useDayNightFloor";
inline constexpr const char* dayDimFloor = "dayDimFloor";
inline constexpr const char* nightDimFloor = "nightDimFloor";
inline constexpr const char* updaterAutoCheckEnabled = "updaterAutoCheckEnabled";
// Read as an integer. Any value outside 1...65535, such as 0 or 70000, reads as 4242.
inline constexpr const char* headTrackerUdpPort = "headTrackerUdpPort";

// Collections and encoded values.
inline constexpr const char* hotkeyPrefix = "hotkey_";
// A dictionary from bundle ID to a preset's raw string. An entry that is not a string, or names no
// preset, is skipped on reading.
inline constexpr const char* appPresetRules = "appPresetRules";
// An array of strings. A single element of another type makes the whole list read as empty.
inline constexpr const char* mediaReactAppAllowlist = "mediaReactAppAllowlist";
// Never written with the manual preset, and reads as absent if it holds manual.
inline constexpr const char* lastNonManualPreset = "lastNonManualPreset";
// Raw values of the presets that are not always visible. When the key is absent, the default
// visible set applies.
inline constexpr const char* visiblePresets = "visiblePresets";
// Prefix plus a preset's raw value. It holds a double, and when it is absent the preset's own
// default applies.
inline constexpr const char* idleTimeoutPrefix = "idleTimeout_";
// Data bytes holding the encoded head-pose calibration map.
inline constexpr const char* gazeCalibrations = "gazeCalibrations";
// Data bytes holding the encoded map from display ID to gaze zones.
inline constexpr const char* zoneCalibrations = "zoneCalibrations";

// Dates and identity.
inline constexpr const char* updaterLastCheckTimestamp = "updaterLastCheckTimestamp";
inline constexpr const char* updaterRemindAfterDate = "updaterRemindAfterDate";
inline constexpr const char* telemetryLastSent = "telemetryLastSent";
// A string created once from a random UUID, then kept.
inline constexpr const char* telemetryAnonymousSalt = "telemetryAnonymousSalt";
inline constexpr const char* telemetryDisclosureSeen = "telemetryDisclosureSeen";
inline constexpr const char* fallbackDeviceUUID = "fallbackDeviceUUID";

// Per display: dictionaries keyed by the stable display key.
inline constexpr const char* dimFloorByDisplay = "dimFloorByDisplay";
// Maps a stable key to a Boolean.
inline constexpr const char* forceSoftwareByDisplay = "forceSoftwareByDisplay";
// Maps a stable key to a level, clamped to 0...100 when written and when read.
inline constexpr const char* preferredBrightnessByDisplay = "preferredBrightnessByDisplay";
// Maps a stable key to a Boolean. A missing dictionary or entry reads as true.
inline constexpr const char* brightnessKeysFollowByDisplay = "brightnessKeysFollowByDisplay";
// Per display: prefix + display ID in decimal.
inline constexpr const char* anchorPrefix = "anchor_";
inline constexpr const char* idleTimeoutOverridePrefix = "idleTimeoutOverride_";
// Holds a Boolean. When absent, section dimming is on only for displays judged large.
inline constexpr const char* sectionDimPrefix = "sectionDim_";
inline constexpr const char* sectionDriverPrefix = "sectionDriver_";
// Holds a layout's raw string. Absent or unknown text yields a layout chosen from the display's
// aspect ratio.
inline constexpr const char* sectionLayoutPrefix = "sectionLayout_";
// Holds an integer, 20 when absent.
inline constexpr const char* sectionFloorPrefix = "sectionFloor_";
// Legacy per-ID keys, read and migrated, never written.
inline constexpr const char* legacyDimFloorPrefix = "dimFloor_";
// Copied into forceSoftwareByDisplay on first read, then removed.
inline constexpr const char* legacyForceSoftwarePrefix = "forceSoftware_";

// Keys that components read or write directly.
inline constexpr const char* activePreset = "activePreset";
// Prefix plus a preset's raw value, holding a Boolean that is false when absent.
inline constexpr const char* dimActiveDisplayPrefix = "dimActiveDisplay_";
inline constexpr const char* activeDisplaySource = "activeDisplaySource";
inline constexpr const char* dimPoolingMode = "dimPoolingMode";
inline constexpr const char* dayNightSource = "dayNightSource";
inline constexpr const char* mediaReactEnabled = "mediaReactEnabled";
inline constexpr const char* brightnessKeysStep = "brightnessKeysStep";
inline constexpr const char* circadianPeak = "circadianPeak";
inline constexpr const char* circadianTrough = "circadianTrough";
inline constexpr const char* focusDimSpread = "focusDimSpread";
inline constexpr const char* summonDwellMs = "summonDwellMs";
inline constexpr const char* summonTriggerMode = "summonTriggerMode";
inline constexpr const char* sectionBlur = "sectionBlur";
inline constexpr const char* sectionFeather = "sectionFeather";
inline constexpr const char* updaterSkippedVersion = "updaterSkippedVersion";
inline constexpr const char* hasCompletedOnboarding = "hasCompletedOnboarding";

// Error counters (TelemetryHealth).
inline constexpr const char* telemetryDdcWriteFailures = "telemetry.ddcWriteFailures";
inline constexpr const char* telemetrySoftwareFallbacks = "telemetry.softwareFallbacks";

}  // namespace halvane::settings::keys
