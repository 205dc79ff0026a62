/*
 * Tests the preferences store end to end: how stored values convert to bool, integer, double and
 * string, the in-memory API, and persistence to a JSON file that uses $-tags where JSON has no
 * form. Damaged files are moved aside and unreadable ones left alone, writes replace the file
 * atomically with private modes, outside edits are taken in, and the process's standard store
 * follows the environment. A global environment points the standard store at a throw-away folder
 * before any test runs. Persistence tests each get a temporary folder holding preferences.json.
 * sameValue compares results treating NaN as equal, and OutsideChanges waits for keys the store
 * announces.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "runtime/DefaultsJson.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/Log.hpp"
#include "support/TempFolder.hpp"

using namespace halvane::rt;
namespace fs = std::filesystem;

namespace {

// Edge values shared by the conversion table and the round-trip test.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Keeps every test program that links this file away from the user's own preferences: before any test
// runs, the process's standard store is pointed at a throw-away folder. A child started by a death test
// inherits its parent's folder.
class ConfigHomeEnvironment : public ::testing::Environment {
public:
    // A death-test child finds the variable its parent set and reuses that folder instead of
    // making one, so owned_ stays empty and only the parent removes the folder.
    void SetUp() override {
        if (const char* inherited = std::getenv("HALVANE_TEST_CONFIG_HOME")) {
            ::setenv("HALVANE_CONFIG_HOME", inherited, 1);
            return;
        }
        // mkdtemp replaces the trailing XXXXXX in the writable buffer and creates a folder with a
        // unique name.
        std::string pattern = (fs::temp_directory_path() / "halvane-config-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // Set only when this process made the folder; TearDown checks it.
        owned_ = pattern;
        ::setenv("HALVANE_TEST_CONFIG_HOME", pattern.c_str(), 1);
        ::setenv("HALVANE_CONFIG_HOME", pattern.c_str(), 1);
    }
    // The error_code overload keeps a failed removal from throwing during teardown.
    void TearDown() override {
        if (owned_.empty()) return;
        std::error_code ec;
        fs::remove_all(owned_, ec);
    }

private:
    fs::path owned_;
};
// Registered during static initialisation, so the environment is in place before any test runs;
// googletest takes ownership of the pointer.
[[maybe_unused]] ::testing::Environment* const gConfigHome =
    ::testing::AddGlobalTestEnvironment(new ConfigHomeEnvironment);


std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// Lists every entry, links and leftovers included, so an aside copy or a temporary file shows up
// in exact-set checks.
std::set<std::string> folderNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Equality that treats NaN as equal to NaN and tells -0.0 from 0.0, for round-trip checks.
bool sameDouble(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    // == alone treats 0.0 and -0.0 as equal, so the sign bit is compared as well.
    return a == b && std::signbit(a) == std::signbit(b);
}

// Recurses into arrays and dictionaries, so a nested NaN or -0.0 is compared by sameDouble.
// Dictionaries are compared pair by pair in iteration order; any other kind falls back to
// operator==.
bool sameValue(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) return false;
    if (auto* x = a.getIf<double>()) return sameDouble(*x, *b.getIf<double>());
    if (auto* x = a.getIf<Array>()) {
        const auto& y = *b.getIf<Array>();
        if (x->size() != y.size()) return false;
        for (std::size_t i = 0; i < x->size(); ++i)
            if (!sameValue((*x)[i], y[i])) return false;
        return true;
    }
    if (auto* x = a.getIf<Dictionary>()) {
        const auto& y = *b.getIf<Dictionary>();
        if (x->size() != y.size()) return false;
        for (auto i = x->begin(), j = y.begin(); i != x->end(); ++i, ++j)
            if (i->first != j->first || !sameValue(i->second, j->second)) return false;
        return true;
    }
    return a == b;
}

// --- the conversion table ----------------------------------------------------------------------------------

struct ConversionRow {
    const char* name;
    Value value;
    bool asBool;
    std::int64_t asInteger;
    double asDouble;
    std::optional<std::string> asString;
};

// String rows: leading whitespace is skipped and the leading number is read (" -12x" gives -12;
// "3.7e2x" gives integer 3 but double 370). Hex and "nan"/"inf" text give 0. An overflowing
// exponent gives an infinite double, while 20 nines saturate the integer. Bool is true for YES,
// yes, true or TRUE, otherwise only when the integer part is nonzero ("0.9" is false, "5." is
// true).
const std::vector<ConversionRow>& conversionRows() {
    // Double rows: integers truncate toward zero (-3.7 gives -3), saturate at the int64 limits
    // (infinities, 1e300 and 2^63 give kMax or kMin), and NaN gives 0. A double is false only at
    // zero or NaN, so 0.35 is true. Strings are the shortest text that reads back, such as "2",
    // "-0" and "1e+300".
    static const std::vector<ConversionRow> rows = {
        {"bool true", true, true, 1, 1.0, "1"},
        {"bool false", false, false, 0, 0.0, "0"},
        {"integer 0", 0, false, 0, 0.0, "0"},
        {"integer -12", -12, true, -12, -12.0, "-12"},
        {"integer max", kMax, true, kMax, 9223372036854775807.0, "9223372036854775807"},
        {"integer min", kMin, true, kMin, -9223372036854775808.0, "-9223372036854775808"},
        {"double 0.35", 0.35, true, 0, 0.35, "0.35"},
        {"double 0.5", 0.5, true, 0, 0.5, "0.5"},
        {"double 2.0", 2.0, true, 2, 2.0, "2"},
        {"double -3.7", -3.7, true, -3, -3.7, "-3.7"},
        {"double -0.0", -0.0, false, 0, -0.0, "-0"},
        {"double NaN", kNaN, false, 0, kNaN, "nan"},
        {"double +inf", kInf, true, kMax, kInf, "inf"},
        {"double -inf", -kInf, true, kMin, -kInf, "-inf"},
        {"double 1e300", 1e300, true, kMax, 1e300, "1e+300"},
        {"double -1e300", -1e300, true, kMin, -1e300, "-1e+300"},
        {"double 2^63", 9223372036854775808.0, true, kMax, 9223372036854775808.0, "9223372036854775808"},
        {"double -2^63", -9223372036854775808.0, true, kMin, -9223372036854775808.0, "-9223372036854775808"},
        {"double just below 2^63", 9223372036854774784.0, true, 9223372036854774784, 9223372036854774784.0,
         "9223372036854774784"},
        {"string 3.7", "3.7", true, 3, 3.7, "3.7"},
        {"string ' -12x'", " -12x", true, -12, -12.0, " -12x"},
        {"string YES", "YES", true, 0, 0.0, "YES"},
        {"string yes", "yes", true, 0, 0.0, "yes"},
        {"string true", "true", true, 0, 0.0, "true"},
        {"string TRUE", "TRUE", true, 0, 0.0, "TRUE"},
        {"string NO", "NO", false, 0, 0.0, "NO"},
        {"string 0", "0", false, 0, 0.0, "0"},
        {"string 1", "1", true, 1, 1.0, "1"},
        {"string 7abc", "7abc", true, 7, 7.0, "7abc"},
        {"string abc", "abc", false, 0, 0.0, "abc"},
        {"string empty", "", false, 0, 0.0, ""},
        {"string 0.9", "0.9", false, 0, 0.9, "0.9"},
        {"string .5", ".5", false, 0, 0.5, ".5"},
        {"string 5.", "5.", true, 5, 5.0, "5."},
        {"string +5", "+5", true, 5, 5.0, "+5"},
        {"string tab 42", " \t\n42", true, 42, 42.0, " \t\n42"},
        {"string 3.7e2x", "3.7e2x", true, 3, 370.0, "3.7e2x"},
        {"string 1e", "1e", true, 1, 1.0, "1e"},
        {"string 0x1F", "0x1F", false, 0, 0.0, "0x1F"},
        {"string nan", "nan", false, 0, 0.0, "nan"},
        {"string inf", "inf", false, 0, 0.0, "inf"},
        {"string -inf", "-inf", false, 0, 0.0, "-inf"},
        {"string 1e999", "1e999", true, 1, kInf, "1e999"},
        {"string -1e999", "-1e999", true, -1, -kInf, "-1e999"},
        {"string 20 nines", "99999999999999999999", true, kMax, 1e20, "99999999999999999999"},
        {"string -20 nines", "-99999999999999999999", true, kMin, -1e20, "-99999999999999999999"},
        {"string -", "-", false, 0, 0.0, "-"},
        {"bytes", Bytes{{1, 2}}, false, 0, 0.0, std::nullopt},
        {"array", Array{1, "2"}, false, 0, 0.0, std::nullopt},
        {"dictionary", Dictionary{{"a", 1}}, false, 0, 0.0, std::nullopt},
    };
    return rows;
}

// Checks the static conversions against every row; sameDouble lets the NaN row pass.
TEST(DefaultsConversion, FollowsTheTable) {
    for (const auto& row : conversionRows()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DefaultsStore::toBool(row.value), row.asBool);
        EXPECT_EQ(DefaultsStore::toInteger(row.value), row.asInteger);
        const double d = DefaultsStore::toDouble(row.value);
        EXPECT_TRUE(sameDouble(d, row.asDouble)) << d << " != " << row.asDouble;
        EXPECT_EQ(DefaultsStore::toString(row.value), row.asString);
    }
}

// The store's typed readers must agree with the static conversions. An absent key gives false, 0,
// 0.0 or nullopt instead of failing.
TEST(DefaultsConversion, StoreReadingsApplyTheTableAndDefaultWhenAbsent) {
    auto store = DefaultsStore::inMemory();
    for (const auto& row : conversionRows()) {
        SCOPED_TRACE(row.name);
        // One key is reused, so each row overwrites the previous row's value.
        store->set("k", row.value);
        EXPECT_EQ(store->boolValue("k"), row.asBool);
        EXPECT_EQ(store->integerValue("k"), row.asInteger);
        EXPECT_TRUE(sameDouble(store->doubleValue("k"), row.asDouble));
        EXPECT_EQ(store->stringValue("k"), row.asString);
    }
    EXPECT_FALSE(store->boolValue("absent"));
    EXPECT_EQ(store->integerValue("absent"), 0);
    EXPECT_EQ(store->doubleValue("absent"), 0.0);
    EXPECT_EQ(store->stringValue("absent"), std::nullopt);
    EXPECT_EQ(store->object("absent"), std::nullopt);
    EXPECT_FALSE(store->contains("absent"));
}

TEST(DefaultsConversion, DoubleTextReadsBackAsTheSameDouble) {
    for (double d : {0.35, 0.1 + 0.2, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, -2.5e-10, 123456789.125}) {
        const auto text = DefaultsStore::formatDouble(d);
        EXPECT_EQ(DefaultsStore::toDouble(Value(text)), d) << text;
    }
}

// Collection readers convert nothing: text gives no data, a mixed array gives no string array, and
// a dictionary or array read as the other kind gives nullopt.
TEST(DefaultsStore, CollectionReadingsNeedTheExactType) {
    auto store = DefaultsStore::inMemory();
    store->set("bytes", Bytes{{0, 255}});
    store->set("strings", StringArray{"a", "b"});
    store->set("mixed", Array{"a", 1});
    store->set("dict", Dictionary{{"x", true}});
    store->set("text", "abc");

    EXPECT_EQ(store->dataValue("bytes"), (Bytes{{0, 255}}));
    EXPECT_EQ(store->dataValue("text"), std::nullopt);
    EXPECT_EQ(store->stringArrayValue("strings"), (StringArray{"a", "b"}));
    EXPECT_EQ(store->stringArrayValue("mixed"), std::nullopt);
    EXPECT_EQ(store->arrayValue("mixed"), (Array{"a", 1}));
    EXPECT_EQ(store->arrayValue("dict"), std::nullopt);
    EXPECT_EQ(store->dictionaryValue("dict"), (Dictionary{{"x", true}}));
    EXPECT_EQ(store->dictionaryValue("strings"), std::nullopt);
    EXPECT_EQ(store->stringArrayValue("absent"), std::nullopt);
}

// update passes the current value, or nullopt when absent, and stores what the function returns.
// Returning nullopt removes the key, including one that never existed.
TEST(DefaultsStore, UpdateRemoveAndSnapshot) {
    auto store = DefaultsStore::inMemory();
    store->update("list", [](std::optional<Value> current) -> std::optional<Value> {
        EXPECT_FALSE(current);
        return Array{"a"};
    });
    store->update("list", [](std::optional<Value> current) -> std::optional<Value> {
        Array a = *current->getIf<Array>();
        a.push_back("b");
        return a;
    });
    EXPECT_EQ(store->stringArrayValue("list"), (StringArray{"a", "b"}));

    // The exception propagates out of update.
    EXPECT_THROW(store->update("list", [](std::optional<Value>) -> std::optional<Value> {
        throw std::runtime_error("no");
    }),
                 std::runtime_error);
    EXPECT_EQ(store->stringArrayValue("list"), (StringArray{"a", "b"}));  // a throwing fn changes nothing

    store->set("n", 1);
    store->update("list", [](std::optional<Value>) { return std::optional<Value>(); });
    store->update("never", [](std::optional<Value>) { return std::optional<Value>(); });
    EXPECT_EQ(store->snapshot(), (std::map<std::string, Value>{{"n", 1}}));
    store->remove("n");
    store->remove("n");
    EXPECT_TRUE(store->snapshot().empty());
    // An in-memory store has no path.
    EXPECT_EQ(store->path(), std::nullopt);
    store->flush();  // no file: returns at once
}

// --- persistence ----------------------------------------------------------------------------------------

class DefaultsFile : public ::testing::Test {
protected:
    // dir is declared first, so its folder exists when file is built from it.
    halvane::testing::TempFolder dir{"halvane-defaults"};
    fs::path file = dir.path() / "preferences.json";
};

// Every kind, including edge numbers, invalid UTF-8 text, empty collections and keys starting with
// '$', must reload equal under sameValue.
TEST_F(DefaultsFile, EveryValueTypeSurvivesAReload) {
    std::string notUtf8 = "a\xff\xfe";
    const std::map<std::string, Value> values = {
        {"bool", true},
        {"int", std::int64_t{-42}},
        {"bigInt", kMax},
        {"smallInt", kMin},
        {"double", 0.35},
        {"integralDouble", 2.0},
        {"negativeZero", -0.0},
        {"tiny", 5e-324},
        {"nan", kNaN},
        {"inf", kInf},
        {"minusInf", -kInf},
        {"string", "caf\xc3\xa9 \"quoted\" \\ \n"},
        {"empty", ""},
        {"notUtf8", notUtf8},
        {"bytes", Bytes{{0, 1, 2, 253, 254, 255}}},
        {"emptyBytes", Bytes{}},
        {"emptyArray", Array{}},
        {"emptyDict", Dictionary{}},
        {"$topLevelDollar", 1},
        {"nested", Array{1, 2.5, Array{kNaN, Bytes{{7}}}, Dictionary{{"$data", "not a tag"}, {"$$", 1}, {"$", 2}}}},
        {"dict", Dictionary{{"a", Dictionary{{"b", Array{"c"}}}}, {"$double", "inf"}, {"x", 1.0}}},
    };
    {
        // The inner scope destroys the writing store before the second store opens the same file.
        auto store = DefaultsStore::atPath(file);
        for (const auto& [key, value] : values) store->set(key, value);
        store->flush();
    }
    auto reloaded = DefaultsStore::atPath(file);
    const auto snapshot = reloaded->snapshot();
    ASSERT_EQ(snapshot.size(), values.size());
    for (const auto& [key, value] : values) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(snapshot.contains(key));
        EXPECT_TRUE(sameValue(snapshot.at(key), value));
    }
    // 2.0 must come back as a double rather than an integer, which is why the file keeps the
    // decimal point.
    EXPECT_TRUE(reloaded->object("integralDouble")->is<double>());
    EXPECT_EQ(reloaded->stringValue("notUtf8"), notUtf8);

    // The file is plain JSON a person can read: numbers as numbers, tags only where JSON has no form.
    const auto json = nlohmann::json::parse(readText(file));
    EXPECT_EQ(json["integralDouble"].dump(), "2.0");
    EXPECT_EQ(json["int"], -42);
    // Bytes become an object with a $data tag holding base64 text; NaN becomes a $double tag
    // holding text.
    EXPECT_EQ(json["bytes"], (nlohmann::json{{"$data", "AAEC/f7/"}}));
    EXPECT_EQ(json["nan"], (nlohmann::json{{"$double", "nan"}}));
    // A dictionary key that starts with '$' gets one more '$' on disk, so a user key cannot pass
    // for a tag.
    EXPECT_EQ(json["dict"]["$$double"], "inf");
}

// Values the loader cannot convert (null, an unknown tag, invalid base64, an integer beyond int64,
// or a collection containing one) are dropped from memory and logged once each. The rest of the
// file still loads.
TEST_F(DefaultsFile, UnreadableValuesAreSkippedLoggedAndKept) {
    writeText(file, R"({
        "good": 5,
        "nullValue": null,
        "unknownTag": {"$future": "x"},
        "badBase64": {"$data": "!!!"},
        "hugeInteger": 18446744073709551615,
        "nestedBad": [1, {"a": null}],
        "alsoGood": {"k": [true]}
    })");
    LogCapture capture;
    auto store = DefaultsStore::atPath(file);
    // nestedBad is dropped as a whole, although its 1 is readable.
    EXPECT_EQ(store->snapshot(), (std::map<std::string, Value>{{"good", 5}, {"alsoGood", Dictionary{{"k", Array{true}}}}}));
    const auto lines = capture.messages("defaults");
    // Exactly one line per unreadable key, each naming the key in quotes.
    EXPECT_EQ(lines.size(), 5u);
    for (const char* key : {"nullValue", "unknownTag", "badBase64", "hugeInteger", "nestedBad"}) {
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.find(std::string("\"") + key + "\"") != l.npos; }),
                  1)
            << key;
    }
    // A later write keeps what could not be read, until the key itself is written.
    store->set("other", 1);
    // Writing a key that held an unreadable value replaces it, and removing one drops it. The
    // untouched unreadable values are written back as their raw JSON.
    store->set("nullValue", 2);
    store->remove("badBase64");
    store->flush();
    const auto json = nlohmann::json::parse(readText(file));
    EXPECT_EQ(json["unknownTag"], (nlohmann::json{{"$future", "x"}}));
    // The integer beyond int64 is written back with its exact value.
    EXPECT_EQ(json["hugeInteger"].get<std::uint64_t>(), 18446744073709551615u);
    EXPECT_EQ(json["nullValue"], 2);
    EXPECT_FALSE(json.contains("badBase64"));
}

struct DamagedRow {
    const char* name;
    const char* text;
};

// Text that is no JSON, a top-level array, empty text, or a number too large for a double all
// count as damaged. The store starts empty, logs one error naming the aside copy, and moves the
// file aside before anything new is written there.
TEST_F(DefaultsFile, DamagedFileIsMovedAsideAndNeverOverwritten) {
    for (const DamagedRow& row : {DamagedRow{"no JSON", "{\"a\": 1,"}, DamagedRow{"array", "[1, 2]"},
                                  DamagedRow{"empty", ""}, DamagedRow{"number overflow", "{\"a\": 1e999}"}}) {
        SCOPED_TRACE(row.name);
        halvane::testing::TempFolder folder{"halvane-defaults"};
        const fs::path path = folder.path() / "preferences.json";
        writeText(path, row.text);
        LogCapture capture;
        auto store = DefaultsStore::atPath(path);
        EXPECT_TRUE(store->snapshot().empty());
        const auto lines = capture.messages("defaults");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("damaged"), std::string::npos) << lines[0];
        EXPECT_EQ(capture.records()[0].level, LogLevel::error);

        // Until the first write, the folder holds only the aside copy.
        auto names = folderNames(folder.path());
        ASSERT_EQ(names.size(), 1u);
        const std::string aside = *names.begin();
        EXPECT_EQ(aside.rfind("preferences.json.corrupt-", 0), 0u) << aside;
        EXPECT_NE(lines[0].find(aside), std::string::npos);

        store->set("fresh", 1);
        store->flush();
        // The aside copy keeps the damaged text, and the new file holds only the new key.
        EXPECT_EQ(readText(folder.path() / aside), row.text);
        EXPECT_EQ(nlohmann::json::parse(readText(path)), (nlohmann::json{{"fresh", 1}}));
    }
}

// reset() destroys each store at once, so the second damaged file is moved aside after the first.
// The set of contents proves both texts survived under distinct names.
TEST_F(DefaultsFile, SecondDamagedFileGetsItsOwnName) {
    writeText(file, "first");
    DefaultsStore::atPath(file).reset();
    writeText(file, "second");
    DefaultsStore::atPath(file).reset();
    std::set<std::string> contents;
    for (const auto& name : folderNames(dir.path())) contents.insert(readText(dir.path() / name));
    EXPECT_EQ(contents, (std::set<std::string>{"first", "second"}));
}

// A folder at the file's path is unreadable rather than damaged. The store detaches (no path),
// logs once, keeps values only in memory, and never moves or replaces the folder.
TEST_F(DefaultsFile, UnreadableFileIsLeftAloneAndNotWritten) {
    fs::create_directory(file);  // opens, but cannot be read as a file
    LogCapture capture;
    auto store = DefaultsStore::atPath(file);
    EXPECT_EQ(store->path(), std::nullopt);
    ASSERT_EQ(capture.messages("defaults").size(), 1u);
    store->set("a", 1);
    store->flush();
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_EQ(store->integerValue("a"), 1);
}

// Only a missing file is "nothing saved yet": a file that cannot be opened (here a link loop, which root
// meets too; a file left root-owned by a sudo run is another) must be neither trusted nor replaced.
TEST_F(DefaultsFile, AFileThatCannotBeOpenedIsNeitherReadNorReplaced) {
    // The two links point at each other, so opening the file fails with a link loop rather than a
    // missing file.
    fs::create_symlink("loop", file);
    fs::create_symlink("preferences.json", dir.path() / "loop");
    LogCapture capture;
    {
        auto store = DefaultsStore::atPath(file);
        EXPECT_EQ(store->path(), std::nullopt);
        store->set("a", 1);
        store->flush();
    }
    EXPECT_EQ(capture.messages("defaults").size(), 1u);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / "loop")));
    // No aside copy and no temporary file is left.
    EXPECT_EQ(folderNames(dir.path()), (std::set<std::string>{"loop", "preferences.json"}));
}

// 5000 nested arrays exceed the loader's nesting limit, so the file is treated as damaged and
// moved aside unchanged.
TEST_F(DefaultsFile, AValueNestedTooDeeplyMovesTheFileAside) {
    constexpr int kLevels = 5000;
    const std::string text = "{\"a\": " + std::string(kLevels, '[') + std::string(kLevels, ']') + "}";
    writeText(file, text);
    LogCapture capture;
    auto store = DefaultsStore::atPath(file);
    EXPECT_TRUE(store->snapshot().empty());
    ASSERT_EQ(capture.messages("defaults").size(), 1u);
    EXPECT_NE(capture.messages("defaults")[0].find("nested too deeply"), std::string::npos);
    const auto names = folderNames(dir.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(readText(dir.path() / *names.begin()), text);

    // What the program writes is far from the limit.
    const std::string deepest = "{\"a\": " + std::string(defaultsjson::kMaxFileNesting - 1, '[') +
                                std::string(defaultsjson::kMaxFileNesting - 1, ']') + "}";
    // The top-level object plus kMaxFileNesting - 1 arrays reach exactly the limit, and that depth
    // must still load.
    writeText(file, deepest);
    EXPECT_TRUE(DefaultsStore::atPath(file)->contains("a"));
    // Brackets inside strings, even after an escaped quote, are skipped: the object, the array and
    // the inner object give 3.
    EXPECT_EQ(defaultsjson::nestingDepth(R"({"a": "[[[{", "b": [{"c": "\"]"}]})"), 3u) << "brackets in strings";
}

// A temporary name with a six-character suffix is removed at open, and the valid file still loads.
TEST_F(DefaultsFile, TemporaryFilesOfAKilledWriterAreRemovedAtOpen) {
    writeText(file, "{\"a\": 1}");
    writeText(dir.path() / "preferences.json.tmp-k1lled", "{\"a\":");
    auto store = DefaultsStore::atPath(file);
    EXPECT_EQ(store->integerValue("a"), 1);
    EXPECT_EQ(folderNames(dir.path()), (std::set<std::string>{"preferences.json"}));
}

// The first write makes both missing folders 0700 and the file 0600. 50 sets over 7 keys leave 7
// keys, and k0 last gets i = 49, since 49 mod 7 is 0.
TEST_F(DefaultsFile, WritesReplaceTheFileAtomicallyWithPrivateModes) {
    const fs::path nested = dir.path() / "a" / "b" / "preferences.json";
    auto store = DefaultsStore::atPath(nested);
    EXPECT_FALSE(fs::exists(nested.parent_path()));  // nothing is created before the first write
    for (int i = 0; i < 50; ++i) store->set("k" + std::to_string(i % 7), i);
    store->flush();

    // No temporary file remains next to the file.
    EXPECT_EQ(folderNames(nested.parent_path()), (std::set<std::string>{"preferences.json"}));
    const auto json = nlohmann::json::parse(readText(nested));
    EXPECT_EQ(json.size(), 7u);
    EXPECT_EQ(json["k0"], 49);
    struct stat st {};
    ASSERT_EQ(::stat(nested.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(nested.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dir.path() / "a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// However the writes are grouped, the file must end in the last state: counter at 4999 and "gone"
// absent.
TEST_F(DefaultsFile, BurstOfWritesEndsWithTheLastValueOnDisk) {
    {
        auto store = DefaultsStore::atPath(file);
        for (int i = 0; i < 5000; ++i) store->set("counter", i);
        store->remove("gone");
        store->set("gone", "x");
        store->remove("gone");
    }  // the destructor waits for the pending write
    auto reloaded = DefaultsStore::atPath(file);
    EXPECT_EQ(reloaded->snapshot(), (std::map<std::string, Value>{{"counter", 4999}}));
}

// A write that keeps failing is logged once, not once per flush, and flush returns instead of
// waiting for success.
TEST_F(DefaultsFile, FailedWriteIsLoggedOnceAndFlushDoesNotHang) {
    writeText(dir.path() / "blocker", "a file where the folder should be");
    LogCapture capture;
    auto store = DefaultsStore::atPath(dir.path() / "blocker" / "preferences.json");
    store->set("a", 1);
    store->flush();
    store->set("a", 2);
    store->flush();
    EXPECT_EQ(store->integerValue("a"), 2);  // memory keeps the value
    EXPECT_EQ(capture.messages("defaults").size(), 1u);
}

// flush tries a failed write again, so once the obstacle is gone the last values reach the disk
// and the recovery is logged.
TEST_F(DefaultsFile, FlushRetriesAfterAFailedWriteSoTheLastChangesReachTheDisk) {
    writeText(dir.path() / "blocker", "a file where the folder should be");
    LogCapture capture;
    const fs::path target = dir.path() / "blocker" / "preferences.json";
    auto store = DefaultsStore::atPath(target);
    store->set("a", 7);
    store->flush();                        // fails: the folder cannot be made
    fs::remove(dir.path() / "blocker");      // the obstacle goes away (space freed, say)
    store->flush();                        // the exit flush tries once more
    EXPECT_EQ(nlohmann::json::parse(readText(target)), (nlohmann::json{{"a", 7}}));
    // formatLog builds the exact expected message with the target path.
    EXPECT_TRUE(capture.contains(formatLog("preferences file %s written again", target.c_str())));
}

// Through a symlinked file, the write replaces the link's target and keeps the link, and a new
// store reads the value back through it.
TEST_F(DefaultsFile, LinkedFileIsWrittenWhereItLives) {
    const fs::path real = dir.path() / "dotfiles" / "halvane.json";
    fs::create_directory(real.parent_path());
    fs::create_symlink("dotfiles/halvane.json", file);
    {
        auto store = DefaultsStore::atPath(file);
        store->set("a", 1);
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
    EXPECT_EQ(nlohmann::json::parse(readText(real)), (nlohmann::json{{"a", 1}}));
    EXPECT_EQ(DefaultsStore::atPath(file)->integerValue("a"), 1);
}

// Values and path are dropped, but the write already pending still finishes, so the file holds a=1
// and never b.
TEST_F(DefaultsFile, ResetToMemoryDetachesFromDisk) {
    auto store = DefaultsStore::atPath(file);
    store->set("a", 1);
    store->resetToMemoryForTesting();
    EXPECT_TRUE(store->snapshot().empty());
    EXPECT_EQ(store->path(), std::nullopt);
    store->set("b", 2);
    store->flush();
    EXPECT_EQ(nlohmann::json::parse(readText(file)), (nlohmann::json{{"a", 1}}));  // the pending write finished
}

// --- JSON helpers ---------------------------------------------------------------------------------------

// --- edits made outside the program ----------------------------------------------------------------------

// An editor saves by writing a new file and renaming it over the old one.
void saveAsAnEditorDoes(const fs::path& file, const std::string& text) {
    // The swap name does not match the store's own temporary-file pattern, and the rename replaces
    // the file as a whole.
    const fs::path temporary = file.parent_path() / ".preferences.json.swp";
    writeText(temporary, text);
    fs::rename(temporary, file);
}

// Collects what the store announces, and waits (on the store's own thread's call, not on a clock) until
// the wanted keys came.
class OutsideChanges {
public:
    // The handler may run on the store's thread, so it only adds keys under the mutex and wakes
    // waiters.
    explicit OutsideChanges(DefaultsStore& store) {
        store.setOutsideChangeHandler([this](const std::vector<std::string>& keys) {
            std::lock_guard lock(mutex_);
            keys_.insert(keys.begin(), keys.end());
            arrived_.notify_all();
        });
    }
    // Succeeds once every wanted key has arrived at least once, extra keys allowed; std::includes
    // works because both sets are sorted. The 10-second bound only ends a hung test.
    bool waitFor(const std::set<std::string>& wanted) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::includes(keys_.begin(), keys_.end(), wanted.begin(), wanted.end());
        });
    }
    std::set<std::string> keys() const {
        std::lock_guard lock(mutex_);
        return keys_;
    }

private:
    // Mutable so that keys() can lock it while const.
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::set<std::string> keys_;
};

// Per key: a change on disk is taken (set, or removed if gone from disk) unless the program
// changed the key since its write. A key unchanged on disk, or edited to what memory already
// holds, needs nothing. In the last row, a is taken and b stays.
TEST(DefaultsJson, AnOutsideEditTakesTheDiskValueUnlessTheProgramChangedTheKeySince) {
    using Members = std::map<std::string, nlohmann::json>;
    // before is the disk content as the store last knew it, disk the new content, current the
    // memory, and changedByProgram the keys set in memory since.
    struct Row {
        const char* name;
        Members before, disk, current;
        std::set<std::string> changedByProgram;
        Members set;
        std::vector<std::string> removed;
    };
    const Row rows[] = {
        {"added on disk", {}, {{"k", 1}}, {}, {}, {{"k", 1}}, {}},
        {"changed on disk", {{"k", 1}}, {{"k", 2}}, {{"k", 1}}, {}, {{"k", 2}}, {}},
        {"removed on disk", {{"k", 1}}, {}, {{"k", 1}}, {}, {}, {"k"}},
        {"changed on disk and by the program since its write", {{"k", 1}}, {{"k", 2}}, {{"k", 3}}, {"k"}, {}, {}},
        {"removed on disk, changed by the program since", {{"k", 1}}, {}, {{"k", 3}}, {"k"}, {}, {}},
        {"not edited on disk", {{"k", 1}}, {{"k", 1}}, {{"k", 5}}, {"k"}, {}, {}},
        {"edited on disk to what the program has", {{"k", 1}}, {{"k", 2}}, {{"k", 2}}, {}, {}, {}},
        {"one key each way",
         {{"a", 1}, {"b", 1}},
         {{"a", 2}, {"b", 2}},
         {{"a", 1}, {"b", 9}},
         {"b"},
         {{"a", 2}},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto merge = defaultsjson::mergeOutsideEdit(row.before, row.disk, row.current, row.changedByProgram);
        EXPECT_EQ(merge.set, row.set);
        EXPECT_EQ(merge.removed, row.removed);
    }
}

// Set a key and flush, add a key to the file by hand, set another key and flush: the hand-written key is
// kept on disk and read by the program.
TEST_F(DefaultsFile, AKeyAddedByHandSurvivesTheNextWriteAndIsRead) {
    auto store = DefaultsStore::atPath(file);
    store->set("first", 1);
    store->flush();
    // The outside edit lands between two of the program's writes; the second write must merge it
    // in rather than write memory alone.
    saveAsAnEditorDoes(file, R"({"first": 1, "byHand": "yes"})");
    store->set("second", 2);
    store->flush();
    EXPECT_EQ(nlohmann::json::parse(readText(file)),
              (nlohmann::json{{"first", 1}, {"byHand", "yes"}, {"second", 2}}));
    EXPECT_EQ(store->object("byHand"), Value("yes"));
}

// Edits by rename and by writing in place both reach memory. Only the added, changed and removed
// keys are announced, not the unchanged one.
TEST_F(DefaultsFile, AnOutsideEditIsTakenInAndAnnouncedWhileTheProgramRuns) {
    writeText(file, R"({"kept": 1, "changed": 1, "removed": 1})");
    auto store = DefaultsStore::atPath(file);
    OutsideChanges changes(*store);
    saveAsAnEditorDoes(file, R"({"kept": 1, "changed": 2, "added": "x"})");
    ASSERT_TRUE(changes.waitFor({"changed", "removed", "added"}));
    EXPECT_EQ(changes.keys(), (std::set<std::string>{"added", "changed", "removed"}));
    EXPECT_EQ(store->snapshot(),
              (std::map<std::string, Value>{{"kept", Value(1)}, {"changed", Value(2)}, {"added", Value("x")}}));

    // A write into the file in place (no rename) counts the same.
    writeText(file, R"({"kept": 7, "changed": 2, "added": "x"})");
    ASSERT_TRUE(changes.waitFor({"kept"}));
    EXPECT_EQ(store->object("kept"), Value(7));
}

// An editor saving in steps leaves a file that does not parse for a moment: it is left where it is (never
// moved aside while running), the values stay, and the next save is read.
TEST_F(DefaultsFile, AFileThatDoesNotParseWhileRunningIsLeftAndReadAgainLater) {
    writeText(file, R"({"a": 1, "b": 1})");
    auto store = DefaultsStore::atPath(file);
    OutsideChanges changes(*store);
    // Half-written JSON is ignored while running, and memory keeps a=1.
    writeText(file, R"({"a": 2, "b")");
    EXPECT_EQ(store->object("a"), Value(1));
    writeText(file, R"({"a": 2, "b": 1})");
    ASSERT_TRUE(changes.waitFor({"a"}));
    EXPECT_EQ(store->snapshot(), (std::map<std::string, Value>{{"a", Value(2)}, {"b", Value(1)}}));
    EXPECT_EQ(folderNames(dir.path()), (std::set<std::string>{"preferences.json"})) << "nothing moved aside";
}

// What the program wrote itself is no outside edit: nothing is announced for it.
TEST_F(DefaultsFile, TheProgramsOwnWritesAreNotAnnounced) {
    auto store = DefaultsStore::atPath(file);
    OutsideChanges changes(*store);
    // Each flush writes the program's own value, and none of these writes may be announced.
    for (int i = 0; i < 20; ++i) {
        store->set("a", i);
        store->flush();
    }
    // The marker is announced only after the watcher has seen all twenty own writes, so an exact
    // set of {marker} shows none of them was announced.
    saveAsAnEditorDoes(file, R"({"a": 19, "marker": true})");
    ASSERT_TRUE(changes.waitFor({"marker"}));
    EXPECT_EQ(changes.keys(), (std::set<std::string>{"marker"}));
}

// Lengths 0 to 7 cover every padding case. Decoding rejects a wrong length, a character outside
// the alphabet, data after padding, padding at the front, and padding in the middle.
TEST(DefaultsJson, Base64RoundTripsAndRejectsGarbage) {
    for (std::size_t n = 0; n < 8; ++n) {
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(250 + i));
        EXPECT_EQ(defaultsjson::decodeBase64(defaultsjson::encodeBase64(bytes)), bytes) << n;
    }
    EXPECT_EQ(defaultsjson::encodeBase64({'f', 'o', 'o', 'b'}), "Zm9vYg==");
    for (const char* bad : {"Zm9", "Zm9v!A==", "Zg=a", "=Zg=", "Zg==Zg=="})
        EXPECT_EQ(defaultsjson::decodeBase64(bad), std::nullopt) << bad;
}

// Each malformed sample must be rejected on its own; its bytes are printed on failure.
TEST(DefaultsJson, Utf8Validation) {
    EXPECT_TRUE(defaultsjson::isValidUtf8("plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"));
    for (const char* bad : {"\xff", "\xc0\x80", "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc3", "\x80"})
        EXPECT_FALSE(defaultsjson::isValidUtf8(bad)) << bad;
}

// --- the process's store --------------------------------------------------------------------------------

struct EnvRestore {
    // Saves each value or its absence, so the destructor restores or unsets it even when an
    // assertion ends the test early.
    explicit EnvRestore(std::vector<const char*> names) {
        for (const char* name : names) {
            const char* v = std::getenv(name);
            saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    ~EnvRestore() {
        for (const auto& [name, value] : saved) {
            if (value) ::setenv(name, value->c_str(), 1);
            else ::unsetenv(name);
        }
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

// A non-empty HALVANE_CONFIG_HOME wins and gets no subfolder. Otherwise an absolute
// XDG_CONFIG_HOME plus halvane is used, and then HOME/.config/halvane; empty or relative values
// are skipped.
TEST(DefaultsStandard, PathFollowsTheEnvironment) {
    EnvRestore restore({"HALVANE_CONFIG_HOME", "XDG_CONFIG_HOME", "HOME"});
    ::setenv("HALVANE_CONFIG_HOME", "/tmp/own", 1);
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
    ::setenv("HOME", "/tmp/home", 1);
    EXPECT_EQ(DefaultsStore::standardPath(), fs::path("/tmp/own/preferences.json"));
    ::setenv("HALVANE_CONFIG_HOME", "", 1);
    EXPECT_EQ(DefaultsStore::standardPath(), fs::path("/tmp/xdg/halvane/preferences.json"));
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    EXPECT_EQ(DefaultsStore::standardPath(), fs::path("/tmp/home/.config/halvane/preferences.json"));
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(DefaultsStore::standardPath(), fs::path("/tmp/home/.config/halvane/preferences.json"));
    ::unsetenv("HOME");
    EXPECT_FALSE(DefaultsStore::standardPath().empty());  // from the password database
}

// standard() returns the same object on every call. The final reset leaves the shared store empty
// and detached for later tests.
TEST(DefaultsStandard, UsesConfigHomeAndIsOneInstance) {
    const fs::path expected = fs::path(std::getenv("HALVANE_CONFIG_HOME")) / "preferences.json";
    DefaultsStore& store = DefaultsStore::standard();
    EXPECT_EQ(&store, &DefaultsStore::standard());
    if (store.path()) {  // another test of this program may have detached it already
        EXPECT_EQ(*store.path(), expected);
        store.set("standardProbe", 1);
        store.flush();
        EXPECT_EQ(nlohmann::json::parse(readText(expected))["standardProbe"], 1);
    }
    store.resetToMemoryForTesting();
    EXPECT_TRUE(store.snapshot().empty());
}

TEST(DefaultsStandard, WritesReachTheDiskAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child starts afresh, with no store yet
    // The threadsafe child re-runs this test body, so the folder chosen by the parent is passed on
    // through HALVANE_TEST_EXIT_HOME instead of being made fresh.
    const char* inherited = std::getenv("HALVANE_TEST_EXIT_HOME");
    std::string home = inherited ? inherited : "";
    if (home.empty()) {
        home = (fs::path(std::getenv("HALVANE_CONFIG_HOME")) / "exit").string();
        ::setenv("HALVANE_TEST_EXIT_HOME", home.c_str(), 1);
    }
    // The child sets 101 values and exits at once through std::exit. The parent must then find the
    // last value, 100, on disk, so pending changes are written at process exit.
    EXPECT_EXIT(
        {
            ::setenv("HALVANE_CONFIG_HOME", home.c_str(), 1);
            for (int i = 0; i <= 100; ++i) DefaultsStore::standard().set("lastWord", i);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    ::unsetenv("HALVANE_TEST_EXIT_HOME");
    EXPECT_EQ(nlohmann::json::parse(readText(fs::path(home) / "preferences.json"))["lastWord"], 100);
}

}  // namespace
