/*
 * Builds a display card's view from plain input through small pure tests for the name, levels,
 * pills, time-out text and the section and ultra-wide size tests. Physical size wins over the
 * pixel aspect whenever it is known. An EasedFlag drives the card's expand and caption motions
 * with easeInOut, and its value is computed from the clock on each query, never stepped.
 */
#include "ui/models/DisplayCardModel.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

namespace halvane::ui {

namespace {
using display::BrightnessSupport;
using settings::DimmingPreset;

constexpr double kMmPerInch = 25.4;
constexpr double kKnownSideMm = 1.0;
// For example, an 800 × 335 mm panel has a hypot of about 867 mm, or 34.1 inches, which just
// passes.
constexpr double kSectionDiagonalInches = 34.0;
constexpr double kSectionAspect = 2.3;
// 39 inches is 990.6 mm of width: 1000 mm passes, 800 mm (31.5 inches) does not.
constexpr double kUltrawideWidthInches = 39.0;
constexpr double kUltrawideAspect = 2.9;
// 2^63: the first double beyond the 64-bit range (every double below it and at or above -2^63 converts).
constexpr double kInt64Limit = 9223372036854775808.0;

int clampLevel(int level) { return std::clamp(level, 0, 100); }

bool physicalSizeKnown(platform::Size mm) { return mm.width > kKnownSideMm && mm.height > kKnownSideMm; }

// Only spaces and tabs count as blank, and an empty string is blank too. The connector is not
// cleaned, so a tab there still counts.
bool isBlank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c == ' ' || c == '\t'; });
}
}  // namespace

// For example, 125 gives "2m 5s", 120 gives "2m", and -90 gives "-90s", since every value below 60
// takes the seconds branch.
std::string timeoutLabel(std::int64_t n) {
    if (n == 0) return "Instant";
    if (n < 60) return std::to_string(n) + "s";
    const std::int64_t minutes = n / 60;
    const std::int64_t seconds = n % 60;
    if (seconds == 0) return std::to_string(minutes) + "m";
    return std::to_string(minutes) + "m " + std::to_string(seconds) + "s";
}

std::string timeoutLabelForSeconds(double seconds) {
    if (!std::isfinite(seconds)) return kNoNumber;
    const double whole = std::trunc(seconds);
    // The range is checked on the truncated value, before the cast: 1e19 shows "—", while exactly
    // -2^63 still converts.
    if (whole >= kInt64Limit || whole < -kInt64Limit) return kNoNumber;
    return timeoutLabel(static_cast<std::int64_t>(whole));
}

std::optional<int> wholePercent(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double r = std::round(value);
    // The check is made after rounding, so a value just beyond INT_MAX that rounds outside the int
    // range is refused before the cast.
    if (r > double(INT_MAX) || r < double(INT_MIN)) return std::nullopt;
    return static_cast<int>(r);
}

std::string displayLabel(const std::string& name, const std::string& connector) {
    std::string line = name;
    // One line: line breaks, tabs and other control characters become spaces.
    for (char& c : line) {
        // Only single bytes are replaced, and UTF-8 bytes of non-ASCII characters are all at or
        // above 0x80, so they pass unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = ' ';
    }
    // The cleaned name wins; after it comes the connector, then "Display".
    if (!isBlank(line)) return line;
    if (!isBlank(connector)) return connector;
    return "Display";
}

bool presetShowsTimeout(DimmingPreset preset) {
    switch (preset) {
        case DimmingPreset::focus:
        case DimmingPreset::spotlight:
        case DimmingPreset::instant:
        case DimmingPreset::theater:
        case DimmingPreset::focusAmbient:
            return true;
        // Every other preset, manual and presenting among them, shows no time-out.
        default:
            return false;
    }
}

bool surfacesSectionOptions(const SectionTestInput& in) {
    // Unsupported and presenting refuse before the only-display rule, so a lone display offers
    // sections whatever its size.
    if (in.support == BrightnessSupport::unsupported) return false;
    if (in.preset == DimmingPreset::presenting) return false;
    if (in.isOnlyDisplay) return true;
    if (physicalSizeKnown(in.physicalSizeMm)) {
        const double diagonal = std::hypot(in.physicalSizeMm.width, in.physicalSizeMm.height) / kMmPerInch;
        return diagonal >= kSectionDiagonalInches;
    }
    // Checking the height guards the division; without a physical size or a height the answer is
    // false.
    if (in.bounds.height > 0) return in.bounds.width / in.bounds.height >= kSectionAspect;
    return false;
}

bool isUltrawide(platform::Size physicalSizeMm, platform::Size bounds) {
    if (physicalSizeKnown(physicalSizeMm)) return physicalSizeMm.width / kMmPerInch >= kUltrawideWidthInches;
    if (bounds.height > 0) return bounds.width / bounds.height >= kUltrawideAspect;
    return false;
}

std::string unsupportedNotice(display::UnsupportedReason reason) {
    switch (reason) {
        case display::UnsupportedReason::noChannelAccess:
            return "No access to this monitor's I2C bus: join the i2c group or load the i2c-dev module.";
        case display::UnsupportedReason::noAnswer:
            // noAnswer leaves the switch and takes the shared DDC notice below, as any other value
            // would.
            break;
    }
    return "This monitor doesn't accept brightness commands over DDC.";
}

std::string brightnessAccessibleValue(const std::string& name, int level) {
    return name + ", brightness " + std::to_string(level) + " %";
}

DisplayCardView displayCardView(const DisplayCardInput& in) {
    const auto& d = in.display;
    DisplayCardView v;
    v.name = displayLabel(d.name, in.connector);
    v.controllable = d.support != BrightnessSupport::unsupported;
    const auto& snap = in.dimState;
    // The snapshot's current brightness, when present, is shown over the stored one; 130 is drawn
    // as 100.
    v.shownLevel = clampLevel(snap && snap->currentBrightness ? *snap->currentBrightness : d.brightness);
    v.dimmed = snap && snap->isDimmed;
    v.restoreLevel = clampLevel(snap ? snap->preferredBrightness : d.brightness);
    // For example, shown 20 and restore 70 while dimmed shows "Restores to 70% when active". The
    // caption text is built even when it is hidden.
    v.captionVisible = v.dimmed && v.restoreLevel != v.shownLevel;
    v.caption = "Restores to " + std::to_string(v.restoreLevel) + "% when active";
    v.percentText = std::to_string(v.shownLevel);
    v.sliderAccessibleValue = brightnessAccessibleValue(v.name, v.shownLevel);
    v.accent = in.cursorHere && v.controllable;
    if (!v.controllable) v.notice = unsupportedNotice(d.unsupportedReason);

    // Status pills, in slot order.
    if (!v.controllable) {
        // The No DDC pill takes the first slot in place of Active, so an uncontrollable display
        // under the cursor never shows Active.
        v.pills.push_back({PillKind::noDdc, "No DDC", "exclamationmark.triangle.fill", Tint::yellow});
    } else if (in.cursorHere) {
        v.pills.push_back({PillKind::active, "Active", "cursorarrow", Tint::accent});
    }
    if (d.support == BrightnessSupport::software) {
        v.pills.push_back({PillKind::software, "Software", "slider.horizontal.below.square.filled.and.square", Tint::teal});
    }
    // Only focus, instant and focus + ambient show the anchor pill; spotlight and theater show a
    // time-out but no anchor.
    const bool anchorPreset = in.preset == DimmingPreset::focus || in.preset == DimmingPreset::instant ||
                              in.preset == DimmingPreset::focusAmbient;
    if (d.isAnchor && anchorPreset && v.controllable) {
        v.pills.push_back({PillKind::anchor, "Anchor", "pin.fill", Tint::blue});
    }
    // The sections pill follows the stored switch, not the size test that decides
    // offersSectionOptions.
    if (v.controllable && in.sectionDimEnabled && in.preset != DimmingPreset::presenting) {
        v.pills.push_back({PillKind::sections, "Sections", "rectangle.split.3x1.fill", Tint::indigo});
    }
    if (v.dimmed) v.pills.push_back({PillKind::dimmed, "Dimmed", "moon.fill", Tint::orange});
    v.showsIdle = v.controllable && !in.cursorHere && !d.isAnchor && !v.dimmed;

    v.showsTimeout = presetShowsTimeout(in.preset);
    v.timeoutText = timeoutLabelForSeconds(in.effectiveTimeout);
    v.offersSectionOptions = surfacesSectionOptions(
        {.support = d.support, .preset = in.preset, .isOnlyDisplay = in.isOnlyDisplay,
         .physicalSizeMm = in.physicalSizeMm, .bounds = in.bounds});
    v.ultrawide = isUltrawide(in.physicalSizeMm, in.bounds);
    return v;
}

// ---- Motion ----------------------------------------------------------------------------------------------

double easeInOut(double t) {
    // Values outside 0...1 are clamped, and the ends are returned exactly without solving.
    t = std::clamp(t, 0.0, 1.0);
    if (t <= 0.0 || t >= 1.0) return t;
    // x(u) = 3(1-u)²u·0.42 + 3(1-u)u²·0.58 + u³ rises with u: solved for u by bisection, then y(u).
    constexpr double x1 = 0.42, x2 = 0.58;
    auto bezier = [](double u, double p1, double p2) {
        const double v = 1.0 - u;
        return 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u;
    };
    double lo = 0.0, hi = 1.0, u = t;
    // Sixty halvings shrink the bracket to 2^-60, below a double's resolution here. y(u) then uses
    // control points 0 and 1, so t = 0.5 gives u = 0.5 and y = 0.375 + 0.125 = 0.5.
    for (int i = 0; i < 60; ++i) {
        u = (lo + hi) / 2;
        (bezier(u, x1, x2) < t ? lo : hi) = u;
    }
    return bezier(u, 0.0, 1.0);
}

bool EasedFlag::set(bool on, rt::TimePoint now) {
    if (on == on_) return false;
    // from_ takes the eased value now, so a reversal starts where the motion stands. For example,
    // at 80 of 160 ms from off to on, set(false) starts from 0.5 and spends a full 160 ms going
    // back to 0.
    from_ = value(now);
    on_ = on;
    start_ = now;
    return true;
}

void EasedFlag::jump(bool on) {
    on_ = on;
    from_ = on ? 1.0 : 0.0;
    // With no start, progress is 1 and value returns from_, which already equals the target.
    start_.reset();
}

double EasedFlag::progress(rt::TimePoint now) const {
    if (!start_ || duration_ <= rt::Duration::zero()) return 1.0;
    // A time before the start gives a negative fraction, which is clamped to 0.
    const double t = std::chrono::duration<double>(now - *start_) / std::chrono::duration<double>(duration_);
    return std::clamp(t, 0.0, 1.0);
}

double EasedFlag::value(rt::TimePoint now) const {
    const double to = on_ ? 1.0 : 0.0;
    return from_ + (to - from_) * easeInOut(progress(now));
}

// After jump, or before any set, start_ is empty, so the flag never reads as moving.
bool EasedFlag::isMoving(rt::TimePoint now) const { return start_.has_value() && progress(now) < 1.0; }

}  // namespace halvane::ui
