/*
 * Tests TelemetryReporter. makeSnapshot gathers settings, the display count, health counters and
 * the anonymous id into a TelemetrySnapshot whose JSON must round-trip through fromJson.
 * reportIfDue decides whether to POST that snapshot from the enabled setting, the service address,
 * the last-sent time and a debug variable. The fixture has two simulated displays, a machine-id
 * file and a fixed salt, so anonId is the same digest the DeviceIdentity test expects. Time is
 * virtual, so rate-limit boundaries are hit to the second.
 */
#include "diagnostics/TelemetryReporter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "platform/DisplayIdentity.hpp"
#include "platform/sim/SimDisplayServer.hpp"
#include "platform/sim/SimHttp.hpp"
#include "runtime/Log.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "support/TempFolder.hpp"

namespace halvane::diagnostics {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimDisplayServer;
using platform::sim::SimHttp;

constexpr const char* kBase = "https://usage.example.test/v1";
// The endpoint is the base address with telemetry appended as a path segment.
constexpr const char* kEndpoint = "https://usage.example.test/v1/telemetry";

class TelemetryReporterTest : public ::testing::Test {
protected:
    TelemetryReporterTest() {
        server_->addDisplaySilently(SimDisplayServer::builtinPanel(1, {0, 0, 1440, 900}));
        server_->addDisplaySilently(SimDisplayServer::externalMonitor(7, {1440, 0, 2560, 1440}, 0xA0A0, 4242, "DP-1"));
        std::ofstream(folder_.path() / "machine-id") << "0123abcd0123456789abcdef01234567\n";
        defaults_->set("telemetryAnonymousSalt", "SALT-1");
        http_.setRoute(kEndpoint, {204});
    }

    // Builds a reporter whose environment lookup answers only the debug variable, with the given
    // value. The final 6 is passed straight through and appears as osMajor in the snapshot.
    TelemetryReporter reporter(std::optional<std::string> debugValue = std::nullopt) {
        AppInfo app;
        app.shortVersion = "1.4.2";
        app.serviceBaseUrl = kBase;
        return TelemetryReporter({runtime_, settings_, health_, server_, http_, identity_, app,
                                  [debugValue](const char* name) -> std::optional<std::string> {
                                      if (std::string(name) == "ORLIN_TELEMETRY_DEBUG") return debugValue;
                                      return std::nullopt;
                                  },
                                  6});
    }
    // Keys for dimFloorByDisplay come from DisplayIdentity, so the test writes floors under the
    // same keys makeSnapshot reads.
    std::string key(platform::DisplayID id) const { return platform::DisplayIdentity::stableKey(*server_, id); }
    void settle() { runtime_.runUntilIdle(); }

    rt::VirtualRuntime runtime_;
    testing::TempFolder folder_;
    std::shared_ptr<SimDisplayServer> server_ = std::make_shared<SimDisplayServer>(runtime_.mainStrand());
    std::unique_ptr<rt::DefaultsStore> defaults_ = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings_{*defaults_, server_};
    settings::TelemetryHealth health_{*defaults_};
    DeviceIdentity identity_{*defaults_, {folder_.path() / "machine-id"}};
    SimHttp http_{runtime_};
};

TEST_F(TelemetryReporterTest, SnapshotOfAFixedDeskAndSettings) {
    defaults_->set("activePreset", "spotlight");
    defaults_->set("idleTimeout_spotlight", 2.5);
    defaults_->set("transitionRestoreDuration", 0.2);
    defaults_->set("activeDisplaySource", "either");
    defaults_->set("dimPoolingMode", "later");
    defaults_->set("gazeEnabled", true);
    defaults_->set("dimWhenAway", false);
    defaults_->set("appPresetRules", rt::Dictionary{{"org.example.a", "focus"}, {"org.example.b", "nonsense"},
                                                     {"org.example.c", "theater"}});
    defaults_->set("dimFloorByDisplay", rt::Dictionary{{key(1), 30}, {key(7), 20}});
    health_.recordDDCWriteFailure();
    health_.recordDDCWriteFailure();
    health_.recordSoftwareFallback();

    // How the derived fields in the expected JSON arise: appRuleCount is 2 because the rule naming
    // an unknown preset is not counted. dimFloorMedian is 25, the median of 30 and 20.
    // idleTimeoutActive is 2.5 rounded half away from zero to 3. restoreDurationMs is 0.2 s times
    // 1000. dimDurationMs is 1500 with transitionDimDuration unset. The two counters are the
    // failures recorded above.
    const TelemetrySnapshot snap = reporter().makeSnapshot();
    EXPECT_EQ(snap.toJson(),
              R"({"schemaVersion":1,)"
              R"("anonId":"199610dc05430ab71ec792c72f5669db9098519eacd8798abfc3cab492cfea34",)"
              R"("appVersion":"1.4.2","osMajor":6,"arch":")" +
                  std::string(TelemetryReporter::buildArch()) +
                  R"(","displayCount":2,"activePreset":"spotlight","visiblePresetCount":5,"appRuleCount":2,)"
                  R"("dimFloorMedian":25,"idleTimeoutActive":3,"dimDurationMs":1500,"restoreDurationMs":200,)"
                  R"("activeDisplaySource":"either","poolingMode":"later","dimWhenAway":false,)"
                  R"("dimOthersDuringFullscreen":false,"softwareDimming":true,"useDayNightFloor":false,)"
                  R"("gazeEnabled":true,"attentionDimEnabled":false,"focusDimEnabled":false,)"
                  R"("richPoseEnabled":false,"ddcWriteFailures":2,"softwareFallbacks":1})");
    EXPECT_EQ(health_.drain(), (settings::TelemetryHealth::Counts{0, 0}));  // drained by the snapshot
    EXPECT_EQ(TelemetrySnapshot::fromJson(snap.toJson()), snap);
}

TEST_F(TelemetryReporterTest, UnknownWordsAndMissingValuesReportTheirDefaults) {
    defaults_->set("activePreset", "sparkle");
    defaults_->set("activeDisplaySource", "gaze");
    defaults_->set("dimPoolingMode", "eventually");
    AppInfo noVersion;
    noVersion.serviceBaseUrl = kBase;
    // A null display server gives displayCount 0 and, with no floors, a median of 0. Unknown words
    // fall back to manual, cursor and off, and an empty version is reported as 0.
    TelemetryReporter r({runtime_, settings_, health_, nullptr, http_, identity_, noVersion,
                         [](const char*) { return std::optional<std::string>(); }, 6});
    const TelemetrySnapshot snap = r.makeSnapshot();
    EXPECT_EQ(snap.activePreset, "manual");
    EXPECT_EQ(snap.activeDisplaySource, "cursor");
    EXPECT_EQ(snap.poolingMode, "off");
    EXPECT_EQ(snap.appVersion, "0");
    EXPECT_EQ(snap.displayCount, 0);
    EXPECT_EQ(snap.dimFloorMedian, 0);
}

TEST_F(TelemetryReporterTest, ALegacyFloorIsCopiedIntoTheMapWhileTheSnapshotIsBuilt) {
    defaults_->set("dimFloor_7", 40);
    // The median of 5 and 40 is 22.5, which is reported as 22, so a half is dropped here rather
    // than rounded up.
    EXPECT_EQ(reporter().makeSnapshot().dimFloorMedian, 22);  // 5 (built-in default) and 40
    // Building the snapshot also writes the legacy dimFloor_7 value into the per-display map under
    // display 7's key.
    auto map = defaults_->dictionaryValue("dimFloorByDisplay");
    ASSERT_TRUE(map);
    EXPECT_EQ(map->at(key(7)), rt::Value(40));
}

TEST_F(TelemetryReporterTest, NumbersThatCannotBeRepresentedReportTheirDefaults) {
    defaults_->set("activePreset", "focus");
    defaults_->set("idleTimeout_focus", 1e300);
    defaults_->set("transitionDimDuration", 1e17);      // 1e20 ms: past a 64-bit integer
    defaults_->set("transitionRestoreDuration", -1e300);
    const TelemetrySnapshot snap = reporter().makeSnapshot();
    // Once turned into whole units, each value is out of range or past a 64-bit integer, so each
    // field takes its default: the focus preset's idle timeout, and 1500 and 350 ms for the two
    // durations.
    EXPECT_EQ(snap.idleTimeoutActive, roundedOr(settings::defaultIdleTimeout(settings::DimmingPreset::focus), 0));
    EXPECT_EQ(snap.dimDurationMs, 1500);
    EXPECT_EQ(snap.restoreDurationMs, 350);
    EXPECT_TRUE(TelemetrySnapshot::fromJson(snap.toJson()));
}

TEST(TelemetryNumbers, MedianAndRounding) {
    // With an even count the two middle values are averaged and the fraction dropped, so {5, 20}
    // gives 12. With an odd count the middle value is taken, and an empty list gives 0.
    EXPECT_EQ(medianOfFloors({30, 5, 20, 40}), 25);
    EXPECT_EQ(medianOfFloors({5, 20}), 12);
    EXPECT_EQ(medianOfFloors({7}), 7);
    EXPECT_EQ(medianOfFloors({}), 0);
    EXPECT_EQ(medianOfFloors({9, 1, 5}), 5);

    // roundedOr rounds halves away from zero and returns the fallback for NaN, infinity or
    // anything outside int64. 2^63 is one past the largest int64 and gives 7, while -2^63 is
    // exactly the smallest int64 and is kept.
    EXPECT_EQ(roundedOr(2.5, 0), 3);
    EXPECT_EQ(roundedOr(-2.5, 0), -3);
    EXPECT_EQ(roundedOr(1.5 * 1000, 0), 1500);
    EXPECT_EQ(roundedOr(std::nan(""), 7), 7);
    EXPECT_EQ(roundedOr(std::numeric_limits<double>::infinity(), 7), 7);
    EXPECT_EQ(roundedOr(9223372036854775808.0, 7), 7);
    EXPECT_EQ(roundedOr(-9223372036854775808.0, 7), std::numeric_limits<std::int64_t>::min());
}

TEST(TelemetrySnapshotDecoding, RequiresEveryKeyWithItsType) {
    TelemetrySnapshot s;
    s.anonId = "x";
    const std::string good = s.toJson();
    EXPECT_EQ(TelemetrySnapshot::fromJson(good), s);

    // Replaces the first occurrence of a fragment in the encoded default snapshot.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    std::string why;
    // Decoding is strict. A missing key is named through why; integers must have no fraction and
    // must fit int64, so 1.0 is refused; booleans must be true or false; strings cannot be null;
    // and anything but a complete JSON object fails.
    EXPECT_FALSE(TelemetrySnapshot::fromJson(replaced(R"("displayCount":0,)", ""), &why));
    EXPECT_EQ(why, "missing \"displayCount\"");
    EXPECT_FALSE(TelemetrySnapshot::fromJson(replaced(R"("displayCount":0)", R"("displayCount":1.5)"), &why));
    EXPECT_FALSE(TelemetrySnapshot::fromJson(replaced(R"("displayCount":0)", R"("displayCount":1.0)")));
    EXPECT_FALSE(TelemetrySnapshot::fromJson(replaced(R"("displayCount":0)", R"("displayCount":9223372036854775808)")));
    EXPECT_FALSE(TelemetrySnapshot::fromJson(replaced(R"("gazeEnabled":false)", R"("gazeEnabled":0)")));
    EXPECT_FALSE(TelemetrySnapshot::fromJson(replaced(R"("arch":"")", R"("arch":null)")));
    EXPECT_FALSE(TelemetrySnapshot::fromJson("[]"));
    EXPECT_FALSE(TelemetrySnapshot::fromJson("{"));
}

// ---- when a snapshot is sent -------------------------------------------------------------------------

TEST_F(TelemetryReporterTest, RateLimit) {
    // The wall clock does not move during the loop, so every row's last-sent time is measured
    // against the same now.
    const double now = runtime_.clock().wallSeconds();
    struct Row {
        const char* name;
        std::optional<double> lastSent;
        std::optional<std::string> debug;
        bool sent;
    } rows[] = {
        {"never sent", std::nullopt, std::nullopt, true},
        {"just under 20 hours", now - 71999, std::nullopt, false},
        {"exactly 20 hours", now - 72000, std::nullopt, true},
        {"clock set back", now + 1000, std::nullopt, false},
        {"debug switch", now - 10, std::string("1"), true},
        {"debug switch true is not 1", now - 10, std::string("true"), false},
        {"debug switch empty", now - 10, std::string(""), false},
    };
    // A send is due once at least 72000 seconds (20 hours) have passed since the last send, or
    // when the debug variable is exactly 1; a last-sent time in the future blocks it. A valid
    // handle means a send was started, and the sent time is then stored as now.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.lastSent) defaults_->set("telemetryLastSent", *row.lastSent);
        else defaults_->remove("telemetryLastSent");
        const std::size_t before = http_.requestCount(kEndpoint);
        TelemetryReporter r = reporter(row.debug);
        rt::TaskHandle h = r.reportIfDue();
        settle();
        EXPECT_EQ(h.valid(), row.sent);
        EXPECT_EQ(http_.requestCount(kEndpoint) - before, row.sent ? 1u : 0u);
        if (row.sent) {
            EXPECT_EQ(settings_.telemetryLastSent(), now);
        }
    }
}

TEST_F(TelemetryReporterTest, AFutureLastSendHoldsBackUntil72000SecondsAfterIt) {
    const double future = runtime_.clock().wallSeconds() + 1000;
    defaults_->set("telemetryLastSent", future);
    // After 1000 + 71999 seconds, 71999 seconds have passed since the future time; one more second
    // makes 72000.
    runtime_.advance(std::chrono::seconds(1000 + 71999));
    TelemetryReporter r = reporter();
    EXPECT_FALSE(r.reportIfDue().valid());
    runtime_.advance(1s);
    EXPECT_TRUE(r.reportIfDue().valid());
    settle();
}

TEST_F(TelemetryReporterTest, SwitchedOffNothingIsBuiltDrainedOrSent) {
    defaults_->set("telemetryEnabled", false);
    health_.recordDDCWriteFailure();
    // Even with the debug switch on, switched-off telemetry builds nothing, so the recorded
    // failure stays in the health counters.
    TelemetryReporter r = reporter("1");
    EXPECT_FALSE(r.reportIfDue().valid());
    settle();
    EXPECT_EQ(http_.requests().size(), 0u);
    EXPECT_EQ(health_.drain().ddcWriteFailures, 1);
}

TEST_F(TelemetryReporterTest, WithoutAServiceAddressNothingIsSent) {
    health_.recordDDCWriteFailure();
    // An AppInfo without serviceBaseUrl sends nothing and leaves the counters for a later
    // snapshot.
    TelemetryReporter r({runtime_, settings_, health_, server_, http_, identity_, AppInfo{},
                         [](const char*) { return std::optional<std::string>(); }, 6});
    EXPECT_FALSE(r.reportIfDue().valid());
    EXPECT_EQ(health_.drain().ddcWriteFailures, 1);
}

TEST_F(TelemetryReporterTest, TheRequest) {
    TelemetryReporter r = reporter();
    r.reportIfDue();
    settle();
    ASSERT_EQ(http_.requests().size(), 1u);
    const auto requests = http_.requests();
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, kEndpoint);
    EXPECT_EQ(platform::findHeader(request.headers, "Content-Type"), "application/json");
    EXPECT_EQ(request.timeout, 12s);
    EXPECT_TRUE(TelemetrySnapshot::fromJson(request.body));
    // A base ending in a slash gets no second slash before telemetry.
    EXPECT_EQ(TelemetryReporter::endpoint("https://a.test/"), "https://a.test/telemetry");
}

TEST_F(TelemetryReporterTest, OnlyA2xxAnswerCountsAsSent) {
    struct Row {
        int status;
        std::optional<platform::HttpError> error;
        bool success;
    } rows[] = {{200, {}, true}, {204, {}, true}, {299, {}, true}, {304, {}, false},
                {404, {}, false}, {500, {}, false}, {0, platform::HttpError::timedOut, false}};
    // Statuses 200 through 299 store the send time; 304, 404, 500 and a transport error do not.
    // Only the transport error is logged.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        defaults_->remove("telemetryLastSent");
        http_.setRoute(kEndpoint, {row.status, {}, "", row.error});
        health_.recordSoftwareFallback();
        rt::LogCapture capture;
        TelemetryReporter r = reporter();
        r.reportIfDue();
        settle();
        EXPECT_EQ(settings_.telemetryLastSent().has_value(), row.success);
        EXPECT_EQ(health_.drain().softwareFallbacks, 0);  // drained even when the send failed
        const auto lines = capture.messages("telemetry");
        if (row.error) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], "telemetry send failed: timed out");
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

}  // namespace
}  // namespace halvane::diagnostics
