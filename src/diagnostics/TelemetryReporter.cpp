/*
 * Decides whether a usage snapshot is due, builds it from settings, displays, error counters and
 * build facts, and posts it as JSON. reportIfDue checks the enabled setting, a non-empty service
 * address and the last-sent time (skipped when the debug variable is "1"). It then builds the
 * snapshot and spawns sendAndRecord on the main strand, which awaits send and stores the send time
 * only when send returns true. The error counts come from health.drain() when the snapshot is
 * built, before any send is tried.
 */
#include "diagnostics/TelemetryReporter.hpp"

#include <sys/utsname.h>

#include <cstdlib>

#include "runtime/Log.hpp"
#include "settings/SettingsKeys.hpp"

namespace halvane::diagnostics {

namespace {

const rt::Log kLog("telemetry");

// Fallbacks for the duration fields when the stored seconds cannot be turned into milliseconds:
// 1.5 s gives 1500, 0.35 s gives 350.
constexpr double kDefaultDimDuration = 1.5;
constexpr double kDefaultRestoreDuration = 0.35;

}  // namespace

TelemetryReporter::TelemetryReporter(Dependencies deps) : deps_(std::move(deps)) {}

// Returns a copy of the value, so the result stays valid if the environment later changes; nullopt
// when the variable is unset.
std::optional<std::string> TelemetryReporter::processEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::int64_t TelemetryReporter::systemOsMajor() {
    utsname names{};
    // A failing uname gives 0; otherwise strtoll reads the leading digits of the release and stops
    // at the first dot, so a release with no leading digits also gives 0.
    if (::uname(&names) != 0) return 0;
    return std::strtoll(names.release, nullptr, 10);
}

const char* TelemetryReporter::buildArch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__i386__)
    return "i386";
#elif defined(__arm__)
    return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#elif defined(__powerpc64__)
    return "ppc64";
#else
    return "unknown";
#endif
}

std::string TelemetryReporter::endpoint(const std::string& baseUrl) {
    std::string url = baseUrl;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url + "/telemetry";
}

rt::TaskHandle TelemetryReporter::reportIfDue() {
    if (!deps_.settings.telemetryEnabled()) return {};
    if (!deps_.app.serviceBaseUrl || deps_.app.serviceBaseUrl->empty()) return {};
    const auto debug = deps_.environment(kDebugVariable);
    // Only the exact value "1" skips the interval check; a missing variable or any other value
    // keeps it.
    if (!(debug && *debug == "1")) {
        // With no stored time (never sent successfully) the check is skipped and the report is
        // due.
        if (auto last = deps_.settings.telemetryLastSent()) {
            const double elapsed = deps_.runtime.clock().wallSeconds() - *last;
            if (elapsed < kMinimumIntervalSeconds) return {};
        }
    }
    // The snapshot is built here, synchronously, before the task is spawned; the returned handle
    // is the caller's only link to the send.
    return rt::spawn(deps_.runtime.mainStrand(), sendAndRecord(makeSnapshot()));
}

TelemetrySnapshot TelemetryReporter::makeSnapshot() {
    settings::SettingsStore& s = deps_.settings;
    std::vector<platform::DisplayID> displays;
    // Without a display server the list stays empty, giving displayCount 0 and dimFloorMedian 0.
    if (deps_.displays) displays = deps_.displays->activeDisplays();
    const settings::DimmingPreset preset = s.activePreset();
    const auto counts = deps_.health.drain();
    std::vector<int> floors;
    floors.reserve(displays.size());
    for (platform::DisplayID id : displays) floors.push_back(std::clamp(s.dimFloor(id), 0, 100));

    TelemetrySnapshot snap;
    snap.schemaVersion = 1;
    snap.anonId = deps_.identity.anonymousId(s.telemetrySalt());
    snap.appVersion = deps_.app.shortVersion.value_or("0");
    snap.osMajor = deps_.osMajor;
    snap.arch = buildArch();
    snap.displayCount = static_cast<std::int64_t>(displays.size());
    snap.activePreset = std::string(settings::toString(preset));
    snap.visiblePresetCount = static_cast<std::int64_t>(s.visiblePresets().size());
    snap.appRuleCount = static_cast<std::int64_t>(s.appPresetRules().size());
    snap.dimFloorMedian = medianOfFloors(floors);
    // A stored value that roundedOr rejects falls back to the default, itself passed through
    // roundedOr with 0 as the last resort.
    snap.idleTimeoutActive = roundedOr(s.idleTimeout(preset), roundedOr(settings::defaultIdleTimeout(preset), 0));
    // Seconds to milliseconds: a stored 0.8 becomes 800.
    snap.dimDurationMs = roundedOr(s.dimDuration() * 1000.0, roundedOr(kDefaultDimDuration * 1000.0, 0));
    snap.restoreDurationMs = roundedOr(s.restoreDuration() * 1000.0, roundedOr(kDefaultRestoreDuration * 1000.0, 0));
    snap.activeDisplaySource = std::string(settings::toString(s.activeDisplaySource()));
    snap.poolingMode = std::string(settings::toString(s.dimPoolingMode()));
    snap.dimWhenAway = s.dimWhenAway();
    snap.dimOthersDuringFullscreen = s.dimOthersDuringFullscreen();
    snap.softwareDimming = s.softwareDimmingEnabled();
    snap.useDayNightFloor = s.useDayNightFloor();
    snap.gazeEnabled = s.gazeEnabled();
    snap.attentionDimEnabled = s.attentionDimEnabled();
    snap.focusDimEnabled = s.focusDimEnabled();
    snap.richPoseEnabled = s.richPoseEnabled();
    snap.ddcWriteFailures = counts.ddcWriteFailures;
    snap.softwareFallbacks = counts.softwareFallbacks;
    return snap;
}

rt::Task<bool> TelemetryReporter::send(TelemetrySnapshot snapshot) {
    // send is public and can run without reportIfDue's checks, so a missing address is tested
    // again here.
    if (!deps_.app.serviceBaseUrl) {
        kLog.debug("telemetry send failed: %{public}s", "no service address");
        co_return false;
    }
    platform::HttpRequest request;
    request.method = "POST";
    request.url = endpoint(*deps_.app.serviceBaseUrl);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = snapshot.toJson();
    request.timeout = kSendTimeout;
    platform::HttpResult result = co_await platform::perform(deps_.http, std::move(request));
    // A completed request with any status reaches the last line, which returns isSuccess() without
    // logging.
    if (!result.ok()) {
        kLog.debug("telemetry send failed: %{public}s", result.message.c_str());
        co_return false;
    }
    co_return result.response->isSuccess();
}

rt::Task<void> TelemetryReporter::sendAndRecord(TelemetrySnapshot snapshot) {
    // Spawned on the main strand, and an awaited task resumes on its awaiter's strand: the store below
    // runs on the main strand.
    const bool sent = co_await send(std::move(snapshot));
    // A failed send leaves telemetryLastSent as it was, so the next reportIfDue call still finds
    // the report due.
    if (!sent) co_return;
    // The time is taken after the response arrives, not when the snapshot was built.
    deps_.settings.defaults().set(settings::keys::telemetryLastSent, deps_.runtime.clock().wallSeconds());
}

}  // namespace halvane::diagnostics
