/*
 * Checks the animation that spins and briefly grows an icon, driving it frame by frame until it
 * rests. The Bluetooth-audio table feeds each flag value and then runs to rest, so every expected
 * rotation is a whole number of turns. The remaining tests cover the overshoot and scale of a
 * single spin, spins that pile up, and the order in which the scale returns. The last two tests
 * check the Spring alone: bad time steps, long gaps, and how response and damping decide whether
 * it overshoots.
 */
#include "ui/models/IconSpin.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace halvane::ui {
namespace {

// One frame's length in seconds. Every loop in this file advances by this step.
constexpr double kFrame = 1.0 / IconSpin::kFrameRate;

// Advances frame by frame while the icon moves (at most `limit` seconds); returns the frames taken.
int runToRest(IconSpin& icon, double limit = 10.0) {
    int frames = 0;
    // The time limit stops a spring that never settles. With the default 10.0 the loop ends once
    // the frames add up to 10 seconds, at 10 * kFrameRate frames.
    while (icon.isMoving() && frames * kFrame < limit) {
        icon.advance(kFrame);
        ++frames;
    }
    return frames;
}

// Each row lists the flag values in order and the whole turns they should add. The rotation is
// never reset, so three turns end at 1080 degrees.
TEST(IconSpin, WhenTheBluetoothFlagSpinsTheIcon) {
    const struct {
        const char* name;
        std::vector<bool> values;
        int turns;
    } rows[] = {
        {"the first value never spins, even when active", {true}, 0},
        {"the first value inactive", {false}, 0},
        {"inactive then active spins once", {false, true}, 1},
        {"active at start, off and on again spins once", {true, false, true}, 1},
        {"active to inactive does not spin", {true, false}, 0},
        {"active repeated does not spin again", {false, true, true, true}, 1},
        {"each start of audio spins", {false, true, false, true, false, true}, 3},
    };
    for (const auto& row : rows) {
        IconSpin icon;
        for (bool value : row.values) {
            icon.bluetoothAudioChanged(value);
            // Running to rest after every value lets each spin finish before the next value
            // arrives, so the final rotation is an exact multiple of 360.
            runToRest(icon);
        }
        EXPECT_DOUBLE_EQ(icon.rotation(), 360.0 * row.turns) << row.name;
        EXPECT_DOUBLE_EQ(icon.scale(), 1.0) << row.name;
        EXPECT_FALSE(icon.isMoving()) << row.name;
    }
}

TEST(IconSpin, ASpinOvershootsGrowsThenSettlesBackToItsSize) {
    IconSpin icon;
    EXPECT_FALSE(icon.isMoving()) << "a still icon needs no frames";
    icon.spin();
    EXPECT_TRUE(icon.isMoving());
    // These track the highest rotation and scale seen at frame times. They start at 0, below any
    // real value.
    double most = 0, largest = 0;
    int frames = 0;
    // The cap of 600 frames keeps the loop finite if the icon never stops.
    while (icon.isMoving() && frames < 600) {
        icon.advance(kFrame);
        ++frames;
        most = std::max(most, icon.rotation());
        largest = std::max(largest, icon.scale());
    }
    // Damping fraction 0.55 overshoots by exp(-pi * 0.55 / sqrt(1 - 0.55^2)) of the turn: 45.5 degrees
    // (seen here at frame times, so a little less).
    EXPECT_NEAR(most, 405.5, 2.0) << "an under-damped spring overshoots its turn";
    EXPECT_GT(largest, 1.19) << "it grows to about 1.2 before the scale returns";
    EXPECT_DOUBLE_EQ(icon.rotation(), 360.0);
    EXPECT_DOUBLE_EQ(icon.scale(), 1.0);
    // Both springs come to rest within a few seconds: frames stop.
    EXPECT_LT(frames, 4 * IconSpin::kFrameRate);
    // More than half a second of frames shows the motion is animated and not a jump.
    EXPECT_GT(frames, IconSpin::kFrameRate / 2);
}

TEST(IconSpin, TwoSpinsInQuickSuccessionEachAddATurn) {
    IconSpin icon;
    icon.spin();
    // The second spin comes 0.1 s into the first, while it still moves. It adds a turn to the
    // target, so the icon rests at 720 and not 360.
    icon.advance(0.1);
    icon.spin();
    runToRest(icon);
    EXPECT_DOUBLE_EQ(icon.rotation(), 720.0);
    EXPECT_DOUBLE_EQ(icon.scale(), 1.0);
    icon.spin();
    runToRest(icon);
    EXPECT_DOUBLE_EQ(icon.rotation(), 1080.0) << "the rotation is never reset";
}

TEST(IconSpin, TheScaleReturnsOnlyAfterTheFirstMotionRests) {
    IconSpin icon;
    icon.spin();
    // Half a second in, the first spring still moves; the scale still aims at 1.2.
    icon.advance(0.2);
    // A scale still above 1.05 shows it has not yet turned back towards 1.0.
    EXPECT_GT(icon.scale(), 1.05);
    runToRest(icon);
    EXPECT_DOUBLE_EQ(icon.scale(), 1.0);
}

TEST(Spring, BadTimeStepsDoNothingAndLongGapsAreBounded) {
    // A zero, negative, NaN or negative-infinite step must leave the value at 0 and the spring
    // unsettled.
    const double bad[] = {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                          -std::numeric_limits<double>::infinity()};
    for (double dt : bad) {
        Spring spring(0.0, 0.01);
        spring.animate(10.0, 0.5, 0.5);
        spring.advance(dt);
        EXPECT_EQ(spring.value(), 0.0) << dt;
        EXPECT_FALSE(spring.isSettled());
    }
    Spring spring(0.0, 0.01);
    spring.animate(10.0, 0.5, 1.0);
    // Positive infinity counts as a long gap, not a bad step. The value must stay finite and land
    // on the target of 10.
    spring.advance(std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isfinite(spring.value()));
    EXPECT_DOUBLE_EQ(spring.value(), 10.0) << "two seconds are enough for a critically damped spring";
}

TEST(Spring, ResponseAndDampingShapeTheMotion) {
    const struct {
        const char* name;
        double response, damping;
        bool overshoots;
    } rows[] = {
        {"under-damped overshoots", 0.55, 0.55, true},
        {"critically damped does not", 0.4, 1.0, false},
        {"over-damped does not", 0.4, 1.5, false},
    };
    for (const auto& row : rows) {
        Spring spring(0.0, 0.001);
        spring.animate(1.0, row.response, row.damping);
        double most = 0;
        // At most 300 frames, ending early once the spring settles.
        for (int i = 0; i < 300 && !spring.isSettled(); ++i) {
            spring.advance(kFrame);
            most = std::max(most, spring.value());
        }
        EXPECT_TRUE(spring.isSettled()) << row.name;
        // The 0.0005 margin above the target of 1.0 keeps rounding near the target from counting
        // as an overshoot.
        EXPECT_EQ(most > 1.0005, row.overshoots) << row.name << ": " << most;
    }
}

}  // namespace
}  // namespace halvane::ui
