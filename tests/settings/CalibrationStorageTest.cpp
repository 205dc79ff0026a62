/*
 * Tests how SettingsStore reads and writes head-pose calibrations and gaze zones, which it keeps
 * as JSON bytes in an in-memory DefaultsStore under "gazeCalibrations" and "zoneCalibrations". The
 * fixture writes hand-built JSON straight into the defaults so decoding can be checked, and reads
 * raw values back to compare what the store wrote. Decoding is all-or-nothing: a malformed entry
 * anywhere empties the whole map, while names that are not 32-bit decimal IDs are skipped. A write
 * that cannot be encoded (NaN, infinity, invalid UTF-8) returns false and leaves the stored bytes
 * as they were.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/Uuid.hpp"
#include "runtime/DefaultsStore.hpp"
#include "settings/SettingsStore.hpp"

using namespace halvane::settings;
using halvane::platform::Uuid;
using halvane::rt::Bytes;
using halvane::rt::DefaultsStore;
using halvane::rt::Value;

namespace {

// Each test gets fresh defaults; `store` keeps a reference to `*defaults`, so `defaults` must stay
// declared first to be constructed before it.
class CalibrationStorage : public ::testing::Test {
  protected:
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::inMemory();
    SettingsStore store{*defaults};

    // Wraps the text as a Bytes value, the form the store decodes; a plain string value is not
    // read as data.
    void storeData(const std::string& key, const std::string& text) {
        defaults->set(key, Value(Bytes{std::vector<std::uint8_t>(text.begin(), text.end())}));
    }
    // Raw stored value, used to check that a failed write left the bytes unchanged.
    std::optional<Value> stored(const std::string& key) const { return defaults->object(key); }
};

// Upper-case UUID text: zones are built from it, and written JSON is searched for it because ids
// are written in upper case.
const std::string kZoneId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// Every zone from this helper has the same id, so zones differ only by name and fx; `fx` lets
// tests inject NaN or infinity.
GazeZone zone(const std::string& name, double fx = 0.1) {
    return GazeZone{*Uuid::parse(kZoneId), name, 0.1, -0.05, fx, 0.2, 0.3, 0.4};
}

// JSON text of one zone equal to zone("Left"); `omit` drops a member and `replaceName` swaps a
// member's value text for `with`, e.g. zoneJson("", "fx", "\"0.1\"") writes "fx":"0.1".
std::string zoneJson(const std::string& omit = "", const std::string& replaceName = "",
                     const std::string& with = "") {
    const std::vector<std::pair<std::string, std::string>> members = {{"id", "\"" + kZoneId + "\""},
                                                                      {"name", "\"Left\""},
                                                                      {"yawDelta", "0.1"},
                                                                      {"pitchDelta", "-0.05"},
                                                                      {"fx", "0.1"},
                                                                      {"fy", "0.2"},
                                                                      {"fw", "0.3"},
                                                                      {"fh", "0.4"}};
    std::string text = "{";
    for (const auto& [name, value] : members) {
        if (name == omit) continue;
        // A comma goes before every member except the first written one; testing length rather
        // than index keeps this right when "id" is omitted.
        if (text.size() > 1) text += ",";
        text += "\"" + name + "\":" + (name == replaceName ? with : value);
    }
    return text + "}";
}

}  // namespace

// With nothing stored, every reader returns empty rather than failing.
TEST_F(CalibrationStorage, AbsentKeysAreEmpty) {
    EXPECT_TRUE(store.headPoseCalibrations().empty());
    EXPECT_TRUE(store.zoneCalibrations().empty());
    EXPECT_TRUE(store.zones(3).empty());
}

TEST_F(CalibrationStorage, CalibrationDecodingTable) {
    struct Row {
        const char* name;
        std::string json;
        HeadPoseCalibrationMap expected;
    };
    const HeadPoseCalibration c{0.1, -0.2, 0.3};
    const std::string obj = R"({"yaw":0.1,"pitch":-0.2,"roll":0.3})";
    // Names must be plain decimal, optionally with '+', that fit in 32 bits: "4294967295" is kept,
    // "4294967296" skipped. Values must be JSON numbers, and one bad value empties the whole map,
    // even under a skipped name.
    const std::vector<Row> rows = {
        {"one display", R"({"5":)" + obj + "}", {{5, c}}},
        {"member order and extra keys", R"({"5":{"roll":0.3,"extra":"x","pitch":-0.2,"yaw":0.1}})", {{5, c}}},
        {"integers are numbers", R"({"5":{"yaw":1,"pitch":0,"roll":-1}})", {{5, {1, 0, -1}}}},
        {"names: only 32-bit decimal IDs",
         R"({"5":)" + obj + R"(,"x":)" + obj + R"(,"4294967296":)" + obj + "}",
         {{5, c}}},
        {"plus sign and largest ID",
         R"({"+7":)" + obj + R"(,"4294967295":)" + obj + "}",
         {{7, c}, {4294967295u, c}}},
        {"other name forms skipped",
         R"({"-1":)" + obj + R"(,"":)" + obj + R"(," 5":)" + obj + R"(,"5.0":)" + obj + R"(,"0x5":)" + obj +
             "}",
         {}},
        {"missing roll empties everything", R"({"5":)" + obj + R"(,"6":{"yaw":0.1,"pitch":-0.2}})", {}},
        {"string number", R"({"5":{"yaw":"0.1","pitch":-0.2,"roll":0.3}})", {}},
        {"null number", R"({"5":{"yaw":null,"pitch":-0.2,"roll":0.3}})", {}},
        {"bad value under a skipped name", R"({"5":)" + obj + R"(,"x":{"yaw":1}})", {}},
        {"array at top", "[" + obj + "]", {}},
        {"not JSON", "yaw=0.1", {}},
        {"trailing garbage", R"({"5":)" + obj + "} x", {}},
        {"number overflow", R"({"5":{"yaw":1e999,"pitch":0,"roll":0}})", {}},
        {"empty object", "{}", {}},
    };
    // Every row overwrites the same key, so no row sees an earlier row's data.
    for (const auto& row : rows) {
        storeData("gazeCalibrations", row.json);
        EXPECT_EQ(store.headPoseCalibrations(), row.expected) << row.name;
    }
    defaults->set("gazeCalibrations", Value(R"({"5":)" + obj + "}"));
    EXPECT_TRUE(store.headPoseCalibrations().empty()) << "a string is not data";
}

// Counts only display 3's zones; a zone with a missing or mistyped member, or an id that does not
// parse as a UUID, yields none, while a lower-case id still parses.
TEST_F(CalibrationStorage, ZoneDecodingTable) {
    struct Row {
        const char* name;
        std::string json;
        std::size_t zonesOfDisplay3;
    };
    const std::vector<Row> rows = {
        {"one zone", R"({"3":[)" + zoneJson() + "]}", 1},
        {"two zones", R"({"3":[)" + zoneJson() + "," + zoneJson() + "]}", 2},
        {"lower-case id", R"({"3":[)" + zoneJson("", "id", "\"6f9619ff-8b86-d011-b42d-00c04fc964ff\"") + "]}",
         1},
        {"empty array", R"({"3":[]})", 0},
        {"missing fh", R"({"3":[)" + zoneJson("fh") + "]}", 0},
        {"missing name", R"({"3":[)" + zoneJson("name") + "]}", 0},
        {"id no UUID", R"({"3":[)" + zoneJson("", "id", "\"zone-1\"") + "]}", 0},
        {"name not a string", R"({"3":[)" + zoneJson("", "name", "7") + "]}", 0},
        {"fx a string", R"({"3":[)" + zoneJson("", "fx", "\"0.1\"") + "]}", 0},
        {"object instead of array", R"({"3":)" + zoneJson() + "}", 0},
    };
    for (const auto& row : rows) {
        storeData("zoneCalibrations", row.json);
        EXPECT_EQ(store.zones(3).size(), row.zonesOfDisplay3) << row.name;
    }
    // One bad zone of another display empties the whole map.
    storeData("zoneCalibrations", R"({"3":[)" + zoneJson() + R"(],"4":[)" + zoneJson("fy") + "]}");
    EXPECT_TRUE(store.zoneCalibrations().empty());
}

// Comparison is exact, so the extreme magnitudes 1e-300 and 1e300 and the largest ID must survive
// encoding unchanged.
TEST_F(CalibrationStorage, CalibrationsRoundTrip) {
    const HeadPoseCalibrationMap map = {
        {1, {0.5, -0.25, 0.125}}, {4294967295u, {-3.1, 1.2, 0.0}}, {8, {1e-300, 0, 1e300}}};
    ASSERT_TRUE(store.setHeadPoseCalibrations(map));
    EXPECT_EQ(store.headPoseCalibrations(), map);
    // An empty map is written as the bytes "{}" rather than removing the key.
    ASSERT_TRUE(store.setHeadPoseCalibrations({}));
    EXPECT_EQ(stored("gazeCalibrations"), Value(Bytes{{'{', '}'}})) << "empty map stores an empty object";
}

TEST_F(CalibrationStorage, UnencodableCalibrationKeepsTheStoredMap) {
    // Regression: NaN was written as null, which does not decode, so the next read lost every display.
    ASSERT_TRUE(store.setHeadPoseCalibrations({{1, {0.5, 0.5, 0.5}}}));
    // Kept to prove the rejected writes below touch nothing.
    const auto before = stored("gazeCalibrations");
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(store.setHeadPoseCalibrations({{1, {0.5, 0.5, 0.5}}, {2, {bad, 0, 0}}}));
        EXPECT_EQ(stored("gazeCalibrations"), before);
    }
    EXPECT_EQ(store.headPoseCalibrations().size(), 1u);
}

// setZones reads the current map, replaces one display's list and writes the map back, leaving
// other displays as they were.
TEST_F(CalibrationStorage, SetZonesReplacesOneDisplay) {
    ASSERT_TRUE(store.setZones({zone("A"), zone("B")}, 3));
    ASSERT_TRUE(store.setZones({zone("C")}, 4));
    EXPECT_EQ(store.zones(3), (std::vector<GazeZone>{zone("A"), zone("B")}));
    EXPECT_EQ(store.zones(4), (std::vector<GazeZone>{zone("C")}));

    ASSERT_TRUE(store.setZones({zone("D")}, 3));
    EXPECT_EQ(store.zones(3), (std::vector<GazeZone>{zone("D")}));

    // An empty list removes that display; for display 9, which has no entry, the map stays as it
    // was.
    ASSERT_TRUE(store.setZones({}, 9));
    EXPECT_EQ(store.zoneCalibrations().size(), 2u) << "removing a display without zones keeps the map";
    ASSERT_TRUE(store.setZones({}, 3));
    EXPECT_EQ(store.zoneCalibrations(), (GazeZoneMap{{4, {zone("C")}}}));
}

// Stored data that fails to decode counts as an empty map, so the write succeeds with only the new
// display.
TEST_F(CalibrationStorage, SetZonesOverUndecodableDataKeepsOnlyTheNewDisplay) {
    storeData("zoneCalibrations", R"({"3":[{"id":"x"}]})");
    ASSERT_TRUE(store.setZones({zone("E")}, 5));
    EXPECT_EQ(store.zoneCalibrations(), (GazeZoneMap{{5, {zone("E")}}}));
}

// A NaN for a new display, negative infinity for an existing one and an invalid UTF-8 byte in a
// name are each refused, and display 3's zone survives.
TEST_F(CalibrationStorage, UnencodableZoneKeepsTheStoredMap) {
    // Regression: a NaN in one zone must not wipe the zones of every display.
    ASSERT_TRUE(store.setZones({zone("A")}, 3));
    const auto before = stored("zoneCalibrations");
    EXPECT_FALSE(store.setZones({zone("B", std::nan(""))}, 4));
    EXPECT_FALSE(store.setZones({zone("B", -std::numeric_limits<double>::infinity())}, 3));
    EXPECT_FALSE(store.setZones({zone(std::string("bad \xff utf-8"))}, 4));
    EXPECT_EQ(stored("zoneCalibrations"), before);
    EXPECT_EQ(store.zones(3), (std::vector<GazeZone>{zone("A")}));
}

// The id is parsed from lower-case text, yet the written bytes contain the upper-case kZoneId.
TEST_F(CalibrationStorage, ZoneIdsAreWrittenInUpperCase) {
    GazeZone z = zone("A");
    z.id = *Uuid::parse("6f9619ff-8b86-d011-b42d-00c04fc964ff");
    ASSERT_TRUE(store.setZones({z}, 3));
    const auto data = defaults->dataValue("zoneCalibrations");
    ASSERT_TRUE(data);
    const std::string text(data->bytes.begin(), data->bytes.end());
    EXPECT_NE(text.find(kZoneId), std::string::npos) << text;
}
