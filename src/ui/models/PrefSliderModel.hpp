#pragma once
// The settings slider's rules, without a toolkit: the value text of a slider row, the snapping of a
// value to the slider's grid, and when the row commits (stores) its value.
//
// Value text (no format function given):
//   1. below 0.05 with a range starting at exactly 0: "Instant";
//   2. a step of 1 or more: the value truncated toward zero, then the suffix ("29.7" with "%" is "29%");
//   3. otherwise two decimals, then the suffix ("1.50s").
//   A value that is not finite, or lies beyond the 64-bit integer range, shows "—" (never converted; a
//   stored 1e30 is no setting anyone can read as a number).
//
// Commit: one commit per ended interaction, whatever the input. A pointer interaction (press, moves,
// release) commits once, at the release, with the value as it then stands; the press and the moves commit
// nothing. A keyboard step and a wheel notch are interactions of their own and commit once each, when they
// changed the value. A key or wheel step during a drag belongs to the drag (committed at its release).

#include <optional>
#include <string>
#include <string_view>

namespace halvane::ui {

inline constexpr const char* kInstantText = "Instant";
// What a settings row shows for a value it cannot show as a number.
inline constexpr const char* kNoValueText = "\u2014";

// Whether a value can be shown as a number in a settings row: finite and within the 64-bit signed range.
// Every value text of the settings window shows kNoValueText for any other value.
bool showableNumber(double value);

// The slider ranges of the settings window: bounds (both included) and step.
struct PrefSliderRange {
    double min = 0;
    double max = 1;
    double step = 1;
};

std::string prefSliderValueText(double value, double lower, double step, std::string_view suffix);

// The nearest value of the grid lower + k × step within [lower, upper] (the value clamped when step <= 0).
double snapToStep(double value, double lower, double upper, double step);

class SliderCommitMachine {
public:
    enum class Input { press, move, release, keyStep, wheelStep };

    // Feeds one input; `changed` says whether it changed the slider's value (moves, keys and wheel
    // steps). True when the row commits now.
    bool feed(Input input, bool changed = true);
    bool dragging() const { return dragging_; }

private:
    bool dragging_ = false;
};

}  // namespace halvane::ui
