// The mouse wheel on a page of first-run setup that scrolls ("Desktop access" on a short window): over a
// value control that the user has not focused it scrolls the page's list and leaves the control alone;
// focused, the control takes it. The page holds no value control of its own today, so the test places a
// slider in its list, as a page would.

#include <QBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "support/qt/WheelNotch.hpp"
#include "ui/onboarding/OnboardingAccessStep.hpp"
#include "ui/onboarding/support/StepDesk.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui::testing {
namespace {

using fakes::wheel;

class OnboardingWheelTest : public StepDesk {};

TEST_F(OnboardingWheelTest, AScrollingPageScrollsOverAnUnfocusedValueControl) {
    startApp();
    show(makeOnboardingAccessStep(services()));
    auto* list = page_->findChild<QScrollArea*>();
    ASSERT_NE(list, nullptr);
    auto* layout = dynamic_cast<QBoxLayout*>(list->widget()->layout());
    ASSERT_NE(layout, nullptr);
    auto* slider = new PrefSlider;
    slider->setRange(0, 20);
    slider->setValue(10);
    layout->insertWidget(0, slider);
    auto* tall = new QWidget;
    tall->setFixedHeight(600);
    layout->insertWidget(1, tall);
    page_->resize(540, 300);  // a short window: the list scrolls
    QApplication::processEvents();
    ASSERT_GT(list->verticalScrollBar()->maximum(), 0) << "the page's list scrolls";

    for (int i = 0; i < 3; ++i) wheel(slider, -1);
    EXPECT_EQ(slider->value(), 10) << "the unfocused control is left alone";
    EXPECT_GT(list->verticalScrollBar()->value(), 0) << "the list scrolled";

    slider->setFocus(Qt::TabFocusReason);
    const int scrolled = list->verticalScrollBar()->value();
    wheel(slider, -1);
    EXPECT_EQ(slider->value(), 7) << "one notch, three steps";
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
}

}  // namespace
}  // namespace halvane::ui::testing
