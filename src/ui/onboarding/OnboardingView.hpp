#pragma once
// OnboardingView: the whole content of the first-run window, 540 x 560: the current step's page over a
// soft backdrop, a hairline, and the footer ("Skip setup" at the leading edge, "Back" and the primary
// button at the trailing edge, five progress dots in the middle). The walk's rules are OnboardingFlow's
// (ui/models/OnboardingFlowModel.hpp); this view shows them and never closes its window or writes a
// preference: "Skip setup" and "Done" call `onFinish`.
//
// Keys: Return (and Enter) press the focused button ("Back", "Skip setup", a step's own button) and, with
// no button focused, the primary button (ui/ReturnKeys); Escape does nothing (the
// window closes by its close button or "Skip setup"). Tab walks the step's controls in their order, then
// "Skip setup", "Back" and the primary button.
//
// Each change of step destroys the page of the step left (after its stepDisappearing()) and makes the new
// one afresh (then its stepAppeared()), so a step always starts from its initial state; the old page's
// picture fades out over the new page in OnboardingFlow::kCrossFade on the runtime's clock.
//
// How a step is made: each step has a header and source of its own under ui/onboarding/ declaring one
// factory,
//     std::unique_ptr<OnboardingStepView> makeOnboarding<Name>Step(const OnboardingServices& services);
// and makeStep() in OnboardingView.cpp calls it for its OnboardingStep case:
//     welcome        makeOnboardingWelcomeStep     OnboardingWelcomeStep.hpp
//     accessibility  makeOnboardingAccessStep      OnboardingAccessStep.hpp    ("Desktop access")
//     displays       makeOnboardingDisplaysStep    OnboardingDisplaysStep.hpp
//     immersion      makeOnboardingImmersionStep   OnboardingImmersionStep.hpp
//     motion         makeOnboardingMotionStep      OnboardingMotionStep.hpp    (head tracking)
// A step's page is an OnboardingStepView (OnboardingChrome.hpp) built on a StepScaffold; it reads the
// services when it is made and on stepAppeared(), and lets go of everything it started on
// stepDisappearing(). Its controls take the keyboard (Tab, Space) and carry accessible names.
//
// Threads: the Qt main thread, which carries the runtime's main strand.

#include <QWidget>

#include <functional>
#include <memory>

#include "runtime/Scheduler.hpp"
#include "ui/models/OnboardingFlowModel.hpp"
#include "ui/onboarding/OnboardingServices.hpp"

namespace halvane::ui {

class OnboardingStepView;
class StepButton;

class OnboardingView : public QWidget {
public:
    static constexpr int kWidth = 540;
    static constexpr int kHeight = 560;

    OnboardingView(OnboardingServices services, std::function<void()> onFinish, QWidget* parent = nullptr);
    ~OnboardingView() override;

    // The page is going away (its window closes): the current step lets go of what it started. Once.
    void leave();

    const OnboardingFlow& flow() const { return flow_; }
    OnboardingStep step() const { return flow_.step(); }
    OnboardingStepView* page() const { return page_; }
    StepButton* skipButton() const { return skip_; }
    StepButton* backButton() const { return back_; }
    StepButton* primaryButton() const { return primary_; }
    // Whether the cross-fade is still running.
    bool isFading() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Dots;
    class Fade;
    void press(OnboardingFooterButton button);
    void showStep(bool fade);
    void updateFooter();
    void orderTabs();
    std::unique_ptr<OnboardingStepView> makeStep(OnboardingStep step);

    OnboardingServices services_;
    std::function<void()> onFinish_;
    OnboardingFlow flow_;
    QWidget* stepArea_ = nullptr;
    OnboardingStepView* page_ = nullptr;
    QWidget* footer_ = nullptr;
    StepButton* skip_ = nullptr;
    StepButton* back_ = nullptr;
    StepButton* primary_ = nullptr;
    Dots* dots_ = nullptr;
    Fade* fade_ = nullptr;
    rt::Timer fadeTimer_;
    rt::TimePoint fadeStart_{};
    int shownDot_ = 0;
    bool left_ = false;
};

}  // namespace halvane::ui
