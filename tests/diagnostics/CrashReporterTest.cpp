/*
 * Tests CrashReporter::startIfEnabled against a simulated crash-reporting client. It must start
 * the client only when a non-empty destination is set and telemetryEnabled is not false, and only
 * once per launch. The tests also check the options it hands to the client.
 */
#include "diagnostics/CrashReporter.hpp"

#include <gtest/gtest.h>

#include "platform/sim/SimCrashReporting.hpp"

namespace halvane::diagnostics {
namespace {

// An unset telemetryEnabled counts as on. A missing or empty destination keeps the client from
// starting, whatever the setting.
TEST(CrashReporter, StartsOnlyWithTheSnapshotOnAndADestination) {
    struct Row {
        const char* name;
        std::optional<bool> telemetry;
        std::optional<std::string> destination;
        bool started;
    } rows[] = {
        {"shipped: no destination", std::nullopt, std::nullopt, false},
        {"empty destination", std::nullopt, std::string(""), false},
        {"snapshot off", false, std::string("https://crash.example.test/r"), false},
        {"snapshot on by default", std::nullopt, std::string("https://crash.example.test/r"), true},
        {"snapshot on", true, std::string("https://crash.example.test/r"), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row builds fresh defaults, settings and a fresh client, so no earlier row's setting
        // or start carries over.
        auto defaults = rt::DefaultsStore::inMemory();
        if (row.telemetry) defaults->set("telemetryEnabled", *row.telemetry);
        settings::SettingsStore settings(*defaults);
        AppInfo app;
        app.shortVersion = "1.4.2";
        app.crashReportDestination = row.destination;
        platform::sim::SimCrashReporting client;
        EXPECT_EQ(CrashReporter::startIfEnabled(settings, app, client), row.started);
        EXPECT_EQ(client.starts().size(), row.started ? 1u : 0u);
    }
}

TEST(CrashReporter, SettingsPassedToTheClient) {
    auto defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings(*defaults);
    AppInfo app;
    app.shortVersion = "1.4.2";
    app.crashReportDestination = "https://crash.example.test/r";
    platform::sim::SimCrashReporting client;
    ASSERT_TRUE(CrashReporter::startIfEnabled(settings, app, client));
    const auto& o = client.starts().at(0);
    EXPECT_EQ(o.destination, "https://crash.example.test/r");
    EXPECT_FALSE(o.sendDefaultPersonalData);
    // The release is a fixed prefix and "@" followed by the short version.
    EXPECT_EQ(o.release, "orlin@1.4.2");
    EXPECT_EQ(o.environment, "production");
    EXPECT_EQ(o.tracesSampleRate, 0.0);
    EXPECT_TRUE(o.autoSessionTracking);

    EXPECT_FALSE(CrashReporter::startIfEnabled(settings, app, client));  // once per launch
    EXPECT_EQ(client.starts().size(), 1u);

    // With no short version, the release ends in "@0". A new client is used here so the
    // once-per-launch refusal above does not hide the start.
    app.shortVersion.reset();
    platform::sim::SimCrashReporting other;
    CrashReporter::startIfEnabled(settings, app, other);
    EXPECT_EQ(other.starts().at(0).release, "orlin@0");
}

}  // namespace
}  // namespace halvane::diagnostics
