/*
 * Checks that AppearanceFollower keeps the global appearance in step with a simulated desktop only
 * while the follower exists. A change reaches the theme only after the virtual runtime runs its
 * queued work. Destroying the follower removes its observer from the desktop.
 */
#include "ui/Theme.hpp"

#include <gtest/gtest.h>

#include "platform/sim/SimSession.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "ui/Style.hpp"

namespace halvane::ui {
namespace {

TEST(Theme, FollowsTheDesktopsAppearanceWhileTheFollowerLives) {
    rt::VirtualRuntime rt;
    platform::sim::SimAppearance desktop{rt.mainStrand()};
    {
        AppearanceFollower follower(desktop);
        EXPECT_EQ(appearance(), Appearance::light);  // the simulated desktop starts light
        EXPECT_LT(labelColor(0).lightness(), 128);
        desktop.setDark(true);
        // The desktop's change is delivered through the main strand, so the appearance flips only
        // once the runtime has run.
        rt.runUntilIdle();
        EXPECT_EQ(appearance(), Appearance::dark);
        EXPECT_GT(labelColor(0).lightness(), 128);
    }
    EXPECT_EQ(desktop.observerCount(), 0u);
    desktop.setDark(false);
    rt.runUntilIdle();
    EXPECT_EQ(appearance(), Appearance::dark);  // no longer followed
}

}  // namespace
}  // namespace halvane::ui
