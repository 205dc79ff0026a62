/*
 * Drives one feathered-hole overlay from the published inputs, settings and the config
 * notification, and every trigger (a changed input, the notification, the poll tick, the end of a
 * settle delay) simply calls recompute(), which rereads all of them. recompute() runs a chain of
 * early exits (feature off, no front window, no screen, media playing, engagement too weak), each
 * ending in disengage(); a window switch hides the tint and schedules a settle; otherwise it
 * places the hole and shows the overlay. The last* fields remember what the overlay was last
 * given, so unchanged geometry or opacity is not resent. Every callback holds the controller
 * weakly, so one that fires after destruction does nothing.
 */
#include "display/FocusDimController.hpp"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace halvane::display {

namespace {
// Upper bound handed to rt::clampedSeconds when the settle delay setting becomes a timer duration.
constexpr rt::Duration kLongestSettle = std::chrono::hours(24);
}  // namespace

std::shared_ptr<FocusDimController> FocusDimController::create(rt::Strand& mainStrand, Inputs inputs) {
    return std::make_shared<FocusDimController>(Private{}, mainStrand, std::move(inputs));
}

FocusDimController::FocusDimController(Private, rt::Strand& mainStrand, Inputs inputs)
    : mainStrand_(mainStrand), in_(std::move(inputs)) {}

void FocusDimController::start() {
    std::weak_ptr<FocusDimController> weak = weak_from_this();
    // The emitted value is ignored because recompute() reads every input itself, so one lambda
    // serves all streams.
    auto evaluate = [weak](const auto&) {
        if (auto self = weak.lock()) self->recompute();
    };
    // removeDuplicates keeps a republished equal value from triggering a recompute.
    subscriptions_.add(in_.frontmostBundleID.stream().removeDuplicates().sink(evaluate));
    subscriptions_.add(in_.dimStates.stream().removeDuplicates().sink(evaluate));
    subscriptions_.add(in_.isNight.stream().removeDuplicates().sink(evaluate));
    subscriptions_.add(in_.mediaActiveDisplays.stream().removeDuplicates().sink(evaluate));
    subscriptions_.add(in_.notifications.observe(kRichPoseConfigChanged, &mainStrand_, evaluate));
    // Evaluates once so the overlay matches the current inputs without waiting for a change.
    recompute();
}

void FocusDimController::disengage() {
    // Cancelled first so a pending settle cannot bring the tint back after it was taken away.
    settleTimer_.cancel();
    // The overlay is only hidden, never destroyed, so the next engagement reuses it.
    if (isEngaged_ && overlay_) {
        overlay_->hide(in_.settings.restoreDuration());
        isEngaged_ = false;
    }
}

void FocusDimController::recompute() {
    const settings::SettingsStore& settings = in_.settings;
    if (!settings.richPoseEnabled() || !settings.focusDimEnabled()) {
        // Only a disabled feature stops the poll; the other exits keep it running so the tint
        // returns once a window appears or moves.
        pollTimer_.cancel();
        disengage();
        return;
    }
    startPolling();

    // An empty frontmostWindow function counts as no front window.
    const std::optional<FrontWindow> frontWindow = in_.frontmostWindow ? in_.frontmostWindow() : std::nullopt;
    if (!frontWindow) {
        disengage();
        return;
    }
    const FrontWindow& front = *frontWindow;
    const std::optional<platform::Rect> screen = FeatheredHoleOverlay::screen(in_.displays, front.displayID);
    if (!screen) {
        disengage();
        return;
    }
    if (in_.mediaActiveDisplays.get().contains(front.displayID)) {
        disengage();
        return;
    }
    const Engagement engagement = this->engagement(front.displayID);
    if (!engagement.engaged || engagement.level <= kMinLevel) {
        // Recorded even while not engaged, so when engagement returns for the same window it is
        // not taken for a switch and shows without delay.
        currentWindowID_ = front.windowID;
        disengage();
        return;
    }

    // A switch to another window: take the tint away and come back once the user settled.
    const std::optional<platform::WindowNumber> previous = currentWindowID_;
    currentWindowID_ = front.windowID;
    // The first window after start has no previous one and shows at once. Example: window 7 is
    // front, the user picks window 9, delay 0.3 s: 7 != 9 and 0.3 > 0.01, so the tint hides and a
    // settle starts; when it fires, previous equals 9 and the tint is shown.
    if (previous && *previous != front.windowID && settings.focusDimSettleDelay() > kMinSettleDelay) {
        if (isEngaged_ && overlay_) {
            overlay_->hide(settings.restoreDuration());
            isEngaged_ = false;
        }
        scheduleSettle();
        return;
    }
    // While settling, polls and input changes do nothing; only the settle timer's own recompute,
    // which clears settleTimer_ first, gets past.
    if (settleTimer_.isActive()) return;

    const bool blur = settings.focusDimBlurEnabled();
    const double spread = settings.focusDimSpread();
    if (!overlay_) {
        overlay_ = std::make_unique<FeatheredHoleOverlay>(mainStrand_, in_.surfaces,
                                                          platform::OverlaySurface::Level::normal, 0.0);
    }
    // Set on every pass so the overlay follows a moved or resized screen.
    overlay_->setFrame(*screen);
    const platform::Rect hole = FeatheredHoleOverlay::windowLocalRect(front.bounds, *screen);
    // The initial -1 values of lastHole_ and lastSpread_ make the first comparison fail, so the
    // first mask is always built.
    if (!(hole == lastHole_ && spread == lastSpread_ && blur == lastBlur_ && lastDisplay_ == front.displayID)) {
        overlay_->update(hole, spread, blur, FeatheredHoleOverlay::kScreenScale, false);
        lastHole_ = hole;
        lastSpread_ = spread;
        lastBlur_ = blur;
        lastDisplay_ = front.displayID;
    }
    // Example: floor 10 gives level 0.9, capped to 0.78; floor 40 gives level 0.6, used as is.
    const double opacity = std::min(kMaxOpacity, engagement.level);
    if (opacity != lastOpacity_) {
        overlay_->setDimOpacity(opacity);
        lastOpacity_ = opacity;
    }
    overlay_->show(front.windowID, settings.dimDuration(), isEngaged_);
    isEngaged_ = true;
}

FocusDimController::Engagement FocusDimController::engagement(DisplayID display) const {
    const settings::SettingsStore& settings = in_.settings;
    // Manual mode always engages; recompute() still drops a manual level at or below kMinLevel.
    if (!settings.focusDimFollowDisplaySettings()) return {true, settings.focusDimManualLevel()};

    const DimSnapshotMap& states = in_.dimStates.get();
    // Only other displays count: the focused display's own dim state never engages it, and an
    // empty map never does.
    const bool engaged = std::any_of(states.begin(), states.end(), [display](const auto& entry) {
        return entry.first != display && entry.second.isDimmed;
    });
    double floor = 0.0;
    if (settings.useDayNightFloor()) {
        floor = static_cast<double>(in_.isNight.get() ? settings.nightDimFloor() : settings.dayDimFloor());
    } else {
        floor = settings.dimFloor(display);
    }
    // Example: floor 30 gives 0.7; a floor above 100 clamps to 0 and a negative one to 1.
    const double level = std::max(0.0, std::min(1.0, 1.0 - floor / 100.0));
    return {engaged, level};
}

void FocusDimController::startPolling() {
    // Repeated recomputes keep the running poll instead of restarting it.
    if (pollTimer_.isActive()) return;
    std::weak_ptr<FocusDimController> weak = weak_from_this();
    pollTimer_ = rt::Scheduler::repeating(
        mainStrand_, kPollInterval,
        [weak] {
            if (auto self = weak.lock()) self->recompute();
        },
        kPollTolerance);
}

void FocusDimController::scheduleSettle() {
    const double delay = in_.settings.focusDimSettleDelay();
    if (delay <= kMinSettleDelay) return;
    std::weak_ptr<FocusDimController> weak = weak_from_this();
    settleTimer_ = rt::Scheduler::oneShot(mainStrand_, rt::clampedSeconds(delay, kLongestSettle), [weak] {
        if (auto self = weak.lock()) {
            // Cleared before recompute() so the settleTimer_.isActive() check does not block the
            // very evaluation this timer exists for.
            self->settleTimer_ = rt::Timer{};
            self->recompute();
        }
    });
}

}  // namespace halvane::display
