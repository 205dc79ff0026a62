#include "ui/onboarding/OnboardingMotionStep.hpp"

#include <QVBoxLayout>

#include "ui/Style.hpp"

namespace halvane::ui {

namespace {
class MotionStep final : public OnboardingStepView {
public:
    MotionStep() {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new StepScaffold(
            StepHeaderSpec{
                .systemImage = QStringLiteral("scope"),
                .gradient = {srgb(1.0, 0.6, 0.4), srgb(0.55, 0.3, 0.65)},
                .title = QStringLiteral("Head tracking"),
                .subtitle = QStringLiteral("Completely optional."),
            },
            this));
    }
};
}  // namespace

std::unique_ptr<OnboardingStepView> makeOnboardingMotionStep(const OnboardingServices&) {
    return std::make_unique<MotionStep>();
}

}  // namespace halvane::ui
