/*
 * Turns the values of one rt::DefaultsStore into typed settings and writes them back. Every reader
 * has a fixed fallback, so an absent or unreadable value gives a default instead of an error.
 * Scalars go through object() and the defaults store's conversions. Arrays, dictionaries and
 * data-encoded blobs are parsed leniently, skipping or defaulting what does not read. Changes to
 * part of a stored collection run inside defaults.update as one read-modify-write on the stored
 * value, so entries written by others in between are kept. Per-display settings are keyed by the
 * display server's stable key or by the decimal display ID, and legacy per-ID keys are moved into
 * the stable-key dictionaries on first read.
 */
#include "settings/SettingsStore.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <numbers>

#include "platform/DisplayIdentity.hpp"
#include "platform/Uuid.hpp"
#include "runtime/Clock.hpp"
#include "runtime/Log.hpp"
#include "settings/SettingsKeys.hpp"

namespace halvane::settings {

namespace {

using rt::DefaultsStore;
using rt::Value;

// The floor used when neither the stable-key dictionary nor the legacy per-ID key holds one.
constexpr int kDefaultDimFloor = 5;
constexpr std::int64_t kDefaultSectionFloor = 20;
constexpr double kMillimetresPerInch = 25.4;
// Panel width threshold, about 991 mm (39 × 25.4). It is used only when the physical width is
// known.
constexpr double kLargeDisplayMinInches = 39.0;
// Width-to-height ratio that marks a display as large when its physical size is unknown. For
// example, 5120×1440 gives 3.56 and counts as large; 3440×1440 gives 2.39 and does not.
constexpr double kLargeDisplayMinAspect = 2.9;
// Ratio from which the default layout is quadrants instead of thirds. 5120×1440 gives 3.56, so
// quadrants; 3840×1200 gives 3.2, so thirds.
constexpr double kQuadrantsMinAspect = 3.4;
// 23 × 60 + 59, the last minute of a day counted from midnight.
constexpr std::int64_t kLastMinuteOfDay = 1439;

// Builds a per-ID key: prefix "anchor_" with display 2 gives "anchor_2".
std::string idKey(const char* prefix, DisplayID display) {
    return prefix + std::to_string(display);
}

template <class T>
using StringMap = std::map<std::string, T>;

// One entry of a per-display dictionary, converted as the defaults store's table converts a single value
// (30.0 reads 30 in an integer dictionary, 1 reads true in a Boolean one); nullopt for an entry no
// scalar reading applies to (data, an array, a dictionary).
template <class T>
std::optional<T> convertEntry(const Value& element) {
    // Raw bytes and containers have no scalar reading, so such an entry is dropped instead of
    // being coerced to 0 or false.
    switch (element.kind()) {
        case rt::ValueKind::data:
        case rt::ValueKind::array:
        case rt::ValueKind::dictionary:
            return std::nullopt;
        default:
            break;
    }
    // Chosen at compile time. The static_assert rejects any T other than int64 or bool, so only
    // these two entry types exist.
    if constexpr (std::is_same_v<T, std::int64_t>) {
        return DefaultsStore::toInteger(element);
    } else {
        static_assert(std::is_same_v<T, bool>);
        return DefaultsStore::toBool(element);
    }
}

// A stored dictionary with every entry that converts (convertEntry); entries that do not are skipped.
// nullopt when the value is absent or no dictionary.
template <class T>
std::optional<StringMap<T>> typedDictionary(const std::optional<Value>& value) {
    if (!value) return std::nullopt;
    // A stored array or scalar under a dictionary key makes the whole setting read as absent, so
    // callers fall back to their defaults.
    const auto* dictionary = value->getIf<rt::Dictionary>();
    if (!dictionary) return std::nullopt;
    StringMap<T> out;
    for (const auto& [key, element] : *dictionary) {
        if (auto typed = convertEntry<T>(element)) out.emplace(key, std::move(*typed));
    }
    return out;
}

// The stored dictionary as it is (every entry kept, readable or not), or an empty one when the value is
// absent or no dictionary.
rt::Dictionary storedDictionary(const std::optional<Value>& value) {
    // Writers start from this copy, so entries that do not convert survive the rewrite untouched.
    if (value) {
        if (const auto* dictionary = value->getIf<rt::Dictionary>()) return *dictionary;
    }
    return {};
}

// Reads a stored array only when every element is a string. One element of another kind gives
// nullopt for the whole value, never a partial list.
std::optional<std::vector<std::string>> stringArray(const std::optional<Value>& value) {
    if (!value) return std::nullopt;
    const auto* array = value->getIf<rt::Array>();
    if (!array) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& element : *array) {
        const auto* text = element.getIf<std::string>();
        if (!text) return std::nullopt;
        out.push_back(*text);
    }
    return out;
}

// Clamps in 64 bits before narrowing, so 250 gives 100, -3 gives 0, and a huge stored value never
// overflows int.
int clampPercent(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, 100));
}

// Persists text as raw bytes, the data kind that hotkeys and calibrations are stored as; textOf
// reverses it byte for byte.
Value dataValue(const std::string& text) {
    return Value(rt::Bytes{std::vector<std::uint8_t>(text.begin(), text.end())});
}

std::string textOf(const rt::Bytes& bytes) {
    return std::string(bytes.bytes.begin(), bytes.bytes.end());
}

// Only the data kind is read; a string stored under the same key reads as absent.
std::optional<std::string> storedData(const std::optional<Value>& value) {
    if (!value) return std::nullopt;
    const auto* bytes = value->getIf<rt::Bytes>();
    if (!bytes) return std::nullopt;
    return textOf(*bytes);
}

// Sets one entry of a dictionary preference in one atomic read-modify-write. The other entries stay as
// they are stored; a stored value that is no dictionary is replaced by one holding just this entry. With
// onlyIfChanged, an entry that already reads as the value writes nothing (checked before taking the
// store's lock as well).
template <class T>
void writeEntry(DefaultsStore& defaults, const char* key, const std::string& entry, const T& value,
                bool onlyIfChanged) {
    // Compares the converted entry, so a stored 30.0 already holds the integer 30 and a stored 1
    // holds true.
    auto holds = [&](const rt::Dictionary& dictionary) {
        const auto it = dictionary.find(entry);
        return it != dictionary.end() && convertEntry<T>(it->second) == value;
    };
    // This first check avoids taking the lock at all in the common case. The same test is repeated
    // inside the closure because another writer may change the entry in between.
    if (onlyIfChanged && holds(storedDictionary(defaults.object(key)))) return;
    defaults.update(key, [&](std::optional<Value> stored) -> std::optional<Value> {
        rt::Dictionary dictionary = storedDictionary(stored);
        if (onlyIfChanged && holds(dictionary)) return stored;
        // Value(value) keeps T's kind, so a bool entry is stored as a Boolean and an integer entry
        // as an integer.
        dictionary[entry] = Value(value);
        return Value(std::move(dictionary));
    });
}

// Inserts an entry only when the dictionary has no readable one for it (a migration must never overwrite a
// value that another writer stored meanwhile). Returns the entry the dictionary holds afterwards.
template <class T>
T insertEntryIfAbsent(DefaultsStore& defaults, const char* key, const std::string& entry, const T& value) {
    // Starts as the value to insert. It is replaced by the existing entry when one converts, so
    // the caller learns which value won.
    T result = value;
    defaults.update(key, [&](std::optional<Value> stored) -> std::optional<Value> {
        rt::Dictionary dictionary = storedDictionary(stored);
        // An entry that exists but has no scalar reading (data, array, dictionary) is overwritten
        // like a missing one.
        if (const auto it = dictionary.find(entry); it != dictionary.end()) {
            if (auto existing = convertEntry<T>(it->second)) {
                result = *existing;
                return stored;
            }
        }
        dictionary[entry] = Value(value);
        return Value(std::move(dictionary));
    });
    return result;
}

}  // namespace

// ---- Construction --------------------------------------------------------------------------------------

SettingsStore& SettingsStore::shared() {
    // Built once on first call and never deleted, so the reference handed out stays valid for the
    // whole process. C++ guarantees that two first callers on different threads build only one
    // instance.
    static SettingsStore* const instance = new SettingsStore(rt::DefaultsStore::standard());
    return *instance;
}

// Keeps a reference to the defaults store, which must outlive this object; the display server is
// shared ownership.
SettingsStore::SettingsStore(rt::DefaultsStore& defaults,
                             std::shared_ptr<const platform::DisplayServer> displayServer)
    : defaults_(defaults), displayServer_(std::move(displayServer)) {}

// Has effect only in builds without NDEBUG, where it stops reportMissingDisplayServer from
// aborting.
void SettingsStore::allowMissingDisplayServerForTesting() { allowsMissingDisplayServer_ = true; }

void SettingsStore::setDisplayServer(std::shared_ptr<const platform::DisplayServer> displayServer) {
    // The server can be swapped while getters on other threads read it, so both sides take this
    // mutex.
    std::lock_guard lock(displayServerMutex_);
    displayServer_ = std::move(displayServer);
}

std::shared_ptr<const platform::DisplayServer> SettingsStore::displayServer() const {
    std::lock_guard lock(displayServerMutex_);
    // Returns a copy of the shared pointer, so a caller keeps its server alive even if
    // setDisplayServer replaces it meanwhile.
    return displayServer_;
}

// Every call replaces the shared store's display server, so the last caller's server is the one
// all per-display reads use.
SettingsStore& SettingsStore::sharedFor(std::shared_ptr<const platform::DisplayServer> displayServer) {
    SettingsStore& store = shared();
    store.setDisplayServer(std::move(displayServer));
    return store;
}

std::optional<platform::DisplayInfo> SettingsStore::displayInfo(DisplayID display) const {
    const auto server = displayServer();
    if (!server) {
        reportMissingDisplayServer(display);
        return std::nullopt;
    }
    // nullopt here as well when the server has no display of that ID; stableKey and the section
    // defaults handle both cases the same way.
    return server->display(display);
}

// Without a display server every display reads as one unknown display, so all of them would share one
// set of per-display settings: a wiring fault of the program, never a state to run in.
void SettingsStore::reportMissingDisplayServer(DisplayID display) const {
    static const rt::Log log("settings");
    // The flag makes the fault log appear once per store, however many reads follow.
    if (!missingServerReported_.exchange(true)) {
        log.fault("per-display setting of display %u read without a display server: every display shares "
                  "\"vms-0-0-0\" (setDisplayServer was never called)",
                  display);
    }
#ifndef NDEBUG
    // Debug builds stop here unless a test opted out; release builds go on with nullopt display
    // info.
    if (!allowsMissingDisplayServer_) {
        std::fprintf(stderr, "halvane: per-display setting of display %u read without a display server\n", display);
        std::abort();
    }
#endif
}

// ---- Scalar readings ------------------------------------------------------------------------------------

bool SettingsStore::boolOr(const char* key, bool fallback) const {
    // Any stored kind goes through the defaults store's conversion, so a stored number or string
    // also yields a Boolean; only absence gives the fallback.
    const auto value = object(key);
    return value ? DefaultsStore::toBool(*value) : fallback;
}

std::int64_t SettingsStore::integerOr(const char* key, std::int64_t fallback) const {
    const auto value = object(key);
    return value ? DefaultsStore::toInteger(*value) : fallback;
}

double SettingsStore::doubleOr(const char* key, double fallback) const {
    const auto value = object(key);
    return value ? DefaultsStore::toDouble(*value) : fallback;
}

std::optional<double> SettingsStore::date(const char* key) const {
    const auto value = object(key);
    if (!value) return std::nullopt;
    // Seconds since 1970, stored as a number and read as a double whatever numeric kind was
    // stored.
    const double seconds = DefaultsStore::toDouble(*value);
    // A NaN or an infinity names no moment; treating it as a date would poison every comparison.
    if (!std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

// ---- Switches and numbers -------------------------------------------------------------------------------

bool SettingsStore::softwareDimmingEnabled() const {
    return boolOr(keys::softwareDimmingEnabled, true);
}
bool SettingsStore::gazeEnabled() const {
    return boolOr(keys::gazeEnabled, false);
}
bool SettingsStore::attentionDimEnabled() const {
    return boolOr(keys::attentionDimEnabled, false);
}
double SettingsStore::attentionDimDelay() const {
    return doubleOr(keys::attentionDimDelay, 8.0);
}
double SettingsStore::attentionPitchThreshold() const {
    // π/6 as the default threshold.
    return doubleOr(keys::attentionPitchThreshold, std::numbers::pi / 6.0);
}
bool SettingsStore::brightnessKeysEnabled() const {
    return boolOr(keys::brightnessKeysControlExternals, false);
}
std::int64_t SettingsStore::circadianDayStartMinutes() const {
    // 420 minutes after midnight is 7:00.
    return integerOr(keys::circadianDayStartMinutes, 420);
}
std::int64_t SettingsStore::circadianNightStartMinutes() const {
    // 1260 minutes after midnight is 21:00.
    return integerOr(keys::circadianNightStartMinutes, 1260);
}
bool SettingsStore::telemetryEnabled() const {
    return boolOr(keys::telemetryEnabled, true);
}
bool SettingsStore::followNativeBrightness() const {
    return boolOr(keys::followNativeBrightness, true);
}
double SettingsStore::restoreDuration() const {
    return doubleOr(keys::transitionRestoreDuration, 0.35);
}
double SettingsStore::dimDuration() const {
    return doubleOr(keys::transitionDimDuration, 1.5);
}
double SettingsStore::poolingWindow() const {
    return doubleOr(keys::dimPoolingWindow, 3.0);
}
bool SettingsStore::dimOthersDuringFullscreen() const {
    return boolOr(keys::dimOthersDuringFullscreen, false);
}
bool SettingsStore::dimWhenAway() const {
    return boolOr(keys::dimWhenAway, true);
}
bool SettingsStore::dualGazeHoldEnabled() const {
    return boolOr(keys::dualGazeHoldEnabled, true);
}
bool SettingsStore::richPoseEnabled() const {
    return boolOr(keys::richPoseEnabled, false);
}
bool SettingsStore::focusDimEnabled() const {
    return boolOr(keys::focusDimEnabled, false);
}
double SettingsStore::focusDimSettleDelay() const {
    return doubleOr(keys::focusDimSettleDelay, 2.0);
}
bool SettingsStore::focusDimFollowDisplaySettings() const {
    return boolOr(keys::focusDimFollowDisplaySettings, true);
}
double SettingsStore::focusDimManualLevel() const {
    return doubleOr(keys::focusDimManualLevel, 0.6);
}
bool SettingsStore::focusDimBlurEnabled() const {
    return boolOr(keys::focusDimBlurEnabled, false);
}
double SettingsStore::gazeYawThreshold() const {
    // π/12 as the default threshold, half of the attention pitch default.
    return doubleOr(keys::gazeYawThreshold, std::numbers::pi / 12.0);
}
bool SettingsStore::gazeSummonEnabled() const {
    return boolOr(keys::gazeSummonEnabled, false);
}
bool SettingsStore::zoneTargetingEnabled() const {
    return boolOr(keys::zoneTargetingEnabled, false);
}
bool SettingsStore::summonWarpCursor() const {
    return boolOr(keys::summonWarpCursor, true);
}
double SettingsStore::sectionGazeSpanDegrees() const {
    return doubleOr(keys::sectionGazeSpanDegrees, 22.0);
}
bool SettingsStore::useDayNightFloor() const {
    return boolOr(keys::useDayNightFloor, false);
}
std::int64_t SettingsStore::dayDimFloor() const {
    return integerOr(keys::dayDimFloor, 30);
}
std::int64_t SettingsStore::nightDimFloor() const {
    return integerOr(keys::nightDimFloor, 5);
}
bool SettingsStore::updaterAutoCheckEnabled() const {
    return boolOr(keys::updaterAutoCheckEnabled, true);
}
std::uint16_t SettingsStore::headTrackerUdpPort() const {
    constexpr std::uint16_t kDefaultPort = 4242;
    const std::int64_t port = integerOr(keys::headTrackerUdpPort, kDefaultPort);
    // Out-of-range values fall back rather than wrap: 0, -1 and 70000 all read as 4242, and 8080
    // is kept.
    return port >= 1 && port <= 65535 ? static_cast<std::uint16_t>(port) : kDefaultPort;
}

// ---- Keys components read directly ----------------------------------------------------------------------

DimmingPreset SettingsStore::activePreset() const {
    const auto text = defaults_.stringValue(keys::activePreset);
    // Only a stored string counts; absent, non-string or unknown text all read as manual.
    return text ? fromString<DimmingPreset>(*text).value_or(DimmingPreset::manual) : DimmingPreset::manual;
}
bool SettingsStore::dimActiveDisplay(DimmingPreset preset) const {
    // The key is the prefix plus the preset's raw value, one Boolean per preset.
    const std::string key = keys::dimActiveDisplayPrefix + std::string(toString(preset));
    return boolOr(key.c_str(), false);
}
ActiveDisplaySource SettingsStore::activeDisplaySource() const {
    return enumOrFirst<ActiveDisplaySource>(defaults_.stringValue(keys::activeDisplaySource));
}
DimPoolingMode SettingsStore::dimPoolingMode() const {
    return enumOrFirst<DimPoolingMode>(defaults_.stringValue(keys::dimPoolingMode));
}
DayNightSource SettingsStore::dayNightSource() const {
    return enumOrFirst<DayNightSource>(defaults_.stringValue(keys::dayNightSource));
}
bool SettingsStore::mediaReactEnabled() const {
    return boolOr(keys::mediaReactEnabled, false);
}
std::int64_t SettingsStore::brightnessKeysStep() const {
    return integerOr(keys::brightnessKeysStep, 6);
}
std::int64_t SettingsStore::circadianPeak() const {
    return integerOr(keys::circadianPeak, 100);
}
std::int64_t SettingsStore::circadianTrough() const {
    return integerOr(keys::circadianTrough, 20);
}
double SettingsStore::focusDimSpread() const {
    return doubleOr(keys::focusDimSpread, 0.2);
}
std::int64_t SettingsStore::summonDwellMs() const {
    return integerOr(keys::summonDwellMs, 600);
}
SummonTriggerMode SettingsStore::summonTriggerMode() const {
    return enumOrFirst<SummonTriggerMode>(defaults_.stringValue(keys::summonTriggerMode));
}
bool SettingsStore::sectionBlur() const {
    return boolOr(keys::sectionBlur, false);
}
double SettingsStore::sectionFeather() const {
    return doubleOr(keys::sectionFeather, 0.18);
}
std::optional<std::string> SettingsStore::updaterSkippedVersion() const {
    return defaults_.stringValue(keys::updaterSkippedVersion);
}
bool SettingsStore::hasCompletedOnboarding() const {
    return boolOr(keys::hasCompletedOnboarding, false);
}

// ---- Collections and encoded values ---------------------------------------------------------------------

std::optional<KeyCombo> SettingsStore::hotkey(HotkeyAction action) const {
    // The key is the prefix plus the action's raw value. A combo stored as a string rather than
    // data reads as absent, and fromJson decides what malformed JSON gives.
    const auto text = storedData(object(keys::hotkeyPrefix + std::string(toString(action))));
    if (!text) return std::nullopt;
    return KeyCombo::fromJson(*text);
}

void SettingsStore::setHotkey(const std::optional<KeyCombo>& combo, HotkeyAction action) {
    const std::string key = keys::hotkeyPrefix + std::string(toString(action));
    // Clearing removes the key, so hotkey() then reads nullopt.
    if (!combo) {
        defaults_.remove(key);
        return;
    }
    defaults_.set(key, dataValue(combo->toJson()));
}

// Rules are read entry by entry: an entry that is no string or names no preset is skipped, so one
// hand-edited entry of the wrong type costs only itself.
std::map<std::string, DimmingPreset> SettingsStore::appPresetRules() const {
    std::map<std::string, DimmingPreset> rules;
    // An absent value, or one that is no dictionary, reads as an empty dictionary and so yields no
    // rules.
    for (const auto& [bundleID, element] : storedDictionary(object(keys::appPresetRules))) {
        const auto* raw = element.getIf<std::string>();
        if (!raw) continue;
        if (const auto preset = fromString<DimmingPreset>(*raw)) rules.emplace(bundleID, *preset);
    }
    return rules;
}

// Changes one entry and keeps every other stored entry as it is, readable or not.
void SettingsStore::setAppPresetRule(const std::optional<DimmingPreset>& preset,
                                     const std::string& bundleID) {
    defaults_.update(keys::appPresetRules, [&](std::optional<Value> stored) -> std::optional<Value> {
        auto dictionary = storedDictionary(stored);
        if (preset) {
            // Replaces any rule the bundle ID already has; the stored value is the preset's raw
            // string.
            dictionary.insert_or_assign(bundleID, Value(std::string(toString(*preset))));
        } else {
            // Erasing a bundle ID that has no rule leaves the dictionary as it was.
            dictionary.erase(bundleID);
        }
        // A stored value that was no dictionary is replaced by one holding only this change.
        return Value(std::move(dictionary));
    });
}

std::vector<std::string> SettingsStore::mediaReactAllowlist() const {
    // Absent, non-array or mixed-kind values all give an empty list.
    return stringArray(object(keys::mediaReactAppAllowlist)).value_or(std::vector<std::string>{});
}

void SettingsStore::addMediaReactApp(const std::string& bundleID) {
    defaults_.update(keys::mediaReactAppAllowlist, [&](std::optional<Value> stored) -> std::optional<Value> {
        // A stored list with any non-string element reads as empty, so adding rewrites it with
        // just this bundle ID.
        auto list = stringArray(stored).value_or(std::vector<std::string>{});
        // Duplicates are not added; returning the stored value leaves the list as it is.
        if (std::find(list.begin(), list.end(), bundleID) != list.end()) return stored;
        list.push_back(bundleID);
        return Value(list);
    });
}

void SettingsStore::removeMediaReactApp(const std::string& bundleID) {
    defaults_.update(keys::mediaReactAppAllowlist, [&](std::optional<Value> stored) -> std::optional<Value> {
        auto list = stringArray(stored).value_or(std::vector<std::string>{});
        // std::erase removes every occurrence of the bundle ID, including any repeats.
        std::erase(list, bundleID);
        return Value(list);
    });
}

std::optional<DimmingPreset> SettingsStore::lastNonManualPreset() const {
    const auto text = defaults_.stringValue(keys::lastNonManualPreset);
    if (!text) return std::nullopt;
    const auto preset = fromString<DimmingPreset>(*text);
    // A manual value written by other means reads as absent, the same as unknown text.
    if (!preset || *preset == DimmingPreset::manual) return std::nullopt;
    return preset;
}

void SettingsStore::setLastNonManualPreset(DimmingPreset preset) {
    // Manual is ignored, so the key always keeps the last preset that was not manual.
    if (preset == DimmingPreset::manual) return;
    defaults_.set(keys::lastNonManualPreset, Value(std::string(toString(preset))));
}

DimmingPresetSet SettingsStore::visiblePresets() const {
    // Always-visible presets are added first, whatever is stored, so they can never be hidden.
    DimmingPresetSet visible;
    for (DimmingPreset preset : kAllDimmingPresets) {
        if (isAlwaysVisible(preset)) visible.insert(preset);
    }
    const auto stored = stringArray(object(keys::visiblePresets));
    // Absent or mixed-kind storage gives the default set on top of the always-visible ones.
    if (!stored) {
        visible.insert(defaultVisiblePresets().begin(), defaultVisiblePresets().end());
        return visible;
    }
    // Unknown raw values are skipped; a stored empty array gives only the always-visible presets.
    for (const auto& raw : *stored) {
        if (const auto preset = fromString<DimmingPreset>(raw)) visible.insert(*preset);
    }
    return visible;
}

void SettingsStore::setVisiblePresets(const DimmingPresetSet& presets) {
    std::vector<std::string> raw;
    for (DimmingPreset preset : presets) {
        // Always-visible presets are left out because the getter adds them anyway.
        if (!isAlwaysVisible(preset)) raw.emplace_back(toString(preset));
    }
    defaults_.set(keys::visiblePresets, Value(raw));
}

double SettingsStore::idleTimeout(DimmingPreset preset) const {
    const std::string key = keys::idleTimeoutPrefix + std::string(toString(preset));
    // The key is the prefix plus the preset's raw value; each preset has its own default.
    return doubleOr(key.c_str(), defaultIdleTimeout(preset));
}

// ---- Dates and identity ---------------------------------------------------------------------------------

std::optional<double> SettingsStore::updaterLastCheckTimestamp() const {
    return date(keys::updaterLastCheckTimestamp);
}
std::optional<double> SettingsStore::updaterRemindAfterDate() const {
    return date(keys::updaterRemindAfterDate);
}
std::optional<double> SettingsStore::telemetryLastSent() const {
    return date(keys::telemetryLastSent);
}

void SettingsStore::setUpdaterRemindAfterDate(const std::optional<double>& secondsSince1970) {
    // Clearing removes the key, so the date then reads as absent.
    if (!secondsSince1970) {
        defaults_.remove(keys::updaterRemindAfterDate);
        return;
    }
    defaults_.set(keys::updaterRemindAfterDate, Value(*secondsSince1970));
}

std::string SettingsStore::telemetrySalt() const {
    // Only a string counts as a salt; any other stored kind is replaced below.
    if (const auto stored = object(keys::telemetryAnonymousSalt)) {
        if (const auto* text = stored->getIf<std::string>()) return *text;
    }
    // Created under the store's lock, so two first callers on two threads get the same salt.
    const std::string candidate = platform::Uuid::random().toString();
    std::string salt = candidate;
    defaults_.update(keys::telemetryAnonymousSalt, [&](std::optional<Value> stored) -> std::optional<Value> {
        if (stored) {
            // Another caller may have stored a salt between the first read and this lock; that
            // salt is kept and returned instead of the new candidate.
            if (const auto* text = stored->getIf<std::string>()) {
                salt = *text;
                return stored;
            }
        }
        return Value(candidate);
    });
    return salt;
}

double SettingsStore::dateFromMinutes(std::int64_t minutes, double nowSecondsSince1970) {
    // Clamps to the minutes of one day: -5 gives 0 (00:00), 2000 gives 1439 (23:59).
    const std::int64_t clamped = std::clamp<std::int64_t>(minutes, 0, kLastMinuteOfDay);
    // A NaN, an infinity or a magnitude above 1e15 seconds is returned as given rather than
    // converted to time_t.
    if (!std::isfinite(nowSecondsSince1970) || std::fabs(nowSecondsSince1970) > 1e15)
        return nowSecondsSince1970;
    const auto now = static_cast<std::time_t>(std::floor(nowSecondsSince1970));
    std::tm local{};
    // If the local calendar conversion fails, the given moment is returned unchanged.
    if (!localtime_r(&now, &local)) return nowSecondsSince1970;
    // Replaces the time of day of the current local date. For example, 1260 gives 21:00:00 today,
    // which is earlier than now when now is 22:30.
    local.tm_hour = static_cast<int>(clamped / 60);
    local.tm_min = static_cast<int>(clamped % 60);
    local.tm_sec = 0;
    local.tm_isdst = -1;  // let the calendar decide whether that time of today is in summer time
    const std::time_t built = std::mktime(&local);
    // mktime returns -1 on failure, and the given moment is then returned unchanged.
    if (built == static_cast<std::time_t>(-1)) return nowSecondsSince1970;
    return static_cast<double>(built);
}

double SettingsStore::dateFromMinutes(std::int64_t minutes) {
    // Uses the wall clock, not a monotonic one, because the result is a calendar date.
    return dateFromMinutes(minutes, rt::SystemClock::instance().wallSeconds());
}

// ---- Per-display settings -------------------------------------------------------------------------------

std::string SettingsStore::stableKey(DisplayID display) const {
    // With no server, or a display the server does not know, displayInfo is nullopt and every such
    // display gets the same key.
    return platform::DisplayIdentity::stableKey(displayInfo(display));
}

int SettingsStore::dimFloor(DisplayID display) const {
    // Lookup order: the stable-key dictionary, then the legacy per-ID key, then 5.
    const std::string key = stableKey(display);
    const auto map = typedDictionary<std::int64_t>(object(keys::dimFloorByDisplay));
    if (map) {
        // Clamped on reading, so a stored 150 gives 100.
        if (const auto it = map->find(key); it != map->end()) return clampPercent(it->second);
    }
    const auto legacy = object(idKey(keys::legacyDimFloorPrefix, display));
    if (!legacy) return kDefaultDimFloor;
    // The legacy key stays; once the map has an entry it is never read again.
    const std::int64_t migrated = clampPercent(DefaultsStore::toInteger(*legacy));
    // If another writer stored an entry meanwhile, that entry wins. It is clamped again because it
    // may be out of range.
    return clampPercent(insertEntryIfAbsent<std::int64_t>(defaults_, keys::dimFloorByDisplay, key, migrated));
}

// Takes the stable key directly instead of a display ID, and stores the floor as given; reads
// clamp it to 0...100.
void SettingsStore::writeDimFloor(std::int64_t floor, const std::string& stableKey) {
    writeEntry<std::int64_t>(defaults_, keys::dimFloorByDisplay, stableKey, floor, /*onlyIfChanged=*/true);
}

bool SettingsStore::forceSoftwareDimming(DisplayID display) const {
    const std::string key = stableKey(display);
    // Entries with no Boolean reading are skipped, so the lookup then falls through to the legacy
    // key.
    const auto map = typedDictionary<bool>(object(keys::forceSoftwareByDisplay));
    if (map) {
        if (const auto it = map->find(key); it != map->end()) return it->second;
    }
    const std::string legacyKey = idKey(keys::legacyForceSoftwarePrefix, display);
    const auto legacy = object(legacyKey);
    if (!legacy) return false;
    // Stored first, removed after: the flag is never only in memory.
    const bool result = insertEntryIfAbsent<bool>(defaults_, keys::forceSoftwareByDisplay, key,
                                                  DefaultsStore::toBool(*legacy));
    // The legacy key is removed only after the dictionary holds the flag; a second read finds the
    // entry and never reaches this point.
    defaults_.remove(legacyKey);
    return result;
}

void SettingsStore::setForceSoftwareDimming(bool on, DisplayID display) {
    // Removes the legacy per-ID key, so only the dictionary entry remains for this display.
    defaults_.remove(idKey(keys::legacyForceSoftwarePrefix, display));
    writeEntry<bool>(defaults_, keys::forceSoftwareByDisplay, stableKey(display), on, /*onlyIfChanged=*/true);
}

// Keyed by the given stable key; no display lookup happens, so no display server is needed.
std::optional<int> SettingsStore::preferredBrightness(const std::string& stableKey) const {
    const auto map = typedDictionary<std::int64_t>(object(keys::preferredBrightnessByDisplay));
    if (!map) return std::nullopt;
    const auto it = map->find(stableKey);
    if (it == map->end()) return std::nullopt;
    return clampPercent(it->second);
}

void SettingsStore::setPreferredBrightness(std::int64_t level, const std::string& stableKey) {
    // Clamped before writing, so 120 stores 100 and -1 stores 0.
    writeEntry<std::int64_t>(defaults_, keys::preferredBrightnessByDisplay, stableKey, clampPercent(level),
                             /*onlyIfChanged=*/true);
}

bool SettingsStore::brightnessKeysFollow(DisplayID display) const {
    const auto map = typedDictionary<bool>(object(keys::brightnessKeysFollowByDisplay));
    // A missing dictionary or a missing entry reads as true.
    if (!map) return true;
    const auto it = map->find(stableKey(display));
    return it == map->end() ? true : it->second;
}

void SettingsStore::setBrightnessKeysFollow(bool on, DisplayID display) {
    // Rewrites the entry even when it already holds the same value.
    writeEntry<bool>(defaults_, keys::brightnessKeysFollowByDisplay, stableKey(display), on,
                     /*onlyIfChanged=*/false);
}

// Keyed by display ID rather than stable key, so the setting follows the ID, not the stable key.
bool SettingsStore::isAnchor(DisplayID display) const {
    return boolOr(idKey(keys::anchorPrefix, display).c_str(), false);
}

void SettingsStore::setAnchor(bool on, DisplayID display) {
    defaults_.set(idKey(keys::anchorPrefix, display), Value(on));
}

std::optional<double> SettingsStore::idleTimeoutOverride(DisplayID display) const {
    const auto value = object(idKey(keys::idleTimeoutOverridePrefix, display));
    if (!value) return std::nullopt;
    // Any stored numeric kind converts to seconds; absence alone means no override.
    return DefaultsStore::toDouble(*value);
}

void SettingsStore::setIdleTimeoutOverride(const std::optional<double>& seconds, DisplayID display) {
    const std::string key = idKey(keys::idleTimeoutOverridePrefix, display);
    if (!seconds) {
        defaults_.remove(key);
        return;
    }
    defaults_.set(key, Value(*seconds));
}

bool SettingsStore::sectionDimEnabled(DisplayID display) const {
    // An explicit value wins. Without one, section dimming defaults to on only for displays judged
    // large.
    if (const auto value = object(idKey(keys::sectionDimPrefix, display)))
        return DefaultsStore::toBool(*value);
    const auto info = displayInfo(display);
    // Unknown display info gives false, so section dimming stays off.
    return info ? isLargeDisplay(info->physicalSizeMm, info->bounds) : false;
}

void SettingsStore::setSectionDimEnabled(bool on, DisplayID display) {
    defaults_.set(idKey(keys::sectionDimPrefix, display), Value(on));
}

SectionDriver SettingsStore::sectionDriver(DisplayID display) const {
    const auto text = defaults_.stringValue(idKey(keys::sectionDriverPrefix, display));
    // Absent or unknown text reads as cursor.
    if (!text) return SectionDriver::cursor;
    return fromString<SectionDriver>(*text).value_or(SectionDriver::cursor);
}

void SettingsStore::setSectionDriver(SectionDriver driver, DisplayID display) {
    defaults_.set(idKey(keys::sectionDriverPrefix, display), Value(std::string(toString(driver))));
}

SectionLayout SettingsStore::sectionLayout(DisplayID display) const {
    if (const auto text = defaults_.stringValue(idKey(keys::sectionLayoutPrefix, display))) {
        // Unknown text falls through to the computed default rather than to the first case.
        if (const auto layout = fromString<SectionLayout>(*text)) return *layout;
    }
    const auto info = displayInfo(display);
    // An empty Rect has height 0, so a display without info gets thirds.
    return defaultSectionLayout(info ? info->bounds : platform::Rect{});
}

void SettingsStore::setSectionLayout(SectionLayout layout, DisplayID display) {
    defaults_.set(idKey(keys::sectionLayoutPrefix, display), Value(std::string(toString(layout))));
}

std::int64_t SettingsStore::sectionDimFloor(DisplayID display) const {
    // Any stored kind converts to an integer; absence gives 20. It is not clamped here.
    return integerOr(idKey(keys::sectionFloorPrefix, display).c_str(), kDefaultSectionFloor);
}

void SettingsStore::setSectionDimFloor(std::int64_t floor, DisplayID display) {
    defaults_.set(idKey(keys::sectionFloorPrefix, display), Value(floor));
}

bool SettingsStore::isLargeDisplay(platform::Size physicalSizeMm, platform::Rect bounds) {
    // A known physical width (over 1 mm) decides alone. For example, 1000 mm is 39.37 inches, so
    // large; 800 mm is 31.5 inches, so not.
    if (physicalSizeMm.width > 1.0)
        return physicalSizeMm.width / kMillimetresPerInch >= kLargeDisplayMinInches;
    // Without a physical size, the pixel aspect decides: 5120×1440 gives 3.56, so large.
    if (bounds.height > 0.0) return bounds.width / bounds.height >= kLargeDisplayMinAspect;
    // Zero height and unknown size give false.
    return false;
}

SectionLayout SettingsStore::defaultSectionLayout(platform::Rect bounds) {
    // Wide enough for two rows of two: 5120×1440 (3.56) gives quadrants, while 3840×1200 (3.2) or
    // a zero height gives thirds.
    if (bounds.height > 0.0 && bounds.width / bounds.height >= kQuadrantsMinAspect)
        return SectionLayout::quadrants;
    return SectionLayout::thirds;
}

// ---- Head-pose calibrations and gaze zones --------------------------------------------------------------

HeadPoseCalibrationMap SettingsStore::headPoseCalibrations() const {
    // Only the data kind is read. An absent or non-data value gives an empty map, and decoding of
    // the text is left to decodeHeadPoseCalibrations.
    const auto text = storedData(object(keys::gazeCalibrations));
    return text ? decodeHeadPoseCalibrations(*text) : HeadPoseCalibrationMap{};
}

bool SettingsStore::setHeadPoseCalibrations(const HeadPoseCalibrationMap& calibrations) {
    const auto text = encodeHeadPoseCalibrations(calibrations);
    // When encoding fails, nothing is written and the stored calibrations stay as they were.
    if (!text) return false;
    defaults_.set(keys::gazeCalibrations, dataValue(*text));
    return true;
}

GazeZoneMap SettingsStore::zoneCalibrations() const {
    const auto text = storedData(object(keys::zoneCalibrations));
    return text ? decodeGazeZones(*text) : GazeZoneMap{};
}

std::vector<GazeZone> SettingsStore::zones(DisplayID display) const {
    // Decodes the whole stored map on every call; the display's vector is then moved out of this
    // local copy.
    auto map = zoneCalibrations();
    const auto it = map.find(display);
    return it == map.end() ? std::vector<GazeZone>{} : std::move(it->second);
}

bool SettingsStore::setZones(const std::vector<GazeZone>& zones, DisplayID display) {
    // The new zones alone must encode; then the stored map can only fail for what it already holds.
    if (!encodeGazeZones({{display, zones}})) return false;
    bool written = false;
    defaults_.update(keys::zoneCalibrations, [&](std::optional<Value> stored) -> std::optional<Value> {
        const auto text = storedData(stored);
        GazeZoneMap map = text ? decodeGazeZones(*text) : GazeZoneMap{};
        // An empty zone list removes the display's entry instead of storing an empty one.
        if (zones.empty()) {
            map.erase(display);
        } else {
            map[display] = zones;
        }
        const auto encoded = encodeGazeZones(map);
        // If the merged map fails to encode, the stored value is returned untouched and written
        // stays false.
        if (!encoded) return stored;
        written = true;
        return dataValue(*encoded);
    });
    // True only when the update closure stored the new map.
    return written;
}

}  // namespace halvane::settings
