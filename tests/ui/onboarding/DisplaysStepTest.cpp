// The "Your displays" page on the simulated desk: rows and badges from the display list, the note, the
// rescan button held for 0.6 s on virtual time, rows following an unplug at the next publication, and
// the keyboard.

#include <QAccessible>
#include <QTest>

#include <chrono>

#include "ui/onboarding/support/StepDesk.hpp"
#include "ui/models/OnboardingDisplaysModel.hpp"
#include "ui/onboarding/OnboardingDisplaysStep.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui::testing {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimDesk;

class DisplaysStepTest : public StepDesk {
protected:
    // The rows' accessible names, in order.
    std::vector<QString> rows() const {
        std::vector<QString> out;
        for (QWidget* w : visible<QWidget>()) {
            if (w->objectName() == QStringLiteral("displayProbeRow")) out.push_back(w->accessibleName());
        }
        return out;
    }
    QPushButton* rescan() const {
        for (QPushButton* b : visible<QPushButton>()) {
            if (b->text() == QStringLiteral("Rescan displays")) return b;
        }
        return nullptr;
    }
    bool noteShown() const {
        for (KitText* t : visible<KitText>()) {
            if (t->text() == QString::fromUtf8(OnboardingDisplaysModel::kNote)) return true;
        }
        return false;
    }
};

TEST_F(DisplaysStepTest, RowsCarryTheBadgesOfTheDisplayList) {
    sim_.desk->lookup->setAccessDenied(SimDesk::kRight, true);
    startApp();
    show(makeOnboardingDisplaysStep(services()));
    const auto names = rows();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_TRUE(names[0].endsWith(QStringLiteral(": Backlight brightness supported"))) << names[0].toStdString();
    EXPECT_TRUE(names[1].endsWith(QStringLiteral(": DDC brightness supported"))) << names[1].toStdString();
    EXPECT_TRUE(names[2].endsWith(QStringLiteral(": No DDC access (i2c permission)"))) << names[2].toStdString();
    EXPECT_TRUE(noteShown());
    EXPECT_TRUE(visible<StatusCard>().empty());
}

TEST_F(DisplaysStepTest, EveryDisplayControlledShowsNoNote) {
    startApp();
    show(makeOnboardingDisplaysStep(services()));
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_FALSE(noteShown());
}

TEST_F(DisplaysStepTest, RescanAsksOnceAndHoldsTheButtonForSixTenthsOfASecond) {
    startApp();
    show(makeOnboardingDisplaysStep(services()));
    QPushButton* button = rescan();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Rescan displays"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(coordinator_.calls, std::vector<std::string>{"displaysReconfigured"});
    EXPECT_FALSE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);  // disabled: nothing
    EXPECT_EQ(coordinator_.calls.size(), 1u);
    runtime_.advance(599ms);
    EXPECT_FALSE(button->isEnabled());
    runtime_.advance(1ms);
    EXPECT_TRUE(button->isEnabled());
    // Space presses it too.
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(coordinator_.calls.size(), 2u);
}

TEST_F(DisplaysStepTest, AnUnpluggedDisplayLeavesAtTheNextPublication) {
    startApp();
    show(makeOnboardingDisplaysStep(services()));
    ASSERT_EQ(rows().size(), 3u);
    sim_.desk->server->removeDisplay(SimDesk::kRight);
    EXPECT_EQ(rows().size(), 3u);  // nothing published yet
    QTest::mouseClick(rescan(), Qt::LeftButton);
    settle();
    runtime_.advance(1s);
    settle();
    EXPECT_EQ(rows().size(), 2u);
    // And with nothing left: the placeholder card.
    vm().displays.set({});
    QApplication::processEvents();
    EXPECT_TRUE(rows().empty());
    const auto cards = visible<StatusCard>();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0]->title(), QStringLiteral("No displays detected"));
    EXPECT_FALSE(noteShown());
}

TEST_F(DisplaysStepTest, ABlankNameShowsTheConnector) {
    startApp();
    show(makeOnboardingDisplaysStep(services()));
    auto list = vm().displays.value();
    ASSERT_EQ(list.size(), 3u);
    list[1].name = "  ";
    vm().displays.set(list);
    QApplication::processEvents();
    EXPECT_EQ(rows().at(1), QStringLiteral("DP-1: DDC brightness supported"));
}

}  // namespace
}  // namespace halvane::ui::testing

namespace halvane::ui::testing {
namespace {

// For a person to look at (the README shows copies from docs/): every badge and the note.
TEST_F(DisplaysStepTest, Render) {
    sim_.desk->lookup->setAccessDenied(SimDesk::kRight, true);
    startApp();
    auto list = vm().displays.value();
    ASSERT_EQ(list.size(), 3u);
    list.erase(list.begin());  // four rows: one of each badge an external display can have
    display::DisplayState projector = list[0];
    projector.id = 40;
    projector.name = "Meeting room projector";
    projector.support = display::BrightnessSupport::software;
    list.push_back(projector);
    display::DisplayState old = list[0];
    old.id = 41;
    old.name = "Old VGA monitor";
    old.support = display::BrightnessSupport::unsupported;
    old.unsupportedReason = display::UnsupportedReason::noAnswer;
    list.push_back(old);
    vm().displays.set(list);
    render(2, QStringLiteral("onboarding-displays"));
}

}  // namespace
}  // namespace halvane::ui::testing
