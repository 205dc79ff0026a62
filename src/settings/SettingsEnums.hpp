#pragma once
// The enumerated settings declared with the settings store. Each is stored as its raw string (equal to
// the case name); absent or unrecognised text reads as the first case.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "settings/RawEnum.hpp"

namespace halvane::settings {

// "dimPoolingMode": how the idle-dim deadlines of several displays that fall within "dimPoolingWindow"
// are pooled.
enum class DimPoolingMode { off, sooner, later };
template <>
struct RawValues<DimPoolingMode> {
    static constexpr std::array<std::string_view, 3> names{"off", "sooner", "later"};
};

// "dayNightSource": day and night follow the system's dark appearance or the circadian schedule.
enum class DayNightSource { system, schedule };
template <>
struct RawValues<DayNightSource> {
    static constexpr std::array<std::string_view, 2> names{"system", "schedule"};
};

// "activeDisplaySource": which signal names the active display.
enum class ActiveDisplaySource { cursor, window, either };
template <>
struct RawValues<ActiveDisplaySource> {
    static constexpr std::array<std::string_view, 3> names{"cursor", "window", "either"};
};

// "summonTriggerMode": a gaze summon is triggered by the hot key or by dwelling on a display.
enum class SummonTriggerMode { hotkey, dwell };
template <>
struct RawValues<SummonTriggerMode> {
    static constexpr std::array<std::string_view, 2> names{"hotkey", "dwell"};
};

// The reading rule shared by all four: absent or unrecognised text gives the first case.
template <RawEnum E>
constexpr E enumOrFirst(const std::optional<std::string>& text) {
    if (!text) return static_cast<E>(0);
    return fromString<E>(*text).value_or(static_cast<E>(0));
}

}  // namespace halvane::settings
