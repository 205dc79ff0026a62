// The application's construction and start-up on the simulated desk, on virtual time.
#include "app/OrlinApp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "app/SimBackends.hpp"
#include "bundle/PrivateTemp.hpp"
#include "diagnostics/TelemetryDisclosure.hpp"
#include "update/UpdateSystem.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/Log.hpp"
#include "support/RowName.hpp"
#include "support/TempFolder.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "platform/HotkeyRegistrar.hpp"
#include "settings/KeyCombo.hpp"
#include "settings/SettingsKeys.hpp"

namespace halvane::app {
namespace {

using platform::sim::SimDesk;
using namespace std::chrono_literals;

// One traced start-up step with the virtual time it ran at, so tests can check both the order of
// steps and the time between them.
struct Step {
    std::string name;
    rt::TimePoint at;
};

// Counts the live overlay windows right as the will-terminate handler returns, before anything else runs.
rt::Task<void> liveOverlaysAfterWillTerminate(OrlinApp& app, const platform::sim::SimOverlaySurface::Factory& overlays,
                                              std::size_t& live) {
    // The count is taken in the same coroutine right after the handler resumes it, so no other
    // task on the runtime runs in between.
    co_await app.willTerminate();
    live = overlays.live().size();
}

// Each test gets its own virtual runtime, simulated desk and in-memory defaults; the application
// is built only by make(), so a test can first adjust defaults, environment or backends.
class OrlinAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set in SetUp, once updates_ exists, so the update code's private temporary folder lies
        // inside this test's folder.
        tmpdir_.emplace(updates_.path());
        // The focus preset with an idle time-out of 3.0 is the countdown the pointer tests wait
        // out.
        defaults_->set(settings::keys::activePreset, std::string("focus"));
        defaults_->set(std::string(settings::keys::idleTimeoutPrefix) + "focus", 3.0);
    }
    // The program's own order: the runtime's tasks end while the services they refer to exist, then the
    // services go.
    void TearDown() override {
        runtime_.shutdown();
        app_.reset();
        tmpdir_.reset();
    }

    void make() { make(sim_.backends()); }
    // Every environment field refers to a fixture member; getenv reads only environment_, never
    // the process environment; trace stamps each step with the runtime's virtual time.
    void make(Backends backends) {
        app_ = std::make_unique<OrlinApp>(
            runtime_, std::move(backends),
            OrlinApp::Environment{.settings = settings_,
                                  .telemetry = telemetry_,
                                  .baselines = baselines_,
                                  .notifications = notifications_,
                                  .identity = identity_,
                                  .getenv = [this](const char* name) -> std::optional<std::string> {
                                      // A name missing from the map comes back as nullopt, the
                                      // case the gaze rows call absent.
                                      auto it = environment_.find(name);
                                      if (it == environment_.end()) return std::nullopt;
                                      return it->second;
                                  },
                                  .trace = [this](std::string_view step) {
                                      steps_.push_back({std::string(step), runtime_.now()});
                                  }});
    }
    void start() {
        make();
        // Runs virtual time for up to 10 s until start-up reports done, and fails the test
        // otherwise.
        ASSERT_TRUE(runtime_.runUntil([&] { return app_->isStarted(); }, 10s));
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& s : steps_) out.push_back(s.name);
        return out;
    }
    bool ran(const std::string& step) const {
        auto n = names();
        return std::find(n.begin(), n.end(), step) != n.end();
    }
    std::size_t indexOf(const std::string& step) const {
        auto n = names();
        // A step that never ran gets names().size(), one past every real index; order checks on
        // such a step are meaningless, which is why tests first assert that it ran.
        return static_cast<std::size_t>(std::find(n.begin(), n.end(), step) - n.begin());
    }
    void movePointerTo(platform::DisplayID display) {
        const auto bounds = sim_.desk->server->display(display)->bounds;
        // The centre of the display's bounds: for example, x 1920 and width 1920 give 2880.
        sim_.desk->server->setPointerLocation({bounds.x + bounds.width / 2, bounds.y + bounds.height / 2});
        // The location is set on the server first, then the input backend is told that the pointer
        // moved.
        sim_.input->post(platform::InputEventKind::pointerMoved);
    }

    rt::VirtualRuntime runtime_;
    // Declared after runtime_, so it is destroyed before the runtime it was built on.
    SimBackends sim_{runtime_};
    // settings_, telemetry_ and identity_ are declared after it and built on it, so they all share
    // one store.
    std::unique_ptr<rt::DefaultsStore> defaults_ = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings_{*defaults_};
    settings::TelemetryHealth telemetry_{*defaults_};
    // Also passed to the per-row applications in the onboarding test.
    display::GammaBaselineStore baselines_;
    rt::NotificationCenter notifications_;
    diagnostics::DeviceIdentity identity_{*defaults_, {}};
    halvane::testing::TempFolder updates_{"halvane-app-updates"};
    // Update leftovers are swept from the private temporary folder below $TMPDIR: a folder of the test's.
    std::optional<halvane::testing::ScopedTmpdir> tmpdir_;
    // The variables the application's getenv sees; the gaze tests fill it before start().
    std::map<std::string, std::string> environment_;
    std::vector<Step> steps_;
    // Declared last, so it would go first even without TearDown.
    std::unique_ptr<OrlinApp> app_;
};

TEST_F(OrlinAppTest, StartsTheServicesInOrderThenBootstrapsAfterTheSettleWait) {
    start();
    const std::vector<std::string> expected = {
        "restoreGammaTables",
        "cursorTracker.startTracking",
        "windowFocusTracker.startTracking",
        "fullscreenWatcher.startMonitoring",
        "mediaActivityMonitor.startMonitoring",
        "brightnessKeyMonitor.startMonitoring",
        "missionControlMonitor.startMonitoring",
        "presenceMonitor.startMonitoring",
        "gazeClassifier.start",
        "attentionMonitor.start",
        "interactionRecency.start",
        "alsSensor.startMonitoring",
        "circadianClock.startMonitoring",
        "dayNightMonitor.startMonitoring",
        "appPresetEngine.start",
        "gazeTrigger.start",
        "gazeZoneClassifier.start",
        "focusDimController.start",
        "sectionDimController.start",
        "settle",
        "coordinator.bootstrap",
        "onboarding.present",
        "onboarding.observe",
        "hotplugMonitor.start",
        "willTerminate.armed",
        "updateChecker.start",
        "telemetryDisclosure.presentIfNeeded",
        "crashReporter.startIfEnabled",
        "telemetryReporter.reportIfDue",
    };
    EXPECT_EQ(names(), expected);
    const auto settle = steps_[indexOf("settle")].at;
    // The gap between the traced settle and bootstrap times must be at least the settle constant,
    // measured in virtual time.
    EXPECT_GE(steps_[indexOf("coordinator.bootstrap")].at - settle, OrlinApp::kStartupSettle);
    EXPECT_TRUE(app_->hotplugMonitor().isRegistered());
    EXPECT_TRUE(static_cast<bool>(app_->hotplugMonitor().onReconfigure));
    // The coordinator's bootstrap: the drift audit runs, sleep and wake are watched, snapshots published.
    EXPECT_TRUE(app_->coordinator().hasDriftAudit());
    EXPECT_TRUE(sim_.powerEvents->isObserved());
    // Snapshots are published asynchronously, so the test waits for them rather than reading them
    // at once.
    EXPECT_TRUE(runtime_.runUntil([&] { return !app_->displayManagerViewModel().dimStates.get().empty(); }, 5s));
    // The disclosure was shown once and awaited before the crash reports and the usage snapshot.
    ASSERT_EQ(sim_.alerts->shown().size(), 1u);
    // Exactly one alert was shown, and it carried the disclosure's text.
    EXPECT_EQ(sim_.alerts->shown()[0].message, diagnostics::TelemetryDisclosure::kMessage);
}

TEST_F(OrlinAppTest, TheFirstRunWindowShowsUntilSetupWasCompletedAndOnEveryRunOnboarding) {
    struct Row {
        const char* name;
        std::optional<rt::Value> stored;
        bool presented;
    };
    // Stored true, "YES" and 1 count as setup completed; false, "no", 0, a list and no value at
    // all present the first-run window.
    const Row rows[] = {
        {"absent", std::nullopt, true},
        {"true", rt::Value(true), false},
        {"false", rt::Value(false), true},
        {"the text YES", rt::Value(std::string("YES")), false},
        {"the text no", rt::Value(std::string("no")), true},
        {"the number 1", rt::Value(std::int64_t{1}), false},
        {"the number 0", rt::Value(std::int64_t{0}), true},
        {"a list", rt::Value(rt::Array{}), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rt::VirtualRuntime runtime;
        SimBackends sim{runtime};
        auto defaults = rt::DefaultsStore::inMemory();
        // Each row builds its own runtime, desk, defaults and services, so no row sees another's
        // stored value.
        if (row.stored) defaults->set(settings::keys::hasCompletedOnboarding, *row.stored);
        settings::SettingsStore settings{*defaults};
        settings::TelemetryHealth telemetry{*defaults};
        diagnostics::DeviceIdentity identity{*defaults, {}};
        rt::NotificationCenter notifications;
        std::vector<std::string> order;
        int presented = 0;
        {
            // Scoped so that the application is destroyed after runtime.shutdown() below but
            // before the row's runtime and services.
            OrlinApp app(runtime, sim.backends(),
                         OrlinApp::Environment{.settings = settings,
                                               .telemetry = telemetry,
                                               .baselines = baselines_,
                                               .notifications = notifications,
                                               .identity = identity,
                                               .getenv = [](const char*) -> std::optional<std::string> { return std::nullopt; },
                                               .trace = [&order](std::string_view step) { order.emplace_back(step); }});
            // Records each presentation in the same list as the traced steps, so the two can be
            // ordered.
            app.setOnboardingPresenter([&presented, &order] {
                ++presented;
                order.emplace_back("presented");
            });
            ASSERT_TRUE(runtime.runUntil([&] { return app.isStarted(); }, 10s));
            EXPECT_EQ(presented, row.presented ? 1 : 0);
            if (row.presented) {
                // Both iterators come from the same list, so EXPECT_LT compares positions in it.
                const auto at = std::find(order.begin(), order.end(), "presented");
                const auto disclosure = std::find(order.begin(), order.end(), "telemetryDisclosure.presentIfNeeded");
                EXPECT_LT(at, disclosure) << "the window comes before the usage-snapshot disclosure";
            }
            // Two posts must give two more presentations, on top of the first-run one, whatever
            // was stored.
            notifications.post(OrlinApp::kRunOnboarding);
            notifications.post(OrlinApp::kRunOnboarding);
            runtime.runUntilIdle();
            EXPECT_EQ(presented, (row.presented ? 1 : 0) + 2) << "each Re-run setup presents";
            // The key must be present only if the row stored it: neither starting nor presenting
            // may record completion.
            EXPECT_EQ(defaults->contains(settings::keys::hasCompletedOnboarding), row.stored.has_value())
                << "the start-up writes nothing";
            runtime.shutdown();
        }
    }
}

TEST_F(OrlinAppTest, TheStartUpWaitsForTheDisclosuresAnswer) {
    // The alert holds its answer, so start-up stays suspended at the disclosure.
    sim_.alerts->holdAnswers(true);
    make();
    ASSERT_TRUE(runtime_.runUntil([&] { return sim_.alerts->isWaiting(); }, 10s));
    // A whole virtual minute passes without the crash reporter starting, which shows start-up
    // waits on the answer, not on a timer.
    runtime_.advance(1min);
    EXPECT_FALSE(ran("crashReporter.startIfEnabled"));
    // Index 1 picks the second button; after it, telemetry is stored as off.
    ASSERT_TRUE(sim_.alerts->answer(1));  // "Turn it off"
    ASSERT_TRUE(runtime_.runUntil([&] { return app_->isStarted(); }, 10s));
    EXPECT_FALSE(settings_.telemetryEnabled());
}

TEST_F(OrlinAppTest, WithoutAnAlertWindowTheDisclosureIsLeftForALaterStart) {
    // With no alert backend the disclosure step is skipped, and the seen flag stays unwritten, so
    // a later start will still show it.
    sim_.alerts.reset();
    start();
    EXPECT_FALSE(ran("telemetryDisclosure.presentIfNeeded"));
    EXPECT_FALSE(defaults_->contains(settings::keys::telemetryDisclosureSeen));
}

TEST_F(OrlinAppTest, OldUpdateLeftoversAreSweptAtConstruction) {
    std::string error;
    const auto folder = update::UpdateSystem::privateFolder(error);
    ASSERT_TRUE(folder) << error;
    // The private folder must lie inside this test's folder, so the sweep cannot touch real files.
    ASSERT_TRUE(bundle::isInside(*folder, updates_.path()));
    const auto old = *folder / "OrlinUpdate-0000.dmg";
    const auto fresh = *folder / "OrlinUpdate-0001.dmg";
    std::ofstream(old) << "x";
    std::ofstream(fresh) << "x";
    // Only the old file is aged two hours; the fresh one keeps the current time and must survive.
    std::filesystem::last_write_time(old, std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
    make();
    // make() alone, without running the runtime, already swept it.
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_TRUE(std::filesystem::exists(fresh));
}

TEST_F(OrlinAppTest, NothingIsBootstrappedBeforeTheWaitEnds) {
    make();
    // Running only what is ready reaches the settle step but neither the bootstrap nor the
    // hot-plug registration.
    runtime_.runUntilIdle();
    ASSERT_TRUE(ran("settle"));
    // (How long the wait lasts is checked by the order test: DDC/CI transfers take virtual time too.)
    EXPECT_FALSE(ran("coordinator.bootstrap"));
    EXPECT_FALSE(app_->hotplugMonitor().isRegistered());
    ASSERT_TRUE(runtime_.runUntil([&] { return app_->isStarted(); }, 10s));
}

TEST_F(OrlinAppTest, TheSettingsStoreKnowsTheDisplayServerBeforeAnyServiceStarts) {
    make();
    // Checked right after construction, before the runtime has run anything.
    EXPECT_EQ(settings_.displayServer().get(), sim_.desk->server.get());
    runtime_.runUntil([&] { return app_->isStarted(); }, 10s);
}

TEST_F(OrlinAppTest, SoftwareDimmingOffLeavesTheGammaTablesAlone) {
    // With software dimming off there is no gamma restore, so cursor tracking becomes the first
    // traced step.
    defaults_->set(settings::keys::softwareDimmingEnabled, false);
    start();
    EXPECT_FALSE(ran("restoreGammaTables"));
    EXPECT_EQ(names().front(), "cursorTracker.startTracking");
}

// One row: the disable variable's value (nullptr leaves it unset), the stored gaze and attention
// settings, whether tracking must start, and the gaze setting expected in the store afterwards.
struct GazeCase {
    const char* name;
    const char* variable;  // nullptr: absent
    bool gaze;
    bool attention;
    bool trackingStarts;
    bool gazeStoredAfter;
};

// Lets gtest print a row by its name in failure messages.
void PrintTo(const GazeCase& c, std::ostream* os) { *os << c.name; }

class OrlinAppGazeTest : public OrlinAppTest, public ::testing::WithParamInterface<GazeCase> {};

TEST_P(OrlinAppGazeTest, HeadTrackingFollowsTheVariableAndTheSettings) {
    const GazeCase c = GetParam();
    if (c.variable) environment_[OrlinApp::kDisableGazeVariable] = c.variable;
    defaults_->set(settings::keys::gazeEnabled, c.gaze);
    defaults_->set(settings::keys::attentionDimEnabled, c.attention);
    start();
    EXPECT_EQ(ran("headMotionTracker.startTracking"), c.trackingStarts);
    EXPECT_EQ(sim_.headMotion->startCount(), c.trackingStarts ? 1 : 0);
    // A variable set to "1" also rewrites the stored gaze setting to off; otherwise the stored
    // value stays as it was.
    EXPECT_EQ(settings_.gazeEnabled(), c.gazeStoredAfter);
    // Head tracking is decided after the monitors and before the derived signals.
    if (c.trackingStarts) {
        // Tracking is started after the presence monitor and before interaction recency.
        EXPECT_LT(indexOf("presenceMonitor.startMonitoring"), indexOf("headMotionTracker.startTracking"));
        EXPECT_LT(indexOf("headMotionTracker.startTracking"), indexOf("interactionRecency.start"));
    }
}

// "1" stops tracking whatever the settings say; "0" and "yes" behave as an unset variable; unset,
// tracking starts when gaze or attention is on.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrlinAppGazeTest,
    ::testing::Values(GazeCase{"variableTurnsTheStoredSettingOff", "1", true, false, false, false},
                      GazeCase{"variableWinsOverAttention", "1", true, true, false, false},
                      GazeCase{"variableWithAttentionAlone", "1", false, true, false, false},
                      GazeCase{"zeroIsAbsent", "0", true, false, true, true},
                      GazeCase{"otherValuesAreAbsent", "yes", false, true, true, false},
                      GazeCase{"attentionAloneStarts", nullptr, false, true, true, false},
                      GazeCase{"gazeAloneStarts", nullptr, true, false, true, true},
                      GazeCase{"bothOffNothingStarts", nullptr, false, false, false, false}),
    halvane::testing::rowName);

TEST_F(OrlinAppTest, TheLogNamesTheVariableThatSwitchedGazeOff) {
    rt::LogCapture log;
    // The alias variable set to "1" switches gaze off as the main one does, and the log line
    // checked below must appear.
    environment_[OrlinApp::kDisableGazeVariableAlias] = "1";
    defaults_->set(settings::keys::gazeEnabled, true);
    start();
    EXPECT_FALSE(settings_.gazeEnabled());
    EXPECT_TRUE(log.contains("gaze tracking switched off by HALVANE_DISABLE_GAZE"));
}

TEST_F(OrlinAppTest, NoHotKeyIsRegisteredWithoutAStoredOne) {
    start();
    EXPECT_FALSE(ran("hotkey.togglePresetManual"));
    // With no stored combination, the hot-key backend receives no registration at all.
    EXPECT_TRUE(sim_.hotkeys->registrations().empty());
}

TEST_F(OrlinAppTest, AStoredHotKeyIsRegisteredBeforeTheWait) {
    // Key code 40 with Command and Shift, stored before start so that the registration happens
    // during start-up.
    settings_.setHotkey(settings::KeyCombo{.keyCode = 40, .modifiers = platform::kCommandModifier | platform::kShiftModifier}, settings::HotkeyAction::togglePresetManual);
    start();
    ASSERT_TRUE(ran("hotkey.togglePresetManual"));
    // The registration precedes the settle step, so the key works even before the bootstrap.
    EXPECT_LT(indexOf("hotkey.togglePresetManual"), indexOf("settle"));
    ASSERT_EQ(sim_.hotkeys->registrations().size(), 1u);
    // Pressing it toggles the manual preset.
    ASSERT_NE(settings_.activePreset(), settings::DimmingPreset::manual);
    // The simulated press reaches the manager, but the preset changes on the runtime, hence the
    // wait below.
    ASSERT_TRUE(sim_.hotkeys->press(40, platform::kCommandModifier | platform::kShiftModifier));
    ASSERT_TRUE(runtime_.runUntil([&] { return settings_.activePreset() == settings::DimmingPreset::manual; }, 5s));
}

// An edit of the preferences file taken in while the program runs reaches the services as a change made
// in the program does: the configuration notifications go out and a changed toggle shortcut is bound.
TEST_F(OrlinAppTest, AnOutsideEditOfThePreferencesReachesTheServices) {
    std::vector<std::string> posted;
    std::vector<rt::Subscription> observers;
    // The subscriptions are kept in observers, so they last until the test ends.
    for (const char* name : {"richPoseConfigChanged", "OrlinSectionConfigChanged", "OrlinMediaReactConfigChanged"}) {
        observers.push_back(notifications_.observe(name, nullptr, [&posted](const rt::Notification& n) {
            posted.push_back(n.name);
        }));
    }
    make();
    // An edit reported before start-up has run posts nothing.
    app_->preferencesChangedOutside({"sectionDim_1"});
    EXPECT_TRUE(posted.empty()) << "nothing before the start-up ran";
    ASSERT_TRUE(runtime_.runUntil([&] { return app_->isStarted(); }, 10s));
    // Cleared so that only what the hot-key edit causes is compared.
    posted.clear();

    const settings::KeyCombo combo{.keyCode = 40, .modifiers = platform::kControlModifier};
    settings_.setHotkey(combo, settings::HotkeyAction::togglePresetManual);  // as the file now says
    // The changed key names only the toggle shortcut, yet all three configuration notifications
    // are expected.
    app_->preferencesChangedOutside({"hotkey_togglePresetManual"});
    runtime_.runUntilIdle();
    EXPECT_EQ(posted, (std::vector<std::string>{"richPoseConfigChanged", "OrlinSectionConfigChanged",
                                                "OrlinMediaReactConfigChanged"}));
    ASSERT_EQ(sim_.hotkeys->registrations().size(), 1u);
    // The single registration holds key 40 and the modifier mask 0x1000, the pair the backend
    // received for the stored combination.
    EXPECT_EQ(sim_.hotkeys->registrations().begin()->second, (std::pair<std::uint32_t, std::uint32_t>{40, 0x1000}));
}

TEST_F(OrlinAppTest, TheDisplayThePointerLeftDimsAfterItsCountdownAndComesBack) {
    start();
    movePointerTo(SimDesk::kLeft);
    // One virtual second on the left display gives the lit level to compare against.
    runtime_.advance(1s);
    const int leftLit = sim_.desk->level(SimDesk::kLeft);
    movePointerTo(SimDesk::kRight);
    runtime_.advance(1s);
    // One second after the pointer left, the countdown from SetUp has not run out, so the level is
    // unchanged.
    EXPECT_EQ(sim_.desk->level(SimDesk::kLeft), leftLit) << "still counting down";
    ASSERT_TRUE(runtime_.runUntil([&] { return sim_.desk->level(SimDesk::kLeft) < leftLit; }, 20s));
    // Five more seconds must not bring it back while the pointer stays away.
    runtime_.advance(5s);
    EXPECT_LT(sim_.desk->level(SimDesk::kLeft), leftLit);
    movePointerTo(SimDesk::kLeft);
    // Returning the pointer restores exactly the lit level.
    ASSERT_TRUE(runtime_.runUntil([&] { return sim_.desk->level(SimDesk::kLeft) == leftLit; }, 20s));
}

// Section dimming runs on the desk's overlay windows: the monitor it is on for gets a floating tint with
// the pointer's section lit. A desk without overlay windows runs the same services without any.
TEST_F(OrlinAppTest, SectionDimmingTintsThePointersMonitorThroughTheDesksOverlayWindows) {
    // Enabled for the left monitor only, which is why the right one must stay disengaged.
    settings_.setSectionDimEnabled(true, SimDesk::kLeft);
    start();
    movePointerTo(SimDesk::kLeft);
    ASSERT_TRUE(runtime_.runUntil([&] { return app_->sectionDimController().isEngaged(SimDesk::kLeft); }, 5s));
    EXPECT_TRUE(app_->sectionDimController().litSection(SimDesk::kLeft));
    const auto live = sim_.overlays->live();
    // The tint is a floating surface whose frame equals the left display's bounds.
    EXPECT_TRUE(std::any_of(live.begin(), live.end(), [&](const auto& surface) {
        return surface->style().level == platform::OverlaySurface::Level::floating &&
               surface->frame() == sim_.desk->server->display(SimDesk::kLeft)->bounds;
    }));
    EXPECT_FALSE(app_->sectionDimController().isEngaged(SimDesk::kRight)) << "not on for the right monitor";
}

TEST_F(OrlinAppTest, WithoutOverlayWindowsTheOverlayDimmersMakeNone) {
    settings_.setSectionDimEnabled(true, SimDesk::kLeft);
    Backends backends = sim_.backends();
    // A null overlay backend: the application must build no overlay dimmer and ask the factory for
    // nothing.
    backends.overlays = nullptr;
    make(std::move(backends));
    ASSERT_TRUE(runtime_.runUntil([&] { return app_->isStarted(); }, 10s));
    movePointerTo(SimDesk::kLeft);
    runtime_.advance(2s);
    EXPECT_EQ(app_->overlayDimController(), nullptr);
    EXPECT_TRUE(sim_.overlays->records().empty());
}

// A countdown that has begun dimming holds the orchestrator (and, through the ramp, the controller) in its
// suspended frame. Ending the program there is the fixture's tear-down: the runtime's shutdown destroys
// the frame while the services and the desk still exist; the application goes after it.
TEST_F(OrlinAppTest, TheProgramEndsCleanlyWithADimInFlight) {
    start();
    movePointerTo(SimDesk::kLeft);
    runtime_.advance(1s);
    const int leftLit = sim_.desk->level(SimDesk::kLeft);
    movePointerTo(SimDesk::kRight);
    ASSERT_TRUE(runtime_.runUntil([&] { return sim_.desk->level(SimDesk::kLeft) < leftLit; }, 20s));
    // A level above 5 shows the ramp has not finished, so TearDown meets a suspended frame.
    ASSERT_GT(sim_.desk->level(SimDesk::kLeft), 5) << "the ramp is still under way";
}

TEST_F(OrlinAppTest, WillTerminateDoesNothingBeforeStartUpArmedIt) {
    make();
    runtime_.runUntilIdle();
    // Run before start-up completes: neither of the terminate steps may be traced.
    runtime_.run(app_->willTerminate());
    EXPECT_FALSE(ran("terminate.restoreGammaTables"));
    EXPECT_FALSE(ran("terminate.removeOverlays"));
    // Start-up is allowed to finish, so tear-down meets a started application.
    runtime_.runUntil([&] { return app_->isStarted(); }, 10s);
}

TEST_F(OrlinAppTest, WillTerminateRestoresGammaThenRemovesOverlays) {
    start();
    ASSERT_NE(app_->overlayDimController(), nullptr);
    // A dim of 20 on the left display makes an overlay appear, so there is something to remove.
    app_->overlayDimController()->setDim(20, SimDesk::kLeft);
    runtime_.runUntilIdle();
    ASSERT_FALSE(sim_.overlays->live().empty());
    // Gone by the time the handler returns: the program's loop may end right after it.
    std::size_t liveAfter = ~std::size_t{0};  // stays so unless the handler returns
    runtime_.run(liveOverlaysAfterWillTerminate(*app_, *sim_.overlays, liveAfter));
    EXPECT_EQ(liveAfter, 0u);
    // The gamma tables are restored before the overlays go.
    EXPECT_LT(indexOf("terminate.restoreGammaTables"), indexOf("terminate.removeOverlays"));
    EXPECT_TRUE(app_->overlayDimController()->overlaidDisplays().empty());
}

TEST_F(OrlinAppTest, WillTerminateEndsTheCrashReportSessionAsExited) {
    start();
    // A session is started on the simulated reporter, so there is one for the handler to end.
    sim_.crashReporting->start(platform::CrashReportingOptions{});
    runtime_.run(app_->willTerminate());
    EXPECT_TRUE(sim_.crashReporting->sessionEnded());
}

// Software dimming off skips the gamma restore at quit, yet the overlays are still removed.
TEST_F(OrlinAppTest, QuittingWithSoftwareDimmingOffStillRemovesTheOverlays) {
    defaults_->set(settings::keys::softwareDimmingEnabled, false);
    start();
    runtime_.run(app_->willTerminate());
    EXPECT_FALSE(ran("terminate.restoreGammaTables"));
    EXPECT_TRUE(ran("terminate.removeOverlays"));
}

// The program ending during the settle wait (the runtime shut down first, as the program does, then the
// application destroyed) starts nothing more. Destroying the application while its runtime keeps running
// is outside the contract: tasks of the services (a DDC/CI transfer on its bus lane) could outlive them.
TEST_F(OrlinAppTest, TheProgramEndingDuringTheSettleWaitStartsNothingMore) {
    make();
    runtime_.runUntilIdle();
    ASSERT_TRUE(ran("settle"));
    // The program's order: the runtime shuts down first, then the application goes, then virtual
    // time moves on past the wait, and nothing more may be traced.
    runtime_.shutdown();
    app_.reset();
    runtime_.advance(std::chrono::seconds(1));
    EXPECT_FALSE(ran("coordinator.bootstrap"));
}

}  // namespace
}  // namespace halvane::app
