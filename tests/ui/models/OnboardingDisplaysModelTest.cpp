// The "Your displays" step: badges from the display list, the note, the placeholder, names, and the rescan
// button held for 0.6 s on virtual time.

#include <gtest/gtest.h>

#include <chrono>

#include "runtime/VirtualRuntime.hpp"
#include "support/RowName.hpp"
#include "ui/models/OnboardingDisplaysModel.hpp"

namespace halvane::ui {
namespace {

using namespace std::chrono_literals;
using display::BrightnessSupport;
using display::DisplayState;
using display::UnsupportedReason;

// Builds a probe input with only the fields the tests vary. It defaults to no answer, no connector
// and not built in.
DisplayProbeInput input(display::DisplayID id, std::string name, BrightnessSupport support,
                        UnsupportedReason reason = UnsupportedReason::noAnswer, std::string connector = {},
                        bool builtIn = false) {
    DisplayProbeInput in;
    in.display.id = id;
    in.display.name = std::move(name);
    in.display.support = support;
    in.display.unsupportedReason = reason;
    in.connector = std::move(connector);
    in.builtIn = builtIn;
    return in;
}

// Each row pairs one display with the badge text and colour it should show, and with whether the
// step's note should appear.
struct BadgeRow {
    const char* name;
    DisplayProbeInput in;
    const char* text;
    DisplayBadgeLook::Colour colour;
    bool unsupported;
};

class DisplayBadgeTest : public ::testing::TestWithParam<BadgeRow> {};

TEST_P(DisplayBadgeTest, BadgeAndNote) {
    const BadgeRow& row = GetParam();
    // The view is built from a one-element list, so the single row and the note flag both come
    // from this display.
    const DisplaysStepView v = OnboardingDisplaysModel::view({row.in});
    ASSERT_EQ(v.rows.size(), 1u);
    EXPECT_EQ(v.rows[0].look.text, row.text);
    EXPECT_EQ(v.rows[0].look.colour, row.colour);
    EXPECT_EQ(v.hasUnsupported, row.unsupported);
    EXPECT_FALSE(v.empty);
    // The accessible name joins the row's shown name and the badge text with ": ".
    EXPECT_EQ(v.rows[0].accessibleName, v.rows[0].name + ": " + row.text);
}

// The built-in row passes an empty reason, connector eDP-1 and builtIn = true, which turns the
// badge to backlight wording. Software dimming still counts as unsupported and raises the note.
INSTANTIATE_TEST_SUITE_P(
    Rows, DisplayBadgeTest,
    ::testing::Values(
        BadgeRow{"ddc", input(2, "Dell U2720Q", BrightnessSupport::supported), "DDC brightness supported",
                 DisplayBadgeLook::Colour::green, false},
        BadgeRow{"builtInPanel", input(1, "Built-in", BrightnessSupport::supported, {}, "eDP-1", true),
                 "Backlight brightness supported", DisplayBadgeLook::Colour::green, false},
        BadgeRow{"software", input(3, "TV", BrightnessSupport::software), "Software dimming (no DDC)",
                 DisplayBadgeLook::Colour::teal, true},
        BadgeRow{"noAnswer", input(4, "Old", BrightnessSupport::unsupported, UnsupportedReason::noAnswer),
                 "No brightness control", DisplayBadgeLook::Colour::yellow, true},
        BadgeRow{"noI2cPermission",
                 input(5, "LG", BrightnessSupport::unsupported, UnsupportedReason::noChannelAccess),
                 "No DDC access (i2c permission)", DisplayBadgeLook::Colour::orange, true}),
    halvane::testing::rowName);

TEST(OnboardingDisplaysModelTest, EmptyListShowsThePlaceholderWithoutNote) {
    const DisplaysStepView v = OnboardingDisplaysModel::view({});
    EXPECT_TRUE(v.empty);
    EXPECT_TRUE(v.rows.empty());
    EXPECT_FALSE(v.hasUnsupported);
    // An empty list shows only the placeholder. Its detail text mentions backlight control.
    EXPECT_NE(std::string(OnboardingDisplaysModel::kEmptyDetail).find("controlled through its backlight"),
              std::string::npos);
}

TEST(OnboardingDisplaysModelTest, EveryBadgeTheStepShowsIsNamedInTheNote) {
    const std::string note = OnboardingDisplaysModel::kNote;
    // Every non-green badge's text must appear in the note inside curly quotes, so the note
    // explains each badge a user can see.
    for (DisplayBadge b : {DisplayBadge::software, DisplayBadge::noBrightness, DisplayBadge::noDdcAccess}) {
        EXPECT_NE(note.find("\u201c" + badgeLook(b).text + "\u201d"), std::string::npos) << badgeLook(b).text;
    }
}

TEST(OnboardingDisplaysModelTest, NamesRowsAndTheirOrderFollowTheList) {
    // A whitespace-only name falls back to the connector ("DP-1"). An empty name with no connector
    // falls back to "Display". A newline becomes a space.
    std::vector<DisplayProbeInput> list{input(2, "  ", BrightnessSupport::supported, {}, "DP-1"),
                                        input(3, "", BrightnessSupport::supported),
                                        input(7, "Line\nbreak", BrightnessSupport::supported)};
    DisplaysStepView v = OnboardingDisplaysModel::view(list);
    ASSERT_EQ(v.rows.size(), 3u);
    EXPECT_EQ(v.rows[0].name, "DP-1");
    EXPECT_EQ(v.rows[1].name, "Display");
    EXPECT_EQ(v.rows[2].name, "Line break");
    // Unplugged: the next publication has one display less, and so has the view.
    list.erase(list.begin());
    v = OnboardingDisplaysModel::view(list);
    ASSERT_EQ(v.rows.size(), 2u);
    EXPECT_EQ(v.rows[0].id, 3u);
    EXPECT_EQ(v.rows[1].id, 7u);
}

TEST(OnboardingDisplaysModelTest, RescanHoldsTheButtonForSixTenthsOfASecond) {
    rt::VirtualRuntime rt;
    int rescans = 0;
    int changes = 0;
    OnboardingDisplaysModel model(rt.mainStrand(), [&] { ++rescans; });
    model.onRescanningChanged = [&] { ++changes; };
    EXPECT_FALSE(model.rescanning());
    model.rescan();
    EXPECT_TRUE(model.rescanning());
    EXPECT_EQ(rescans, 1);
    // While the button is held a second rescan does nothing, so the rescan callback still counts
    // 1.
    model.rescan();  // disabled: nothing
    EXPECT_EQ(rescans, 1);
    rt.advance(599ms);
    EXPECT_TRUE(model.rescanning());
    // The hold ends at exactly 600 ms. The change callback fired twice, once when the hold began
    // and once when it ended.
    rt.advance(1ms);
    EXPECT_FALSE(model.rescanning());
    EXPECT_EQ(changes, 2);
    model.rescan();
    EXPECT_EQ(rescans, 2);
    rt.advance(600ms);
    EXPECT_FALSE(model.rescanning());
}

}  // namespace
}  // namespace halvane::ui
