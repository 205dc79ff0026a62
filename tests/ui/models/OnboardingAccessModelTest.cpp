// The "Desktop access" step's cards: texts by answer, "Copy command" only on pending cards with a fix, and
// "Check again" running the probes again.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "runtime/VirtualRuntime.hpp"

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

// The model over a scripted desktop on virtual time: the DDC/CI and backlight probes on a worker lane (the
// backlight may take its time, as a slow logind does), the overlay and focused-window probes on the main
// strand. Counts each probe call and records what the cards showed after every change.
class OnboardingAccessModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        desk.ddc = {AccessState::pending, AccessReason::i2cNodeDenied, {"/dev/i2c-5"}};
        desk.backlight = {AccessState::granted, AccessReason::none, {}};
        desk.overlays = {AccessState::granted, AccessReason::none, {}};
        desk.focusedWindow = {AccessState::granted, AccessReason::none, {}};
    }
    void TearDown() override {
        model.reset();
        runtime.shutdown();
    }

    void make() {
        model = std::make_unique<OnboardingAccessModel>(
            runtime.mainStrand(), worker,
            OnboardingAccessModel::Probes{
                .ddc = [this] { ++ddcCalls; return desk.ddc; },
                .backlight =
                    [this] {
                        if (backlightDelay > rt::Duration::zero()) runtime.blockingSleep(backlightDelay);
                        return desk.backlight;
                    },
                .overlays = [this] { ++mainCalls; return desk.overlays; },
                .focusedWindow = [this] { return desk.focusedWindow; },
            },
            [this](const std::string& s) { copied.push_back(s); });
        model->onChange = [this] { shown.push_back(model->cards()); };
    }
    const AccessCard& card(AccessProbe probe) const { return model->cards()[static_cast<std::size_t>(probe)]; }
    // Whether any card the model ever showed for `probe` had this title.
    bool everShown(AccessProbe probe, const std::string& title) const {
        for (const auto& cards : shown) {
            if (cards[static_cast<std::size_t>(probe)].title == title) return true;
        }
        return false;
    }

    rt::VirtualRuntime runtime;
    std::shared_ptr<rt::Strand> worker = runtime.makeStrand("desktop-access", /*ownThread=*/true);
    platform::DesktopAccessReport desk;
    rt::Duration backlightDelay{};
    int ddcCalls = 0;
    int mainCalls = 0;
    std::vector<std::string> copied;
    std::vector<std::vector<AccessCard>> shown;
    std::unique_ptr<OnboardingAccessModel> model;
};

TEST_F(OnboardingAccessModelTest, ProbesWhenTheStepAppearsAndOnCheckAgain) {
    make();
    // Made, not yet shown: nothing asked, every card checking.
    EXPECT_EQ(model->probeCount(), 0);
    ASSERT_EQ(model->cards().size(), 4u);
    for (const AccessCard& c : model->cards()) EXPECT_TRUE(c.checking) << c.title;
    EXPECT_EQ(model->cards()[0].title, "External monitors: checking\u2026");
    EXPECT_EQ(model->cards()[0].probe, AccessProbe::ddc);
    EXPECT_EQ(model->cards()[1].probe, AccessProbe::backlight);
    EXPECT_EQ(model->cards()[2].probe, AccessProbe::overlays);
    EXPECT_EQ(model->cards()[3].probe, AccessProbe::focusedWindow);

    model->appeared();
    // The quick probes answer at once; the worker's answers come when it runs.
    EXPECT_EQ(model->probeCount(), 1);
    EXPECT_TRUE(model->checking());
    EXPECT_TRUE(card(AccessProbe::ddc).checking);
    EXPECT_FALSE(card(AccessProbe::overlays).checking);
    EXPECT_EQ(ddcCalls, 0);
    runtime.runUntilIdle();
    EXPECT_EQ(ddcCalls, 1);
    EXPECT_FALSE(model->checking());
    EXPECT_EQ(card(AccessProbe::ddc).title, "External monitors: no permission");
    EXPECT_EQ(card(AccessProbe::backlight).title, "Built-in display: backlight ready");
    EXPECT_TRUE(model->showsNote());

    // Only a card with a command copies, and exactly its command.
    EXPECT_FALSE(model->copyCommand(1));
    EXPECT_FALSE(model->copyCommand(9));
    EXPECT_TRUE(model->copyCommand(0));
    EXPECT_EQ(copied, std::vector<std::string>{"sudo usermod -aG i2c \"$USER\""});

    // The user fixed it: "Check again" sees it without waiting for the next re-check.
    desk.ddc = {AccessState::granted, AccessReason::none, {"/dev/i2c-5"}};
    model->checkAgain();
    runtime.runUntilIdle();
    EXPECT_EQ(model->probeCount(), 2);
    EXPECT_TRUE(card(AccessProbe::ddc).granted());
    EXPECT_FALSE(model->showsNote());
    EXPECT_FALSE(model->copyCommand(0));
    EXPECT_EQ(copied.size(), 1u);
}

// While the step shows, the probes run again about once a second: a card the user fixes elsewhere turns on
// its own within a second, whichever probe it is.
TEST_F(OnboardingAccessModelTest, ACardGrantedElsewhereTurnsWithinASecond) {
    make();
    const rt::TimePoint start = runtime.now();
    model->appeared();
    runtime.advance(std::chrono::milliseconds(300));
    EXPECT_EQ(model->probeCount(), 1);
    ASSERT_FALSE(card(AccessProbe::ddc).granted());

    desk.ddc = {AccessState::granted, AccessReason::none, {"/dev/i2c-5"}};
    desk.overlays = {AccessState::pending, AccessReason::noCompositor, {}};  // the compositor ended
    runtime.runUntil([&] { return card(AccessProbe::ddc).granted(); }, std::chrono::seconds(5));
    EXPECT_TRUE(card(AccessProbe::ddc).granted());
    EXPECT_LE(runtime.now() - start, OnboardingAccessModel::kRecheckInterval + OnboardingAccessModel::kRecheckTolerance);
    EXPECT_EQ(card(AccessProbe::overlays).state, AccessState::pending);

    // The cadence: one round a second, each asking the worker's probes and the main strand's once.
    const int rounds = model->probeCount();
    runtime.advance(std::chrono::seconds(5));
    EXPECT_GE(model->probeCount() - rounds, 4);
    EXPECT_LE(model->probeCount() - rounds, 5);
    EXPECT_EQ(ddcCalls, model->probeCount());
    EXPECT_EQ(mainCalls, model->probeCount());
}

// A slow logind holds back its own card only, and a round still on its way is left to finish: the ticks
// meanwhile start no second round behind it.
TEST_F(OnboardingAccessModelTest, ASlowBacklightHoldsBackOnlyItsCardAndRoundsNeverPileUp) {
    backlightDelay = std::chrono::milliseconds(2500);
    make();
    model->appeared();
    runtime.runUntilIdle();
    EXPECT_FALSE(card(AccessProbe::ddc).checking);  // answered before the backlight probe began
    EXPECT_TRUE(card(AccessProbe::backlight).checking);
    runtime.advance(std::chrono::milliseconds(2400));
    EXPECT_TRUE(card(AccessProbe::backlight).checking);
    EXPECT_EQ(model->probeCount(), 1);
    runtime.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(card(AccessProbe::backlight).title, "Built-in display: backlight ready");
    EXPECT_FALSE(model->checking());
    EXPECT_EQ(model->probeCount(), 1);
    runtime.advance(std::chrono::milliseconds(500));  // the next tick after the answer starts the next round
    EXPECT_EQ(model->probeCount(), 2);
}

// An answer of a round that a newer one replaced is dropped: the card never shows what was true before the
// user's "Check again".
TEST_F(OnboardingAccessModelTest, AnAnswerOfAReplacedRoundIsDropped) {
    backlightDelay = std::chrono::milliseconds(450);
    desk.backlight = {AccessState::pending, AccessReason::sessionInactive, {}};
    make();
    model->appeared();
    runtime.advance(std::chrono::milliseconds(100));
    desk.backlight = {AccessState::granted, AccessReason::none, {}};  // the user switched to this session
    model->checkAgain();
    // The first round's answer comes at 0.45 s and is dropped; the second round's at 0.9 s.
    runtime.advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(card(AccessProbe::backlight).checking);
    runtime.advance(std::chrono::milliseconds(300));
    EXPECT_FALSE(model->checking());
    EXPECT_EQ(card(AccessProbe::backlight).title, "Built-in display: backlight ready");
    EXPECT_FALSE(everShown(AccessProbe::backlight, "Built-in display: backlight not allowed"));
    EXPECT_EQ(model->probeCount(), 2);
}

// When the step goes, the re-checks stop and an answer still on its way changes nothing, also when the
// model itself is gone by then.
TEST_F(OnboardingAccessModelTest, NothingIsProbedOrShownAfterTheStepHides) {
    backlightDelay = std::chrono::milliseconds(500);
    make();
    model->appeared();
    runtime.runUntilIdle();  // the worker has started the round
    model->disappearing();
    const std::size_t changes = shown.size();
    const int calls = ddcCalls;
    runtime.advance(std::chrono::seconds(5));
    EXPECT_EQ(shown.size(), changes);
    EXPECT_TRUE(card(AccessProbe::backlight).checking);
    EXPECT_EQ(ddcCalls, calls);
    EXPECT_EQ(model->probeCount(), 1);
    model->checkAgain();  // a late click of a page on its way out
    runtime.advance(std::chrono::seconds(2));
    EXPECT_EQ(model->probeCount(), 1);

    // Gone while a round is on its way.
    model.reset();
    make();
    model->appeared();
    runtime.runUntilIdle();
    model.reset();
    runtime.advance(std::chrono::seconds(3));
    EXPECT_EQ(runtime.pendingTimers(), 0u);
}

}  // namespace
}  // namespace halvane::ui

namespace halvane::ui {
namespace {

// While the setup window is hidden or minimised the re-checks rest; shown again, a round starts at once and
// the re-checks go on. A round still on its way when the window shows is left to finish.
TEST_F(OnboardingAccessModelTest, TheRechecksRestWhileTheWindowIsHidden) {
    make();
    model->appeared();
    runtime.runUntilIdle();
    ASSERT_EQ(model->probeCount(), 1);
    model->windowHidden();
    EXPECT_FALSE(model->rechecking());
    runtime.advance(std::chrono::seconds(10));
    EXPECT_EQ(model->probeCount(), 1) << "nothing asked while hidden";

    desk.ddc = {AccessState::granted, AccessReason::none, {"/dev/i2c-5"}};
    model->windowShown();
    EXPECT_EQ(model->probeCount(), 2) << "shown again: a round at once";
    runtime.runUntilIdle();
    EXPECT_TRUE(card(AccessProbe::ddc).granted());
    EXPECT_TRUE(model->rechecking());
    runtime.advance(std::chrono::milliseconds(1050));
    EXPECT_EQ(model->probeCount(), 3) << "and the re-checks go on";

    // Hidden and shown again while a round is on its way: no second round behind it.
    backlightDelay = std::chrono::milliseconds(800);
    model->checkAgain();
    const int rounds = model->probeCount();
    model->windowHidden();
    model->windowShown();
    EXPECT_EQ(model->probeCount(), rounds);
    model->windowShown();  // shown twice: nothing more
    EXPECT_EQ(model->probeCount(), rounds);

    // Hidden before the step appears: it probes once and rests until shown.
    model.reset();
    make();
    model->windowHidden();
    model->appeared();
    EXPECT_EQ(model->probeCount(), 1);
    EXPECT_FALSE(model->rechecking());
    runtime.advance(std::chrono::seconds(3));
    EXPECT_EQ(model->probeCount(), 1);
}

}  // namespace
}  // namespace halvane::ui
