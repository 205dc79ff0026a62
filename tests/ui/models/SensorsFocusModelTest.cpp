#include "ui/models/SensorsFocusModel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/DefaultsStore.hpp"
#include "settings/SettingsKeys.hpp"
#include "support/RowName.hpp"
// The popover's ranges in the same unit as the settings window's: each range type is defined once.
#include "ui/models/OptionsPanelModel.hpp"

namespace halvane::ui {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string storedText(const rt::DefaultsStore& defaults, const std::string& key) {
    const auto v = defaults.object(key);
    if (!v) return "absent";
    if (const auto* s = v->getIf<std::string>()) return "\"" + *s + "\"";
    if (const auto* b = v->getIf<bool>()) return *b ? "true" : "false";
    if (const auto* d = v->getIf<double>()) return rt::DefaultsStore::formatDouble(*d) + "d";
    return rt::DefaultsStore::toString(*v).value_or("?");
}

struct Fixture {
    std::unique_ptr<rt::DefaultsStore> defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore store{*defaults};
    std::string at(const char* key) const { return storedText(*defaults, key); }
};

// ---- Seeding and value texts ---------------------------------------------------------------------------

TEST(SensorsFocusModel, NothingStoredShowsTheDefaults) {
    Fixture f;
    SensorsFocusModel model(f.store);
    EXPECT_FALSE(model.focus().focusDimEnabled);
    EXPECT_EQ(fractionPercentText(model.focus().focusDimSpread), "20%");
    EXPECT_EQ(settleText(model.focus().focusDimSettle), "2.0s");
    EXPECT_TRUE(model.focus().focusDimFollow);
    EXPECT_EQ(fractionPercentText(model.focus().focusDimManualLevel), "60%");
    EXPECT_FALSE(model.focus().focusDimBlur);
    EXPECT_EQ(model.circadian().dayStartMinutes, 420);
    EXPECT_EQ(model.circadian().nightStartMinutes, 1260);
    EXPECT_EQ(model.circadian().peak, 100);
    EXPECT_EQ(model.circadian().trough, 20);
    EXPECT_TRUE(f.defaults->snapshot().empty());
}

struct SeedRow {
    const char* name;
    const char* key;
    rt::Value stored;
    std::function<std::string(const SensorsFocusModel&)> shown;
    std::string expected;
};
void PrintTo(const SeedRow& row, std::ostream* os) { *os << row.name; }
class FocusSeeding : public ::testing::TestWithParam<SeedRow> {};
TEST_P(FocusSeeding, ShowsWhatIsStoredAndWritesNothing) {
    Fixture f;
    f.defaults->set(GetParam().key, GetParam().stored);
    SensorsFocusModel model(f.store);
    EXPECT_EQ(GetParam().shown(model), GetParam().expected);
    EXPECT_EQ(f.defaults->snapshot().size(), 1u);
    EXPECT_EQ(rt::DefaultsStore::toString(*f.defaults->object(GetParam().key)),
              rt::DefaultsStore::toString(GetParam().stored))
        << "nothing written";
}
const auto spread = [](const SensorsFocusModel& m) { return fractionPercentText(m.focus().focusDimSpread); };
const auto settle = [](const SensorsFocusModel& m) { return settleText(m.focus().focusDimSettle); };
const auto level = [](const SensorsFocusModel& m) { return fractionPercentText(m.focus().focusDimManualLevel); };
const auto peak = [](const SensorsFocusModel& m) { return std::to_string(m.circadian().peak); };
const auto day = [](const SensorsFocusModel& m) { return std::to_string(m.circadian().dayStartMinutes); };
INSTANTIATE_TEST_SUITE_P(
    Table, FocusSeeding,
    ::testing::Values(
        SeedRow{"spreadBeyondTheRange", "focusDimSpread", rt::Value(0.9), spread, "90%"},
        SeedRow{"spreadNaN", "focusDimSpread", rt::Value(kNaN), spread, "\u2014"},
        SeedRow{"spreadInfinite", "focusDimSpread", rt::Value(kInf), spread, "\u2014"},
        SeedRow{"spreadHugeOverflows", "focusDimSpread", rt::Value(1e308), spread, "\u2014"},
        SeedRow{"settleZeroIsInstant", "focusDimSettleDelay", rt::Value(0.0), settle, "Instant"},
        SeedRow{"settleJustBelowAQuarter", "focusDimSettleDelay", rt::Value(0.24), settle, "Instant"},
        SeedRow{"settleAQuarter", "focusDimSettleDelay", rt::Value(0.25), settle, "0.2s"},
        SeedRow{"settleEight", "focusDimSettleDelay", rt::Value(8.0), settle, "8.0s"},
        SeedRow{"settleBeyond", "focusDimSettleDelay", rt::Value(30.0), settle, "30.0s"},
        SeedRow{"settleNaN", "focusDimSettleDelay", rt::Value(kNaN), settle, "\u2014"},
        SeedRow{"settleHugeIsNoNumber", "focusDimSettleDelay", rt::Value(1e30), settle, "\u2014"},
        SeedRow{"spreadHugeIsNoNumber", "focusDimSpread", rt::Value(1e61), spread, "\u2014"},
        SeedRow{"levelNegativeInfinity", "focusDimManualLevel", rt::Value(-kInf), level, "\u2014"},
        SeedRow{"levelAsStored", "focusDimManualLevel", rt::Value(1.5), level, "150%"},
        SeedRow{"peakStoredDoubleKeepsItsFraction", "circadianPeak", rt::Value(35.5), peak, "35.500000"},
        SeedRow{"peakText", "circadianPeak", rt::Value(std::string("70")), peak, "70.000000"},
        SeedRow{"dayStartAboveTheDayIsClamped", "circadianDayStartMinutes", rt::Value(std::int64_t{5000}), day, "1439"},
        SeedRow{"dayStartNegativeIsClamped", "circadianDayStartMinutes", rt::Value(std::int64_t{-30}), day, "0"}),
    halvane::testing::rowName);

TEST(SensorsFocusModel, NonFiniteLevelsShowADashAndNoInteger) {
    Fixture f;
    f.defaults->set(settings::keys::circadianTrough, kNaN);
    SensorsFocusModel model(f.store);
    EXPECT_TRUE(std::isnan(model.circadian().trough)) << "read as stored, never through the integer reading";
}

// ---- Rows shown ------------------------------------------------------------------------------------------

TEST(SensorsFocusModel, RowsFollowTheTwoSwitches) {
    auto shown = [](bool enabled, bool follow) {
        FocusDimState s;
        s.focusDimEnabled = enabled;
        s.focusDimFollow = follow;
        std::string out;
        for (FocusRow r : {FocusRow::focusDimming, FocusRow::spread, FocusRow::settle, FocusRow::follow,
                           FocusRow::dimLevel, FocusRow::blur}) {
            if (showsFocusRow(r, s)) out += std::string(out.empty() ? "" : " ") + toString(r);
        }
        return out;
    };
    EXPECT_EQ(shown(false, true), "focusDimming");
    EXPECT_EQ(shown(false, false), "focusDimming");
    EXPECT_EQ(shown(true, true), "focusDimming spread settle follow blur");
    EXPECT_EQ(shown(true, false), "focusDimming spread settle follow dimLevel blur");
}

// ---- Writes -------------------------------------------------------------------------------------------------

struct WriteRow {
    const char* name;
    std::vector<std::pair<std::string, rt::Value>> stored;
    std::function<void(SensorsFocusModel&)> act;
    const char* key;
    std::string expected;
};
void PrintTo(const WriteRow& row, std::ostream* os) { *os << row.name; }
class FocusWrites : public ::testing::TestWithParam<WriteRow> {};
TEST_P(FocusWrites, WriteTheirKey) {
    Fixture f;
    for (const auto& [k, v] : GetParam().stored) f.defaults->set(k, v);
    SensorsFocusModel model(f.store);
    GetParam().act(model);
    EXPECT_EQ(f.at(GetParam().key), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(
    Table, FocusWrites,
    ::testing::Values(
        WriteRow{"focusSwitch", {}, [](auto& m) { m.setFocusDimEnabled(true); }, "focusDimEnabled", "true"},
        WriteRow{"followSwitch", {}, [](auto& m) { m.setFollow(false); }, "focusDimFollowDisplaySettings", "false"},
        WriteRow{"blurSwitch", {}, [](auto& m) { m.setBlur(true); }, "focusDimBlurEnabled", "true"},
        WriteRow{"spreadRelease", {}, [](auto& m) { m.commitSpread(0.34); }, "focusDimSpread", "0.34d"},
        WriteRow{"settleReleasedAtZero", {}, [](auto& m) { m.commitSettle(0); }, "focusDimSettleDelay", "0d"},
        WriteRow{"levelRelease", {}, [](auto& m) { m.commitManualLevel(0.45); }, "focusDimManualLevel", "0.45d"},
        WriteRow{"peakReleaseStoresAWholePercent", {}, [](auto& m) { m.commitPeak(80.9); }, "circadianPeak", "80"},
        WriteRow{"troughRelease", {}, [](auto& m) { m.commitTrough(35); }, "circadianTrough", "35"},
        // A release that moved nothing leaves an outside value (or a non-number) stored as it is.
        WriteRow{"spreadUntouchedBeyondTheRange", {{"focusDimSpread", rt::Value(0.9)}},
                 [](auto& m) { m.commitSpread(m.focus().focusDimSpread); }, "focusDimSpread", "0.9d"},
        WriteRow{"spreadUntouchedTextStays", {{"focusDimSpread", rt::Value(std::string("0.9"))}},
                 [](auto& m) { m.commitSpread(m.focus().focusDimSpread); }, "focusDimSpread", "\"0.9\""},
        WriteRow{"peakUntouchedFractionBeyondStays", {{"circadianPeak", rt::Value(140.5)}},
                 [](auto& m) { m.commitPeak(m.circadian().peak); }, "circadianPeak", "140.5d"},
        WriteRow{"spreadMovedIntoTheRange", {{"focusDimSpread", rt::Value(0.9)}}, [](auto& m) { m.commitSpread(0.6); },
                 "focusDimSpread", "0.6d"},
        WriteRow{"settleUntouchedNaN", {{"focusDimSettleDelay", rt::Value(kNaN)}},
                 [](auto& m) { m.commitSettle(m.focus().focusDimSettle); }, "focusDimSettleDelay", "nand"},
        WriteRow{"levelUntouchedBeyond", {{"focusDimManualLevel", rt::Value(1.5)}},
                 [](auto& m) { m.commitManualLevel(m.focus().focusDimManualLevel); }, "focusDimManualLevel", "1.5d"},
        WriteRow{"troughUntouchedBeyond", {{"circadianTrough", rt::Value(std::int64_t{140})}},
                 [](auto& m) { m.commitTrough(m.circadian().trough); }, "circadianTrough", "140"},
        WriteRow{"dayStartHalfPastSeven", {}, [](auto& m) { m.setDayStart(minutesOf(7, 30)); },
                 "circadianDayStartMinutes", "450"},
        WriteRow{"dayStartMidnight", {}, [](auto& m) { m.setDayStart(minutesOf(0, 0)); }, "circadianDayStartMinutes",
                 "0"},
        WriteRow{"nightStartLastMinute", {}, [](auto& m) { m.setNightStart(minutesOf(23, 59)); },
                 "circadianNightStartMinutes", "1439"},
        WriteRow{"nightStartOutsideTheDayRefused", {}, [](auto& m) { m.setNightStart(1440); },
                 "circadianNightStartMinutes", "absent"},
        WriteRow{"clampedStoredTimeStaysUntilPicked", {{"circadianDayStartMinutes", rt::Value(std::int64_t{5000})}},
                 [](auto&) {}, "circadianDayStartMinutes", "5000"}),
    halvane::testing::rowName);

TEST(SensorsFocusModel, TheLevelsAreNotTiedTogether) {
    Fixture f;
    SensorsFocusModel model(f.store);
    model.commitTrough(35);
    model.commitPeak(10);
    EXPECT_EQ(f.at("circadianPeak"), "10");
    EXPECT_EQ(f.at("circadianTrough"), "35");
}

// ---- Coming on screen --------------------------------------------------------------------------------------

TEST(SensorsFocusModel, AppearReadsTheFocusCopiesOnlyAndWritesNothing) {
    Fixture f;
    SensorsFocusModel model(f.store);
    f.defaults->set(settings::keys::focusDimEnabled, true);
    f.defaults->set(settings::keys::focusDimSpread, 0.5);
    f.defaults->set(settings::keys::circadianPeak, std::int64_t{70});
    f.defaults->set(settings::keys::circadianDayStartMinutes, std::int64_t{480});
    const auto before = f.defaults->snapshot();
    EXPECT_EQ(model.appear(), (std::vector<FocusField>{FocusField::focusDimEnabled, FocusField::focusDimSpread}));
    EXPECT_EQ(f.defaults->snapshot(), before);
    EXPECT_EQ(model.circadian().peak, 100) << "the circadian copies keep their values";
    EXPECT_EQ(model.circadian().dayStartMinutes, 420);
    EXPECT_TRUE(model.appear().empty());
}

// ---- Time format ---------------------------------------------------------------------------------------

struct FormatRow {
    const char* name;
    std::string locale;
    std::string expected;
};
void PrintTo(const FormatRow& row, std::ostream* os) { *os << row.name; }
class TimeFormat : public ::testing::TestWithParam<FormatRow> {};
TEST_P(TimeFormat, KeepsHoursAndMinutesOnly) { EXPECT_EQ(hoursMinutesFormat(GetParam().locale), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(
    Table, TimeFormat,
    ::testing::Values(FormatRow{"twentyFourHours", "HH:mm", "HH:mm"},
                      FormatRow{"withSeconds", "HH:mm:ss", "HH:mm"},
                      FormatRow{"twelveHoursWithSeconds", "h:mm:ss AP", "h:mm AP"},
                      FormatRow{"withZone", "HH:mm:ss t", "HH:mm"},
                      FormatRow{"milliseconds", "HH:mm:ss.zzz", "HH:mm"},
                      FormatRow{"quotedTextKept", "H 'h' mm", "H 'h' mm"},
                      FormatRow{"dotSeparated", "HH.mm", "HH.mm"},
                      FormatRow{"noMinutes", "HH", "HH:mm"},
                      FormatRow{"empty", "", "HH:mm"}),
    halvane::testing::rowName);

}  // namespace
}  // namespace halvane::ui
