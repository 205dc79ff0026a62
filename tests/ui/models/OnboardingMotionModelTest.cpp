// The head-tracking step's rules on fakes: the switch handler, the calibration it starts through the
// program's one calibration, the row's states and texts, and the counts against the listed displays.

#include "ui/models/OnboardingMotionModel.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace halvane::ui {
namespace {

using platform::DisplayID;

// Holds one opened step window: the step and actions the service passed to open, plus what was
// later done to the window.
struct StepWindowState {
    CalibrationStep step;
    CalibrationStepWindows::Actions actions;
    bool closed = false;
    int broughtForward = 0;
};

// The service owns each returned handle. The test keeps the shared state, so it can still inspect
// a window after the service closes or drops its handle.
class StepWindows final : public CalibrationStepWindows {
public:
    std::unique_ptr<CalibrationStepWindow> open(const CalibrationStep& step, const std::string&, Actions actions) override {
        // Shared ownership lets this state outlive the unique_ptr handle returned to the caller.
        opened.push_back(std::make_shared<StepWindowState>(StepWindowState{step, std::move(actions)}));
        struct Handle final : CalibrationStepWindow {
            std::shared_ptr<StepWindowState> state;
            void close() override { state->closed = true; }
            void bringForward() override { ++state->broughtForward; }
        };
        auto handle = std::make_unique<Handle>();
        handle->state = opened.back();
        return handle;
    }
    // Returns the earliest opened window that is still open, or null when none is open. The tests
    // use this to tell whether a calibration is showing a window.
    std::shared_ptr<StepWindowState> shown() const {
        for (const auto& w : opened) {
            if (!w->closed) return w;
        }
        return nullptr;
    }
    std::vector<std::shared_ptr<StepWindowState>> opened;
};

class Screens final : public CalibrationScreens {
public:
    // Every display id maps to a name, for example 2 gives "screen-2", so screen lookup never
    // comes back empty here.
    std::optional<std::string> screenOf(DisplayID display) const override { return "screen-" + std::to_string(display); }
};

// The program around the step: the tracker, the two switches, the listed displays, the stored
// calibrations, the coordinator, and the one calibration service over fake step windows.
struct Program {
    // Read by the model's trackerAvailable port on every call, so flipping it mid-test changes
    // what the model reports.
    bool available = true;
    bool tracking = false;
    bool gaze = false;
    bool attention = false;
    int trackerStarts = 0;
    int trackerStops = 0;
    int forceAllActive = 0;
    // Records each setGazeEnabled call in order, so a test can tell a real write from a mere read
    // of gaze.
    std::vector<bool> gazeWrites;
    // Two displays by default, so a full calibration here needs two captures.
    std::vector<DisplayID> listed{1, 2};
    CalibrationMap stored;
    Screens screens;
    StepWindows windows;
    std::unique_ptr<CalibrationService> service;

    // The service's flow ports and the model's ports below touch the same fields. Tracker starts
    // and stops from either side therefore land in one pair of counters, and whatever the service
    // stores is what the model reads back.
    Program() {
        CalibrationService::Ports ports;
        ports.flow.displays = [this] {
            std::vector<CalibrationDisplay> out;
            for (DisplayID id : listed) out.push_back({id, "Display " + std::to_string(id)});
            return out;
        };
        ports.flow.trackerActive = [this] { return tracking; };
        ports.flow.startTracking = [this] {
            ++trackerStarts;
            tracking = true;
        };
        ports.flow.stopTracking = [this] {
            ++trackerStops;
            tracking = false;
        };
        ports.flow.gazeEnabled = [this] { return gaze; };
        ports.flow.attentionEnabled = [this] { return attention; };
        ports.flow.screens = &screens;
        ports.flow.windows = &windows;
        ports.storedCalibrations = [this] { return stored; };
        // Storing always succeeds and replaces the whole map. Entries the service did not carry
        // over would be lost.
        ports.storeCalibrations = [this](const CalibrationMap& map) {
            stored = map;
            return true;
        };
        // Every lambda captures this, so a Program must stay at its address for as long as the
        // service it owns.
        service = std::make_unique<CalibrationService>(std::move(ports));
    }
    // Returns a fresh port set for each model. Its start and stop lambdas mirror the service's, so
    // both paths move the same tracking flag.
    OnboardingMotionModel::Ports ports() {
        return OnboardingMotionModel::Ports{
            .trackerAvailable = [this] { return available; },
            .startTracking =
                [this] {
                    ++trackerStarts;
                    tracking = true;
                },
            .stopTracking =
                [this] {
                    ++trackerStops;
                    tracking = false;
                },
            .forceAllActive = [this] { ++forceAllActive; },
            .gazeEnabled = [this] { return gaze; },
            .setGazeEnabled =
                [this](bool on) {
                    gaze = on;
                    gazeWrites.push_back(on);
                },
            .attentionEnabled = [this] { return attention; },
            .listedDisplays = [this] { return listed; },
            .storedCalibrations = [this] { return stored; },
            .trackerPort = [] { return std::uint16_t{4242}; },
            .calibration = service.get(),
        };
    }
    // Captures the shown step.
    void capture(double yaw) {
        // Targets whichever step window is showing. ASSERT_NE returns from capture on failure, so
        // there is no capture into a null window.
        auto window = windows.shown();
        ASSERT_NE(window, nullptr);
        // Only yaw is compared later, so pitch and roll are zero.
        window->actions.capture(platform::HeadMotionAttitude{yaw, 0, 0});
    }
};

// Any stored pose will do here, because the tests only count which displays have one.
const settings::HeadPoseCalibration kPose{0.1, 0.0, 0.0};

TEST(OnboardingMotionModel, SwitchOnStartsTrackingActivatesAndCalibratesOnlyWhenAListedDisplayLacksOne) {
    struct Row {
        const char* name;
        std::vector<DisplayID> listed;
        std::map<DisplayID, settings::HeadPoseCalibration> stored;
        bool calibrates;
    };
    // Calibration starts only when some listed display has no stored pose. Entries for unlisted
    // ids are ignored, and an empty list needs none. For example, with {1, 3} listed and {1, 7, 8}
    // stored, three entries exist but display 3 has none, so it calibrates.
    const Row rows[] = {
        {"none stored", {1, 2}, {}, true},
        {"one of two", {1, 2}, {{1, kPose}}, true},
        {"both", {1, 2}, {{1, kPose}, {2, kPose}}, false},
        // Two stale calibrations of unplugged monitors do not hide the new one that has none.
        {"stale entries of unplugged displays", {1, 3}, {{1, kPose}, {7, kPose}, {8, kPose}}, true},
        {"more stored than listed, all listed covered", {1}, {{1, kPose}, {9, kPose}}, false},
        {"no display listed", {}, {{1, kPose}}, false},
    };
    for (const Row& row : rows) {
        Program program;
        program.listed = row.listed;
        program.stored = row.stored;
        OnboardingMotionModel model(program.ports());
        model.appeared();
        model.switchChanged(true);
        // Exactly one write, and it is true.
        EXPECT_EQ(program.gazeWrites, std::vector<bool>{true}) << row.name;
        // At least one start, since both the model's port and the service's flow can start the
        // tracker.
        EXPECT_GE(program.trackerStarts, 1) << row.name;
        EXPECT_GE(program.forceAllActive, 1) << row.name;
        EXPECT_EQ(model.calibrating(), row.calibrates) << row.name;
        EXPECT_EQ(program.windows.shown() != nullptr, row.calibrates) << row.name;
        // The switch is disabled exactly while the page's calibration runs.
        EXPECT_EQ(model.switchEnabled(), !row.calibrates) << row.name << ": disabled while calibrating";
    }
}

TEST(OnboardingMotionModel, SwitchOffCancelsAndStopsTrackingUnlessAttentionDimmingIsOn) {
    for (bool attention : {false, true}) {
        Program program;
        program.attention = attention;
        OnboardingMotionModel model(program.ports());
        model.appeared();
        model.switchChanged(true);
        ASSERT_TRUE(model.calibrating());
        // Kept before switching off, because shown() skips closed windows and would return null
        // afterwards.
        const auto window = program.windows.shown();
        model.switchChanged(false);
        EXPECT_TRUE(window->closed) << attention << ": the calibration is cancelled";
        EXPECT_FALSE(model.calibrating());
        EXPECT_FALSE(program.service->running());
        EXPECT_EQ(program.gazeWrites, (std::vector<bool>{true, false}));
        // With attention dimming on, the tracker stays running, so tracking ends up equal to the
        // attention flag.
        EXPECT_EQ(program.tracking, attention) << "tracking keeps running only for attention dimming";
        EXPECT_TRUE(program.stored.empty()) << "a cancelled calibration stores nothing";
    }
}

TEST(OnboardingMotionModel, ShowingThePageChangesNothing) {
    Program program;
    // The switch is stored on but no display is calibrated, so the row asks for calibration
    // without one being started.
    program.gaze = true;  // stored on, nothing calibrated
    OnboardingMotionModel model(program.ports());
    model.appeared();
    // Appearing twice shows that repeated showing writes nothing either.
    model.appeared();
    EXPECT_TRUE(model.optIn());
    EXPECT_TRUE(program.gazeWrites.empty());
    EXPECT_EQ(program.trackerStarts, 0);
    EXPECT_FALSE(program.service->running()) << "the re-read that shows the switch on starts no calibration";
    EXPECT_EQ(model.below(), MotionBelow::row);
    EXPECT_EQ(model.row().title, "Calibration needed");
    // The switch already reads on, so this handler sees no change and writes nothing.
    model.switchChanged(true);
    EXPECT_TRUE(program.gazeWrites.empty()) << "the position shown already is no change";
}

TEST(OnboardingMotionModel, CalibratingTwoDisplaysStoresThemAndTheRowReadsCalibrated) {
    Program program;
    // Display 9 is not listed, so it is neither calibrated nor counted, yet it must survive the
    // store.
    program.stored = {{9, kPose}};  // a monitor unplugged long ago
    OnboardingMotionModel model(program.ports());
    int changes = 0;
    // Collects change notifications. Only their presence is checked, not their number.
    model.onChange = [&changes] { ++changes; };
    model.appeared();
    model.switchChanged(true);
    ASSERT_TRUE(model.calibrating());
    EXPECT_EQ(model.row().symbol, "viewfinder.circle");
    EXPECT_EQ(model.row().title, "Calibrating — follow the window on each display");
    EXPECT_FALSE(model.row().buttonEnabled);
    // One capture per listed display. The second capture completes the run.
    program.capture(0.3);
    program.capture(-0.3);
    EXPECT_FALSE(model.calibrating());
    // Three entries: displays 1 and 2 from the captures plus the unlisted 9 kept from before.
    EXPECT_EQ(program.stored.size(), 3u) << "captures go over their displays; the others are kept";
    EXPECT_EQ(program.stored.at(1).yaw, 0.3);
    EXPECT_EQ(program.stored.at(2).yaw, -0.3);
    EXPECT_EQ(model.calibratedCount(), 2);
    const MotionRow row = model.row();
    EXPECT_EQ(row, (MotionRow{"checkmark.circle.fill", MotionTint::green, "Calibrated",
                              "2 of 2 displays. Head tracking won't switch displays until every one is calibrated.",
                              "Recalibrate", true}));
    EXPECT_GT(changes, 0);
}

TEST(OnboardingMotionModel, RowPrecedenceWhileRecalibrating) {
    struct Row {
        const char* name;
        std::map<DisplayID, settings::HeadPoseCalibration> stored;
        bool recalibrate;
        MotionRow expected;
    };
    // Shared tail. Each row puts its calibrated count in front of it.
    const std::string needed = " of 2 displays. Head tracking won't switch displays until every one is calibrated.";
    // While calibrating, the texts always switch to calibrating and the button is disabled. Symbol
    // and tint stay green only if every listed display was already calibrated. The button reads
    // Calibrate only when none is stored.
    const Row rows[] = {
        {"needed", {}, false, {"exclamationmark.circle", MotionTint::orange, "Calibration needed", "0" + needed, "Calibrate", true}},
        {"one of two", {{1, kPose}}, false,
         {"exclamationmark.circle", MotionTint::orange, "Calibration needed", "1" + needed, "Recalibrate", true}},
        {"calibrated", {{1, kPose}, {2, kPose}}, false,
         {"checkmark.circle.fill", MotionTint::green, "Calibrated", "2" + needed, "Recalibrate", true}},
        {"recalibrating keeps the green check, the texts say calibrating", {{1, kPose}, {2, kPose}}, true,
         {"checkmark.circle.fill", MotionTint::green, "Calibrating — follow the window on each display",
          "Look at the display the window appears on and press Capture.", "Recalibrate", false}},
        {"calibrating from needed", {}, true,
         {"viewfinder.circle", MotionTint::purple, "Calibrating — follow the window on each display",
          "Look at the display the window appears on and press Capture.", "Calibrate", false}},
    };
    for (const Row& row : rows) {
        Program program;
        program.gaze = true;
        program.stored = row.stored;
        OnboardingMotionModel model(program.ports());
        model.appeared();
        // Starts through the row's button path rather than the switch, with gaze already on.
        if (row.recalibrate) model.startCalibration();
        EXPECT_EQ(model.row(), row.expected) << row.name;
    }
}

TEST(OnboardingMotionModel, AtMostOneCalibrationInTheProgram) {
    Program program;
    // The settings window's calibration runs.
    program.service->start(CalibrationRequester::sensorsTab, [](const CalibrationMap&) {}, [] {});
    ASSERT_EQ(program.windows.opened.size(), 1u);
    OnboardingMotionModel model(program.ports());
    model.appeared();
    // The service is busy, so the page gets no calibration of its own.
    model.switchChanged(true);
    EXPECT_EQ(program.windows.opened.size(), 1u) << "no second step window";
    // Instead, the existing window is brought forward exactly once.
    EXPECT_EQ(program.windows.opened[0]->broughtForward, 1) << "the running one comes forward";
    EXPECT_FALSE(model.calibrating());
    EXPECT_EQ(program.service->runningFor(), CalibrationRequester::sensorsTab);
    model.disappearing();
    // disappearing cancels only a calibration this page started.
    EXPECT_TRUE(program.service->running()) << "leaving the page leaves the other calibration alone";
}

TEST(OnboardingMotionModel, LeavingThePageCancelsItsCalibrationAndStoresNothing) {
    Program program;
    OnboardingMotionModel model(program.ports());
    model.appeared();
    model.switchChanged(true);
    // One capture of two, then leaving: the partial capture is discarded rather than stored.
    program.capture(0.2);
    model.disappearing();
    EXPECT_FALSE(program.service->running());
    EXPECT_TRUE(program.stored.empty());
    // Leaving the page does not turn the switch back off.
    EXPECT_EQ(program.gaze, true) << "the switch keeps its stored position";
}

TEST(OnboardingMotionModel, UnavailableTrackerShowsTheNoteAndDisablesTheSwitch) {
    Program program;
    program.available = false;
    program.gaze = true;
    OnboardingMotionModel model(program.ports());
    model.appeared();
    EXPECT_TRUE(model.optIn()) << "the stored position is shown";
    EXPECT_FALSE(model.switchEnabled());
    EXPECT_EQ(model.below(), MotionBelow::note);
    // The port number in the note comes from the trackerPort port.
    EXPECT_EQ(model.unavailableNote(),
              "No head tracker port: UDP 4242 could not be opened. You can enable this later from Settings ▸ Sensors "
              "once the port is free.");
    // The detail names the loopback address with the same port.
    EXPECT_NE(model.switchDetail().find("127.0.0.1:4242"), std::string::npos) << "the address the tracker listens on";
    // Availability is read on each query, not captured at appeared, so these two checks change
    // without another appeared.
    program.available = true;
    EXPECT_TRUE(model.switchEnabled());
    EXPECT_EQ(model.below(), MotionBelow::row);
}

TEST(OnboardingMotionModel, CountsFollowTheDisplayList) {
    Program program;
    program.stored = {{1, kPose}, {2, kPose}};
    OnboardingMotionModel model(program.ports());
    model.appeared();
    EXPECT_TRUE(model.isCalibrated());
    program.listed = {1, 2, 3};  // a new monitor
    // The model re-reads the list only when told the displays changed.
    model.displaysChanged();
    EXPECT_FALSE(model.isCalibrated());
    // The first seven characters hold the count prefix, here 2 calibrated of 3 listed.
    EXPECT_EQ(model.row().detail.substr(0, 7), "2 of 3 ");
    program.listed = {1};
    model.displaysChanged();
    // Two poses are stored but only one display is listed, so the count is capped by the list.
    EXPECT_EQ(model.row().detail.substr(0, 7), "1 of 1 ") << "never more calibrated than listed";
    program.listed = {};
    model.displaysChanged();
    // With nothing listed, the calibrate button is disabled even though a pose is stored.
    EXPECT_FALSE(model.row().buttonEnabled) << "nothing to calibrate";
}

}  // namespace
}  // namespace halvane::ui
