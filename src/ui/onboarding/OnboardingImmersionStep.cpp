#include "ui/onboarding/OnboardingImmersionStep.hpp"

#include <QVBoxLayout>

#include "ui/Style.hpp"

namespace halvane::ui {

namespace {
class ImmersionStep final : public OnboardingStepView {
public:
    ImmersionStep() {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new StepScaffold(
            StepHeaderSpec{
                .systemImage = QStringLiteral("gauge.with.dots.needle.67percent"),
                .gradient = {srgb(0.45, 0.55, 0.95), srgb(0.55, 0.30, 0.65)},
                .title = QStringLiteral("Choose your immersion"),
                .subtitle = QStringLiteral(
                    "Slide to dial in how much your displays react. Your monitors update live as you drag."),
            },
            this));
    }
};
}  // namespace

std::unique_ptr<OnboardingStepView> makeOnboardingImmersionStep(const OnboardingServices&) {
    return std::make_unique<ImmersionStep>();
}

}  // namespace halvane::ui
