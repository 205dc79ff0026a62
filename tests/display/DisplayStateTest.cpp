#include <gtest/gtest.h>

#include <vector>

#include "display/DisplayState.hpp"

using halvane::display::BrightnessSupport;
using halvane::display::DisplayState;

TEST(DisplayState, NameRule) {
    struct Row {
        std::uint32_t id, vendor, model;
        const char* name;
    };
    const std::vector<Row> rows = {
        {1, 0, 0, "Display 1"},
        {2, 0, 41120, "Display 2 (0-41120)"},
        {3, 4268, 0, "Display 3 (4268-0)"},
        {4294967295u, 4268, 41120, "Display 4294967295 (4268-41120)"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DisplayState::displayName(row.id, row.vendor, row.model), row.name);
}

TEST(DisplayState, EqualityComparesEveryField) {
    const DisplayState base{7, "Display 7", 80, 5, false, BrightnessSupport::supported};
    EXPECT_EQ(base, base);
    std::vector<DisplayState> variants(6, base);
    variants[0].id = 8;
    variants[1].name = "Display 7 (1-2)";
    variants[2].brightness = 79;
    variants[3].dimFloor = 6;
    variants[4].isAnchor = true;
    variants[5].support = BrightnessSupport::software;
    for (std::size_t i = 0; i < variants.size(); ++i) EXPECT_NE(variants[i], base) << "field " << i;
}

TEST(DisplayState, SupportHasTextForLogs) {
    EXPECT_EQ(toString(BrightnessSupport::supported), "supported");
    EXPECT_EQ(toString(BrightnessSupport::software), "software");
    EXPECT_EQ(toString(BrightnessSupport::unsupported), "unsupported");
}
