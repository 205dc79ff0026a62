// The head-pose calibration's sequence on fakes: the displays walked, the step windows opened and closed,
// what is captured and stored, when tracking stops, and the program-wide service's one running flow.

#include "ui/models/CalibrationFlow.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/RowName.hpp"

namespace halvane::ui {
namespace {

using platform::DisplayID;
using platform::HeadMotionAttitude;

struct FakeWindow {
    CalibrationStep step;
    std::string screen;
    CalibrationStepWindows::Actions actions;
    bool closed = false;
    int broughtForward = 0;
};

class FakeWindows final : public CalibrationStepWindows {
public:
    std::unique_ptr<CalibrationStepWindow> open(const CalibrationStep& step, const std::string& screen,
                                                Actions actions) override {
        opened.push_back(std::make_shared<FakeWindow>(FakeWindow{step, screen, std::move(actions)}));
        struct Handle final : CalibrationStepWindow {
            std::shared_ptr<FakeWindow> window;
            void close() override { window->closed = true; }
            void bringForward() override { ++window->broughtForward; }
        };
        auto handle = std::make_unique<Handle>();
        handle->window = opened.back();
        return handle;
    }
    std::vector<std::shared_ptr<FakeWindow>> opened;
    std::vector<std::shared_ptr<FakeWindow>> shown() const {
        std::vector<std::shared_ptr<FakeWindow>> out;
        for (const auto& w : opened) {
            if (!w->closed) out.push_back(w);
        }
        return out;
    }
};

class FakeScreens final : public CalibrationScreens {
public:
    std::optional<std::string> screenOf(DisplayID display) const override {
        if (screenless.contains(display)) return std::nullopt;
        return "screen-" + std::to_string(display);
    }
    std::set<DisplayID> screenless;
};

// The desk a flow runs over: its display list, the tracker and the two switches.
struct Desk {
    std::vector<CalibrationDisplay> displays{{1, "Left"}, {2, "Right"}};
    bool trackerActive = false;
    bool gaze = false;
    bool attention = false;
    int starts = 0;
    int stops = 0;
    CalibrationMap stored;
    FakeScreens screens;
    FakeWindows windows;

    CalibrationFlow::Ports ports() {
        return {.displays = [this] { return displays; },
                .trackerActive = [this] { return trackerActive; },
                .startTracking = [this] { ++starts; },
                .stopTracking =
                    [this] {
                        ++stops;
                        trackerActive = false;
                    },
                .gazeEnabled = [this] { return gaze; },
                .attentionEnabled = [this] { return attention; },
                .screens = &screens,
                .windows = &windows};
    }
    CalibrationService::Ports servicePorts() {
        return {.flow = ports(),
                .storedCalibrations = [this] { return stored; },
                .storeCalibrations =
                    [this](const CalibrationMap& map) {
                        stored = map;
                        return true;
                    }};
    }
    void unplug(DisplayID id) {
        std::erase_if(displays, [id](const CalibrationDisplay& d) { return d.id == id; });
    }
};

const HeadMotionAttitude kPoseA{0.1, 0.2, 0.3};
const HeadMotionAttitude kPoseB{-0.4, 0.05, 0.0};
const HeadMotionAttitude kPoseC{0.9, -0.1, 0.02};

struct Outcome {
    int completions = 0;
    int cancels = 0;
    CalibrationMap captured;
};

class CalibrationFlowTest : public ::testing::Test {
protected:
    void start(CalibrationFlow& flow) {
        flow.start(
            [this](const CalibrationMap& m) {
                ++outcome.completions;
                outcome.captured = m;
            },
            [this] { ++outcome.cancels; });
    }
    Desk desk;
    Outcome outcome;
};

TEST_F(CalibrationFlowTest, TwoDisplaysOneWindowEachThenTheCompletionWithBoth) {
    CalibrationFlow flow(desk.ports());
    start(flow);
    ASSERT_EQ(desk.windows.shown().size(), 1u);
    auto first = desk.windows.shown()[0];
    EXPECT_EQ(first->step.displayName, "Left");
    EXPECT_EQ(stepCountText(first->step), "Step 1 of 2");
    EXPECT_EQ(captureLabel(first->step), "Capture");
    EXPECT_EQ(first->screen, "screen-1");
    first->actions.capture(kPoseA);
    EXPECT_TRUE(first->closed);
    ASSERT_EQ(desk.windows.shown().size(), 1u);
    auto second = desk.windows.shown()[0];
    EXPECT_EQ(stepCountText(second->step), "Step 2 of 2");
    EXPECT_EQ(captureLabel(second->step), "Capture & Save");
    second->actions.capture(kPoseB);
    EXPECT_TRUE(second->closed);
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.cancels, 0);
    const CalibrationMap expected{{1, {0.1, 0.2, 0.3}}, {2, {-0.4, 0.05, 0.0}}};
    EXPECT_EQ(outcome.captured, expected);
    EXPECT_EQ(flow.state(), CalibrationFlow::State::completed);
}

TEST_F(CalibrationFlowTest, AScreenlessMiddleDisplayIsSkippedAndCountsAsDone) {
    desk.displays = {{1, "A"}, {2, "B"}, {3, "C"}};
    desk.screens.screenless = {2};
    CalibrationFlow flow(desk.ports());
    start(flow);
    desk.windows.shown()[0]->actions.capture(kPoseA);
    ASSERT_EQ(desk.windows.opened.size(), 2u) << "no window for the display without a screen";
    auto third = desk.windows.shown()[0];
    EXPECT_EQ(third->step.displayName, "C");
    EXPECT_EQ(third->step.stepIndex, 2);
    EXPECT_EQ(stepCountText(third->step), "Step 3 of 3");
    third->actions.capture(kPoseC);
    EXPECT_EQ(outcome.captured.size(), 2u);
    EXPECT_FALSE(outcome.captured.contains(2));
}

TEST_F(CalibrationFlowTest, OneDisplayIsOneStepWithCaptureAndSave) {
    desk.displays = {{7, "Only"}};
    CalibrationFlow flow(desk.ports());
    start(flow);
    ASSERT_EQ(desk.windows.opened.size(), 1u);
    EXPECT_EQ(stepCountText(desk.windows.opened[0]->step), "Step 1 of 1");
    EXPECT_EQ(captureLabel(desk.windows.opened[0]->step), "Capture & Save");
}

TEST_F(CalibrationFlowTest, NoDisplaysCancelsAtOnceWithoutAWindow) {
    desk.displays.clear();
    CalibrationFlow flow(desk.ports());
    start(flow);
    EXPECT_EQ(desk.starts, 1);
    EXPECT_EQ(desk.stops, 1) << "neither feature on and no samples at the start";
    EXPECT_EQ(outcome.cancels, 1);
    EXPECT_EQ(outcome.completions, 0);
    EXPECT_TRUE(desk.windows.opened.empty());
    EXPECT_FALSE(flow.running());
}

TEST_F(CalibrationFlowTest, EveryDisplayScreenlessCompletesEmpty) {
    desk.screens.screenless = {1, 2};
    CalibrationFlow flow(desk.ports());
    start(flow);
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_TRUE(outcome.captured.empty());
}

TEST_F(CalibrationFlowTest, CancelAtStepTwoDropsTheFirstCapture) {
    CalibrationFlow flow(desk.ports());
    start(flow);
    desk.windows.shown()[0]->actions.capture(kPoseA);
    auto second = desk.windows.shown()[0];
    flow.cancel();
    EXPECT_TRUE(second->closed);
    EXPECT_EQ(outcome.completions, 0);
    EXPECT_EQ(outcome.cancels, 1);
    EXPECT_TRUE(flow.captures().empty());
    EXPECT_EQ(flow.state(), CalibrationFlow::State::cancelled);
    flow.cancel();
    EXPECT_EQ(outcome.cancels, 1) << "an ended flow cancels nothing more";
}

TEST_F(CalibrationFlowTest, TheWindowsCloseButtonIsCancel) {
    CalibrationFlow flow(desk.ports());
    start(flow);
    auto first = desk.windows.shown()[0];
    first->actions.cancel();  // what the close button, Escape and the window manager's close call
    EXPECT_TRUE(first->closed);
    EXPECT_EQ(outcome.cancels, 1);
    EXPECT_EQ(desk.stops, 1);
    EXPECT_FALSE(flow.running());
    start(flow);
    EXPECT_TRUE(flow.running()) << "a cancelled flow can start again";
}

TEST_F(CalibrationFlowTest, StartWhileRunningKeepsTheFirstRun) {
    CalibrationFlow flow(desk.ports());
    start(flow);
    int secondCompletions = 0;
    flow.start([&](const CalibrationMap&) { ++secondCompletions; }, [] {});
    EXPECT_EQ(desk.windows.opened.size(), 1u);
    desk.windows.shown()[0]->actions.capture(kPoseA);
    desk.windows.shown()[0]->actions.capture(kPoseB);
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(secondCompletions, 0);
}

TEST_F(CalibrationFlowTest, AnOldWindowsActionsDoNothing) {
    CalibrationFlow flow(desk.ports());
    start(flow);
    auto first = desk.windows.shown()[0];
    first->actions.capture(kPoseA);
    first->actions.capture(kPoseC);  // a late click on the closed window
    first->actions.cancel();
    EXPECT_TRUE(flow.running());
    EXPECT_EQ(flow.currentDisplay(), DisplayID{2});
    EXPECT_EQ(outcome.cancels, 0);
}

TEST_F(CalibrationFlowTest, ActionsOfAFlowThatIsGoneDoNothing) {
    auto flow = std::make_unique<CalibrationFlow>(desk.ports());
    start(*flow);
    auto first = desk.windows.shown()[0];
    flow.reset();
    EXPECT_TRUE(first->closed) << "the flow's window goes with it";
    first->actions.capture(kPoseA);
    first->actions.cancel();
    EXPECT_EQ(outcome.completions + outcome.cancels, 0);
}

TEST_F(CalibrationFlowTest, ANonFiniteAttitudeIsNeverCaptured) {
    CalibrationFlow flow(desk.ports());
    start(flow);
    auto first = desk.windows.shown()[0];
    first->actions.capture({std::numeric_limits<double>::quiet_NaN(), 0, 0});
    first->actions.capture({0, std::numeric_limits<double>::infinity(), 0});
    EXPECT_FALSE(first->closed);
    EXPECT_EQ(flow.currentDisplay(), DisplayID{1});
    EXPECT_TRUE(flow.captures().empty());
}

TEST_F(CalibrationFlowTest, ADisplayUnpluggedAtItsStepHasItsWindowClosedAndTheFlowMovesOn) {
    desk.displays = {{1, "A"}, {2, "B"}, {3, "C"}};
    CalibrationFlow flow(desk.ports());
    start(flow);
    desk.windows.shown()[0]->actions.capture(kPoseA);
    auto second = desk.windows.shown()[0];
    ASSERT_EQ(second->step.displayName, "B");
    desk.unplug(2);
    flow.displaysChanged();
    EXPECT_TRUE(second->closed);
    ASSERT_EQ(desk.windows.shown().size(), 1u);
    auto third = desk.windows.shown()[0];
    EXPECT_EQ(third->step.displayName, "C");
    EXPECT_EQ(stepCountText(third->step), "Step 3 of 3") << "the steps stay those of the list at the start";
    third->actions.capture(kPoseC);
    EXPECT_EQ(outcome.captured.size(), 2u);
    EXPECT_FALSE(outcome.captured.contains(2));
}

TEST_F(CalibrationFlowTest, ADisplayUnpluggedBeforeItsTurnIsSkippedAndNoneIsVisitedTwice) {
    desk.displays = {{1, "A"}, {2, "B"}, {3, "C"}};
    CalibrationFlow flow(desk.ports());
    start(flow);
    desk.unplug(2);
    flow.displaysChanged();  // not the shown display: nothing happens yet
    EXPECT_EQ(flow.currentDisplay(), DisplayID{1});
    desk.windows.shown()[0]->actions.capture(kPoseA);
    EXPECT_EQ(desk.windows.shown()[0]->step.displayName, "C");
    desk.windows.shown()[0]->actions.capture(kPoseC);
    std::vector<std::string> visited;
    for (const auto& w : desk.windows.opened) visited.push_back(w->step.displayName);
    EXPECT_EQ(visited, (std::vector<std::string>{"A", "C"}));
}

TEST_F(CalibrationFlowTest, ACaptureOfADisplayThatLeftIsNotKept) {
    CalibrationFlow flow(desk.ports());
    start(flow);
    desk.windows.shown()[0]->actions.capture(kPoseA);  // display 1
    desk.unplug(1);                                    // gone before the run ends
    desk.windows.shown()[0]->actions.capture(kPoseB);
    EXPECT_EQ(outcome.captured, (CalibrationMap{{2, {-0.4, 0.05, 0.0}}}));
}

TEST_F(CalibrationFlowTest, ACaptureWhileItsDisplayIsNotListedStoresNothingForIt) {
    CalibrationFlow flow(desk.ports());
    start(flow);
    auto first = desk.windows.shown()[0];
    desk.unplug(1);  // the list changed, but nobody told the flow yet
    first->actions.capture(kPoseA);
    EXPECT_TRUE(flow.captures().empty());
}

// Tracking at the end: stopped only when neither gaze nor attention dimming is on and the tracker
// delivered no samples when the flow started.
struct StopRow {
    const char* name;
    bool gaze;
    bool attention;
    bool activeAtStart;
    bool stops;
};

class CalibrationTrackingStop : public ::testing::TestWithParam<StopRow> {};

TEST_P(CalibrationTrackingStop, AtCompletionAndAtCancel) {
    const StopRow& row = GetParam();
    for (bool complete : {true, false}) {
        Desk desk;
        desk.gaze = row.gaze;
        desk.attention = row.attention;
        desk.trackerActive = row.activeAtStart;
        CalibrationFlow flow(desk.ports());
        flow.start([](const CalibrationMap&) {}, [] {});
        EXPECT_EQ(desk.starts, 1);
        if (complete) {
            desk.windows.shown()[0]->actions.capture(kPoseA);
            desk.windows.shown()[0]->actions.capture(kPoseB);
        } else {
            desk.windows.shown()[0]->actions.cancel();
        }
        EXPECT_EQ(desk.stops, row.stops ? 1 : 0) << (complete ? "completed" : "cancelled");
    }
}

INSTANTIATE_TEST_SUITE_P(Matrix, CalibrationTrackingStop,
                         ::testing::Values(StopRow{"allOff_inactive_stops", false, false, false, true},
                                           StopRow{"allOff_active_keeps", false, false, true, false},
                                           StopRow{"gazeOn_inactive_keeps", true, false, false, false},
                                           StopRow{"gazeOn_active_keeps", true, false, true, false},
                                           StopRow{"attentionOn_inactive_keeps", false, true, false, false},
                                           StopRow{"attentionOn_active_keeps", false, true, true, false},
                                           StopRow{"bothOn_inactive_keeps", true, true, false, false},
                                           StopRow{"bothOn_active_keeps", true, true, true, false}),
                         halvane::testing::rowName);

// ---- The service
// ------------------------------------------------------------------------------------------------

class CalibrationServiceTest : public ::testing::Test {
protected:
    Desk desk;
    std::vector<std::string> events;
    CalibrationService::StartResult start(CalibrationService& service, CalibrationRequester who,
                                          std::string tag) {
        return service.start(
            who,
            [this, tag](const CalibrationMap& m) {
                events.push_back(tag + " done " + std::to_string(m.size()));
            },
            [this, tag] { events.push_back(tag + " cancelled"); });
    }
};

TEST_F(CalibrationServiceTest, ACompletionStoresTheCapturesOverTheirEntriesAndKeepsTheOthers) {
    desk.stored = {{1, {9, 9, 9}}, {5, {5, 5, 5}}};  // 5: a monitor unplugged for this run
    desk.displays = {{1, "A"}, {2, "B"}, {3, "C"}};
    desk.screens.screenless = {3};  // skipped: keeps whatever it had (nothing here)
    CalibrationService service(desk.servicePorts());
    start(service, CalibrationRequester::sensorsTab, "tab");
    desk.windows.shown()[0]->actions.capture(kPoseA);
    desk.windows.shown()[0]->actions.capture(kPoseB);
    const CalibrationMap expected{{1, {0.1, 0.2, 0.3}}, {2, {-0.4, 0.05, 0.0}}, {5, {5, 5, 5}}};
    EXPECT_EQ(desk.stored, expected);
    EXPECT_EQ(events, (std::vector<std::string>{"tab done 2"}));
}

TEST_F(CalibrationServiceTest, AnEmptyRunKeepsEveryStoredCalibration) {
    desk.stored = {{1, {9, 9, 9}}};
    desk.screens.screenless = {1, 2};
    CalibrationService service(desk.servicePorts());
    start(service, CalibrationRequester::onboarding, "onboarding");
    EXPECT_EQ(desk.stored, (CalibrationMap{{1, {9, 9, 9}}}));
}

TEST_F(CalibrationServiceTest, TheSameRequesterAgainRestartsClosingTheEarlierWindow) {
    CalibrationService service(desk.servicePorts());
    EXPECT_EQ(start(service, CalibrationRequester::sensorsTab, "first"),
              CalibrationService::StartResult::started);
    desk.windows.shown()[0]->actions.capture(kPoseA);
    auto earlier = desk.windows.shown()[0];
    desk.trackerActive = true;  // samples arrive now; the rule still looks at the first start
    EXPECT_EQ(start(service, CalibrationRequester::sensorsTab, "second"),
              CalibrationService::StartResult::restarted);
    EXPECT_TRUE(earlier->closed);
    EXPECT_EQ(desk.stops, 0) << "the restart leaves tracking running";
    ASSERT_EQ(desk.windows.shown().size(), 1u);
    EXPECT_EQ(desk.windows.shown()[0]->step.stepIndex, 0) << "the new run starts at the first display";
    desk.windows.shown()[0]->actions.capture(kPoseB);
    desk.windows.shown()[0]->actions.capture(kPoseC);
    EXPECT_EQ(events, (std::vector<std::string>{"first cancelled", "second done 2"}));
    EXPECT_EQ(desk.stops, 1) << "no samples when the first run started, no feature on";
}

TEST_F(CalibrationServiceTest, AnotherRequesterBringsTheRunningWindowForwardAndStartsNothing) {
    CalibrationService service(desk.servicePorts());
    start(service, CalibrationRequester::sensorsTab, "tab");
    auto shown = desk.windows.shown()[0];
    EXPECT_EQ(start(service, CalibrationRequester::onboarding, "onboarding"),
              CalibrationService::StartResult::broughtForward);
    EXPECT_EQ(shown->broughtForward, 1);
    EXPECT_FALSE(shown->closed);
    EXPECT_EQ(desk.windows.opened.size(), 1u);
    EXPECT_EQ(service.runningFor(), CalibrationRequester::sensorsTab);
    service.cancel(CalibrationRequester::onboarding);  // not its run
    EXPECT_TRUE(service.running());
    service.cancel(CalibrationRequester::sensorsTab);
    EXPECT_FALSE(service.running());
    EXPECT_EQ(events, (std::vector<std::string>{"tab cancelled"}));
}

TEST_F(CalibrationServiceTest, AStartFromACallbackRunsTheNewFlow) {
    CalibrationService service(desk.servicePorts());
    bool restarted = false;
    service.start(
        CalibrationRequester::onboarding,
        [&](const CalibrationMap&) {
            restarted = true;
            start(service, CalibrationRequester::sensorsTab, "tab");
        },
        [] {});
    desk.windows.shown()[0]->actions.capture(kPoseA);
    desk.windows.shown()[0]->actions.capture(kPoseB);
    EXPECT_TRUE(restarted);
    EXPECT_EQ(service.runningFor(), CalibrationRequester::sensorsTab);
    EXPECT_EQ(desk.windows.shown().size(), 1u);
}

// ---- Counting and texts
// ---------------------------------------------------------------------------------------

TEST(CalibratedCount, CountsOnlyListedDisplaysThatHaveACalibration) {
    struct Row {
        const char* name;
        std::vector<DisplayID> listed;
        std::vector<DisplayID> stored;
        int count;
    };
    const Row rows[] = {
        {"none stored", {1, 2}, {}, 0},    {"one of two", {1, 2}, {2}, 1},
        {"all", {1, 2}, {1, 2}, 2},        {"stale entries never count (never 3 of 2)", {1, 2}, {1, 3, 4}, 1},
        {"nothing listed", {}, {1, 2}, 0}, {"a display listed twice counts once", {1, 1}, {1}, 1},
    };
    for (const Row& row : rows) {
        CalibrationMap stored;
        for (DisplayID id : row.stored) stored[id] = {0, 0, 0};
        EXPECT_EQ(calibratedCount(row.listed, stored), row.count) << row.name;
    }
    EXPECT_EQ(calibrationCountText(1, 2), "1 of 2 displays");
}

TEST(CalibrationStatusLine, StatesAndTexts) {
    EXPECT_EQ(calibrationStatus(false, true, true), CalibrationStatus::unavailable);
    EXPECT_EQ(calibrationStatus(true, true, true), CalibrationStatus::ready);
    EXPECT_EQ(calibrationStatus(true, true, false), CalibrationStatus::waiting);
    EXPECT_EQ(calibrationStatus(true, false, true), CalibrationStatus::waiting);
    EXPECT_EQ(calibrationStatusText(CalibrationStatus::unavailable, 4242),
              "No head tracker port: UDP 4242 could not be opened");
    EXPECT_EQ(calibrationStatusText(CalibrationStatus::waiting, 5000),
              "Waiting for the head tracker \u2014 start it and point it at 127.0.0.1:5000");
    EXPECT_EQ(calibrationStatusText(CalibrationStatus::ready, 4242), "Hold still while you press Capture.");
}

}  // namespace
}  // namespace halvane::ui
