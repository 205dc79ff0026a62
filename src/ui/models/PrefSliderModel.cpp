/*
 * Implements the settings slider row's value text, grid snapping and commit decision.
 * prefSliderValueText runs showableNumber first, so no out-of-range double ever reaches the
 * integer conversion. SliderCommitMachine keeps a single drag flag that decides whether key and
 * wheel steps commit on their own.
 */
#include "ui/models/PrefSliderModel.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace halvane::ui {

namespace {
// 2^63: the first double past the 64-bit signed range (-2^63 is the last one in it).
constexpr double kInt64Bound = 9223372036854775808.0;
}  // namespace

bool showableNumber(double value) {
    // NaN and infinities fail isfinite; -2^63 passes the lower test because it fits in int64,
    // while 2^63 fails the upper one.
    return std::isfinite(value) && value < kInt64Bound && value >= -kInt64Bound;
}

std::string prefSliderValueText(double value, double lower, double step, std::string_view suffix) {
    if (!showableNumber(value)) return kNoValueText;
    if (value < 0.05 && lower == 0.0) return kInstantText;
    // Truncation goes toward zero, so 29.7 shows "29" and -2.7 shows "-2".
    if (step >= 1.0) return std::to_string(static_cast<std::int64_t>(std::trunc(value))) + std::string(suffix);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return std::string(buffer) + std::string(suffix);
}

double snapToStep(double value, double lower, double upper, double step) {
    if (!std::isfinite(value)) return lower;
    if (value <= lower) return lower;
    if (value >= upper) return upper;
    if (step <= 0) return value;
    // Example: lower 0, upper 1, step 0.6, value 0.95 gives k = round(1.58) = 2 and a snapped 1.2,
    // which the next line caps to 1.
    const double k = std::round((value - lower) / step);
    const double snapped = lower + k * step;
    return snapped > upper ? upper : snapped;
}

bool SliderCommitMachine::feed(Input input, bool changed) {
    switch (input) {
        case Input::press: dragging_ = true; return false;
        case Input::move: return false;
        case Input::release: {
            // A release without a preceding press commits nothing.
            const bool was = dragging_;
            dragging_ = false;
            return was;
        }
        case Input::keyStep:
        case Input::wheelStep: return !dragging_ && changed;
    }
    return false;
}

}  // namespace halvane::ui
