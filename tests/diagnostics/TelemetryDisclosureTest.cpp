/*
 * Tests the one-time alert that tells the user about the telemetry snapshot. presentIfNeeded is a
 * task run on the virtual runtime; it shows the alert only while the seen flag is unset in the
 * defaults store, and it maps the second button to switching telemetry off. SimAlerts records
 * every alert shown and can script, hold or later deliver the answer.
 */
#include "diagnostics/TelemetryDisclosure.hpp"

#include <gtest/gtest.h>

#include "platform/sim/SimAlerts.hpp"
#include "runtime/VirtualRuntime.hpp"

namespace halvane::diagnostics {
namespace {

class TelemetryDisclosureTest : public ::testing::Test {
protected:
    rt::VirtualRuntime runtime_;
    std::unique_ptr<rt::DefaultsStore> defaults_ = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings_{*defaults_};
    platform::sim::SimAlerts alerts_;
};

TEST_F(TelemetryDisclosureTest, ShowsTheAlertOnceWithItsTexts) {
    runtime_.run(TelemetryDisclosure::presentIfNeeded(settings_, alerts_));
    ASSERT_EQ(alerts_.shown().size(), 1u);
    const auto& alert = alerts_.shown()[0];
    EXPECT_EQ(alert.style, platform::AlertStyle::informational);
    EXPECT_EQ(alert.message, "Help improve Halvane");
    EXPECT_EQ(alert.informativeText,
              "Halvane sends an anonymous once-a-day snapshot of which mode you use and the rough shape of your "
              "settings, plus a couple of error counts. It helps us pick better defaults and catch bugs.\n\nNo "
              "personal data, no browsing or app activity, nothing that identifies you or your computer. You can "
              "change this any time with \"telemetryEnabled\" in Halvane's preferences file "
              "(~/.config/halvane/preferences.json).");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Keep it on", "Turn it off"}));
    EXPECT_TRUE(settings_.telemetryEnabled());

    // The seen flag stored by the first run stops the second run from showing anything.
    runtime_.run(TelemetryDisclosure::presentIfNeeded(settings_, alerts_));
    EXPECT_EQ(alerts_.shown().size(), 1u);
}

TEST_F(TelemetryDisclosureTest, TurnItOffSwitchesTheSnapshotOff) {
    alerts_.scriptAnswer(1);
    runtime_.run(TelemetryDisclosure::presentIfNeeded(settings_, alerts_));
    EXPECT_FALSE(settings_.telemetryEnabled());
}

TEST_F(TelemetryDisclosureTest, KeepItOnChangesNothing) {
    alerts_.scriptAnswer(0);
    runtime_.run(TelemetryDisclosure::presentIfNeeded(settings_, alerts_));
    EXPECT_TRUE(settings_.telemetryEnabled());
    // Keeping it on writes nothing, so the setting still reads as enabled by default.
    EXPECT_FALSE(defaults_->contains("telemetryEnabled"));
}

TEST_F(TelemetryDisclosureTest, SeenIsStoredBeforeTheAlertAndTheCallerWaitsForTheAnswer) {
    alerts_.holdAnswers(true);
    rt::TaskHandle h = rt::spawn(runtime_.mainStrand(), TelemetryDisclosure::presentIfNeeded(settings_, alerts_));
    // With the answer held, the task waits at the alert, yet the seen flag is already stored. So
    // the flag is written before the user answers, not after.
    runtime_.runUntilIdle();
    ASSERT_TRUE(alerts_.isWaiting());
    EXPECT_FALSE(h.isDone());
    EXPECT_TRUE(defaults_->boolValue("telemetryDisclosureSeen"));
    alerts_.answer(1);
    // Delivering answer 1 lets the task finish and switch telemetry off.
    runtime_.runUntilIdle();
    EXPECT_TRUE(h.isDone());
    EXPECT_FALSE(settings_.telemetryEnabled());
}

TEST_F(TelemetryDisclosureTest, AlreadySeenShowsNothing) {
    defaults_->set("telemetryDisclosureSeen", true);
    runtime_.run(TelemetryDisclosure::presentIfNeeded(settings_, alerts_));
    EXPECT_TRUE(alerts_.shown().empty());
}

}  // namespace
}  // namespace halvane::diagnostics
