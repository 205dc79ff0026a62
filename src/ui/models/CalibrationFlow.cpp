/*
 * Runs head-pose calibration one display at a time: start fixes a plan from the listed displays,
 * showCurrentStep opens a step window on the current display's screen, and each capture stores the
 * attitude and moves on. Window actions carry a generation number and a weak pointer to the flow,
 * so actions from a closed window or a destroyed flow do nothing. finish keeps only captures of
 * displays still listed and hands them to onComplete; cancel and abandon drop them.
 * CalibrationService lets one requester run the flow at a time and merges completed captures into
 * the stored map.
 */
#include "ui/models/CalibrationFlow.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace halvane::ui {

// Duplicate IDs in the listing count once: listed {1, 1, 2} with only 1 stored gives 1.
int calibratedCount(const std::vector<platform::DisplayID>& listed, const CalibrationMap& stored) {
    std::vector<platform::DisplayID> unique = listed;
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    return int(std::count_if(unique.begin(), unique.end(),
                             [&](platform::DisplayID id) { return stored.contains(id); }));
}

// Captured values replace stored ones for the same display; displays only in the stored map are
// kept.
CalibrationMap mergedCalibrations(CalibrationMap stored, const CalibrationMap& captured) {
    for (const auto& [id, calibration] : captured) stored[id] = calibration;
    return stored;
}

std::string calibrationCountText(int calibrated, int listed) {
    return std::to_string(calibrated) + " of " + std::to_string(listed) + " displays";
}

std::string captureLabel(const CalibrationStep& step) {
    return step.isLast() ? "Capture & Save" : "Capture";
}

std::string stepCountText(const CalibrationStep& step) {
    // stepIndex is zero-based, so index 0 of 3 reads "Step 1 of 3".
    return "Step " + std::to_string(step.stepIndex + 1) + " of " + std::to_string(step.totalSteps);
}

CalibrationStatus calibrationStatus(bool trackerAvailable, bool trackerActive, bool hasAttitude) {
    if (!trackerAvailable) return CalibrationStatus::unavailable;
    // An active tracker that has no attitude yet still counts as waiting.
    if (trackerActive && hasAttitude) return CalibrationStatus::ready;
    return CalibrationStatus::waiting;
}

std::string calibrationStatusText(CalibrationStatus status, std::uint16_t port) {
    switch (status) {
        case CalibrationStatus::unavailable:
            return "No head tracker port: UDP " + std::to_string(port) + " could not be opened";
        case CalibrationStatus::ready:
            return "Hold still while you press Capture.";
        case CalibrationStatus::waiting:
            return "Waiting for the head tracker \u2014 start it and point it at 127.0.0.1:" +
                   std::to_string(port);
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

namespace {

bool finite(const platform::HeadMotionAttitude& a) {
    return std::isfinite(a.yaw) && std::isfinite(a.pitch) && std::isfinite(a.roll);
}

// Calls an optional std::function, or returns the fallback when it is empty; the fallback has the
// call's result type.
template <typename F>
auto callOr(const F& f, decltype(f()) fallback) {
    return f ? f() : fallback;
}

}  // namespace

// ---- CalibrationFlow
// ------------------------------------------------------------------------------------------

CalibrationFlow::CalibrationFlow(Ports ports)
    : ports_(std::move(ports)), self_(std::make_shared<CalibrationFlow*>(this)) {}

// Resetting self_ first expires the weak pointers held by the window's actions, so closing the
// window cannot call back into the flow being destroyed.
CalibrationFlow::~CalibrationFlow() {
    self_.reset();
    closeWindow();
}

std::vector<platform::DisplayID> CalibrationFlow::listedIDs() const {
    std::vector<platform::DisplayID> ids;
    if (ports_.displays) {
        for (const CalibrationDisplay& d : ports_.displays()) ids.push_back(d.id);
    }
    return ids;
}

std::optional<platform::DisplayID> CalibrationFlow::currentDisplay() const {
    // position_ can pass the end of the plan while the run finishes; then no display is current.
    if (!running() || position_ >= plan_.size()) return std::nullopt;
    return plan_[position_].id;
}

void CalibrationFlow::start(OnComplete onComplete, OnCancel onCancel, std::optional<bool> trackerWasActive) {
    if (running()) return;
    captures_.clear();
    plan_.clear();
    position_ = 0;
    onComplete_ = std::move(onComplete);
    onCancel_ = std::move(onCancel);
    // A value passed in by a restart wins over the tracker's present state, so tracking started by
    // the abandoned run is not taken for tracking that was already on.
    trackerWasActive_ = trackerWasActive.value_or(callOr(ports_.trackerActive, false));
    if (ports_.startTracking) ports_.startTracking();
    plan_ = ports_.displays ? ports_.displays() : std::vector<CalibrationDisplay>{};
    // With no displays the run ends cancelled: onCancel fires and tracking stops by the rule.
    if (plan_.empty()) {
        state_ = State::showing;  // so that cancel() ends it as any run
        cancel();
        return;
    }
    state_ = State::showing;
    showCurrentStep();
}

void CalibrationFlow::showCurrentStep() {
    // Closing first bumps the generation, so the previous step's window actions turn stale.
    closeWindow();
    const std::vector<CalibrationDisplay> listed =
        ports_.displays ? ports_.displays() : std::vector<CalibrationDisplay>{};
    // Displays are tried in plan order against a fresh listing; each one that cannot be shown
    // moves the position on, and running off the end finishes the run, so a plan with no showable
    // display completes with no captures.
    while (position_ < plan_.size()) {
        const platform::DisplayID id = plan_[position_].id;
        const auto it = std::find_if(listed.begin(), listed.end(),
                                     [id](const CalibrationDisplay& d) { return d.id == id; });
        if (it == listed.end()) {  // unplugged since the start: skipped at its turn
            ++position_;
            continue;
        }
        const std::optional<std::string> screen =
            ports_.screens ? ports_.screens->screenOf(id) : std::nullopt;
        if (!screen || !ports_.windows) {  // no screen shows it
            ++position_;
            continue;
        }
        step_ = CalibrationStep{it->name, int(position_), int(plan_.size())};
        // Each window gets a fresh generation; once it is closed or replaced, its captures and
        // cancels are ignored.
        const std::uint64_t generation = ++generation_;
        std::weak_ptr<CalibrationFlow*> weak = self_;
        CalibrationStepWindows::Actions actions{
            .capture =
                [weak, generation](const platform::HeadMotionAttitude& attitude) {
                    if (auto self = weak.lock()) (*self)->captured(generation, attitude);
                },
            .cancel =
                [weak, generation] {
                    if (auto self = weak.lock()) (*self)->windowCancelled(generation);
                },
        };
        window_ = ports_.windows->open(step_, *screen, std::move(actions));
        // A window that fails to open skips its display like an unplugged one.
        if (!window_) {
            ++position_;
            continue;
        }
        return;
    }
    finish();
}

void CalibrationFlow::captured(std::uint64_t generation, const platform::HeadMotionAttitude& attitude) {
    // A different generation means the window was closed or replaced, so the late action is
    // dropped.
    if (!running() || generation != generation_ || position_ >= plan_.size()) return;
    if (!finite(attitude)) return;  // the port drops such samples; a capture never stores one
    const platform::DisplayID id = plan_[position_].id;
    const std::vector<platform::DisplayID> listed = listedIDs();
    // A display unplugged during its step stores no capture, but the flow still moves on.
    if (std::find(listed.begin(), listed.end(), id) != listed.end()) {
        captures_[id] = settings::HeadPoseCalibration{attitude.yaw, attitude.pitch, attitude.roll};
    }
    ++position_;
    showCurrentStep();
}

void CalibrationFlow::windowCancelled(std::uint64_t generation) {
    if (!running() || generation != generation_) return;
    cancel();
}

void CalibrationFlow::displaysChanged() {
    const std::optional<platform::DisplayID> shown = currentDisplay();
    // Acts only while a window shows the current display; when that display has left the listing,
    // the next step is shown.
    if (!shown || !window_) return;
    const std::vector<platform::DisplayID> listed = listedIDs();
    if (std::find(listed.begin(), listed.end(), *shown) != listed.end()) return;
    ++position_;
    showCurrentStep();
}

void CalibrationFlow::bringForward() {
    if (window_) window_->bringForward();
}

void CalibrationFlow::closeWindow() {
    ++generation_;  // the closed window's late actions do nothing
    // window_ is moved out before close(), so it is already empty if close() leads back into the
    // flow.
    if (auto window = std::move(window_)) window->close();
}

void CalibrationFlow::stopTrackingByRule() {
    // Tracking stays on when gaze or attention features are enabled, or when it was already on as
    // the run began.
    if (callOr(ports_.gazeEnabled, false) || callOr(ports_.attentionEnabled, false) || trackerWasActive_)
        return;
    if (ports_.stopTracking) ports_.stopTracking();
}

void CalibrationFlow::finish() {
    closeWindow();
    // Only displays listed now keep their captures.
    const std::vector<platform::DisplayID> listed = listedIDs();
    CalibrationMap result;
    for (const auto& [id, calibration] : captures_) {
        if (std::find(listed.begin(), listed.end(), id) != listed.end()) result[id] = calibration;
    }
    // captures_ keeps the filtered result, matching what onComplete receives.
    captures_ = result;
    state_ = State::completed;
    stopTrackingByRule();
    // Both callbacks are taken out before the call, so neither can fire twice and a new run
    // started from inside the callback keeps its own.
    OnComplete done = std::exchange(onComplete_, {});
    onCancel_ = {};
    if (done) done(result);
}

void CalibrationFlow::cancel() {
    if (!running()) return;  // idle or ended: nothing runs, nothing to undo
    closeWindow();
    state_ = State::cancelled;
    stopTrackingByRule();
    // Unlike finish, every capture is dropped and only onCancel fires.
    captures_.clear();
    onComplete_ = {};
    OnCancel cancelled = std::exchange(onCancel_, {});
    if (cancelled) cancelled();
}

void CalibrationFlow::abandon() {
    // Like cancel, but tracking is not stopped; the restart that calls this passes the saved
    // trackerWasActive to the next start.
    if (!running()) return;
    closeWindow();
    state_ = State::cancelled;
    captures_.clear();
    onComplete_ = {};
    OnCancel cancelled = std::exchange(onCancel_, {});
    if (cancelled) cancelled();
}

// ---- CalibrationService
// ---------------------------------------------------------------------------------------

CalibrationService::CalibrationService(Ports ports) : ports_(std::move(ports)), flow_(ports_.flow) {}

// requester_ still holds the last starter after the flow ends, so it is reported only while the
// flow runs.
std::optional<CalibrationRequester> CalibrationService::runningFor() const {
    if (!flow_.running()) return std::nullopt;
    return requester_;
}

CalibrationService::StartResult CalibrationService::start(CalibrationRequester requester,
                                                          CalibrationFlow::OnComplete onComplete,
                                                          CalibrationFlow::OnCancel onCancel) {
    std::optional<bool> trackerWasActive;
    StartResult result = StartResult::started;
    if (flow_.running()) {
        // Another requester's start only brings the running window forward; the run itself is
        // kept.
        if (requester != requester_) {
            flow_.bringForward();
            return StartResult::broughtForward;
        }
        // The same requester again: the earlier run goes (its window closed), tracking as it was at its
        // start.
        trackerWasActive = flow_.trackerWasActive();
        flow_.abandon();
        result = StartResult::restarted;
    }
    requester_ = requester;
    // The wrapper holds this, so the service must outlive the run; it reads the stored map at
    // completion, not at start, and merges the captures over it before calling the caller's
    // onComplete.
    auto complete = [this, onComplete = std::move(onComplete)](const CalibrationMap& captured) {
        if (ports_.storeCalibrations) {
            const CalibrationMap stored =
                ports_.storedCalibrations ? ports_.storedCalibrations() : CalibrationMap{};
            ports_.storeCalibrations(mergedCalibrations(stored, captured));
        }
        if (onComplete) onComplete(captured);
    };
    flow_.start(std::move(complete), std::move(onCancel), trackerWasActive);
    return result;
}

void CalibrationService::cancel(CalibrationRequester requester) {
    // A cancel from a requester that did not start the running flow is ignored.
    if (flow_.running() && requester_ == requester) flow_.cancel();
}

}  // namespace halvane::ui
