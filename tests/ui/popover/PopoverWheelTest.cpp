// The mouse wheel over the popover's column when it is taller than its screen (every card's options open):
// over the preset time-out slider that the user has not focused it scrolls the column and stores nothing;
// focused, the slider takes it and stores the new time-out.
#include <QAbstractSlider>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "settings/SettingsKeys.hpp"
#include "support/qt/WheelNotch.hpp"
#include "ui/popover/DisplayCard.hpp"
#include "ui/popover/PanelControls.hpp"
#include "ui/popover/PopoverParts.hpp"
#include "ui/popover/PopoverWindow.hpp"
#include "ui/popover/PresetTimeoutCard.hpp"
#include "ui/popover/support/PopoverDesk.hpp"

namespace halvane::ui {
namespace {

using fakes::wheel;

class PopoverWheelTest : public testing::PopoverDesk {
protected:
    PopoverWheelTest() : PopoverDesk("halvane-popover-wheel") {}
    void SetUp() override {
        defaults_->set(settings::keys::softwareDimmingEnabled, false);
        defaults_->set(settings::keys::activePreset, std::string("focus"));
        startApp();
        if (HasFatalFailure()) return;
        popover_ = makePopover(services(), PopoverActions{.openSettings = [] {}, .quit = [] {}});
    }
    void TearDown() override { stopApp(); }
};

TEST_F(PopoverWheelTest, TheColumnScrollsOverAnUnfocusedSliderAndAFocusedOneTakesTheWheel) {
    open();
    // Every card's options open: the column is taller than the screen, and scrolls.
    for (DisplayCard* card : popover_->cards()) {
        if (card->disclosure() && !card->isExpanded()) QTest::mouseClick(card->disclosure(), Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    runtime_.advance(std::chrono::seconds(1));  // the panels' opening motion ends: the column has its height
    settle();
    auto* column = popover_->findChild<QScrollArea*>();
    ASSERT_NE(column, nullptr);
    ASSERT_GT(column->verticalScrollBar()->maximum(), 0) << "the column scrolls";
    KitSlider* slider = popover_->presetTimeoutCard()->slider();
    ASSERT_TRUE(slider->isVisibleTo(popover_.get()));
    const int position = slider->value();

    for (int i = 0; i < 3; ++i) wheel(slider, -1);
    EXPECT_FALSE(defaults_->object("idleTimeout_focus")) << "scrolling past the slider stores nothing";
    EXPECT_EQ(slider->value(), position);
    EXPECT_GT(column->verticalScrollBar()->value(), 0) << "the column scrolled";

    slider->setFocus(Qt::TabFocusReason);
    const int scrolled = column->verticalScrollBar()->value();
    for (int i = 0; i < 3; ++i) wheel(slider, -1);
    EXPECT_EQ(defaults_->object("idleTimeout_focus"), rt::Value(0.0)) << "8 s less nine seconds, at the low end";
    EXPECT_EQ(column->verticalScrollBar()->value(), scrolled);
}

}  // namespace
}  // namespace halvane::ui
