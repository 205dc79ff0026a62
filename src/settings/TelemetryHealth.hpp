#pragma once
// TelemetryHealth: counts brightness-path trouble between two usage snapshots: failed DDC writes and
// automatic moves of a display to the software gamma fallback. The brightness controller increments, the
// usage snapshot's builder drains. The counters live in the preferences ("telemetry.ddcWriteFailures",
// "telemetry.softwareFallbacks"; absent means 0), so they survive restarts until the next drain.
//
// Threads: callable from any thread. One lock serialises every read-modify-write of the two counters, so
// an increment made while a drain runs is counted either before the drain (and returned by it) or after
// it (and kept for the next one), never lost. A stored value that is not a count (negative, or not a
// number) counts as 0; a counter stops at the largest integer instead of wrapping.

#include <cstdint>
#include <mutex>

#include "runtime/DefaultsStore.hpp"

namespace halvane::settings {

class TelemetryHealth {
  public:
    struct Counts {
        std::int64_t ddcWriteFailures = 0;
        std::int64_t softwareFallbacks = 0;
        bool operator==(const Counts&) const = default;
    };

    // The process's one instance, on rt::DefaultsStore::standard(); created on first use, never destroyed.
    static TelemetryHealth& shared();

    explicit TelemetryHealth(rt::DefaultsStore& defaults);
    TelemetryHealth(const TelemetryHealth&) = delete;
    TelemetryHealth& operator=(const TelemetryHealth&) = delete;

    void recordDDCWriteFailure();
    void recordSoftwareFallback();
    // Returns both counters and stores 0 in both.
    Counts drain();

  private:
    void increment(const char* key);
    std::int64_t read(const char* key) const;

    std::mutex lock_;
    rt::DefaultsStore& defaults_;
};

}  // namespace halvane::settings
