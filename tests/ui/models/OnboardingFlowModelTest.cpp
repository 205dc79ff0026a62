/*
 * Drives OnboardingFlow, a five-step setup wizard, and checks where each footer button leads, when
 * a press finishes the flow, and what the footer shows on each step. It also checks the visit
 * counter, which counts step changes, and the mapping between steps and raw values. A final test
 * covers the 180 ms cross-fade curve. The helper at() builds every starting point by pressing the
 * primary button on a new flow, so each case begins from the same history.
 */
#include "ui/models/OnboardingFlowModel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvane::ui {
namespace {

using Button = OnboardingFooterButton;
using Step = OnboardingStep;

// Walks to `step` with the primary button from a fresh flow.
OnboardingFlow at(Step step) {
    // A fresh flow starts on welcome with visit 0, as the visit test below asserts.
    OnboardingFlow flow;
    while (flow.step() != step) flow.press(Button::primary);
    return flow;
}

TEST(OnboardingFlow, EachStepAndButtonLeadsWhereTheTableSays) {
    struct Row {
        const char* name;
        Step from;
        Button button;
        Step to;
        bool finishes;
    };
    // Back on welcome stays put. Skip finishes from any step without moving. Primary on motion
    // finishes and stays on motion.
    const Row rows[] = {
        {"welcome back does nothing", Step::welcome, Button::back, Step::welcome, false},
        {"welcome continue", Step::welcome, Button::primary, Step::accessibility, false},
        {"welcome skip", Step::welcome, Button::skip, Step::welcome, true},
        {"access back", Step::accessibility, Button::back, Step::welcome, false},
        {"access continue", Step::accessibility, Button::primary, Step::displays, false},
        {"access skip", Step::accessibility, Button::skip, Step::accessibility, true},
        {"displays back", Step::displays, Button::back, Step::accessibility, false},
        {"displays continue", Step::displays, Button::primary, Step::immersion, false},
        {"displays skip", Step::displays, Button::skip, Step::displays, true},
        {"immersion back", Step::immersion, Button::back, Step::displays, false},
        {"immersion continue", Step::immersion, Button::primary, Step::motion, false},
        {"immersion skip", Step::immersion, Button::skip, Step::immersion, true},
        {"motion back", Step::motion, Button::back, Step::immersion, false},
        {"motion done finishes and stays", Step::motion, Button::primary, Step::motion, true},
        {"motion skip", Step::motion, Button::skip, Step::motion, true},
    };
    for (const Row& row : rows) {
        // Each row gets its own flow, so a finishing row leaves no state behind for the next one.
        OnboardingFlow flow = at(row.from);
        // press returns true only for a finishing press, which is the skip column plus Done on
        // motion.
        EXPECT_EQ(flow.press(row.button), row.finishes) << row.name;
        EXPECT_EQ(flow.step(), row.to) << row.name;
    }
}

TEST(OnboardingFlow, LabelsBackAndDotsPerStep) {
    struct Row {
        Step step;
        bool back;
        const char* primary;
        int dot;
    };
    // The dot is the step's position, 0 to 4. Back is hidden only on welcome, and only motion
    // labels its primary button Done.
    const Row rows[] = {
        {Step::welcome, false, "Continue", 0},  {Step::accessibility, true, "Continue", 1},
        {Step::displays, true, "Continue", 2},  {Step::immersion, true, "Continue", 3},
        {Step::motion, true, "Done", 4},
    };
    for (const Row& row : rows) {
        const OnboardingFlow flow = at(row.step);
        EXPECT_EQ(flow.backShown(), row.back) << rawValue(row.step);
        EXPECT_EQ(flow.primaryLabel(), row.primary) << rawValue(row.step);
        EXPECT_EQ(flow.currentDot(), row.dot) << rawValue(row.step);
    }
    // One dot per step, matching the five dot indexes asserted above.
    EXPECT_EQ(OnboardingFlow::kDotCount, 5);
}

TEST(OnboardingFlow, EveryStepChangeIsANewVisitAndFinishingIsNot) {
    OnboardingFlow flow;
    EXPECT_EQ(flow.visit(), 0);
    flow.press(Button::primary);
    flow.press(Button::primary);  // displays
    flow.press(Button::back);     // accessibility
    flow.press(Button::primary);  // displays again: a new visit, built afresh
    EXPECT_EQ(flow.step(), Step::displays);
    // Trace: welcome to accessibility is visit 1, to displays is 2, back to accessibility is 3,
    // forward to displays is 4. Returning to a step already seen still counts as a new visit.
    EXPECT_EQ(flow.visit(), 4);
    flow.press(Button::skip);
    EXPECT_EQ(flow.visit(), 4) << "finishing changes no step";
    OnboardingFlow first;
    first.press(Button::back);
    // A press that leaves the step unchanged does not bump the counter, whether it is skip or Back
    // on the first step.
    EXPECT_EQ(first.visit(), 0) << "Back on the first step goes nowhere";
}

TEST(OnboardingFlow, RawValuesRoundTripAndOthersHaveNoStep) {
    // Every listed step survives the trip through its raw value and back.
    for (Step step : kAllOnboardingSteps) EXPECT_EQ(onboardingStepFromRaw(rawValue(step)), step);
    EXPECT_EQ(onboardingStepFromRaw(-1), std::nullopt);
    // These two out-of-range values yield no step rather than a clamped one.
    EXPECT_EQ(onboardingStepFromRaw(5), std::nullopt);
}

TEST(OnboardingFlow, CrossFadeRunsOnItsCurveFor180Milliseconds) {
    using std::chrono::milliseconds;
    EXPECT_DOUBLE_EQ(crossFadeProgress(milliseconds(0)), 0.0);
    // 90 ms is half of the 180 ms run, and the expected 0.5 is the same value easeInEaseOut(0.5)
    // is asserted to give below.
    EXPECT_DOUBLE_EQ(crossFadeProgress(milliseconds(90)), 0.5);
    EXPECT_DOUBLE_EQ(crossFadeProgress(milliseconds(180)), 1.0);
    // Any time past the end holds at 1, and negative times hold at 0.
    EXPECT_DOUBLE_EQ(crossFadeProgress(milliseconds(500)), 1.0);
    EXPECT_DOUBLE_EQ(crossFadeProgress(milliseconds(-5)), 0.0);
    EXPECT_DOUBLE_EQ(easeInEaseOut(0.5), 0.5);
    // Below the straight line early and above it late means the curve starts and ends slowly.
    EXPECT_LT(easeInEaseOut(0.1), 0.1) << "slow at the start";
    EXPECT_GT(easeInEaseOut(0.9), 0.9) << "slow at the end";
}

}  // namespace
}  // namespace halvane::ui
