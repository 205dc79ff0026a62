#include "ui/onboarding/OnboardingAccessStep.hpp"

#include <QVBoxLayout>

#include "ui/Style.hpp"

namespace halvane::ui {

namespace {

class AccessStep final : public OnboardingStepView {
public:
    AccessStep() {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* scaffold = new StepScaffold(
            StepHeaderSpec{
                .systemImage = QStringLiteral("hand.raised.fill"),
                .gradient = {srgb(0.45, 0.55, 0.95), srgb(0.30, 0.38, 0.78)},
                .title = QStringLiteral("Desktop access"),
                .subtitle = QStringLiteral("What Halvane needs of this desktop to dim and brighten your displays."),
            },
            this);
        layout->addWidget(scaffold);
        scaffold->add(new StatusCard(StatusCardState::unknown, QStringLiteral("Not checked yet"),
                                     QStringLiteral("The desktop checks run on this page in a later version."), scaffold));
    }
};

}  // namespace

std::unique_ptr<OnboardingStepView> makeOnboardingAccessStep(const OnboardingServices&) {
    return std::make_unique<AccessStep>();
}

}  // namespace halvane::ui
