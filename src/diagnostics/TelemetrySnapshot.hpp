#pragma once
// TelemetrySnapshot: the anonymous usage document, one JSON object whose keys are always all present, in
// the order of the fields below. Numbers are signed 64-bit integers. Decoding requires every key with its
// JSON type (a number must be an integer that fits); anything else is refused with a reason.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::diagnostics {

struct TelemetrySnapshot {
    std::int64_t schemaVersion = 1;
    std::string anonId;
    std::string appVersion;
    std::int64_t osMajor = 0;
    std::string arch;
    std::int64_t displayCount = 0;
    std::string activePreset;
    std::int64_t visiblePresetCount = 0;
    std::int64_t appRuleCount = 0;
    std::int64_t dimFloorMedian = 0;
    std::int64_t idleTimeoutActive = 0;
    std::int64_t dimDurationMs = 0;
    std::int64_t restoreDurationMs = 0;
    std::string activeDisplaySource;
    std::string poolingMode;
    bool dimWhenAway = false;
    bool dimOthersDuringFullscreen = false;
    bool softwareDimming = false;
    bool useDayNightFloor = false;
    bool gazeEnabled = false;
    bool attentionDimEnabled = false;
    bool focusDimEnabled = false;
    bool richPoseEnabled = false;
    std::int64_t ddcWriteFailures = 0;
    std::int64_t softwareFallbacks = 0;

    bool operator==(const TelemetrySnapshot&) const = default;

    std::string toJson() const;
    static std::optional<TelemetrySnapshot> fromJson(std::string_view text, std::string* error = nullptr);
};

// Median of dim floors: 0 for none; the middle value of an odd count; for an even count the sum of the two
// middle values divided by 2, the remainder dropped.
std::int64_t medianOfFloors(std::vector<int> floors);

// `value` rounded to the nearest integer, halves away from zero; `fallback` when the value is not finite
// or the result does not fit a signed 64-bit integer.
std::int64_t roundedOr(double value, std::int64_t fallback);

}  // namespace halvane::diagnostics
