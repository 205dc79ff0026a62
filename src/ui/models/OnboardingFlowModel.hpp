#pragma once
// The first-run walkthrough's rules, without a toolkit: the five steps in walk order, what the footer's
// three buttons do on each step, the footer's labels and progress dots, and the cross-fade between steps.
//
//   from           "Back"            primary                      "Skip setup"
//   welcome        not shown         "Continue" -> accessibility  finish
//   accessibility  -> welcome        "Continue" -> displays       finish
//   displays       -> accessibility  "Continue" -> immersion      finish
//   immersion      -> displays       "Continue" -> motion         finish
//   motion         -> immersion      "Done" -> finish             finish
//
// The walk is linear and never passes the ends; no button is ever disabled. Finishing leaves the step as it
// is (the window's owner records completion and closes the window). Every change of step is a new visit:
// the step's view is built afresh, so going back and forth shows a step in its initial state.
//
// The step change cross-fades the old view out over the new one in kCrossFade, on an ease-in-ease-out
// curve; the dots' highlight grows and shrinks on the same curve.

#include <array>
#include <chrono>
#include <optional>
#include <string>

namespace halvane::ui {

enum class OnboardingStep : int { welcome = 0, accessibility = 1, displays = 2, immersion = 3, motion = 4 };

inline constexpr std::array<OnboardingStep, 5> kAllOnboardingSteps{
    OnboardingStep::welcome, OnboardingStep::accessibility, OnboardingStep::displays, OnboardingStep::immersion,
    OnboardingStep::motion};

// The step of a raw value 0...4; nullopt for any other integer.
std::optional<OnboardingStep> onboardingStepFromRaw(int raw);
constexpr int rawValue(OnboardingStep step) { return static_cast<int>(step); }

enum class OnboardingFooterButton { back, primary, skip };

class OnboardingFlow {
public:
    static constexpr std::chrono::milliseconds kCrossFade{180};
    static constexpr int kDotCount = static_cast<int>(kAllOnboardingSteps.size());

    OnboardingStep step() const { return step_; }
    // Counts the step changes since the walk began (0 on the first view of welcome).
    int visit() const { return visit_; }

    bool backShown() const { return step_ != OnboardingStep::welcome; }
    // "Done" on the last step, "Continue" on every other.
    std::string primaryLabel() const;
    int currentDot() const { return rawValue(step_); }

    // What pressing `button` did: true when it finished the walk (the step stays as it was).
    bool press(OnboardingFooterButton button);

private:
    OnboardingStep step_ = OnboardingStep::welcome;
    int visit_ = 0;
};

// The ease-in-ease-out curve at `t` in 0...1 (clamped).
double easeInEaseOut(double t);

// The cross-fade's progress from its start: 0 at the start, 1 once kCrossFade has passed.
double crossFadeProgress(std::chrono::nanoseconds sinceStart);

}  // namespace halvane::ui
