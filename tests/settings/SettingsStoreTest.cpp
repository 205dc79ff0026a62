/*
 * Tests the global settings of SettingsStore over an in-memory defaults store, with no display
 * server. It covers every scalar getter's key and built-in default, how stored values of other
 * types convert, enumerated settings, the app preset rules and media allowlist, dates, the
 * telemetry salt, hotkeys and the shared instance on the standard defaults store. Getters never
 * write defaults back. Writes change only their own key or entry and keep stored entries they
 * can't read. Latch-started threads check that first-salt creation yields one salt.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <functional>
#include <latch>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "platform/Uuid.hpp"
#include "runtime/DefaultsStore.hpp"
#include "settings/SettingsStore.hpp"

using namespace halvane::settings;
using halvane::rt::Bytes;
using halvane::rt::DefaultsStore;
using halvane::rt::Dictionary;
using halvane::rt::Value;

namespace {

// Only global settings are read here, so the store needs no display server.
class SettingsStoreTest : public ::testing::Test {
  protected:
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::inMemory();
    SettingsStore store{*defaults};

    // Stores text as Bytes, the data form that hotkeys are decoded from.
    void storeData(const std::string& key, const std::string& text) {
        defaults->set(key, Value(Bytes{std::vector<std::uint8_t>(text.begin(), text.end())}));
    }
};

// One row pairs a defaults key with a reader that wraps the getter's result in a Value and with
// the built-in default.
struct Getter {
    const char* key;
    std::function<Value(const SettingsStore&)> read;
    Value expected;
};

// Every scalar getter with its key and built-in default.
std::vector<Getter> scalarGetters() {
    using S = const SettingsStore&;
    // Builds int64 expectations for the integer getters; the port's uint16 is widened to int64 in
    // its reader for the same comparison.
    auto i64 = [](std::int64_t v) { return Value(v); };
    return {
        {"softwareDimmingEnabled", [](S s) { return Value(s.softwareDimmingEnabled()); }, Value(true)},
        {"gazeEnabled", [](S s) { return Value(s.gazeEnabled()); }, Value(false)},
        {"attentionDimEnabled", [](S s) { return Value(s.attentionDimEnabled()); }, Value(false)},
        {"attentionDimDelay", [](S s) { return Value(s.attentionDimDelay()); }, Value(8.0)},
        {"attentionPitchThreshold", [](S s) { return Value(s.attentionPitchThreshold()); },
         Value(0.5235987755982988)},
        {"brightnessKeysControlExternals", [](S s) { return Value(s.brightnessKeysEnabled()); },
         Value(false)},
        {"circadianDayStartMinutes", [](S s) { return Value(s.circadianDayStartMinutes()); }, i64(420)},
        {"circadianNightStartMinutes", [](S s) { return Value(s.circadianNightStartMinutes()); }, i64(1260)},
        {"telemetryEnabled", [](S s) { return Value(s.telemetryEnabled()); }, Value(true)},
        {"followNativeBrightness", [](S s) { return Value(s.followNativeBrightness()); }, Value(true)},
        {"transitionRestoreDuration", [](S s) { return Value(s.restoreDuration()); }, Value(0.35)},
        {"transitionDimDuration", [](S s) { return Value(s.dimDuration()); }, Value(1.5)},
        {"dimPoolingWindow", [](S s) { return Value(s.poolingWindow()); }, Value(3.0)},
        {"dimOthersDuringFullscreen", [](S s) { return Value(s.dimOthersDuringFullscreen()); }, Value(false)},
        {"dimWhenAway", [](S s) { return Value(s.dimWhenAway()); }, Value(true)},
        {"dualGazeHoldEnabled", [](S s) { return Value(s.dualGazeHoldEnabled()); }, Value(true)},
        {"richPoseEnabled", [](S s) { return Value(s.richPoseEnabled()); }, Value(false)},
        {"focusDimEnabled", [](S s) { return Value(s.focusDimEnabled()); }, Value(false)},
        {"focusDimSettleDelay", [](S s) { return Value(s.focusDimSettleDelay()); }, Value(2.0)},
        {"focusDimFollowDisplaySettings", [](S s) { return Value(s.focusDimFollowDisplaySettings()); },
         Value(true)},
        {"focusDimManualLevel", [](S s) { return Value(s.focusDimManualLevel()); }, Value(0.6)},
        {"focusDimBlurEnabled", [](S s) { return Value(s.focusDimBlurEnabled()); }, Value(false)},
        {"gazeYawThreshold", [](S s) { return Value(s.gazeYawThreshold()); }, Value(0.2617993877991494)},
        {"gazeSummonEnabled", [](S s) { return Value(s.gazeSummonEnabled()); }, Value(false)},
        {"zoneTargetingEnabled", [](S s) { return Value(s.zoneTargetingEnabled()); }, Value(false)},
        {"summonWarpCursor", [](S s) { return Value(s.summonWarpCursor()); }, Value(true)},
        {"sectionGazeSpanDegrees", [](S s) { return Value(s.sectionGazeSpanDegrees()); }, Value(22.0)},
        {"useDayNightFloor", [](S s) { return Value(s.useDayNightFloor()); }, Value(false)},
        {"dayDimFloor", [](S s) { return Value(s.dayDimFloor()); }, i64(30)},
        {"nightDimFloor", [](S s) { return Value(s.nightDimFloor()); }, i64(5)},
        {"updaterAutoCheckEnabled", [](S s) { return Value(s.updaterAutoCheckEnabled()); }, Value(true)},
        {"headTrackerUdpPort", [](S s) { return Value(std::int64_t{s.headTrackerUdpPort()}); }, i64(4242)},
        // Keys that components read directly.
        {"activePreset", [](S s) { return Value(std::string(toString(s.activePreset()))); }, Value("manual")},
        {"dimActiveDisplay_spotlight",
         [](S s) { return Value(s.dimActiveDisplay(DimmingPreset::spotlight)); }, Value(false)},
        {"activeDisplaySource", [](S s) { return Value(std::string(toString(s.activeDisplaySource()))); },
         Value("cursor")},
        {"dimPoolingMode", [](S s) { return Value(std::string(toString(s.dimPoolingMode()))); },
         Value("off")},
        {"dayNightSource", [](S s) { return Value(std::string(toString(s.dayNightSource()))); },
         Value("system")},
        {"mediaReactEnabled", [](S s) { return Value(s.mediaReactEnabled()); }, Value(false)},
        {"brightnessKeysStep", [](S s) { return Value(s.brightnessKeysStep()); }, i64(6)},
        {"circadianPeak", [](S s) { return Value(s.circadianPeak()); }, i64(100)},
        {"circadianTrough", [](S s) { return Value(s.circadianTrough()); }, i64(20)},
        {"focusDimSpread", [](S s) { return Value(s.focusDimSpread()); }, Value(0.2)},
        {"summonDwellMs", [](S s) { return Value(s.summonDwellMs()); }, i64(600)},
        {"summonTriggerMode", [](S s) { return Value(std::string(toString(s.summonTriggerMode()))); },
         Value("hotkey")},
        {"sectionBlur", [](S s) { return Value(s.sectionBlur()); }, Value(false)},
        {"sectionFeather", [](S s) { return Value(s.sectionFeather()); }, Value(0.18)},
        {"hasCompletedOnboarding", [](S s) { return Value(s.hasCompletedOnboarding()); }, Value(false)},
    };
}

}  // namespace

TEST_F(SettingsStoreTest, FreshDomainGivesEveryDefaultAndWritesNothing) {
    for (const auto& getter : scalarGetters()) {
        EXPECT_EQ(getter.read(store), getter.expected) << getter.key;
    }
    // Exact equality: the angle defaults must be exactly pi/6 and pi/12 as doubles.
    EXPECT_EQ(store.attentionPitchThreshold(), std::numbers::pi / 6.0);
    EXPECT_EQ(store.gazeYawThreshold(), std::numbers::pi / 12.0);
    EXPECT_FALSE(store.updaterSkippedVersion());
    EXPECT_FALSE(store.updaterLastCheckTimestamp());
    EXPECT_FALSE(store.updaterRemindAfterDate());
    EXPECT_FALSE(store.telemetryLastSent());
    EXPECT_FALSE(store.lastNonManualPreset());
    EXPECT_TRUE(store.appPresetRules().empty());
    EXPECT_TRUE(store.mediaReactAllowlist().empty());
    EXPECT_FALSE(store.hotkey(HotkeyAction::togglePresetManual));
    EXPECT_TRUE(defaults->snapshot().empty()) << "defaults are never written back";
}

TEST_F(SettingsStoreTest, EveryGetterReadsItsKey) {
    // A stored value of the right type is returned as stored; a different value than the default proves
    // the getter reads its own key.
    for (const auto& getter : scalarGetters()) {
        Value stored;
        if (getter.expected.is<bool>()) stored = Value(!*getter.expected.getIf<bool>());
        if (getter.expected.is<std::int64_t>()) stored = Value(*getter.expected.getIf<std::int64_t>() + 1);
        if (getter.expected.is<double>()) stored = Value(*getter.expected.getIf<double>() + 0.5);
        // Values of string getters are enumerated names, covered by
        // EnumeratedSettingsFallBackToTheFirstCase.
        if (getter.expected.is<std::string>()) continue;  // enumerated: tested below
        defaults->set(getter.key, stored);
        EXPECT_EQ(getter.read(store), stored) << getter.key;
        defaults->remove(getter.key);
        EXPECT_EQ(getter.read(store), getter.expected) << getter.key << " after removal";
    }
}

// Only 1...65535 is accepted. 0, 65536, negatives and 1e300 read as the default 4242, and the text
// "5000" converts to 5000.
TEST_F(SettingsStoreTest, HeadTrackerPortOutsideThePortRangeReadsAsTheDefault) {
    const struct {
        Value stored;
        std::uint16_t expected;
    } rows[] = {{Value(std::int64_t{1}), 1},       {Value(std::int64_t{65535}), 65535},
                {Value(std::int64_t{0}), 4242},    {Value(std::int64_t{65536}), 4242},
                {Value(std::int64_t{-5}), 4242},   {Value(1e300), 4242},
                {Value(std::string("5000")), 5000}};
    for (const auto& row : rows) {
        defaults->set("headTrackerUdpPort", row.stored);
        EXPECT_EQ(store.headTrackerUdpPort(), row.expected);
    }
}

// Booleans read "YES" as true and "no" and 0 as false, and data as false rather than the default.
// Doubles aren't clamped, text is parsed and garbage text gives 0.0. Integers truncate 430.9 to
// 430, NaN becomes 0 and 1e300 saturates at the int64 maximum.
TEST_F(SettingsStoreTest, ScalarConversions) {
    struct Row {
        const char* name;
        const char* key;
        Value stored;
        std::function<Value(const SettingsStore&)> read;
        Value expected;
    };
    const auto dimWhenAway = [](const SettingsStore& s) { return Value(s.dimWhenAway()); };
    const auto delay = [](const SettingsStore& s) { return Value(s.attentionDimDelay()); };
    const auto dayStart = [](const SettingsStore& s) { return Value(s.circadianDayStartMinutes()); };
    const auto maxI64 = std::numeric_limits<std::int64_t>::max();
    const std::vector<Row> rows = {
        {"false stays false", "dimWhenAway", Value(false), dimWhenAway, Value(false)},
        {"string YES is true", "dimWhenAway", Value("YES"), dimWhenAway, Value(true)},
        {"string no is false", "dimWhenAway", Value("no"), dimWhenAway, Value(false)},
        {"integer 0 is false", "dimWhenAway", Value(0), dimWhenAway, Value(false)},
        {"data is false, not the default", "dimWhenAway", Value(Bytes{{1}}), dimWhenAway, Value(false)},
        {"negative delay not clamped", "attentionDimDelay", Value(-3), delay, Value(-3.0)},
        {"delay from text", "attentionDimDelay", Value("2.5"), delay, Value(2.5)},
        {"delay from garbage text", "attentionDimDelay", Value("soon"), delay, Value(0.0)},
        {"huge delay", "attentionDimDelay", Value(1e300), delay, Value(1e300)},
        {"minutes from a fraction", "circadianDayStartMinutes", Value(430.9), dayStart,
         Value(std::int64_t{430})},
        {"minutes from NaN", "circadianDayStartMinutes", Value(std::nan("")), dayStart,
         Value(std::int64_t{0})},
        {"minutes from a huge number", "circadianDayStartMinutes", Value(1e300), dayStart, Value(maxI64)},
        {"minutes from text", "circadianDayStartMinutes", Value("480"), dayStart, Value(std::int64_t{480})},
    };
    for (const auto& row : rows) {
        defaults->set(row.key, row.stored);
        EXPECT_EQ(row.read(store), row.expected) << row.name;
        defaults->remove(row.key);
    }
    // NaN is not replaced by the default; it comes back as NaN.
    defaults->set("attentionDimDelay", Value(std::nan("")));
    EXPECT_TRUE(std::isnan(store.attentionDimDelay())) << "returned as stored";
}

// Names must match exactly, case included. A wrong case, an unknown name, an empty string or an
// integer gives the enum's first case: off, system, cursor, hotkey or manual.
TEST_F(SettingsStoreTest, EnumeratedSettingsFallBackToTheFirstCase) {
    struct Row {
        const char* key;
        Value stored;
        std::function<std::string(const SettingsStore&)> read;
        const char* expected;
    };
    auto pooling = [](const SettingsStore& s) { return std::string(toString(s.dimPoolingMode())); };
    auto dayNight = [](const SettingsStore& s) { return std::string(toString(s.dayNightSource())); };
    auto source = [](const SettingsStore& s) { return std::string(toString(s.activeDisplaySource())); };
    auto summon = [](const SettingsStore& s) { return std::string(toString(s.summonTriggerMode())); };
    auto preset = [](const SettingsStore& s) { return std::string(toString(s.activePreset())); };
    const std::vector<Row> rows = {
        {"dimPoolingMode", Value("sooner"), pooling, "sooner"},
        {"dimPoolingMode", Value("later"), pooling, "later"},
        {"dimPoolingMode", Value("Later"), pooling, "off"},
        {"dimPoolingMode", Value(1), pooling, "off"},
        {"dayNightSource", Value("schedule"), dayNight, "schedule"},
        {"dayNightSource", Value("sun"), dayNight, "system"},
        {"activeDisplaySource", Value("window"), source, "window"},
        {"activeDisplaySource", Value("either"), source, "either"},
        {"activeDisplaySource", Value(""), source, "cursor"},
        {"summonTriggerMode", Value("dwell"), summon, "dwell"},
        {"summonTriggerMode", Value("hover"), summon, "hotkey"},
        {"activePreset", Value("theater"), preset, "theater"},
        {"activePreset", Value("Theater"), preset, "manual"},
    };
    for (const auto& row : rows) {
        defaults->set(row.key, row.stored);
        EXPECT_EQ(row.read(store), row.expected) << row.key;
        defaults->remove(row.key);
    }
}

TEST_F(SettingsStoreTest, AppPresetRules) {
    // "sparkle" names no preset, so the reader skips that entry.
    defaults->set("appPresetRules",
                  Value(Dictionary{{"com.a", Value("focus")}, {"com.b", Value("sparkle")}}));
    EXPECT_EQ(store.appPresetRules(),
              (std::map<std::string, DimmingPreset>{{"com.a", DimmingPreset::focus}}));

    // nullopt removes only com.a, and the stored dictionary keeps the unrecognised com.b.
    store.setAppPresetRule(std::nullopt, "com.a");
    EXPECT_EQ(defaults->object("appPresetRules"), Value(Dictionary{{"com.b", Value("sparkle")}}))
        << "an unrecognised entry survives a write";
    EXPECT_TRUE(store.appPresetRules().empty());

    store.setAppPresetRule(DimmingPreset::theater, "com.c");
    EXPECT_EQ(store.appPresetRules(),
              (std::map<std::string, DimmingPreset>{{"com.c", DimmingPreset::theater}}));

    // An emptied dictionary is written back as an empty dictionary rather than removing the key.
    defaults->set("appPresetRules", Value(Dictionary{}));
    store.setAppPresetRule(std::nullopt, "com.d");
    EXPECT_EQ(defaults->object("appPresetRules"), Value(Dictionary{})) << "stored even when emptied";
}

// A hand-edited entry of the wrong type costs only itself: the good rules still read, and a later write
// keeps them (and the odd entry) instead of starting from an empty map.
TEST_F(SettingsStoreTest, AppPresetRulesSurviveOneWrongTypedEntry) {
    // Entries of the wrong type, an integer and an array, are skipped on read and kept on write.
    // The expected dictionary lists its keys in sorted order.
    defaults->set("appPresetRules", Value(Dictionary{{"com.a", Value("focus")},
                                                     {"com.n", Value(std::int64_t{3})},
                                                     {"com.l", Value(halvane::rt::Array{Value("x")})}}));
    EXPECT_EQ(store.appPresetRules(),
              (std::map<std::string, DimmingPreset>{{"com.a", DimmingPreset::focus}}));

    store.setAppPresetRule(DimmingPreset::spotlight, "com.d");
    EXPECT_EQ(defaults->object("appPresetRules"),
              Value(Dictionary{{"com.a", Value("focus")},
                               {"com.d", Value("spotlight")},
                               {"com.l", Value(halvane::rt::Array{Value("x")})},
                               {"com.n", Value(std::int64_t{3})}}));
    EXPECT_EQ(store.appPresetRules(),
              (std::map<std::string, DimmingPreset>{{"com.a", DimmingPreset::focus},
                                                    {"com.d", DimmingPreset::spotlight}}));
}

TEST_F(SettingsStoreTest, MediaAllowList) {
    // A non-string element makes the whole array read as empty, unlike the rule map, which skips
    // entry by entry. The next add therefore writes a new array holding only com.b, and com.a is
    // gone.
    defaults->set("mediaReactAppAllowlist", Value(halvane::rt::Array{Value("com.a"), Value(4)}));
    EXPECT_TRUE(store.mediaReactAllowlist().empty());
    store.addMediaReactApp("com.b");
    EXPECT_EQ(defaults->object("mediaReactAppAllowlist"), Value(std::vector<std::string>{"com.b"}));

    // Adding an app already on the list changes nothing.
    store.addMediaReactApp("com.b");
    store.addMediaReactApp("com.c");
    EXPECT_EQ(store.mediaReactAllowlist(), (std::vector<std::string>{"com.b", "com.c"}));

    defaults->set("mediaReactAppAllowlist", Value(std::vector<std::string>{"x", "y", "x", "z"}));
    // Removal drops every occurrence of "x"; removing an absent id leaves the stored list as it
    // was.
    store.removeMediaReactApp("x");
    EXPECT_EQ(store.mediaReactAllowlist(), (std::vector<std::string>{"y", "z"}));
    store.removeMediaReactApp("absent");
    EXPECT_EQ(defaults->object("mediaReactAppAllowlist"), Value(std::vector<std::string>{"y", "z"}));
}

TEST_F(SettingsStoreTest, LastNonManualPreset) {
    // Setting manual is ignored. Stored "manual", a wrong-case name or an empty string reads as no
    // preset.
    store.setLastNonManualPreset(DimmingPreset::spotlight);
    EXPECT_EQ(store.lastNonManualPreset(), DimmingPreset::spotlight);
    store.setLastNonManualPreset(DimmingPreset::manual);
    EXPECT_EQ(defaults->object("lastNonManualPreset"), Value("spotlight")) << "manual is ignored";
    for (const char* text : {"manual", "Spotlight", ""}) {
        defaults->set("lastNonManualPreset", Value(text));
        EXPECT_FALSE(store.lastNonManualPreset()) << text;
    }
}

TEST_F(SettingsStoreTest, DatesAreSecondsSince1970) {
    // Dates are seconds as doubles, stored unchanged, and nullopt removes the key. A stored int64
    // reads back as a double.
    store.setUpdaterRemindAfterDate(1'800'000'123.5);
    EXPECT_EQ(defaults->object("updaterRemindAfterDate"), Value(1'800'000'123.5));
    EXPECT_EQ(store.updaterRemindAfterDate(), 1'800'000'123.5);
    store.setUpdaterRemindAfterDate(std::nullopt);
    EXPECT_FALSE(defaults->contains("updaterRemindAfterDate"));
    EXPECT_FALSE(store.updaterRemindAfterDate());

    defaults->set("telemetryLastSent", Value(std::int64_t{1700000000}));
    EXPECT_EQ(store.telemetryLastSent(), 1700000000.0);
}

TEST_F(SettingsStoreTest, NonFiniteStoredDateIsNoDate) {
    // Regression: a NaN or infinite timestamp read as a date made every "is it due" comparison false or
    // true for ever; it now reads as no date.
    for (double bad :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        // NaN and both infinities read as no date at all.
        defaults->set("updaterLastCheckTimestamp", Value(bad));
        EXPECT_FALSE(store.updaterLastCheckTimestamp()) << bad;
    }
    defaults->set("updaterLastCheckTimestamp", Value("nan"));
    // The text "nan" converts through the store's table to 0.0, which is finite and is returned.
    EXPECT_EQ(store.updaterLastCheckTimestamp(), 0.0) << "text converts by the store's table: no number is 0";
}

TEST_F(SettingsStoreTest, SaltIsCreatedOnceAndKept) {
    // The first call creates a UUID string and stores it, and later calls return the stored value.
    const std::string salt = store.telemetrySalt();
    ASSERT_TRUE(halvane::platform::Uuid::parse(salt));
    EXPECT_EQ(salt, halvane::platform::Uuid::parse(salt)->toString()) << "upper-case standard form";
    EXPECT_EQ(defaults->object("telemetryAnonymousSalt"), Value(salt));
    EXPECT_EQ(store.telemetrySalt(), salt);

    // Any stored string is returned as it is, even one that isn't a UUID; a non-string is replaced
    // with a new UUID.
    defaults->set("telemetryAnonymousSalt", Value("kept as it is"));
    EXPECT_EQ(store.telemetrySalt(), "kept as it is");
    defaults->set("telemetryAnonymousSalt", Value(42));
    const std::string replaced = store.telemetrySalt();
    EXPECT_TRUE(halvane::platform::Uuid::parse(replaced)) << "a non-string is replaced";
}

TEST_F(SettingsStoreTest, FirstSaltOnTwoThreadsIsOneSalt) {
    // Regression: check-then-write let two first callers each create, store and use a different salt.
    for (int round = 0; round < 200; ++round) {
        defaults->remove("telemetryAnonymousSalt");
        std::string a;
        std::string b;
        std::latch start(2);
        std::thread first([&] {
            start.arrive_and_wait();
            a = store.telemetrySalt();
        });
        std::thread second([&] {
            start.arrive_and_wait();
            b = store.telemetrySalt();
        });
        first.join();
        second.join();
        ASSERT_EQ(a, b) << "round " << round;
        ASSERT_EQ(defaults->object("telemetryAnonymousSalt"), Value(a));
    }
}

// dateFromMinutes places minutes past midnight on now's local calendar day, clamped to 0...1439.
// -5 gives 00:00, 5000 and 1439 give 23:59, 1260 gives 21:00, and the int64 minimum gives 00:00.
// The result has zero seconds and is a whole number.
TEST_F(SettingsStoreTest, DateFromMinutes) {
    const double now = 1'800'000'000.0;
    const auto now_t = static_cast<std::time_t>(now);
    std::tm today{};
    // localtime_r gives the calendar day to compare with, since the function is checked in local
    // time.
    localtime_r(&now_t, &today);
    struct Row {
        std::int64_t minutes;
        int hour, minute;
    };
    for (const Row& row : std::vector<Row>{{-5, 0, 0},
                                           {5000, 23, 59},
                                           {1260, 21, 0},
                                           {0, 0, 0},
                                           {1439, 23, 59},
                                           {std::numeric_limits<std::int64_t>::min(), 0, 0}}) {
        const double date = SettingsStore::dateFromMinutes(row.minutes, now);
        const auto t = static_cast<std::time_t>(date);
        std::tm local{};
        localtime_r(&t, &local);
        EXPECT_EQ(local.tm_year, today.tm_year) << row.minutes;
        EXPECT_EQ(local.tm_yday, today.tm_yday) << row.minutes;
        EXPECT_EQ(local.tm_hour, row.hour) << row.minutes;
        EXPECT_EQ(local.tm_min, row.minute) << row.minutes;
        EXPECT_EQ(local.tm_sec, 0) << row.minutes;
        EXPECT_EQ(date, std::floor(date));
    }
    // A NaN now gives NaN back, since there is no calendar day to build on.
    EXPECT_TRUE(std::isnan(SettingsStore::dateFromMinutes(10, std::nan("")))) << "no calendar date: now";
}

TEST_F(SettingsStoreTest, Hotkeys) {
    // setHotkey stores the combo as data under hotkey_<action>, and nullopt removes the key. The
    // other action reads as unset.
    store.setHotkey(KeyCombo{49, 0x900}, HotkeyAction::togglePresetManual);
    EXPECT_EQ(store.hotkey(HotkeyAction::togglePresetManual), (KeyCombo{49, 0x900}));
    EXPECT_TRUE(defaults->dataValue("hotkey_togglePresetManual"));
    EXPECT_FALSE(store.hotkey(HotkeyAction::gazeSummon));

    store.setHotkey(std::nullopt, HotkeyAction::togglePresetManual);
    EXPECT_FALSE(defaults->contains("hotkey_togglePresetManual"));

    struct Row {
        const char* json;
        std::optional<KeyCombo> combo;
    };
    const std::vector<Row> rows = {
        {R"({"keyCode":0,"modifiers":4096})", KeyCombo{0, 4096}},
        {R"({"modifiers":256,"keyCode":4294967295,"extra":true})", KeyCombo{4294967295u, 256}},
        {R"({"keyCode":1})", std::nullopt},
        {R"({"keyCode":4294967296,"modifiers":256})", std::nullopt},
        {R"({"keyCode":-1,"modifiers":256})", std::nullopt},
        {R"({"keyCode":1.5,"modifiers":256})", std::nullopt},
        {R"({"keyCode":"1","modifiers":256})", std::nullopt},
        {R"([1,256])", std::nullopt},
        {"not json", std::nullopt},
    };
    // The decoding rows follow fromJson's rules. A combo that fails to decode reads as none, and
    // its data stays stored.
    for (const auto& row : rows) {
        storeData("hotkey_gazeSummon", row.json);
        EXPECT_EQ(store.hotkey(HotkeyAction::gazeSummon), row.combo) << row.json;
        EXPECT_TRUE(defaults->contains("hotkey_gazeSummon")) << "undecodable data stays";
    }
    // The same JSON stored as a string, not as data, is not read as a hotkey.
    defaults->set("hotkey_gazeSummon", Value(R"({"keyCode":1,"modifiers":256})"));
    EXPECT_FALSE(store.hotkey(HotkeyAction::gazeSummon)) << "a string is not data";
}

TEST(SettingsStoreShared, OneInstanceOnTheStandardStore) {
    // Resetting the standard store to memory keeps this test independent of other tests and of
    // persistent storage.
    DefaultsStore::standard().resetToMemoryForTesting();
    SettingsStore* first = nullptr;
    SettingsStore* second = nullptr;
    // Two threads asking at once must get the same instance, which is built on
    // DefaultsStore::standard().
    std::thread a([&] { first = &SettingsStore::shared(); });
    std::thread b([&] { second = &SettingsStore::shared(); });
    a.join();
    b.join();
    EXPECT_EQ(first, second);
    EXPECT_EQ(&SettingsStore::shared().defaults(), &DefaultsStore::standard());

    EXPECT_TRUE(SettingsStore::shared().dimWhenAway());
    DefaultsStore::standard().set("dimWhenAway", Value(false));
    EXPECT_FALSE(SettingsStore::shared().dimWhenAway()) << "no cache";
    // After the reset, the shared instance reads the default true again.
    DefaultsStore::standard().resetToMemoryForTesting();
    EXPECT_TRUE(SettingsStore::shared().dimWhenAway());
}
