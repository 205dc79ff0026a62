// Per-application preset rules: the sequences of frontmost applications and the preset they leave.

#include "orchestration/AppPresetEngine.hpp"

#include <gtest/gtest.h>

#include "orchestration/support/RealStack.hpp"
#include "settings/SettingsKeys.hpp"

namespace halvane::orchestration {
namespace {

using settings::DimmingPreset;
using testing::RealStack;
using Bundle = std::optional<std::string>;

class AppPresetEngineTest : public ::testing::Test {
  protected:
    AppPresetEngineTest() {
        model = display::DisplayManagerViewModel::create(stack.runtime.mainStrand(), *stack.manager, *stack.settings);
        stack.runtime.runUntil([&] { return model->startupTask().isDone(); });
        model->setActivePreset(DimmingPreset::focus);
        // The subscription is held in presets for the fixture's whole life, so switches keeps
        // growing through each test, while dropFirst keeps the fixture's own focus out of it.
        presets = model->activePresetID.stream().dropFirst().sink(
            [this](DimmingPreset preset) { switches.push_back(preset); });
    }

    // Stores the rule through the settings, which works before or after start since the engine
    // reads the rules at each change of the frontmost application.
    void rule(const std::string& bundleID, DimmingPreset preset) {
        stack.settings->setAppPresetRule(preset, bundleID);
    }
    // Draining after start lets the engine evaluate the frontmost value it finds at once, so a
    // test may check the preset as soon as this returns.
    std::shared_ptr<AppPresetEngine> start() {
        auto engine = std::make_shared<AppPresetEngine>(stack.runtime, frontmost, *model, *stack.settings);
        engine->start();
        stack.runtime.runUntilIdle();
        return engine;
    }
    // Each value is handled in a queued job, so the runtime is drained before the caller checks
    // anything.
    void front(Bundle bundle) {
        frontmost.set(std::move(bundle));
        stack.runtime.runUntilIdle();
    }

    RealStack stack;
    std::shared_ptr<display::DisplayManagerViewModel> model;
    rt::Published<Bundle> frontmost{std::nullopt};
    rt::Subscription presets;
    std::vector<DimmingPreset> switches;  // every setActivePreset after the fixture's own
};

TEST_F(AppPresetEngineTest, RuledApplicationThenOneWithoutARule) {
    rule("player", DimmingPreset::theater);
    auto engine = start();
    front("player");
    EXPECT_EQ(model->activePresetID.get(), DimmingPreset::theater);
    // The rule in force remembers focus, the preset before it switched, not theater; that is what
    // comes back when the player leaves.
    EXPECT_EQ(engine->activeRule(), (AppPresetEngine::ActiveRule{"player", DimmingPreset::focus}));
    front("editor");
    EXPECT_EQ(model->activePresetID.get(), DimmingPreset::focus);
    EXPECT_EQ(engine->activeRule(), std::nullopt);
    EXPECT_EQ(switches, (std::vector<DimmingPreset>{DimmingPreset::theater, DimmingPreset::focus}));
}

// Trace: player switches focus to theater and remembers focus; slides switches to presenting but
// keeps focus as the remembered preset, so editor returns to focus, not theater.
TEST_F(AppPresetEngineTest, RuledToRuledKeepsThePresetFromBeforeTheFirst) {
    rule("player", DimmingPreset::theater);
    rule("slides", DimmingPreset::presenting);
    auto engine = start();
    front("player");
    front("slides");
    EXPECT_EQ(model->activePresetID.get(), DimmingPreset::presenting);
    front("editor");
    EXPECT_EQ(model->activePresetID.get(), DimmingPreset::focus);
    EXPECT_EQ(switches, (std::vector<DimmingPreset>{DimmingPreset::theater, DimmingPreset::presenting,
                                                    DimmingPreset::focus}));
}

// A rule naming the preset already in force is recorded but switches nothing, and leaving it
// switches nothing either.
TEST_F(AppPresetEngineTest, RuleForTheActivePresetSwitchesNothingButIsInForce) {
    rule("browser", DimmingPreset::focus);
    auto engine = start();
    front("browser");
    EXPECT_EQ(engine->activeRule(), (AppPresetEngine::ActiveRule{"browser", DimmingPreset::focus}));
    front("editor");
    EXPECT_EQ(engine->activeRule(), std::nullopt);
    EXPECT_TRUE(switches.empty());
}

TEST_F(AppPresetEngineTest, AHandPickedPresetIsDroppedWhenTheRuledApplicationLeaves) {
    rule("player", DimmingPreset::theater);
    auto engine = start();
    front("player");
    model->setActivePreset(DimmingPreset::spotlight);  // by hand while the player is in front
    front(std::nullopt);                               // no application in front: as one without a rule
    // The remembered focus wins over the hand-picked spotlight.
    EXPECT_EQ(model->activePresetID.get(), DimmingPreset::focus);
    EXPECT_EQ(engine->activeRule(), std::nullopt);
}

TEST_F(AppPresetEngineTest, DuplicatesAreNotDeliveredAndUnknownPresetsAreNoRules) {
    // Writes the rules dictionary straight into defaults; "sepia" names no known preset, so "odd"
    // carries no rule.
    stack.defaults->set(settings::keys::appPresetRules,
                        rt::Value(rt::Dictionary{{"player", rt::Value("theater")}, {"odd", rt::Value("sepia")}}));
    auto engine = start();
    front("odd");
    EXPECT_EQ(engine->activeRule(), std::nullopt);
    front("player");
    model->setActivePreset(DimmingPreset::spotlight);
    front("player");  // the same again: not delivered, so the hand-picked preset stays
    EXPECT_EQ(model->activePresetID.get(), DimmingPreset::spotlight);
}

TEST_F(AppPresetEngineTest, TheFrontmostApplicationAtStartIsEvaluatedAtOnce) {
    rule("player", DimmingPreset::theater);
    // Set before start and not drained here, so it is start's own drain that evaluates it.
    frontmost.set("player");
    auto engine = start();
    EXPECT_EQ(model->activePresetID.get(), DimmingPreset::theater);
}

TEST_F(AppPresetEngineTest, RulesAreReadAtEveryChange) {
    auto engine = start();
    front("player");
    EXPECT_TRUE(switches.empty());
    // The rule added while player is already in front only counts at the next change, hence the
    // trip to editor and back.
    rule("player", DimmingPreset::theater);
    EXPECT_TRUE(switches.empty()) << "editing a rule switches nothing by itself";
    front("editor");
    front("player");
    EXPECT_EQ(model->activePresetID.get(), DimmingPreset::theater);
}

TEST_F(AppPresetEngineTest, EachValueIsHandledInAJobOfItsOwn) {
    rule("player", DimmingPreset::theater);
    auto engine = start();
    // Set without draining: the job is queued, not run inside set.
    frontmost.set("player");
    EXPECT_EQ(model->activePresetID.get(), DimmingPreset::focus) << "not inside the publisher's call";
    stack.runtime.runUntilIdle();
    EXPECT_EQ(model->activePresetID.get(), DimmingPreset::theater);
    frontmost.set("editor");
    // Editor is queued, then the engine dropped before the drain, so the preset stays theater
    // instead of returning to focus.
    engine.reset();
    stack.runtime.runUntilIdle();  // the engine is gone: the queued job does nothing
    EXPECT_EQ(model->activePresetID.get(), DimmingPreset::theater);
}

}  // namespace
}  // namespace halvane::orchestration
