/*
 * Checks the static naming rule that builds a display's name from its id, EDID vendor and model
 * numbers and connector, that equality compares each of the six fields, and that every
 * brightness-support value has text for logs.
 */
#include <gtest/gtest.h>

#include <vector>

#include "display/DisplayState.hpp"

using halvane::display::BrightnessSupport;
using halvane::display::DisplayState;

TEST(DisplayState, NameRule) {
    struct Row {
        std::uint32_t id, vendor, model;
        const char* connector;
        const char* name;
    };
    // Read together, the rows give the rule: if either number is nonzero the name is "Display <id>
    // (<vendor>-<model>)", else the connector, else, when the connector is empty or only
    // whitespace, "Display <id>".
    const std::vector<Row> rows = {
        {1, 0, 0, "", "Display 1"},
        {2, 0, 41120, "", "Display 2 (0-41120)"},
        {3, 4268, 0, "", "Display 3 (4268-0)"},
        {4294967295u, 4268, 41120, "", "Display 4294967295 (4268-41120)"},
        // Neither number from the EDID: the connector names the display.
        {3012635366u, 0, 0, "Virtual-1", "Virtual-1"},
        {5, 0, 0, "DP-2", "DP-2"},
        {6, 0, 0, " \t", "Display 6"},
        // A display the EDID names keeps the rule, whatever its connector.
        {7, 4268, 41120, "DP-2", "Display 7 (4268-41120)"},
        {8, 0, 41120, "HDMI-1", "Display 8 (0-41120)"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(DisplayState::displayName(row.id, row.vendor, row.model, row.connector), row.name) << row.id;
    }
    // Without a connector argument the call behaves like the empty-connector rows.
    EXPECT_EQ(DisplayState::displayName(9, 0, 0), "Display 9");
}

TEST(DisplayState, EqualityComparesEveryField) {
    const DisplayState base{7, "Display 7", 80, 5, false, BrightnessSupport::supported};
    EXPECT_EQ(base, base);
    // Each of the six copies differs from base in one field, so each inequality pins one field
    // that operator== must compare.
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
