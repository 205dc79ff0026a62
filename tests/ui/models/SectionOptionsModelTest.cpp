#include "ui/models/SectionOptionsModel.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "runtime/DefaultsStore.hpp"
#include "support/RowName.hpp"

namespace halvane::ui {
namespace {

using settings::SectionDriver;
using settings::SectionLayout;

constexpr settings::DisplayID kId = 7;

struct Fixture {
    std::unique_ptr<rt::DefaultsStore> defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore store{*defaults};
    int posted = 0;
    bool listed = true;
    std::function<void()> onPost;
    Fixture() { store.allowMissingDisplayServerForTesting(); }
    SectionOptionsModel model(bool ultrawide = false) {
        return SectionOptionsModel(kId, ultrawide,
                                   {&store,
                                    [this] {
                                        ++posted;
                                        if (onPost) onPost();
                                    },
                                    [this](settings::DisplayID) { return listed; }});
    }
};

TEST(SectionOptions, LoadsOnceOnFirstAppearance) {
    Fixture f;
    auto m = f.model();
    EXPECT_FALSE(m.loaded());
    EXPECT_EQ(m.floor(), 20);
    f.defaults->set("sectionDim_7", true);
    f.defaults->set("sectionLayout_7", "sixths");
    f.defaults->set("sectionDriver_7", "gaze");
    f.defaults->set("sectionFloor_7", 35);
    m.appear();
    EXPECT_TRUE(m.enabled());
    EXPECT_EQ(m.layout(), SectionLayout::sixths);
    EXPECT_EQ(m.driver(), SectionDriver::gaze);
    EXPECT_EQ(m.floor(), 35);
    f.defaults->set("sectionFloor_7", 50);
    m.appear();
    EXPECT_EQ(m.floor(), 35);
}

// Unknown text reads as the default, and loading writes nothing back.
TEST(SectionOptions, UnknownLayoutAndDriverReadAsDefaultNeverWritten) {
    Fixture f;
    f.defaults->set("sectionLayout_7", "diagonal");
    f.defaults->set("sectionDriver_7", "telepathy");
    const auto before = f.defaults->snapshot();
    auto m = f.model();
    m.appear();
    const auto v = m.view(true);
    EXPECT_EQ(v.layout, SectionLayout::thirds);
    EXPECT_EQ(v.driver, SectionDriver::cursor);
    EXPECT_EQ(f.defaults->snapshot(), before);
    EXPECT_EQ(f.posted, 0);
}

struct FloorRow {
    const char* name;
    std::int64_t stored;
    const char* text;
    int position;
};
class SectionFloorShown : public ::testing::TestWithParam<FloorRow> {};
TEST_P(SectionFloorShown, AsStoredSliderClamped) {
    Fixture f;
    f.defaults->set("sectionFloor_7", GetParam().stored);
    auto m = f.model();
    m.appear();
    const auto v = m.view(true);
    EXPECT_EQ(v.floorText, GetParam().text);
    EXPECT_EQ(v.floorSliderPosition, GetParam().position);
    EXPECT_EQ(f.defaults->integerValue("sectionFloor_7"), GetParam().stored);  // showing wrote nothing
}
INSTANTIATE_TEST_SUITE_P(Rows, SectionFloorShown,
                         ::testing::Values(FloorRow{"inRange", 35, "35%", 35}, FloorRow{"above", 95, "95%", 90},
                                           FloorRow{"below", -5, "-5%", 0},
                                           FloorRow{"huge", std::int64_t{1} << 40, "1099511627776%", 90}),
                         testing::rowName);

TEST(SectionOptions, NothingStoredShowsTwenty) {
    Fixture f;
    auto m = f.model();
    m.appear();
    EXPECT_EQ(m.view(true).floorText, "20%");
}

// Each handler: view state, then the store, then exactly one notice.
struct HandlerRow {
    const char* name;
    std::function<void(SectionOptionsModel&)> act;
    std::function<bool(const Fixture&, const SectionOptionsModel&)> stateAndStoreAgree;
};
class SectionHandlers : public ::testing::TestWithParam<HandlerRow> {};
TEST_P(SectionHandlers, StateThenStoreThenOneNotice) {
    Fixture f;
    auto m = f.model(true);
    m.appear();
    bool agreedAtNotice = false;
    f.onPost = [&] { agreedAtNotice = GetParam().stateAndStoreAgree(f, m); };
    GetParam().act(m);
    EXPECT_EQ(f.posted, 1);
    EXPECT_TRUE(agreedAtNotice);
}
INSTANTIATE_TEST_SUITE_P(
    Rows, SectionHandlers,
    ::testing::Values(
        HandlerRow{"switchOff", [](SectionOptionsModel& m) { m.setEnabled(false); },
                   [](const Fixture& f, const SectionOptionsModel& m) {
                       return !m.enabled() && f.defaults->contains("sectionDim_7") && !f.defaults->boolValue("sectionDim_7");
                   }},
        HandlerRow{"sixths", [](SectionOptionsModel& m) { m.chooseLayout(SectionLayout::sixths); },
                   [](const Fixture& f, const SectionOptionsModel& m) {
                       return m.layout() == SectionLayout::sixths && f.defaults->stringValue("sectionLayout_7") == "sixths";
                   }},
        HandlerRow{"gaze", [](SectionOptionsModel& m) { m.chooseDriver(SectionDriver::gaze); },
                   [](const Fixture& f, const SectionOptionsModel& m) {
                       return m.driver() == SectionDriver::gaze && f.defaults->stringValue("sectionDriver_7") == "gaze";
                   }},
        HandlerRow{"floor35", [](SectionOptionsModel& m) { m.moveFloor(35.0); },
                   [](const Fixture& f, const SectionOptionsModel& m) {
                       return m.floor() == 35 && f.defaults->object("sectionFloor_7") == rt::Value(35);
                   }},
        HandlerRow{"floorHalfRoundsAway", [](SectionOptionsModel& m) { m.moveFloor(34.5); },
                   [](const Fixture& f, const SectionOptionsModel& m) {
                       return m.floor() == 35 && f.defaults->object("sectionFloor_7") == rt::Value(35);
                   }},
        // A report beyond the range (a widget that lost its range) still writes within it.
        HandlerRow{"floorBeyondRangeWritesNinety", [](SectionOptionsModel& m) { m.moveFloor(95.0); },
                   [](const Fixture& f, const SectionOptionsModel& m) {
                       return m.floor() == 90 && f.defaults->object("sectionFloor_7") == rt::Value(90);
                   }}),
    testing::rowName);

TEST(SectionOptions, ChangesForADisplayThatLeftAreDropped) {
    Fixture f;
    auto m = f.model();
    m.appear();
    const auto before = f.defaults->snapshot();
    f.listed = false;
    m.setEnabled(true);
    m.chooseLayout(SectionLayout::halves);
    m.chooseDriver(SectionDriver::gaze);
    m.moveFloor(40);
    EXPECT_EQ(f.defaults->snapshot(), before);
    EXPECT_EQ(f.posted, 0);
}

TEST(SectionOptions, SwitchOffKeepsTheOtherChoices) {
    Fixture f;
    auto m = f.model();
    m.appear();
    m.setEnabled(true);
    m.chooseLayout(SectionLayout::quadrants);
    m.setEnabled(false);
    EXPECT_FALSE(m.view(true).rowsShown);
    m.setEnabled(true);
    EXPECT_EQ(m.view(true).layout, SectionLayout::quadrants);
    EXPECT_EQ(f.defaults->stringValue("sectionLayout_7"), "quadrants");
}

struct TextRow {
    const char* name;
    bool ultrawide;
    bool enabled;
    bool compositor;
    const char* subtitle;
    const char* notice;
};
class SectionTexts : public ::testing::TestWithParam<TextRow> {};
TEST_P(SectionTexts, SubtitleAndCompositorNotice) {
    Fixture f;
    f.defaults->set("sectionDim_7", GetParam().enabled);
    auto m = f.model(GetParam().ultrawide);
    m.appear();
    const auto v = m.view(GetParam().compositor);
    EXPECT_EQ(v.subtitle, GetParam().subtitle);
    EXPECT_EQ(v.compositorNotice, GetParam().notice);
}
INSTANTIATE_TEST_SUITE_P(
    Rows, SectionTexts,
    ::testing::Values(TextRow{"ultrawideOn", true, true, true, "Ultrawide detected", ""},
                      TextRow{"ultrawideOff", true, false, true, "Ultrawide detected — off", ""},
                      TextRow{"notUltrawide", false, true, true, "", ""},
                      TextRow{"noCompositor", false, true, false, "", "Section dimming needs a compositing window manager."}),
    testing::rowName);

TEST(SectionOptions, ChoiceLabels) {
    EXPECT_EQ(sectionLayoutLabel(SectionLayout::sixths), "Sixths (3\u00d72)");
    EXPECT_EQ(sectionLayoutLabel(SectionLayout::halves), "Halves");
    EXPECT_EQ(sectionDriverLabel(SectionDriver::gaze), "Gaze (head tracker)");
    EXPECT_EQ(sectionDriverLabel(SectionDriver::cursorOrGaze), "Cursor + Gaze");
}

}  // namespace
}  // namespace halvane::ui
