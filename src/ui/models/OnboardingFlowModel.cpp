/*
 * Walks the onboarding steps by raw value and times the cross-fade between them. press moves step_
 * one raw value back or forward, using onboardingStepFromRaw to find where the ends are, and bumps
 * visit_ on each move.
 */
#include "ui/models/OnboardingFlowModel.hpp"

#include <algorithm>

namespace halvane::ui {

std::optional<OnboardingStep> onboardingStepFromRaw(int raw) {
    for (OnboardingStep step : kAllOnboardingSteps) {
        if (rawValue(step) == raw) return step;
    }
    return std::nullopt;
}

std::string OnboardingFlow::primaryLabel() const {
    return step_ == kAllOnboardingSteps.back() ? "Done" : "Continue";
}

bool OnboardingFlow::press(OnboardingFooterButton button) {
    switch (button) {
        case OnboardingFooterButton::skip: return true;
        case OnboardingFooterButton::back:
            // On welcome, raw 0 - 1 = -1 names no step, so Back leaves the step and visit count as
            // they are.
            if (auto previous = onboardingStepFromRaw(rawValue(step_) - 1)) {
                step_ = *previous;
                ++visit_;
            }
            return false;
        case OnboardingFooterButton::primary:
            // On motion, raw 4 + 1 = 5 names no step, so primary finishes the walk and the step
            // stays motion.
            if (auto next = onboardingStepFromRaw(rawValue(step_) + 1)) {
                step_ = *next;
                ++visit_;
                return false;
            }
            return true;
    }
    return false;
}

double easeInEaseOut(double t) {
    t = std::clamp(t, 0.0, 1.0);
    // The cubic ease both ways (smoothstep).
    return t * t * (3.0 - 2.0 * t);
}

double crossFadeProgress(std::chrono::nanoseconds sinceStart) {
    if (sinceStart <= std::chrono::nanoseconds::zero()) return 0.0;
    // For example 90 ms since the start gives 90 / 180 = 0.5; anything past 180 ms is capped at 1.
    const double t = std::chrono::duration<double>(sinceStart) / std::chrono::duration<double>(OnboardingFlow::kCrossFade);
    return std::min(1.0, t);
}

}  // namespace halvane::ui
