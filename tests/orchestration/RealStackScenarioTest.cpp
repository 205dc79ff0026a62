// The main road on the program's own display control: the real DDCController and DisplayManager on the
// simulated desk, DDC/CI wire format included.

#include <gtest/gtest.h>

#include "orchestration/support/RealStack.hpp"

namespace halvane::orchestration::testing {
namespace {

TEST(RealStackScenario, PointerMovesToAnotherDisplayWhichLightsWhileTheOthersIdleDim) {
    RealStack s;
    s.setPreset(settings::DimmingPreset::focus);
    // Bootstrap, then the pointer on the panel, under focus.
    s.send(s.orch().bootstrap());
    s.send(s.orch().activeDisplayChanged(RealStack::kPanel));
    s.advanceTo(7.9);
    EXPECT_EQ(s.level(RealStack::kLeft), 70);
    // At 7.9 s the countdown has not ended, so no DDC/CI write has reached the left monitor yet.
    EXPECT_TRUE(s.wireWrites(RealStack::kLeft).empty()) << "nothing written before the countdown ends";

    s.advanceTo(12);
    EXPECT_EQ(s.level(RealStack::kPanel), 80);
    EXPECT_EQ(s.level(RealStack::kLeft), 5);
    EXPECT_EQ(s.level(RealStack::kRight), 5);
    const auto leftWrites = s.wireWrites(RealStack::kLeft);
    ASSERT_FALSE(leftWrites.empty());
    // The first write lands between 8.0 and 8.5 s, after the read taken as the countdown ends. The
    // last write is the floor of 5.
    EXPECT_GE(leftWrites.front().first, 8.0);
    EXPECT_LT(leftWrites.front().first, 8.5) << "the ramp starts right after the pre-dim read";
    EXPECT_EQ(leftWrites.back().second, 5);
    EXPECT_TRUE(s.trace.hasLog("dim display=2 -> 5"));
    EXPECT_TRUE(s.trace.hasLog("dim display=3 -> 5"));

    // The pointer moves to the left monitor: it comes back at once, the panel starts its countdown.
    s.advanceTo(20);
    // The left monitor is lit again by 21. The panel still shows 80 at 27.9 and is at 5 by 31,
    // about eight seconds after the move at 20.
    s.send(s.orch().activeDisplayChanged(RealStack::kLeft));
    s.advanceTo(21);
    EXPECT_EQ(s.level(RealStack::kLeft), 70);
    EXPECT_EQ(s.level(RealStack::kPanel), 80);
    s.advanceTo(27.9);
    EXPECT_EQ(s.level(RealStack::kPanel), 80);
    s.advanceTo(31);
    EXPECT_EQ(s.level(RealStack::kPanel), 5);
    EXPECT_EQ(s.level(RealStack::kRight), 5);
    EXPECT_EQ(s.level(RealStack::kLeft), 70);

    const auto snapshots = s.trace.snapshots();
    ASSERT_FALSE(snapshots.empty());
    const display::DimSnapshotMap& last = snapshots.back().snapshot;
    // The first field is false only for the lit left monitor. The second keeps each lit level (70,
    // 80, 60), and the third each present level.
    EXPECT_EQ(last.at(RealStack::kLeft), (display::DimSnapshot{false, 70, 70}));
    EXPECT_EQ(last.at(RealStack::kPanel), (display::DimSnapshot{true, 80, 5}));
    EXPECT_EQ(last.at(RealStack::kRight), (display::DimSnapshot{true, 60, 5}));
}

TEST(RealStackScenario, ALevelSetAtTheMonitorIsAdoptedBeforeItDims) {
    RealStack s;
    s.setPreset(settings::DimmingPreset::focus);
    s.send(s.orch().bootstrap());
    s.send(s.orch().activeDisplayChanged(RealStack::kPanel));
    s.advanceTo(4);
    // Set at t = 4, during the countdown, changing the right monitor from 60 to 45.
    s.right->setLuminance(45, 100);  // the user pressed the monitor's own buttons
    s.advanceTo(12);
    // The read before dimming finds 45, not 60. 45 becomes both the lit level and the stored
    // preferred level, and only then does the monitor dim to 5.
    EXPECT_TRUE(s.trace.hasLog("adopt native change (pre-dim) display=3 60 -> 45"));
    EXPECT_EQ(s.orch().activeBrightness(RealStack::kRight), 45);
    EXPECT_EQ(s.settings->preferredBrightness(s.settings->stableKey(RealStack::kRight)), 45);
    EXPECT_EQ(s.level(RealStack::kRight), 5);
    // Attending the right monitor restores it to 45, not to the 60 it had before.
    s.send(s.orch().activeDisplayChanged(RealStack::kRight));
    s.advanceTo(14);
    EXPECT_EQ(s.level(RealStack::kRight), 45) << "restored to the adopted level";
}

}  // namespace
}  // namespace halvane::orchestration::testing
