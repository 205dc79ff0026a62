// The immersion step: its rules over the simulated desk's services (seeding, applying, rounding, the
// readout), and the page driven with the mouse and the keyboard.

#include <QSlider>

#include "orchestration/ImmersionLevel.hpp"
#include "settings/DimmingPreset.hpp"
#include "support/OnboardingFixture.hpp"
#include "ui/models/OnboardingImmersionModel.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui::testing {
namespace {

using orchestration::ImmersionLevel;
using settings::DimmingPreset;

// Adds helpers over the onboarding fixture: the stored preset's name, a walk to the immersion step
// that hands back its slider, and the names of the readout rows on the current page.
class OnboardingImmersionTest : public OnboardingFixture {
protected:
    void SetUp() override {
        OnboardingFixture::SetUp();
        // With setup marked done, start() opens nothing, so each test that needs the page presents
        // a fresh window itself through openImmersion.
        defaults_->set(settings::keys::hasCompletedOnboarding, true);  // no window at start
    }
    // An absent preset key reads as an empty string, so a comparison with a preset name fails
    // plainly instead of throwing.
    std::string storedPreset() const { return defaults_->stringValue(settings::keys::activePreset).value_or(""); }
    // Walks a fresh window to the immersion step with Return.
    PrefSlider* openImmersion() {
        controller_->present();
        settle();
        focusWindow();
        // Each Return moves one step: welcome, then accessibility, then displays, so three presses
        // land on immersion.
        for (int i = 0; i < 3; ++i) key(Qt::Key_Return);
        EXPECT_EQ(view()->step(), OnboardingStep::immersion);
        // Gives null when no slider carries that name, which is why callers assert it before use.
        return named<PrefSlider>(window(), QStringLiteral("Immersion level"));
    }
    std::vector<QString> readoutNames() {
        std::vector<QString> names;
        // Readout rows are picked out by their accessible name, which holds ", lit, " or ",
        // dimmed, "; no other widget's name is expected to, so the count equals the number of
        // rows.
        for (QWidget* w : all<QWidget>(view()->page())) {
            const QString name = w->accessibleName();
            if (name.contains(QStringLiteral(", lit, ")) || name.contains(QStringLiteral(", dimmed, "))) names.push_back(name);
        }
        return names;
    }
};

// Seeding reads the stored preset and the focus-dimming flag: manual gives Off, spotlight Focused,
// theater Cinematic or Immersive when focus dimming is on, and every other preset Gentle.
TEST_F(OnboardingImmersionTest, SeedingFromEachPresetWritesNothing) {
    start();
    struct Row {
        const char* name;
        DimmingPreset preset;
        bool focusDim;
        ImmersionLevel seeded;
    };
    const Row rows[] = {
        {"manual", DimmingPreset::manual, false, ImmersionLevel::off},
        {"focus", DimmingPreset::focus, false, ImmersionLevel::gentle},
        {"spotlight", DimmingPreset::spotlight, false, ImmersionLevel::focused},
        {"instant", DimmingPreset::instant, false, ImmersionLevel::gentle},
        {"theater", DimmingPreset::theater, false, ImmersionLevel::cinematic},
        {"theater with focus dimming", DimmingPreset::theater, true, ImmersionLevel::immersive},
        {"ambient", DimmingPreset::ambient, false, ImmersionLevel::gentle},
        {"focus + ambient", DimmingPreset::focusAmbient, false, ImmersionLevel::gentle},
        {"circadian", DimmingPreset::circadian, false, ImmersionLevel::gentle},
        {"presenting", DimmingPreset::presenting, false, ImmersionLevel::gentle},
        {"productivity", DimmingPreset::productivity, false, ImmersionLevel::gentle},
    };
    for (const Row& row : rows) {
        // The preset goes through the view model and the flag straight into the store;
        // runUntilIdle then lets pending writes land, so they are not mistaken for writes by the
        // model.
        vm().setActivePreset(row.preset);
        defaults_->set(settings::keys::focusDimEnabled, row.focusDim);
        runtime_->runUntilIdle();
        const auto before = defaults_->snapshot();
        // Cleared here so that only calls the model itself makes are counted.
        coordinator_.calls.clear();
        OnboardingImmersionModel model(vm(), coordinator_);
        EXPECT_EQ(model.appeared(), orchestration::rawValue(row.seeded)) << row.name;
        // A second appeared() must return the same level and still write nothing.
        EXPECT_EQ(model.appeared(), orchestration::rawValue(row.seeded)) << row.name << ": seeded once";
        runtime_->runUntilIdle();
        EXPECT_EQ(defaults_->snapshot(), before) << row.name << ": nothing written";
        EXPECT_TRUE(coordinator_.calls.empty()) << row.name << ": nobody told";
        // applied() counts user applications only, so seeding leaves it at zero.
        EXPECT_EQ(model.applied(), 0) << row.name;
    }
}

TEST_F(OnboardingImmersionTest, EachUserLevelIsAppliedInOrder) {
    start();
    OnboardingImmersionModel model(vm(), coordinator_);
    model.appeared();  // manual: off
    coordinator_.calls.clear();
    // Positions map 1 focus, 2 spotlight, 3 theater, 4 theater plus focus dimming; the repeated 2
    // is a report of the position already shown.
    const std::pair<int, const char*> drag[] = {{1, "focus"}, {2, "spotlight"}, {3, "theater"},
                                                {4, "theater"}, {2, "spotlight"}, {2, "spotlight"}};
    int applied = 0;
    for (const auto& [position, preset] : drag) {
        model.change(position, SliderChangeSource::user);
        ++applied;
        EXPECT_EQ(storedPreset(), preset) << position;
        EXPECT_EQ(model.level(), orchestration::immersionLevelFromRaw(position));
        // Focus dimming is on only at position 4, so the move from 4 back to 2 must turn it off
        // again.
        EXPECT_EQ(settings_.focusDimEnabled(), position == 4) << position;
    }
    // Six reports give six applications, including the repeated 2.
    EXPECT_EQ(model.applied(), applied) << "a report of the position shown applies it again";
    std::vector<std::string> told;
    // Each application tells the coordinator "floors" then "displayConfig", so six applications
    // give twelve calls in that alternating order.
    for (int i = 0; i < applied; ++i) {
        told.push_back("floors");
        told.push_back("displayConfig");
    }
    EXPECT_EQ(coordinator_.calls, told);
    // Position 3 from a user would store theater; from seed the store keeps spotlight from the
    // last user change.
    model.change(3, SliderChangeSource::seed);
    EXPECT_EQ(storedPreset(), "spotlight") << "a seeded position is never applied";
}

// levelOf rounds half away from zero, then maps 0 to 4 onto the five levels; out of range, NaN or
// infinite gives Off. 2.5 rounds to 3, Cinematic; 4.5 rounds to 5, out of range, Off; -0.5 rounds
// to -1, Off.
TEST_F(OnboardingImmersionTest, SliderValuesRoundHalfAwayFromZero) {
    const std::pair<double, ImmersionLevel> rows[] = {
        {0.0, ImmersionLevel::off},        {0.49, ImmersionLevel::off},      {0.5, ImmersionLevel::gentle},
        {1.5, ImmersionLevel::focused},    {2.5, ImmersionLevel::cinematic}, {3.49, ImmersionLevel::cinematic},
        {3.5, ImmersionLevel::immersive},  {4.4, ImmersionLevel::immersive}, {4.5, ImmersionLevel::off},
        {-0.4, ImmersionLevel::off},       {-0.5, ImmersionLevel::off},      {1e300, ImmersionLevel::off},
        {std::nan(""), ImmersionLevel::off}, {-INFINITY, ImmersionLevel::off},
    };
    for (const auto& [raw, level] : rows) EXPECT_EQ(OnboardingImmersionModel::levelOf(raw), level) << raw;
}

// The readout makes one row per listed display in list order, joined with the dim snapshots by
// display id.
TEST_F(OnboardingImmersionTest, ReadoutRowsFollowTheListAndTheSnapshots) {
    auto state = [](platform::DisplayID id, std::string name, int brightness, display::BrightnessSupport support) {
        display::DisplayState d;
        d.id = id;
        d.name = std::move(name);
        d.brightness = brightness;
        d.support = support;
        return d;
    };
    using display::BrightnessSupport;
    const std::vector<display::DisplayState> displays = {
        state(1, "Left", 70, BrightnessSupport::supported),
        state(2, "Right", 60, BrightnessSupport::supported),
        state(3, "TV", 50, BrightnessSupport::unsupported),
        state(4, "  ", 40, BrightnessSupport::software),
        state(5, "", 30, BrightnessSupport::software),
    };
    // Display 1 is dimmed at 12, display 2 lit with no current level, display 3 dimmed but without
    // brightness control; displays 4 and 5 have no snapshot.
    std::map<platform::DisplayID, display::DimSnapshot> dims;
    dims[1] = display::DimSnapshot{.isDimmed = true, .preferredBrightness = 70, .currentBrightness = 12};
    dims[2] = display::DimSnapshot{.isDimmed = false, .preferredBrightness = 60, .currentBrightness = std::nullopt};
    dims[3] = display::DimSnapshot{.isDimmed = true, .preferredBrightness = 50, .currentBrightness = 5};
    // Only display 4 has a connector name; it stands in for the blank name, while display 5, with
    // an empty name and no connector, falls back to "Display".
    auto connector = [](platform::DisplayID id) { return id == 4 ? std::string("HDMI-A-1") : std::string(); };
    // Dimmed rows show the moon and the current level, lit rows the sun; display 2 shows 60%, the
    // value its listed level and preferred level share; rows without a snapshot show the listed
    // level; an unsupported display shows "no control" even when dimmed.
    const std::vector<ImmersionReadoutRow> expected = {
        {1, "Left", true, "moon.fill", "12%"},
        {2, "Right", false, "sun.max.fill", "60%"},
        {3, "TV", true, "moon.fill", "no control"},
        {4, "HDMI-A-1", false, "sun.max.fill", "40%"},
        {5, "Display", false, "sun.max.fill", "30%"},
    };
    EXPECT_EQ(OnboardingImmersionModel::readout(displays, dims, connector), expected);
    // A display unplugged: its row goes.
    const std::vector<display::DisplayState> fewer(displays.begin() + 1, displays.end());
    EXPECT_EQ(OnboardingImmersionModel::readout(fewer, dims, connector).size(), 4u);
    EXPECT_TRUE(OnboardingImmersionModel::readout({}, dims, connector).empty());
}

TEST_F(OnboardingImmersionTest, ShowingThePageWritesNothing) {
    start();
    // Spotlight seeds Focused, slider position 2.
    vm().setActivePreset(DimmingPreset::spotlight);
    runtime_->runUntilIdle();
    const auto before = defaults_->snapshot();
    coordinator_.calls.clear();
    PrefSlider* slider = openImmersion();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), 2) << "seeded at Focused";
    EXPECT_EQ(slider->accessibleDescription(), QStringLiteral("Focused"));
    EXPECT_NE(named(view()->page(), QStringLiteral("Immersion level")), nullptr);
    // The store and the coordinator are checked against their state before the page opened.
    EXPECT_EQ(defaults_->snapshot(), before);
    EXPECT_TRUE(coordinator_.calls.empty());
    // Back and forth: a new page seeded again, still writing nothing.
    QTest::mouseClick(view()->backButton(), Qt::LeftButton);
    settle();
    QTest::mouseClick(view()->primaryButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(view()->step(), OnboardingStep::immersion);
    EXPECT_EQ(defaults_->snapshot(), before);
    EXPECT_TRUE(coordinator_.calls.empty());
}

TEST_F(OnboardingImmersionTest, DraggingAcrossAllFiveLevelsWritesEachAndTellsTheOrchestrator) {
    start();
    PrefSlider* slider = openImmersion();
    ASSERT_NE(slider, nullptr);
    // The walk starts at Off, so the drag crosses each of the other four positions.
    ASSERT_EQ(slider->value(), 0);
    coordinator_.calls.clear();
    // A drag from the left end to the right end, stopping on each position.
    std::vector<std::string> presets;
    std::vector<bool> focusDim;
    auto seen = [&] {
        presets.push_back(storedPreset());
        focusDim.push_back(settings_.focusDimEnabled());
    };
    // The press, moves and release stay on the slider's vertical middle.
    const int y = slider->height() / 2;
    // Assumes a 9-pixel margin at each end and four equal gaps; with width 300, position 2 is at 9
    // + 2 * 282 / 4 = 150.
    auto xOf = [slider](int position) { return 9 + position * (slider->width() - 18) / 4; };
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(xOf(0), y));
    for (int position = 1; position <= 4; ++position) {
        QTest::mouseMove(slider, QPoint(xOf(position), y));
        // Processing events delivers the slider's change before seen() reads the store.
        QCoreApplication::processEvents();
        seen();
    }
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(xOf(4), y));
    settle();
    EXPECT_EQ(presets, (std::vector<std::string>{"focus", "spotlight", "theater", "theater"}));
    EXPECT_EQ(focusDim, (std::vector<bool>{false, false, false, true}));
    // The store is expected to enable dimming other displays during fullscreen once the drag has
    // reached Immersive.
    EXPECT_EQ(settings_.dimOthersDuringFullscreen(), true);
    // Four stops give four applications, each telling "floors" then "displayConfig".
    EXPECT_EQ(coordinator_.calls, (std::vector<std::string>{"floors", "displayConfig", "floors", "displayConfig",
                                                            "floors", "displayConfig", "floors", "displayConfig"}));
    EXPECT_EQ(vm().activePresetID.get(), DimmingPreset::theater) << "the program's own state follows";
    // And back to Off with the keyboard.
    slider->setFocus();
    // Home moves the focused slider to its minimum, Off, which stores manual and turns focus
    // dimming off.
    key(Qt::Key_Home);
    EXPECT_EQ(storedPreset(), "manual");
    EXPECT_EQ(settings_.focusDimEnabled(), false);
    // Leaving keeps the last level.
    key(Qt::Key_Return);
    EXPECT_EQ(storedPreset(), "manual");
}

TEST_F(OnboardingImmersionTest, TheReadoutDropsAnUnpluggedDisplay) {
    start();
    openImmersion();
    const auto listed = vm().displays.get();
    // At least two displays, so one is left listed after the first is removed.
    ASSERT_GE(listed.size(), 2u);
    EXPECT_EQ(readoutNames().size(), listed.size());
    // The list is replaced without its first display; settle lets the page rebuild its readout.
    vm().displays.set(std::vector<display::DisplayState>(listed.begin() + 1, listed.end()));
    settle();
    EXPECT_EQ(readoutNames().size(), listed.size() - 1);
}

TEST_F(OnboardingImmersionTest, TabReachesTheSliderThenTheFooter) {
    start();
    PrefSlider* slider = openImmersion();
    ASSERT_NE(slider, nullptr);
    slider->setFocus();
    // The readout rows take no focus: Tab goes from the slider straight to the footer's three
    // buttons.
    EXPECT_EQ(tabChain(), (std::vector<QString>{QStringLiteral("Immersion level"), QStringLiteral("Skip setup"),
                                                QStringLiteral("Back"), QStringLiteral("Continue")}));
}

}  // namespace
}  // namespace halvane::ui::testing
