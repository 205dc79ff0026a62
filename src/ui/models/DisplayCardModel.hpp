#pragma once
// A display card's rules, without a toolkit: the level it shows, the dim caption, the status pills, the
// accent, the unsupported notice, the section-option and ultra-wide tests, the time-out text and the name.
//
// Outside input is handled here once: a display name comes from the monitor's EDID and is shown as plain
// text on one line (control characters become spaces; an empty or blank name shows the connector, else
// "Display"); levels outside 0...100 are drawn clamped; a time-out that is not a finite number or does
// not fit a 64-bit integer shows "—" and is never converted.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/DimSnapshot.hpp"
#include "display/DisplayState.hpp"
#include "platform/Geometry.hpp"
#include "runtime/Time.hpp"
#include "settings/DimmingPreset.hpp"

namespace halvane::ui {

// The text shown for a number that cannot be shown.
inline constexpr const char* kNoNumber = "—";

// The compact idle time-out text of a whole number of seconds: "Instant" for 0, "{n}s" up to 59 (negative
// values included), "{n/60}m" for whole minutes, else "{n/60}m {n mod 60}s".
std::string timeoutLabel(std::int64_t seconds);
// The same for stored seconds, truncated toward zero; "—" for NaN, infinities and values beyond 64 bits.
std::string timeoutLabelForSeconds(double seconds);

// A slider's report as a whole percent, rounded half away from zero; none when it is not a finite number
// or beyond the int range.
std::optional<int> wholePercent(double value);

// The name shown for a display (see above).
std::string displayLabel(const std::string& name, const std::string& connector);

// The preset shows per-display idle time-outs: focus, spotlight, instant, theater, focus + ambient.
bool presetShowsTimeout(settings::DimmingPreset preset);

struct SectionTestInput {
    display::BrightnessSupport support = display::BrightnessSupport::supported;
    settings::DimmingPreset preset = settings::DimmingPreset::manual;
    bool isOnlyDisplay = false;
    platform::Size physicalSizeMm;  // a side of 1 mm or less: unknown
    platform::Size bounds;          // pixels
};
// Whether the card offers the section options itself.
bool surfacesSectionOptions(const SectionTestInput& in);
// The stricter test handed to the section options: a physical width of 39" or more, else (no physical
// size) an aspect ratio of at least 2.9.
bool isUltrawide(platform::Size physicalSizeMm, platform::Size bounds);

enum class PillKind { noDdc, active, software, anchor, sections, dimmed };
enum class Tint { yellow, accent, teal, blue, indigo, orange };
struct Pill {
    PillKind kind;
    std::string text;
    std::string symbol;
    Tint tint;
    bool operator==(const Pill&) const = default;
};

struct DisplayCardInput {
    display::DisplayState display;
    settings::DimmingPreset preset = settings::DimmingPreset::manual;
    bool cursorHere = false;
    std::optional<display::DimSnapshot> dimState;
    double effectiveTimeout = 0;
    bool isOnlyDisplay = false;
    bool sectionDimEnabled = false;  // the stored (or defaulted) section-dimming switch of the display
    std::string connector;           // "DP-1", or empty
    platform::Size physicalSizeMm;
    platform::Size bounds;
};

struct DisplayCardView {
    std::string name;
    int shownLevel = 0;
    bool dimmed = false;
    int restoreLevel = 0;
    bool captionVisible = false;
    std::string caption;  // "Restores to {n}% when active"
    std::vector<Pill> pills;
    bool showsIdle = false;
    bool accent = false;       // the cursor's controllable display
    bool controllable = true;  // else the notice stands in place of the slider and caption
    std::string notice;
    bool showsTimeout = false;
    std::string timeoutText;
    bool offersSectionOptions = false;
    bool ultrawide = false;
    std::string percentText;     // "63"
    std::string sliderAccessibleValue;  // "<name>, brightness 63 %"
};

DisplayCardView displayCardView(const DisplayCardInput& in);

// The notice of a display without a brightness path, by the reason the display layer found.
std::string unsupportedNotice(display::UnsupportedReason reason);

// "<name>, brightness 63 %".
std::string brightnessAccessibleValue(const std::string& name, int level);

// ---- Motion ----------------------------------------------------------------------------------------------
//
// The card moves in two ways: its options panel opens and closes in kExpandDuration (the chevron turns,
// the panel fades and slides in from the top edge while the card grows, ui/models/OptionsPanelModel
// panelTransition), and its dim caption fades in and out in kCaptionFade. Both follow the ease-in-out
// curve. Nothing is drawn for them while they stand still: the owner draws frames only while isMoving().

inline constexpr std::chrono::milliseconds kExpandDuration{160};
inline constexpr std::chrono::milliseconds kCaptionFade{180};

// The ease-in-out timing curve (the cubic Bezier through (0.42, 0) and (0.58, 1)) at `t` in 0...1
// (clamped): 0 at 0, 0.5 at 0.5, 1 at 1, flat at both ends.
double easeInOut(double t);

// A flag that moves between off (0) and on (1) along easeInOut in a fixed time. A new target mid-way
// starts from where the motion stands and takes the same time; the same target again changes nothing.
class EasedFlag {
public:
    EasedFlag(rt::Duration duration, bool on) : duration_(duration), from_(on ? 1.0 : 0.0), on_(on) {}

    // Moves towards `on` from `now`; true when a motion started.
    bool set(bool on, rt::TimePoint now);
    // Stands at `on` at once (a first showing, a card drawn without a clock).
    void jump(bool on);

    bool target() const { return on_; }
    // Where the flag stands at `now`: 0 (off) to 1 (on), eased.
    double value(rt::TimePoint now) const;
    bool isMoving(rt::TimePoint now) const;

private:
    double progress(rt::TimePoint now) const;  // 0...1 of the time, not eased

    rt::Duration duration_;
    double from_;
    bool on_;
    std::optional<rt::TimePoint> start_;
};

}  // namespace halvane::ui
