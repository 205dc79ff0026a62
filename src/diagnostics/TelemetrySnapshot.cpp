/*
 * Converts TelemetrySnapshot to and from JSON, and provides the two number helpers used to fill
 * it. Both directions walk the same forEachField list, so the key order toJson writes and the keys
 * fromJson demands stay in step. toJson puts every field into an insertion-ordered object;
 * fromJson stops at the first missing or mistyped key and reports it. medianOfFloors and roundedOr
 * turn settings values into the integer fields.
 */
#include "diagnostics/TelemetrySnapshot.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace halvane::diagnostics {

namespace {

using Json = nlohmann::ordered_json;

// One table of the keys, their JSON types and fields, used by both directions.
template <class Visitor>
void forEachField(TelemetrySnapshot& s, Visitor&& v) {
    // A field added here is written by toJson and becomes required by fromJson in the same step.
    v("schemaVersion", s.schemaVersion);
    v("anonId", s.anonId);
    v("appVersion", s.appVersion);
    v("osMajor", s.osMajor);
    v("arch", s.arch);
    v("displayCount", s.displayCount);
    v("activePreset", s.activePreset);
    v("visiblePresetCount", s.visiblePresetCount);
    v("appRuleCount", s.appRuleCount);
    v("dimFloorMedian", s.dimFloorMedian);
    v("idleTimeoutActive", s.idleTimeoutActive);
    v("dimDurationMs", s.dimDurationMs);
    v("restoreDurationMs", s.restoreDurationMs);
    v("activeDisplaySource", s.activeDisplaySource);
    v("poolingMode", s.poolingMode);
    v("dimWhenAway", s.dimWhenAway);
    v("dimOthersDuringFullscreen", s.dimOthersDuringFullscreen);
    v("softwareDimming", s.softwareDimming);
    v("useDayNightFloor", s.useDayNightFloor);
    v("gazeEnabled", s.gazeEnabled);
    v("attentionDimEnabled", s.attentionDimEnabled);
    v("focusDimEnabled", s.focusDimEnabled);
    v("richPoseEnabled", s.richPoseEnabled);
    v("ddcWriteFailures", s.ddcWriteFailures);
    v("softwareFallbacks", s.softwareFallbacks);
}

}  // namespace

std::string TelemetrySnapshot::toJson() const {
    Json doc = Json::object();
    // forEachField takes a non-const snapshot, so the const toJson walks a copy.
    TelemetrySnapshot copy = *this;
    forEachField(copy, [&](const char* key, const auto& field) { doc[key] = field; });
    // Compact output with no indentation; invalid UTF-8 in a string is replaced instead of making
    // dump throw.
    return doc.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<TelemetrySnapshot> TelemetrySnapshot::fromJson(std::string_view text, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<TelemetrySnapshot> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    // Parsing with exceptions off: malformed text yields a discarded value instead of throwing.
    Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return fail("not a JSON object");
    TelemetrySnapshot s;
    std::string problem;
    forEachField(s, [&](const char* key, auto& field) {
        // After the first problem the remaining fields are skipped, so the error names the first
        // failing key in table order.
        if (!problem.empty()) return;
        auto it = doc.find(key);
        if (it == doc.end()) {
            problem = std::string("missing \"") + key + "\"";
            return;
        }
        using Field = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<Field, bool>) {
            if (!it->is_boolean()) problem = std::string("\"") + key + "\" is not a Boolean";
            else field = it->template get<bool>();
        } else if constexpr (std::is_same_v<Field, std::string>) {
            if (!it->is_string()) problem = std::string("\"") + key + "\" is not a string";
            else field = it->template get<std::string>();
        } else {
            // Accepts signed integers and unsigned ones up to INT64_MAX; a float such as 3.0 or a
            // larger unsigned value is refused.
            if (it->is_number_integer() && !(it->is_number_unsigned() && it->template get<std::uint64_t>() >
                                                                               static_cast<std::uint64_t>(INT64_MAX))) {
                field = it->template get<std::int64_t>();
            } else {
                problem = std::string("\"") + key + "\" is not a 64-bit integer";
            }
        }
    });
    if (!problem.empty()) return fail(problem);
    return s;
}

std::int64_t medianOfFloors(std::vector<int> floors) {
    if (floors.empty()) return 0;
    std::sort(floors.begin(), floors.end());
    const std::size_t n = floors.size();
    if (n % 2 == 1) return floors[n / 2];
    // Widened to 64 bits before adding; floors 40 and 71 give 111 / 2 = 55.
    return (static_cast<std::int64_t>(floors[n / 2 - 1]) + floors[n / 2]) / 2;
}

std::int64_t roundedOr(double value, std::int64_t fallback) {
    if (!std::isfinite(value)) return fallback;
    const double r = std::round(value);
    // 2^63 is exactly representable; every double below it (and at or above -2^63) converts safely.
    if (r >= 9223372036854775808.0 || r < -9223372036854775808.0) return fallback;
    // Example: 349.6 gives 350, while 1e19 already returned the fallback at the bound check.
    return static_cast<std::int64_t>(r);
}

}  // namespace halvane::diagnostics
