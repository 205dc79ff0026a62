// The "Desktop access" step's cards: texts by answer, "Copy command" only on pending cards with a fix, and
// "Check again" running the probes again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RowName.hpp"
#include "ui/models/OnboardingAccessModel.hpp"

namespace halvane::ui {
namespace {

using platform::AccessAnswer;
using platform::AccessProbe;
using platform::AccessReason;
using platform::AccessState;

struct CardRow {
    const char* name;
    AccessProbe probe;
    AccessAnswer answer;
    const char* title;
    const char* detailHas;  // a part of the detail
    const char* command;    // "" for none
};

class AccessCardTest : public ::testing::TestWithParam<CardRow> {};

TEST_P(AccessCardTest, TitleDetailAndCommand) {
    const CardRow& row = GetParam();
    const AccessCard card = accessCard(row.probe, row.answer);
    EXPECT_EQ(card.title, row.title);
    EXPECT_NE(card.detail.find(row.detailHas), std::string::npos) << card.detail;
    EXPECT_EQ(card.command, row.command);
    EXPECT_EQ(card.offersCopy(), std::string(row.command) != "");
    EXPECT_EQ(card.granted(), row.answer.state == AccessState::granted);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AccessCardTest,
    ::testing::Values(
        CardRow{"ddcGranted", AccessProbe::ddc, {AccessState::granted, AccessReason::none, {"/dev/i2c-5", "/dev/i2c-6"}},
                "External monitors: DDC/CI ready", "open /dev/i2c-5, /dev/i2c-6 for brightness", ""},
        CardRow{"ddcModuleMissing", AccessProbe::ddc, {AccessState::pending, AccessReason::i2cModuleMissing, {}},
                "External monitors: i2c-dev not loaded", "Load the kernel module", "sudo modprobe i2c-dev"},
        CardRow{"ddcNodeDenied", AccessProbe::ddc, {AccessState::pending, AccessReason::i2cNodeDenied, {"/dev/i2c-5"}},
                "External monitors: no permission", "Join the i2c group to open /dev/i2c-5, then log out and in:", "sudo usermod -aG i2c \"$USER\""},
        CardRow{"ddcNoDrm", AccessProbe::ddc, {AccessState::unknown, AccessReason::noDrm, {}},
                "External monitors: Unknown", "under /sys/class/drm", ""},
        CardRow{"ddcNodeMissing", AccessProbe::ddc, {AccessState::unknown, AccessReason::i2cNodeMissing, {"/dev/i2c-5"}},
                "External monitors: Unknown", "/dev/i2c-5 is missing", ""},
        CardRow{"ddcNoMonitor", AccessProbe::ddc, {AccessState::unknown, AccessReason::noExternalBus, {}},
                "External monitors: Unknown", "No monitor with a DDC/CI bus", ""},
        CardRow{"backlightGranted", AccessProbe::backlight, {AccessState::granted, AccessReason::none, {}},
                "Built-in display: backlight ready", "active and local", ""},
        CardRow{"sessionInactive", AccessProbe::backlight, {AccessState::pending, AccessReason::sessionInactive, {}},
                "Built-in display: backlight not allowed", "Only the active session", ""},
        CardRow{"sessionRemote", AccessProbe::backlight, {AccessState::pending, AccessReason::sessionRemote, {}},
                "Built-in display: backlight not allowed", "remote session", ""},
        CardRow{"noSession", AccessProbe::backlight, {AccessState::pending, AccessReason::noSession, {}},
                "Built-in display: backlight not allowed", "outside your login session", ""},
        CardRow{"noLogind", AccessProbe::backlight, {AccessState::unknown, AccessReason::noLogind, {}},
                "Built-in display: Unknown", "logind does not answer", ""},
        CardRow{"noSystemBus", AccessProbe::backlight, {AccessState::unknown, AccessReason::noSystemBus, {}},
                "Built-in display: Unknown", "system bus cannot be reached", ""},
        CardRow{"noBacklight", AccessProbe::backlight, {AccessState::notNeeded, AccessReason::noBacklight, {}},
                "Built-in display: no backlight", "no built-in panel backlight", ""},
        CardRow{"compositor", AccessProbe::overlays, {AccessState::granted, AccessReason::none, {}},
                "Overlay dimming ready", "A compositor runs", ""},
        CardRow{"noCompositor", AccessProbe::overlays, {AccessState::pending, AccessReason::noCompositor, {}},
                "Overlay dimming needs a compositor", "Turn on compositing", ""},
        CardRow{"noOverlayWindows", AccessProbe::overlays, {AccessState::unknown, AccessReason::noOverlayWindows, {}},
                "Overlay dimming: Unknown", "no overlay windows", ""},
        CardRow{"trusted", AccessProbe::focusedWindow, {AccessState::granted, AccessReason::none, {}},
                "Focused window: readable", "keeps its display lit", ""},
        CardRow{"untrusted", AccessProbe::focusedWindow, {AccessState::pending, AccessReason::untrusted, {}},
                "Focused window: not readable", "the cursor leads", ""},
        CardRow{"noProbe", AccessProbe::ddc, {}, "External monitors: Unknown", "no way to check", "",}),
    halvane::testing::rowName);

TEST(OnboardingAccessModelTest, ProbesOnAppearanceAndOnCheckAgain) {
    platform::DesktopAccessReport report;
    report.ddc = {AccessState::pending, AccessReason::i2cNodeDenied, {"/dev/i2c-5"}};
    report.backlight = {AccessState::granted, AccessReason::none, {}};
    report.overlays = {AccessState::granted, AccessReason::none, {}};
    report.focusedWindow = {AccessState::granted, AccessReason::none, {}};
    int probes = 0;
    std::vector<std::string> copied;
    OnboardingAccessModel model([&] { ++probes; return report; }, [&](const std::string& s) { copied.push_back(s); });
    EXPECT_EQ(probes, 1);
    ASSERT_EQ(model.cards().size(), 4u);
    EXPECT_EQ(model.cards()[0].probe, AccessProbe::ddc);
    EXPECT_EQ(model.cards()[1].probe, AccessProbe::backlight);
    EXPECT_EQ(model.cards()[2].probe, AccessProbe::overlays);
    EXPECT_EQ(model.cards()[3].probe, AccessProbe::focusedWindow);
    EXPECT_TRUE(model.showsNote());

    // Only a card with a command copies, and exactly its command.
    EXPECT_FALSE(model.copyCommand(1));
    EXPECT_FALSE(model.copyCommand(9));
    EXPECT_TRUE(model.copyCommand(0));
    EXPECT_EQ(copied, std::vector<std::string>{"sudo usermod -aG i2c \"$USER\""});

    // The user fixed it: "Check again" sees it.
    report.ddc = {AccessState::granted, AccessReason::none, {"/dev/i2c-5"}};
    model.checkAgain();
    EXPECT_EQ(probes, 2);
    EXPECT_TRUE(model.cards()[0].granted());
    EXPECT_FALSE(model.showsNote());
    EXPECT_FALSE(model.copyCommand(0));
    EXPECT_EQ(copied.size(), 1u);
}

}  // namespace
}  // namespace halvane::ui
