#pragma once
// The Sensors tab's focus dimming rows and its "Circadian curve" card, without a toolkit: their copies of
// the preferences, which focus rows show, what each control writes, the value texts and the time fields'
// minutes.
//
// Copies and writes
// - Seeding copies the stored values as they are (a spread of 0.9 stays 0.9 and shows 90 %; a stored NaN
//   stays NaN and shows "—"); nothing is clamped and nothing is written.
// - Switches write on every change. Sliders follow a drag in the copy and write once, when the
//   interaction ends, and only a value the slider can hold (finite, within its range): a release that moved
//   nothing leaves a stored value outside the range as it is. Peak and trough are stored as whole percents.
// - The time fields work on minutes after midnight (no dates, so a daylight-saving day cannot shift them).
//   A stored minute count outside 0...1439 is shown clamped and written only when the user picks a time.
// - Nothing here posts or calls a service: the readers of these keys read them at each use.
// - appear() reads the six focus copies again (never writing); the circadian copies keep their values.
//
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "settings/SettingsStore.hpp"
#include "ui/models/PrefSliderModel.hpp"

namespace halvane::ui {

namespace focusdim {
inline constexpr const char* kFocusDimming = "Focus dimming";
inline constexpr const char* kFocusDimmingHelp = "Dim the active display except a lit region around the focused window.";
inline constexpr const char* kSpread = "Spotlight spread";
inline constexpr const char* kSpreadHelp = "How softly the lit region fades into the dimmed surround.";
inline constexpr const char* kSettle = "Re-dim delay";
inline constexpr const char* kSettleHelp =
    "After you switch windows the screen lightens; the new window only dims again once you've settled in it for "
    "this long.";
inline constexpr const char* kFollow = "Follow my display dim settings";
inline constexpr const char* kFollowHelp =
    "Match the inactive-display dim level and timing so the active monitor's periphery dims with the others.";
inline constexpr const char* kDimLevel = "Dim level";
inline constexpr const char* kBlur = "Glassmorphic blur";
inline constexpr const char* kBlurHelp = "Blur the dimmed surround instead of a flat tint.";

inline constexpr const char* kCircadianTitle = "Circadian curve";
inline constexpr const char* kCircadianFooter =
    "Used by the Circadian mode. Transitions ramp linearly over 30 minutes on either side of each anchor.";
inline constexpr const char* kDayStarts = "Day starts";
inline constexpr const char* kNightStarts = "Night starts";
inline constexpr const char* kPeak = "Daytime brightness";
inline constexpr const char* kTrough = "Nighttime brightness";
}  // namespace focusdim

struct FocusDimState {
    bool focusDimEnabled = false;
    double focusDimSpread = 0.2;
    bool focusDimFollow = true;
    double focusDimManualLevel = 0.6;
    bool focusDimBlur = false;
    double focusDimSettle = 2.0;
};

struct CircadianState {
    int dayStartMinutes = 420;  // as shown: the stored count clamped to 0...1439
    int nightStartMinutes = 1260;
    double peak = 100;
    double trough = 20;
};

enum class FocusField { focusDimEnabled, focusDimSpread, focusDimFollow, focusDimManualLevel, focusDimBlur, focusDimSettle };
const char* toString(FocusField field);

enum class FocusRow { focusDimming, spread, settle, follow, dimLevel, blur };
const char* toString(FocusRow row);
// Within the rich-pose card's own condition (its master switch).
bool showsFocusRow(FocusRow row, const FocusDimState& state);

inline constexpr PrefSliderRange kSpreadRange{0, 0.6, 0.02};
inline constexpr PrefSliderRange kSettleRange{0, 8, 0.5};
inline constexpr PrefSliderRange kDimLevelRange{0, 1, 0.05};
inline constexpr PrefSliderRange kCircadianLevelRange{0, 100, 1};

// A value the slider can hold: finite and within the range.
bool withinSlider(double value, PrefSliderRange range);

// "20%" from 0.2 (the value times 100, no decimals); "—" when that is no number a row can show
// (showableNumber).
std::string fractionPercentText(double fraction);
// "Instant" below 0.25, else "2.0s"; "—" when no number a row can show.
std::string settleText(double seconds);

// Minutes after midnight clamped to 0...1439 (as the picker shows a stored count).
int clampedMinutes(std::int64_t stored);
// hour × 60 + minute.
int minutesOf(int hour, int minute);
// A locale's time format with hours and minutes only: the seconds, fractions and time-zone sections and
// the separators before them are taken out ("HH:mm:ss" gives "HH:mm", "h:mm:ss AP" gives "h:mm AP"); a
// format without hours and minutes gives "HH:mm". Quoted text is kept.
std::string hoursMinutesFormat(const std::string& localeFormat);

class SensorsFocusModel {
public:
    explicit SensorsFocusModel(settings::SettingsStore& store);

    static FocusDimState readFocus(const settings::SettingsStore& store);
    static CircadianState readCircadian(const settings::SettingsStore& store);

    const FocusDimState& focus() const { return focus_; }
    const CircadianState& circadian() const { return circadian_; }

    // The appear refresh: the focus copies again; answers those that changed, in refresh order.
    std::vector<FocusField> appear();

    void setFocusDimEnabled(bool on);
    void dragSpread(double value) { focus_.focusDimSpread = value; }
    void commitSpread(double value);
    void dragSettle(double seconds) { focus_.focusDimSettle = seconds; }
    void commitSettle(double seconds);
    void setFollow(bool on);
    void dragManualLevel(double value) { focus_.focusDimManualLevel = value; }
    void commitManualLevel(double value);
    void setBlur(bool on);

    // A time picked in a field (minutes after midnight, 0...1439; others are refused).
    void setDayStart(int minutes);
    void setNightStart(int minutes);
    void dragPeak(double percent) { circadian_.peak = percent; }
    void commitPeak(double percent);
    void dragTrough(double percent) { circadian_.trough = percent; }
    void commitTrough(double percent);

private:
    settings::SettingsStore& store_;
    FocusDimState focus_;
    CircadianState circadian_;
};

}  // namespace halvane::ui
