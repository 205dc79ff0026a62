#pragma once
// The head-pose calibration, without a toolkit: one step window per display, in turn, each asking the user
// to look at that display and capture the head attitude; the captures become the displays' calibrations.
//
// CalibrationFlow (one sequence)
// - start(): remembers whether the tracker delivered samples (trackerWasActive), starts tracking and takes
//   the display IDs listed now as its plan. No display listed: the flow cancels itself at once.
// - Steps walk the plan in order. A display no longer listed at its turn is skipped; so is one without a
//   screen (the screen locator finds none, or the step-window factory opens no window). The step window
//   shows "Step k of n" over the plan.
// - A capture stores the attitude under the step's display (only while that display is listed; a
//   non-finite attitude is refused and the step stays) and moves on. After the last step the flow
//   completes with its captures of the displays listed then.
// - A display that leaves the list while its window is shown (displaysChanged()): that window closes and
//   the flow moves on.
// - Closing a step window by its close button, Escape or the window manager is Cancel: the window closes,
//   the captures are dropped, onCancel is called once.
// - At either end tracking is stopped only when neither gaze dimming nor attention dimming is on and the
//   tracker was not delivering samples when the flow started; both features need it running.
// - Actions of a step window that is no longer the current one (or of a flow that is gone) do nothing.
//
// CalibrationService (one per program; the Sensors tab and onboarding reach it through their services)
// - Holds the program's one flow, so at most one calibration runs. start(requester, ...): while a flow of
//   the same requester runs, that flow is cancelled (its window closed, tracking left as it is) and a
//   new one starts; while another requester's flow runs, its step window is brought forward and nothing
//   starts.
// - A completion stores the captured entries over their displays' stored entries and keeps every other
//   calibration (a display skipped for want of a screen, or unplugged for the run, keeps its own), then
//   calls the requester's completion with the captures.
//
// calibratedCount(): the listed displays that have a stored calibration ("n of m displays" never reads
// "3 of 2"); the Sensors tab and onboarding both count with it.
//
// Main thread only; callbacks are called synchronously and may start a new flow.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DisplayServer.hpp"
#include "platform/HeadMotion.hpp"
#include "settings/HeadPoseCalibration.hpp"

namespace halvane::ui {

using CalibrationMap = settings::HeadPoseCalibrationMap;

// A display as the flow lists it.
struct CalibrationDisplay {
    platform::DisplayID id = 0;
    std::string name;
    bool operator==(const CalibrationDisplay&) const = default;
};

// The listed displays that have an entry in `stored`.
int calibratedCount(const std::vector<platform::DisplayID>& listed, const CalibrationMap& stored);
// `stored` with the entries of `captured` over their displays' entries.
CalibrationMap mergedCalibrations(CalibrationMap stored, const CalibrationMap& captured);
// "1 of 2 displays".
std::string calibrationCountText(int calibrated, int listed);

// What one step window shows.
struct CalibrationStep {
    std::string displayName;
    int stepIndex = 0;   // position in the plan, from 0
    int totalSteps = 0;  // the plan's length
    bool isLast() const { return stepIndex == totalSteps - 1; }
};

// The capture button's label: "Capture & Save" on the last step, "Capture" before.
std::string captureLabel(const CalibrationStep& step);
// "Step 2 of 3".
std::string stepCountText(const CalibrationStep& step);

// The step window's status line.
enum class CalibrationStatus { unavailable, ready, waiting };
CalibrationStatus calibrationStatus(bool trackerAvailable, bool trackerActive, bool hasAttitude);
// The line's text; `port` is the head tracker's loopback UDP port.
std::string calibrationStatusText(CalibrationStatus status, std::uint16_t port);

// One open step window.
class CalibrationStepWindow {
public:
    virtual ~CalibrationStepWindow() = default;
    // Closes the window without calling its actions.
    virtual void close() = 0;
    // Raises and activates it (another requester asked while it runs).
    virtual void bringForward() = 0;
};

// Opens the step windows.
class CalibrationStepWindows {
public:
    struct Actions {
        std::function<void(const platform::HeadMotionAttitude&)> capture;
        // Cancel, the close button, Escape and the window manager's close.
        std::function<void()> cancel;
    };
    virtual ~CalibrationStepWindows() = default;
    // A window for `step` centred on `screen` (what the locator answered); none when it cannot be shown.
    virtual std::unique_ptr<CalibrationStepWindow> open(const CalibrationStep& step,
                                                        const std::string& screen, Actions actions) = 0;
};

// Finds the screen that shows a display.
class CalibrationScreens {
public:
    virtual ~CalibrationScreens() = default;
    // The screen's name; none when no screen shows the display.
    virtual std::optional<std::string> screenOf(platform::DisplayID display) const = 0;
};

class CalibrationFlow {
public:
    struct Ports {
        std::function<std::vector<CalibrationDisplay>()> displays;
        std::function<bool()> trackerActive;
        std::function<void()> startTracking;
        std::function<void()> stopTracking;
        std::function<bool()> gazeEnabled;
        std::function<bool()> attentionEnabled;
        CalibrationScreens* screens = nullptr;
        CalibrationStepWindows* windows = nullptr;
    };
    using OnComplete = std::function<void(const CalibrationMap& captured)>;
    using OnCancel = std::function<void()>;

    enum class State { idle, showing, completed, cancelled };

    explicit CalibrationFlow(Ports ports);
    ~CalibrationFlow();
    CalibrationFlow(const CalibrationFlow&) = delete;
    CalibrationFlow& operator=(const CalibrationFlow&) = delete;

    // Starts a run (ignored while one runs). `trackerWasActive`, when given, stands for the tracker's
    // state now (a restart keeps the first run's).
    void start(OnComplete onComplete, OnCancel onCancel, std::optional<bool> trackerWasActive = std::nullopt);
    // Ends the run without result: window closed, tracking stopped by the rule, onCancel called.
    void cancel();
    // Ends the run for a restart: window closed, onCancel called, tracking left running.
    void abandon();
    // The display list changed: a shown display that left it has its window closed, and the flow moves on.
    void displaysChanged();
    void bringForward();

    State state() const { return state_; }
    bool running() const { return state_ == State::showing; }
    bool trackerWasActive() const { return trackerWasActive_; }
    // The display whose window is shown.
    std::optional<platform::DisplayID> currentDisplay() const;
    std::optional<CalibrationStep> currentStep() const {
        return running() ? std::optional(step_) : std::nullopt;
    }
    const CalibrationMap& captures() const { return captures_; }

private:
    void showCurrentStep();
    void captured(std::uint64_t generation, const platform::HeadMotionAttitude& attitude);
    void windowCancelled(std::uint64_t generation);
    void finish();
    void closeWindow();
    void stopTrackingByRule();
    std::vector<platform::DisplayID> listedIDs() const;

    Ports ports_;
    State state_ = State::idle;
    std::vector<CalibrationDisplay> plan_;
    std::size_t position_ = 0;
    CalibrationStep step_;
    CalibrationMap captures_;
    std::unique_ptr<CalibrationStepWindow> window_;
    std::uint64_t generation_ = 0;  // the shown window's; older windows' actions do nothing
    bool trackerWasActive_ = false;
    OnComplete onComplete_;
    OnCancel onCancel_;
    std::shared_ptr<CalibrationFlow*> self_;  // the windows' actions hold it weakly
};

// Who asked for a calibration.
enum class CalibrationRequester { sensorsTab, onboarding };

class CalibrationService {
public:
    struct Ports {
        CalibrationFlow::Ports flow;
        std::function<CalibrationMap()> storedCalibrations;
        // Stores the whole map; false when it could not be stored.
        std::function<bool(const CalibrationMap&)> storeCalibrations;
    };
    enum class StartResult { started, restarted, broughtForward };

    explicit CalibrationService(Ports ports);

    // Starts a calibration for `requester` (see the header comment). `onComplete` receives the captures,
    // after they are stored; `onCancel` is called when the run ends without result (also at once when no
    // display is listed, and when the same requester restarts it).
    StartResult start(CalibrationRequester requester, CalibrationFlow::OnComplete onComplete,
                      CalibrationFlow::OnCancel onCancel);
    // Cancels the running flow when it is `requester`'s.
    void cancel(CalibrationRequester requester);
    void displaysChanged() { flow_.displaysChanged(); }

    bool running() const { return flow_.running(); }
    std::optional<CalibrationRequester> runningFor() const;
    const CalibrationFlow& flow() const { return flow_; }

private:
    Ports ports_;
    CalibrationFlow flow_;
    CalibrationRequester requester_ = CalibrationRequester::sensorsTab;
};

}  // namespace halvane::ui
