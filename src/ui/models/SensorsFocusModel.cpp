/*
 * Backs the focus-dimming and circadian settings: both groups are read from the settings store at
 * construction, the rows shown follow the focus state, and readouts are formatted here. appear
 * rereads the focus group and returns each field whose value changed, so a view can refresh only
 * those. Slider handlers update the cached state first and write the store only when the value is
 * finite and inside its slider range; toggles always write. Circadian times are minutes from
 * midnight, 0...1439.
 */
#include "ui/models/SensorsFocusModel.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "settings/SettingsKeys.hpp"
#include "ui/models/StoredNumber.hpp"

namespace halvane::ui {

const char* toString(FocusField field) {
    switch (field) {
        case FocusField::focusDimEnabled: return "focusDimEnabled";
        case FocusField::focusDimSpread: return "focusDimSpread";
        case FocusField::focusDimFollow: return "focusDimFollow";
        case FocusField::focusDimManualLevel: return "focusDimManualLevel";
        case FocusField::focusDimBlur: return "focusDimBlur";
        case FocusField::focusDimSettle: return "focusDimSettle";
    }
    return "?";
}

const char* toString(FocusRow row) {
    switch (row) {
        case FocusRow::focusDimming: return "focusDimming";
        case FocusRow::spread: return "spread";
        case FocusRow::settle: return "settle";
        case FocusRow::follow: return "follow";
        case FocusRow::dimLevel: return "dimLevel";
        case FocusRow::blur: return "blur";
    }
    return "?";
}

// Every row but the switch needs focus dimming on; the manual dim level also needs following
// display settings to be off.
bool showsFocusRow(FocusRow row, const FocusDimState& s) {
    switch (row) {
        case FocusRow::focusDimming: return true;
        case FocusRow::spread:
        case FocusRow::settle:
        case FocusRow::follow:
        case FocusRow::blur: return s.focusDimEnabled;
        case FocusRow::dimLevel: return s.focusDimEnabled && !s.focusDimFollow;
    }
    return false;
}

// Both bounds are inclusive; a NaN or infinite value is never within.
bool withinSlider(double value, PrefSliderRange range) {
    return std::isfinite(value) && value >= range.min && value <= range.max;
}

std::string fractionPercentText(double fraction) {
    // The fraction is scaled before the check and rounded by %.0f: 0.356 becomes 35.6 and shows
    // "36%".
    const double percent = fraction * 100;
    if (!showableNumber(percent)) return kNoValueText;
    char text[64];
    std::snprintf(text, sizeof text, "%.0f%%", percent);
    return text;
}

std::string settleText(double seconds) {
    if (!showableNumber(seconds)) return kNoValueText;
    // Anything under a quarter second reads as Instant; otherwise one decimal, so 0.8 shows "0.8s"
    // and 2 shows "2.0s".
    if (seconds < 0.25) return "Instant";
    char text[64];
    std::snprintf(text, sizeof text, "%.1fs", seconds);
    return text;
}

// Keeps a stored time within one day: -5 reads as 0 and 2000 as 1439.
int clampedMinutes(std::int64_t stored) { return static_cast<int>(std::clamp<std::int64_t>(stored, 0, 1439)); }

// No range check here: an out-of-range result is left for setDayStart or setNightStart to refuse.
int minutesOf(int hour, int minute) { return hour * 60 + minute; }

// Keeps a format's hour and minute fields and drops s, z and t runs with the separator before
// them. Example "h:mm:ss AP": h kept, ":" pending then kept with mm, ":" pending then cleared by
// ss, " " pending then kept with A, then P, giving "h:mm AP".
std::string hoursMinutesFormat(const std::string& format) {
    // Sections: runs of one letter, quoted text, and everything else (separators).
    std::string out;
    std::string pendingSeparator;
    bool hasHours = false;
    bool hasMinutes = false;
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        // A quoted literal runs to the next quote, or to the end when unclosed, and is kept whole
        // with its pending separator, so letters inside it are never read as fields.
        if (c == '\'') {
            const std::size_t end = format.find('\'', i + 1);
            const std::size_t stop = end == std::string::npos ? format.size() : end + 1;
            out += pendingSeparator + format.substr(i, stop - i);
            pendingSeparator.clear();
            i = stop;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c))) {
            std::size_t j = i;
            while (j < format.size() && format[j] == c) ++j;
            const std::string section = format.substr(i, j - i);
            i = j;
            if (c == 's' || c == 'z' || c == 't') {
                // Dropped with the separator before it.
                pendingSeparator.clear();
                continue;
            }
            // An 'M' run is kept but does not count as minutes; only lowercase 'm' does.
            hasHours = hasHours || c == 'h' || c == 'H';
            hasMinutes = hasMinutes || c == 'm';
            out += pendingSeparator + section;
            pendingSeparator.clear();
            continue;
        }
        pendingSeparator += c;
        ++i;
    }
    // Separators after the last kept section are dropped with it.
    if (!hasHours || !hasMinutes) return "HH:mm";
    return out;
}

// ---- Model -------------------------------------------------------------------------------------------

SensorsFocusModel::SensorsFocusModel(settings::SettingsStore& store)
    : store_(store), focus_(readFocus(store)), circadian_(readCircadian(store)) {}

// Spread is read through storedNumber as a real with 0.2 as its default; the other fields come
// from the store's own getters.
FocusDimState SensorsFocusModel::readFocus(const settings::SettingsStore& store) {
    FocusDimState s;
    s.focusDimEnabled = store.focusDimEnabled();
    s.focusDimSpread = storedNumber(store.defaults(), settings::keys::focusDimSpread, 0.2, StoredReading::real);
    s.focusDimFollow = store.focusDimFollowDisplaySettings();
    s.focusDimManualLevel = store.focusDimManualLevel();
    s.focusDimBlur = store.focusDimBlurEnabled();
    s.focusDimSettle = store.focusDimSettleDelay();
    return s;
}

CircadianState SensorsFocusModel::readCircadian(const settings::SettingsStore& store) {
    CircadianState s;
    s.dayStartMinutes = clampedMinutes(store.circadianDayStartMinutes());
    s.nightStartMinutes = clampedMinutes(store.circadianNightStartMinutes());
    s.peak = storedNumber(store.defaults(), settings::keys::circadianPeak, 100, StoredReading::integer);
    s.trough = storedNumber(store.defaults(), settings::keys::circadianTrough, 20, StoredReading::integer);
    return s;
}

std::vector<FocusField> SensorsFocusModel::appear() {
    const FocusDimState fresh = readFocus(store_);
    std::vector<FocusField> changed;
    // Copies a fresh value into the cache and records its field only when it differs; for doubles
    // two NaNs count as equal, since NaN == NaN is false and would otherwise report a change on
    // every appearance.
    auto take = [&](FocusField field, auto& copy, const auto& value) {
        if constexpr (std::is_same_v<std::decay_t<decltype(copy)>, double>) {
            if (copy == value || (std::isnan(copy) && std::isnan(value))) return;
        } else {
            if (copy == value) return;
        }
        copy = value;
        changed.push_back(field);
    };
    take(FocusField::focusDimEnabled, focus_.focusDimEnabled, fresh.focusDimEnabled);
    take(FocusField::focusDimSpread, focus_.focusDimSpread, fresh.focusDimSpread);
    take(FocusField::focusDimFollow, focus_.focusDimFollow, fresh.focusDimFollow);
    take(FocusField::focusDimManualLevel, focus_.focusDimManualLevel, fresh.focusDimManualLevel);
    take(FocusField::focusDimBlur, focus_.focusDimBlur, fresh.focusDimBlur);
    take(FocusField::focusDimSettle, focus_.focusDimSettle, fresh.focusDimSettle);
    return changed;
}

// Toggles have no range to check, so they always store.
void SensorsFocusModel::setFocusDimEnabled(bool on) {
    focus_.focusDimEnabled = on;
    store_.defaults().set(settings::keys::focusDimEnabled, on);
}

void SensorsFocusModel::commitSpread(double value) {
    focus_.focusDimSpread = value;
    // An out-of-range value stays in the cache while the store keeps its previous value, so the
    // next appear() reads that back and reports spread as changed.
    if (withinSlider(value, kSpreadRange)) store_.defaults().set(settings::keys::focusDimSpread, value);
}

void SensorsFocusModel::commitSettle(double seconds) {
    focus_.focusDimSettle = seconds;
    if (withinSlider(seconds, kSettleRange)) store_.defaults().set(settings::keys::focusDimSettleDelay, seconds);
}

void SensorsFocusModel::setFollow(bool on) {
    focus_.focusDimFollow = on;
    store_.defaults().set(settings::keys::focusDimFollowDisplaySettings, on);
}

void SensorsFocusModel::commitManualLevel(double value) {
    focus_.focusDimManualLevel = value;
    if (withinSlider(value, kDimLevelRange)) store_.defaults().set(settings::keys::focusDimManualLevel, value);
}

void SensorsFocusModel::setBlur(bool on) {
    focus_.focusDimBlur = on;
    store_.defaults().set(settings::keys::focusDimBlurEnabled, on);
}

void SensorsFocusModel::setDayStart(int minutes) {
    // A time outside 0...1439 is refused outright: neither the cache nor the store changes.
    if (minutes < 0 || minutes > 1439) return;
    circadian_.dayStartMinutes = minutes;
    store_.defaults().set(settings::keys::circadianDayStartMinutes, std::int64_t{minutes});
}

void SensorsFocusModel::setNightStart(int minutes) {
    if (minutes < 0 || minutes > 1439) return;
    circadian_.nightStartMinutes = minutes;
    store_.defaults().set(settings::keys::circadianNightStartMinutes, std::int64_t{minutes});
}

void SensorsFocusModel::commitPeak(double percent) {
    circadian_.peak = percent;
    if (withinSlider(percent, kCircadianLevelRange)) {
        // The cache keeps the exact percent, but the store gets it truncated toward zero, so 55.9
        // is stored as 55.
        store_.defaults().set(settings::keys::circadianPeak, static_cast<std::int64_t>(std::trunc(percent)));
    }
}

void SensorsFocusModel::commitTrough(double percent) {
    circadian_.trough = percent;
    if (withinSlider(percent, kCircadianLevelRange)) {
        // Truncated the same way as the peak.
        store_.defaults().set(settings::keys::circadianTrough, static_cast<std::int64_t>(std::trunc(percent)));
    }
}

}  // namespace halvane::ui
