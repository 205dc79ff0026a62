/*
 * Tests how BrightnessSliderModel turns a pointer x into a whole value from 0 to 100 over the
 * width minus the knob diameter. Each reported value is rounded half away from zero and clamped to
 * the bounds. A report happens only when the rounded value differs from the last one, starting
 * from the level set with setValue. dragEnded clears the drag value, so geometry shows the owner's
 * level again and the next drag compares afresh.
 */
#include "ui/models/BrightnessSliderModel.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace halvane::ui {
namespace {

// The width of 218 gives 200 usable px only while kKnobDiameter is 18.
constexpr double W = 218;  // usable length 200: one whole value per 2 px
constexpr double K = BrightnessSliderModel::kKnobDiameter;

// The pointer x that sits on `value` in a 0..100 slider of width W.
double xFor(double value) { return K / 2 + value * 2; }

// Feeds every x as a move, collects what is reported, and always ends the drag.
std::vector<double> drag(BrightnessSliderModel& m, std::initializer_list<double> xs, double width = W) {
    std::vector<double> reported;
    for (double x : xs)
        if (auto r = m.dragMoved(x, width)) reported.push_back(*r);
    m.dragEnded();
    return reported;
}

TEST(BrightnessSliderModel, DragRules) {
    const struct {
        const char* name;
        double value;
        std::vector<double> xs;
        std::vector<double> reported;
    } rows[] = {
        {"press on the knob's centre reports nothing", 50, {xFor(50)}, {}},
        {"less than half a step from there reports nothing", 50, {xFor(50), xFor(50) + 0.9}, {}},
        {"reaching the next whole value reports it", 50, {xFor(50), xFor(50) + 0.9, xFor(51)}, {51}},
        {"a press elsewhere reports the value under the pointer at once", 50, {xFor(20)}, {20}},
        {"a press near the knob's edge reports the value under it", 50, {xFor(50) + K / 2}, {55}},
        {"whole values only, never twice in a row", 10, {xFor(30), xFor(30.2), xFor(30.4), xFor(31), xFor(31)}, {30, 31}},
        {"leaving the start and coming back reports the start again", 40, {xFor(40), xFor(42), xFor(40)}, {42, 40}},
        {"the leading end reports the lower bound", 50, {0}, {0}},
        {"beyond the trailing end clamps to the upper bound", 50, {W + 50}, {100}},
        {"a press at the bound the level already has reports nothing", 100, {W + 5}, {}},
        {"a non-whole level counts as its rounded value", 49.5, {xFor(50)}, {}},
    };
    for (const auto& row : rows) {
        BrightnessSliderModel m;
        m.setValue(row.value);
        std::vector<double> reported;
        for (double x : row.xs)
            if (auto r = m.dragMoved(x, W)) reported.push_back(*r);
        m.dragEnded();
        EXPECT_EQ(reported, row.reported) << row.name;
    }
}

TEST(BrightnessSliderModel, NothingAtTheEndAndTheOwnersValueAfterwards) {
    BrightnessSliderModel m;
    m.setValue(30);
    ASSERT_EQ(m.dragMoved(xFor(70), W), 70.0);
    EXPECT_EQ(m.geometry(W).shownValue, 70.0);
    m.dragEnded();
    EXPECT_FALSE(m.dragValue());
    EXPECT_EQ(m.geometry(W).shownValue, 30.0);
    // The next drag starts afresh: a press back on 70 (no longer the level) reports it again.
    EXPECT_EQ(m.dragMoved(xFor(70), W), 70.0);
}

TEST(BrightnessSliderModel, ASliderNoWiderThanItsKnobMapsEverythingToTheLowerBound) {
    BrightnessSliderModel m;
    m.setValue(60);
    // With no usable length every x maps to 0. Since the level was 60, the value 0 is reported
    // once.
    EXPECT_EQ(drag(m, {0, 5, 17, 400}, K - 4), std::vector<double>{0});
    const auto g = m.geometry(K - 4);
    EXPECT_EQ(g.usable, 0);
    EXPECT_EQ(g.knobX, 0);
}

TEST(BrightnessSliderModel, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(roundHalfAwayFromZero(62.5), 63);
    EXPECT_EQ(roundHalfAwayFromZero(47.5), 48);
    EXPECT_EQ(roundHalfAwayFromZero(-2.5), -3);
    EXPECT_EQ(roundHalfAwayFromZero(2.49), 2);
    // A pointer exactly between 36 and 37 reports 37.
    BrightnessSliderModel m;
    m.setValue(0);
    EXPECT_EQ(m.dragMoved(xFor(36.5), W), 37.0);
}

TEST(BrightnessSliderModel, GeometryAtTheBounds) {
    BrightnessSliderModel m;
    m.setValue(0);
    auto g = m.geometry(W);
    EXPECT_EQ(g.knobX, 0);
    // At level 0 the fill reaches the knob's centre, K / 2 = 9.
    EXPECT_EQ(g.fillWidth, K / 2);  // under the knob
    m.setValue(100);
    g = m.geometry(W);
    EXPECT_EQ(g.knobX + K, W);  // the knob's trailing edge meets the slider's
    m.setValue(37);
    // The knob's left edge sits at value × usable / 100, so 37 × 200 / 100 = 74.
    EXPECT_DOUBLE_EQ(m.geometry(W).knobX, 74);
}

TEST(BrightnessSliderModel, OneSweepReportsAtMostOncePerWholeValue) {
    BrightnessSliderModel m;
    m.setValue(0);
    int reports = 0;
    // Sweeps from −10 to 228 in 0.25 px steps. Each of the values 1 to 100 is reported once, and 0
    // never is, because it was the starting level.
    for (double x = -10; x <= W + 10; x += 0.25)
        if (m.dragMoved(x, W)) ++reports;
    EXPECT_EQ(reports, 100);  // 1..100: 0 is where it started
}

}  // namespace
}  // namespace halvane::ui
