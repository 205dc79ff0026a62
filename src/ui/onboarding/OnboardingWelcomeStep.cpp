/*
 * Builds the walkthrough's first page: a header with a sun symbol on a warm gradient, three
 * feature lines each with its own symbol and colour, and a centred note that setup is short.
 * Everything sits in a StepScaffold that fills the page with no margins. The factory ignores the
 * services, and the page keeps no state of its own, so each page that makeStep() creates looks the
 * same.
 */
#include "ui/onboarding/OnboardingWelcomeStep.hpp"

#include <QVBoxLayout>

#include "ui/Style.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui {

namespace {

class WelcomeStep final : public OnboardingStepView {
public:
    WelcomeStep() {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The header's gradient runs between two warm sRGB colours.
        auto* scaffold = new StepScaffold(
            StepHeaderSpec{
                .systemImage = QStringLiteral("sun.max.fill"),
                .gradient = {srgb(1.0, 0.78, 0.30), srgb(0.95, 0.55, 0.18)},
                .title = QStringLiteral("Welcome to Halvane"),
                .subtitle = QStringLiteral("Brightness that follows your attention across every external monitor."),
            },
            this);
        layout->addWidget(scaffold);

        // One container holds the three bullets 14 px apart, so the scaffold treats them as a
        // single item.
        auto* bullets = new QWidget(scaffold);
        auto* list = new QVBoxLayout(bullets);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(14);
        list->addWidget(new FeatureBullet(
            QStringLiteral("cursorarrow.rays"), system::accent(), QStringLiteral("Auto-dim idle displays"),
            QStringLiteral("The monitor you're working on stays bright; the others gently fade until you move there."),
            bullets));
        list->addWidget(new FeatureBullet(
            QStringLiteral("slider.horizontal.3"), system::orange(), QStringLiteral("One control for all monitors"),
            QStringLiteral("Adjust each display — or all of them at once — right from the tray icon."), bullets));
        list->addWidget(new FeatureBullet(QStringLiteral("moon.stars.fill"), system::purple(),
                                          QStringLiteral("Ambient & circadian modes"),
                                          QStringLiteral("Optionally match the room's light and the time of day."),
                                          bullets));
        scaffold->add(bullets, 4);

        // The colour comes from a function rather than a fixed value, so it is evaluated again
        // when drawn, at 85 % of the secondary label colour.
        auto* note = new KitText(
            QStringLiteral("This quick setup takes about a minute. You can skip it and finish later from Settings."),
            uiFont(11.5), [] { return withOpacity(labelColor(1), 0.85); }, true, scaffold);
        note->setAlignment(Qt::AlignHCenter);
        scaffold->add(note, 4);
    }
};

}  // namespace

// The services are unused, because the page reads nothing.
std::unique_ptr<OnboardingStepView> makeOnboardingWelcomeStep(const OnboardingServices&) {
    return std::make_unique<WelcomeStep>();
}

}  // namespace halvane::ui
