#include "ui/onboarding/OnboardingDisplaysStep.hpp"

#include <QVBoxLayout>

#include "display/DisplayManagerViewModel.hpp"
#include "ui/Style.hpp"

namespace halvane::ui {

namespace {

class DisplaysStep final : public OnboardingStepView {
public:
    explicit DisplaysStep(const OnboardingServices& services) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* scaffold = new StepScaffold(
            StepHeaderSpec{
                .systemImage = QStringLiteral("display.2"),
                .gradient = {srgb(0.45, 0.85, 0.75), srgb(0.20, 0.50, 0.65)},
                .title = QStringLiteral("Your displays"),
                .subtitle = QStringLiteral("Halvane controls external monitors over DDC. Here's what it found."),
            },
            this);
        layout->addWidget(scaffold);
        const auto count = services.displayManager ? services.displayManager->displays.value().size() : 0;
        scaffold->add(new StatusCard(count > 0 ? StatusCardState::granted : StatusCardState::pending,
                                     count > 0 ? QStringLiteral("%1 displays found").arg(count)
                                               : QStringLiteral("No displays detected"),
                                     QString(), scaffold));
    }
};

}  // namespace

std::unique_ptr<OnboardingStepView> makeOnboardingDisplaysStep(const OnboardingServices& services) {
    return std::make_unique<DisplaysStep>(services);
}

}  // namespace halvane::ui
