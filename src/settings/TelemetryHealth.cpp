/*
 * Keeps the two trouble counters in the defaults store and serialises every change to them: each
 * record method goes through increment, which reads, adds one and writes back under lock_, while
 * drain reads both counters and stores 0 in both under that same lock.
 */
#include "settings/TelemetryHealth.hpp"

#include <limits>

#include "settings/SettingsKeys.hpp"

namespace halvane::settings {

TelemetryHealth& TelemetryHealth::shared() {
    // Allocated once and never deleted.
    static TelemetryHealth* const instance = new TelemetryHealth(rt::DefaultsStore::standard());
    return *instance;
}

TelemetryHealth::TelemetryHealth(rt::DefaultsStore& defaults) : defaults_(defaults) {}

std::int64_t TelemetryHealth::read(const char* key) const {
    const auto value = defaults_.object(key);
    if (!value) return 0;
    // A negative stored count, say -3, reads as 0.
    const std::int64_t count = rt::DefaultsStore::toInteger(*value);
    return count > 0 ? count : 0;
}

void TelemetryHealth::increment(const char* key) {
    std::lock_guard guard(lock_);
    const std::int64_t count = read(key);
    // At the largest 64-bit integer the count stays there instead of overflowing.
    defaults_.set(key, rt::Value(count == std::numeric_limits<std::int64_t>::max() ? count : count + 1));
}

void TelemetryHealth::recordDDCWriteFailure() {
    increment(keys::telemetryDdcWriteFailures);
}

void TelemetryHealth::recordSoftwareFallback() {
    increment(keys::telemetrySoftwareFallbacks);
}

TelemetryHealth::Counts TelemetryHealth::drain() {
    std::lock_guard guard(lock_);
    Counts counts{read(keys::telemetryDdcWriteFailures), read(keys::telemetrySoftwareFallbacks)};
    defaults_.set(keys::telemetryDdcWriteFailures, rt::Value(std::int64_t{0}));
    defaults_.set(keys::telemetrySoftwareFallbacks, rt::Value(std::int64_t{0}));
    return counts;
}

}  // namespace halvane::settings
