/*
 * Tests the General settings tab model over an in-memory defaults store, with a SettingsStore on
 * top and service callbacks that record each call as text. Each record includes what the
 * preferences hold at that moment, so a call made before its write shows the old value.
 * Construction seeds a copy of every setting without writing. appear() re-reads the store and runs
 * the handlers of copies that changed. The user's changes write first and then notify. Launch at
 * login, help and value texts, list order and slider clamping are checked separately.
 */
#include "ui/models/GeneralTabModel.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/DefaultsStore.hpp"
#include "settings/SettingsKeys.hpp"
#include "support/RowName.hpp"

namespace halvane::ui {
namespace {

using platform::LoginItemStatus;
using settings::ActiveDisplaySource;
using settings::DayNightSource;
using settings::DimPoolingMode;
using Stored = std::vector<std::pair<std::string, rt::Value>>;

// One copy of the tab as text, so one table can name any of them.
std::string fieldText(const GeneralTabState& s, GeneralField f) {
    // Bools print as true or false, and doubles go through formatDouble, so the default step of
    // 6.0 prints "6" and 0.35 prints "0.35". Enums go through settings::toString.
    auto b = [](bool v) { return std::string(v ? "true" : "false"); };
    auto d = [](double v) { return rt::DefaultsStore::formatDouble(v); };
    switch (f) {
        case GeneralField::launchAtLoginEnabled: return b(s.launchAtLoginEnabled);
        case GeneralField::launchSupported: return b(s.launchSupported);
        case GeneralField::launchNeedsApproval: return b(s.launchNeedsApproval);
        case GeneralField::dimDuration: return d(s.dimDuration);
        case GeneralField::restoreDuration: return d(s.restoreDuration);
        case GeneralField::activeDisplaySource: return std::string(settings::toString(s.activeDisplaySource));
        case GeneralField::dimOthersDuringFullscreen: return b(s.dimOthersDuringFullscreen);
        case GeneralField::mediaReactEnabled: return b(s.mediaReactEnabled);
        case GeneralField::mediaReactApps: {
            std::string out;
            // Entries are joined with commas and no spaces. An empty list yields an empty string,
            // which the allowlist rows expect.
            for (const auto& a : s.mediaReactApps) out += (out.empty() ? "" : ",") + a;
            return out;
        }
        case GeneralField::dimWhenAway: return b(s.dimWhenAway);
        case GeneralField::followNativeBrightness: return b(s.followNativeBrightness);
        case GeneralField::brightnessKeysEnabled: return b(s.brightnessKeysEnabled);
        case GeneralField::brightnessKeyStep: return d(s.brightnessKeyStep);
        case GeneralField::poolingMode: return std::string(settings::toString(s.poolingMode));
        case GeneralField::poolingWindow: return d(s.poolingWindow);
        case GeneralField::useDayNightFloor: return b(s.useDayNightFloor);
        case GeneralField::dayNightSource: return std::string(settings::toString(s.dayNightSource));
        case GeneralField::dayFloor: return d(s.dayFloor);
        case GeneralField::nightFloor: return d(s.nightFloor);
    }
    // Reached only for a GeneralField value outside the listed enumerators.
    return "?";
}

// Renders one stored key so a record can show its type. Absent keys read "absent", strings are
// quoted, and arrays are bracketed, so a stored list holding mpv reads "[mpv]". Doubles gain a "d"
// suffix, so 2.0 stored as a double reads "2d" while the integer 20 reads "20". Anything else goes
// through DefaultsStore::toString.
std::string storedText(const rt::DefaultsStore& defaults, const std::string& key) {
    const auto v = defaults.object(key);
    if (!v) return "absent";
    if (const auto* s = v->getIf<std::string>()) return "\"" + *s + "\"";
    if (const auto* a = v->getIf<rt::Array>()) {
        std::string out = "[";
        // out starts as "[", so a comma goes before every element after the first; an element that
        // toString cannot render shows as "?".
        for (const auto& e : *a) out += (out.size() > 1 ? "," : "") + rt::DefaultsStore::toString(e).value_or("?");
        return out + "]";
    }
    if (v->is<bool>()) return v->getIf<bool>() && *v->getIf<bool>() ? "true" : "false";
    if (v->is<double>()) return rt::DefaultsStore::formatDouble(*v->getIf<double>()) + "d";
    return rt::DefaultsStore::toString(*v).value_or("?");
}

// The tab's services, recording each call with what the preferences hold at that moment (so a call made
// before its write shows the old value).
struct Fixture {
    std::unique_ptr<rt::DefaultsStore> defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore store{*defaults};
    // status is the login-item state the services report, and setLaunchAtLogin below changes it.
    // registerFails makes turning on fail, and supported answers launchSupported.
    LoginItemStatus status = LoginItemStatus::notRegistered;
    bool registerFails = false;
    bool supported = true;
    std::vector<std::string> calls;

    // Reads the store at the moment of the call, which is what lets each record show the
    // preferences as they were then.
    std::string at(const char* key) const { return storedText(*defaults, key); }

    // Returns new Services on each call, all capturing this, so every model built from one Fixture
    // shares its store, status and record.
    GeneralTabModel::Services services() {
        return {
            .store = &store,
            .loginItemStatus = [this] { return status; },
            .setLaunchAtLogin =
                [this](bool on) {
                    // The call is recorded before anything else, so even a call that finds nothing
                    // to do shows up.
                    calls.push_back(std::string("setLaunchAtLogin ") + (on ? "on" : "off"));
                    // Both enabled and requiresApproval count as registered. Turning on from any
                    // other status fails when registerFails (status unchanged, false returned) and
                    // otherwise becomes enabled. Turning off a registered item returns it to
                    // notRegistered. Every other case does nothing and still returns true.
                    const bool counts = status == LoginItemStatus::enabled || status == LoginItemStatus::requiresApproval;
                    if (on && !counts) {
                        if (registerFails) return false;
                        status = LoginItemStatus::enabled;
                    } else if (!on && counts) {
                        status = LoginItemStatus::notRegistered;
                    }
                    return true;
                },
            .launchSupported = [this] { return supported; },
            .postMediaReactConfigChanged =
                [this] {
                    // Shows both media keys as stored at post time; for example, "media
                    // enabled=true list=absent" after only the switch is written.
                    calls.push_back("media enabled=" + at("mediaReactEnabled") + " list=" + at("mediaReactAppAllowlist"));
                },
            .recomputeDayNight =
                [this] { calls.push_back("recompute use=" + at("useDayNightFloor") + " source=" + at("dayNightSource")); },
            .notifyFloorsChanged =
                [this] {
                    // Records all three floor keys, so a commit of one floor shows the other keys
                    // still absent.
                    calls.push_back("floors use=" + at("useDayNightFloor") + " day=" + at("dayDimFloor") +
                                    " night=" + at("nightDimFloor"));
                },
            .notifySoftwareDimmingChanged = [this] { calls.push_back("software enabled=" + at("softwareDimmingEnabled")); },
            .bindToggleHotkey =
                [this](const std::optional<settings::KeyCombo>& c) {
                    // stored=yes or stored=no tells whether the hotkey key exists when binding
                    // runs. "stored=yes" proves the write came first, and "stored=no" proves the
                    // removal came before unbinding.
                    calls.push_back("bind " + (c ? c->toJson() : std::string("none")) + " stored=" +
                                    (defaults->contains("hotkey_togglePresetManual") ? "yes" : "no"));
                },
        };
    }
};

// ---- Seeding -----------------------------------------------------------------------------------------------

struct SeedRow {
    const char* name;
    Stored stored;
    GeneralField field;
    std::string expected;
};
// gtest prints a parameter through PrintTo, so a failure shows the row's name.
void PrintTo(const SeedRow& row, std::ostream* os) { *os << row.name; }
class GeneralSeeding : public ::testing::TestWithParam<SeedRow> {};
// The snapshot size must equal the number of preloaded keys, so seeding added no key, and no
// service may run during construction.
TEST_P(GeneralSeeding, ReadsEachCopyByItsRule) {
    Fixture f;
    for (const auto& [k, v] : GetParam().stored) f.defaults->set(k, v);
    GeneralTabModel model(f.services());
    EXPECT_EQ(fieldText(model.state(), GetParam().field), GetParam().expected);
    EXPECT_EQ(f.defaults->snapshot().size(), GetParam().stored.size()) << "seeding writes nothing";
    EXPECT_TRUE(f.calls.empty());
}
// Per the rows, the key step reads 6 for absent or 0, clamps other values to 1..25, and reads text
// as an integer. Floors default to 30 by day and 5 by night but keep stored values unclamped,
// truncating fractions (22.9 reads 22). Unknown or wrongly cased enum text falls back to cursor,
// off or system. Durations and the pooling window are read as stored, even outside their slider
// ranges. An allowlist holding any non-string reads as empty.
INSTANTIATE_TEST_SUITE_P(
    Rows, GeneralSeeding,
    ::testing::Values(
        SeedRow{"stepAbsentGives6", {}, GeneralField::brightnessKeyStep, "6"},
        SeedRow{"step0Gives6", {{"brightnessKeysStep", 0}}, GeneralField::brightnessKeyStep, "6"},
        SeedRow{"step40Gives25", {{"brightnessKeysStep", 40}}, GeneralField::brightnessKeyStep, "25"},
        SeedRow{"stepMinus3Gives1", {{"brightnessKeysStep", -3}}, GeneralField::brightnessKeyStep, "1"},
        SeedRow{"step25Stays", {{"brightnessKeysStep", 25}}, GeneralField::brightnessKeyStep, "25"},
        SeedRow{"step7Stays", {{"brightnessKeysStep", 7}}, GeneralField::brightnessKeyStep, "7"},
        SeedRow{"stepAsTextReadAsInteger", {{"brightnessKeysStep", "9"}}, GeneralField::brightnessKeyStep, "9"},
        SeedRow{"dayFloorAbsentGives30", {}, GeneralField::dayFloor, "30"},
        SeedRow{"nightFloorAbsentGives5", {}, GeneralField::nightFloor, "5"},
        SeedRow{"dayFloor0Stays0", {{"dayDimFloor", 0}}, GeneralField::dayFloor, "0"},
        SeedRow{"floor140StaysAsStored", {{"nightDimFloor", 140}}, GeneralField::nightFloor, "140"},
        SeedRow{"floorFractionTruncated", {{"dayDimFloor", 22.9}}, GeneralField::dayFloor, "22"},
        SeedRow{"unknownSourceGivesCursor", {{"activeDisplaySource", "eyes"}}, GeneralField::activeDisplaySource, "cursor"},
        SeedRow{"windowSource", {{"activeDisplaySource", "window"}}, GeneralField::activeDisplaySource, "window"},
        SeedRow{"sourceIsCaseSensitive", {{"activeDisplaySource", "Either"}}, GeneralField::activeDisplaySource, "cursor"},
        SeedRow{"unknownPoolingGivesOff", {{"dimPoolingMode", "sideways"}}, GeneralField::poolingMode, "off"},
        SeedRow{"poolingLater", {{"dimPoolingMode", "later"}}, GeneralField::poolingMode, "later"},
        SeedRow{"poolingWindowBelowRangeStays", {{"dimPoolingWindow", 0.1}}, GeneralField::poolingWindow, "0.1"},
        SeedRow{"fadeAboveRangeStays", {{"transitionDimDuration", 9.0}}, GeneralField::dimDuration, "9"},
        SeedRow{"unknownDayNightSourceGivesSystem", {{"dayNightSource", "moon"}}, GeneralField::dayNightSource, "system"},
        SeedRow{"scheduleSource", {{"dayNightSource", "schedule"}}, GeneralField::dayNightSource, "schedule"},
        SeedRow{"allowListWithANumberReadsEmpty", {{"mediaReactAppAllowlist", rt::Array{"vlc", 3}}},
                GeneralField::mediaReactApps, ""},
        SeedRow{"allowListAsStored", {{"mediaReactAppAllowlist", rt::StringArray{"mpv", "Celluloid"}}},
                GeneralField::mediaReactApps, "mpv,Celluloid"},
        SeedRow{"dimWhenAwayDefaultsOn", {}, GeneralField::dimWhenAway, "true"},
        SeedRow{"followNativeDefaultsOn", {}, GeneralField::followNativeBrightness, "true"},
        SeedRow{"fadeInDefault", {}, GeneralField::restoreDuration, "0.35"}),
    testing::rowName);

// Per the rows, enabled and requiresApproval both show the switch on, and only requiresApproval
// sets launchNeedsApproval. notFound reads as off. startupNote appears exactly when launch is
// unsupported.
TEST(GeneralSeedingLogin, FollowsTheLoginItemsStatus) {
    struct Row {
        LoginItemStatus status;
        bool supported;
        bool enabled;
        bool approval;
    };
    for (const Row& r : {Row{LoginItemStatus::notRegistered, true, false, false}, Row{LoginItemStatus::enabled, true, true, false},
                         Row{LoginItemStatus::requiresApproval, true, true, true},
                         Row{LoginItemStatus::notFound, true, false, false},
                         Row{LoginItemStatus::enabled, false, true, false}}) {
        Fixture f;
        f.status = r.status;
        f.supported = r.supported;
        GeneralTabModel model(f.services());
        SCOPED_TRACE(platform::toString(r.status));
        EXPECT_EQ(model.state().launchAtLoginEnabled, r.enabled);
        EXPECT_EQ(model.state().launchNeedsApproval, r.approval);
        EXPECT_EQ(model.state().launchSupported, r.supported);
        EXPECT_EQ(startupNote(model.state()).has_value(), !r.supported) << "no approval note on Linux";
    }
}

// A stored combination reads back equal, and a key holding text that is not JSON reads as no
// shortcut.
TEST(GeneralSeedingShortcut, ReadsTheStoredCombination) {
    Fixture f;
    f.store.setHotkey(settings::KeyCombo{46, 0x1800}, settings::HotkeyAction::togglePresetManual);
    EXPECT_EQ(GeneralTabModel(f.services()).state().togglePresetHotkey, (settings::KeyCombo{46, 0x1800}));
    f.defaults->set("hotkey_togglePresetManual", std::string("{not json"));
    EXPECT_EQ(GeneralTabModel(f.services()).state().togglePresetHotkey, std::nullopt);
}

// ---- The appear refresh ------------------------------------------------------------------------------------

struct RefreshRow {
    const char* name;
    Stored before;  // when the tab is built
    Stored after;   // changed elsewhere (the popover, the preferences file) before the tab shows again
    std::vector<GeneralField> changed;
    std::vector<std::string> calls;
};
void PrintTo(const RefreshRow& row, std::ostream* os) { *os << row.name; }
class GeneralAppearRefresh : public ::testing::TestWithParam<RefreshRow> {};
// The store is changed after construction and snapshotted before appear(). appear() must return
// the changed fields, run exactly the recorded handlers, and leave the store as snapshotted.
// Afterwards the state must equal a fresh read, except for the two fields appear() does not
// refresh.
TEST_P(GeneralAppearRefresh, RunsTheHandlersOfChangedCopiesAndWritesNothing) {
    Fixture f;
    for (const auto& [k, v] : GetParam().before) f.defaults->set(k, v);
    GeneralTabModel model(f.services());
    for (const auto& [k, v] : GetParam().after) f.defaults->set(k, v);
    const auto snapshot = f.defaults->snapshot();
    EXPECT_EQ(model.appear(), GetParam().changed);
    EXPECT_EQ(f.calls, GetParam().calls);
    // appear() must not write back the value it just read, even when its copy differs from it, as
    // with unknown enum text or a step of 40.
    EXPECT_EQ(f.defaults->snapshot(), snapshot) << "the value just read is not written back";
    // Every copy is the fresh one, but the two the refresh leaves as they were built.
    GeneralTabState fresh = GeneralTabModel::read(f.services());
    fresh.softwareDimming = model.state().softwareDimming;
    fresh.togglePresetHotkey = model.state().togglePresetHotkey;
    EXPECT_EQ(model.state(), fresh);
}
// Per the rows, only the media switch posts. The day/night switch recomputes and then notifies the
// floors, the day/night source only recomputes, and every other field changes silently. A stored
// value that reads the same as the copy changes nothing: dimWhenAway true is already the default,
// and a step of 0 reads as 6. Several changes come back in tab order, not in the order they were
// written.
INSTANTIATE_TEST_SUITE_P(
    Rows, GeneralAppearRefresh,
    ::testing::Values(
        RefreshRow{"nothingChanged", {}, {{"dimWhenAway", true}}, {}, {}},
        RefreshRow{"fadeOut", {}, {{"transitionDimDuration", 2.0}}, {GeneralField::dimDuration}, {}},
        RefreshRow{"fadeOutAboveRange", {}, {{"transitionDimDuration", 9.0}}, {GeneralField::dimDuration}, {}},
        RefreshRow{"source", {}, {{"activeDisplaySource", "either"}}, {GeneralField::activeDisplaySource}, {}},
        // The copy reads cursor; the unknown text stays stored until the user picks a source.
        RefreshRow{"sourceUnknownText", {{"activeDisplaySource", "window"}}, {{"activeDisplaySource", "eyes"}},
                   {GeneralField::activeDisplaySource}, {}},
        RefreshRow{"poolingUnknownText", {{"dimPoolingMode", "later"}}, {{"dimPoolingMode", "sideways"}},
                   {GeneralField::poolingMode}, {}},
        RefreshRow{"poolingWindow", {}, {{"dimPoolingWindow", 0.1}}, {GeneralField::poolingWindow}, {}},
        RefreshRow{"fullscreen", {}, {{"dimOthersDuringFullscreen", true}}, {GeneralField::dimOthersDuringFullscreen}, {}},
        RefreshRow{"mediaSwitchPosts", {}, {{"mediaReactEnabled", true}}, {GeneralField::mediaReactEnabled},
                   {"media enabled=true list=absent"}},
        RefreshRow{"mediaListHasNoHandler", {}, {{"mediaReactAppAllowlist", rt::StringArray{"mpv"}}},
                   {GeneralField::mediaReactApps}, {}},
        RefreshRow{"followNative", {}, {{"followNativeBrightness", false}}, {GeneralField::followNativeBrightness}, {}},
        RefreshRow{"keys", {}, {{"brightnessKeysControlExternals", true}}, {GeneralField::brightnessKeysEnabled}, {}},
        // Shown as 25; the stored 40 stays until the slider moves.
        RefreshRow{"step40", {}, {{"brightnessKeysStep", 40}}, {GeneralField::brightnessKeyStep}, {}},
        RefreshRow{"step0IsTheDefault", {}, {{"brightnessKeysStep", 0}}, {}, {}},
        RefreshRow{"floorsSwitchRecomputesThenNotifies", {}, {{"useDayNightFloor", true}},
                   {GeneralField::useDayNightFloor},
                   {"recompute use=true source=absent", "floors use=true day=absent night=absent"}},
        RefreshRow{"dayNightSourceRecomputesOnly", {}, {{"dayNightSource", "schedule"}}, {GeneralField::dayNightSource},
                   {"recompute use=absent source=\"schedule\""}},
        RefreshRow{"dayFloorNeverWritten", {}, {{"dayDimFloor", 140}}, {GeneralField::dayFloor}, {}},
        RefreshRow{"nightFloor", {}, {{"nightDimFloor", 12}}, {GeneralField::nightFloor}, {}},
        RefreshRow{"softwareDimmingKeepsItsCopy", {}, {{"softwareDimmingEnabled", false}}, {}, {}},
        RefreshRow{"twoAtOnceInTabOrder", {}, {{"nightDimFloor", 12}, {"mediaReactEnabled", true}, {"dimPoolingMode", "sooner"}},
                   {GeneralField::mediaReactEnabled, GeneralField::poolingMode, GeneralField::nightFloor},
                   {"media enabled=true list=absent"}}),
    testing::rowName);

// softwareDimming starts true with its key absent and stays true after the store says false. A
// shortcut stored afterwards is not picked up either, and appear() reports nothing.
TEST(GeneralAppearRefreshExtras, TheShortcutAndSoftwareDimmingKeepTheirCopies) {
    Fixture f;
    GeneralTabModel model(f.services());
    f.defaults->set("softwareDimmingEnabled", false);
    f.store.setHotkey(settings::KeyCombo{46, 0x1800}, settings::HotkeyAction::togglePresetManual);
    EXPECT_TRUE(model.appear().empty());
    EXPECT_TRUE(model.state().softwareDimming);
    EXPECT_EQ(model.state().togglePresetHotkey, std::nullopt);
}

// A login item enabled outside the tab shows as a changed switch, so appear() runs the switch's
// steps and calls setLaunchAtLogin(on). The service finds the item already registered and leaves
// the status enabled.
TEST(GeneralAppearRefreshExtras, ALoginItemMadeElsewhereRunsTheStepsWhichFindNothingToDo) {
    Fixture f;
    GeneralTabModel model(f.services());
    f.status = LoginItemStatus::enabled;
    EXPECT_EQ(model.appear(), std::vector<GeneralField>{GeneralField::launchAtLoginEnabled});
    EXPECT_EQ(f.calls, std::vector<std::string>{"setLaunchAtLogin on"});
    EXPECT_EQ(f.status, LoginItemStatus::enabled);
    EXPECT_TRUE(model.state().launchAtLoginEnabled);
}

// ---- The user's changes ------------------------------------------------------------------------------------

struct ActionRow {
    const char* name;
    Stored before;
    std::function<void(GeneralTabModel&)> act;
    Stored expectedStored;  // checked key by key ("absent" for a removed key: an empty string value)
    std::vector<std::string> calls;
};
void PrintTo(const ActionRow& row, std::ostream* os) { *os << row.name; }
class GeneralUserChange : public ::testing::TestWithParam<ActionRow> {};
// Each row preloads its keys, acts, then checks only the keys it lists, so keys a row does not
// list are not checked.
TEST_P(GeneralUserChange, WritesFirstThenTells) {
    Fixture f;
    for (const auto& [k, v] : GetParam().before) f.defaults->set(k, v);
    GeneralTabModel model(f.services());
    GetParam().act(model);
    for (const auto& [k, v] : GetParam().expectedStored) {
        // Because an empty std::string means the key must be absent, no row can expect a key that
        // stores an empty string.
        if (v == rt::Value(std::string())) {
            EXPECT_FALSE(f.defaults->contains(k)) << k;
        } else {
            EXPECT_EQ(f.defaults->object(k), v) << k;
        }
    }
    EXPECT_EQ(f.calls, GetParam().calls);
}
// The same combination the seeding test stores; the rows compare it through its JSON, and the
// extras test compares it after reading it back from the store.
const settings::KeyCombo kCtrlAltM{46, 0x1800};
// Per the rows, each write lands before its service is told, since the records already show the
// new value. addMediaApp trims and lowercases ("  Firefox\t" stores "firefox"), stores a repeat
// once and still posts, and replaces a list that holds a non-string. Removing the last app stores
// an empty array rather than removing the key. Floors truncate on commit (12.7 stores 12). Picking
// the source already shown while the store holds unknown text writes nothing and tells no one.
INSTANTIATE_TEST_SUITE_P(
    Rows, GeneralUserChange,
    ::testing::Values(
        ActionRow{"mediaOn", {}, [](GeneralTabModel& m) { m.setMediaReactEnabled(true); }, {{"mediaReactEnabled", true}},
                  {"media enabled=true list=absent"}},
        ActionRow{"addTwoKeepsTheirOrder", {},
                  [](GeneralTabModel& m) {
                      // Two adds post twice, and each record shows the list as stored so far, in
                      // the order added rather than sorted.
                      m.addMediaApp("org.zeta.player");
                      m.addMediaApp("org.alpha.tv");
                  },
                  {{"mediaReactAppAllowlist", rt::StringArray{"org.zeta.player", "org.alpha.tv"}}},
                  {"media enabled=absent list=[org.zeta.player]",
                   "media enabled=absent list=[org.zeta.player,org.alpha.tv]"}},
        ActionRow{"addTakesTheIdentityRule", {}, [](GeneralTabModel& m) { m.addMediaApp("  Firefox\t"); },
                  {{"mediaReactAppAllowlist", rt::StringArray{"firefox"}}}, {"media enabled=absent list=[firefox]"}},
        ActionRow{"addWithoutUsableIdentityDoesNothing", {},
                  [](GeneralTabModel& m) {
                      // A blank name, one with a control character and one of 300 characters each
                      // return false, and none of them writes the list or posts.
                      EXPECT_FALSE(m.addMediaApp(" \t "));
                      EXPECT_FALSE(m.addMediaApp("bad\x01name"));
                      EXPECT_FALSE(m.addMediaApp(std::string(300, 'a')));
                  },
                  {{"mediaReactAppAllowlist", std::string()}}, {}},
        ActionRow{"addListedAgainPostsOnce", {{"mediaReactAppAllowlist", rt::StringArray{"mpv"}}},
                  [](GeneralTabModel& m) { m.addMediaApp("mpv"); }, {{"mediaReactAppAllowlist", rt::StringArray{"mpv"}}},
                  {"media enabled=absent list=[mpv]"}},
        ActionRow{"addToAWrongTypedListStoresOnlyTheNewOne", {{"mediaReactAppAllowlist", rt::Array{"vlc", 3}}},
                  [](GeneralTabModel& m) { m.addMediaApp("mpv"); }, {{"mediaReactAppAllowlist", rt::StringArray{"mpv"}}},
                  {"media enabled=absent list=[mpv]"}},
        ActionRow{"removeLastStoresEmpty", {{"mediaReactAppAllowlist", rt::StringArray{"mpv"}}},
                  [](GeneralTabModel& m) { m.removeMediaApp("mpv"); }, {{"mediaReactAppAllowlist", rt::StringArray{}}},
                  {"media enabled=absent list=[]"}},
        ActionRow{"floorsOn", {}, [](GeneralTabModel& m) { m.setUseDayNightFloor(true); }, {{"useDayNightFloor", true}},
                  {"recompute use=true source=absent", "floors use=true day=absent night=absent"}},
        ActionRow{"scheduleRecomputesWithoutTheCoordinator", {},
                  [](GeneralTabModel& m) { m.setDayNightSource(DayNightSource::schedule); },
                  {{"dayNightSource", "schedule"}}, {"recompute use=absent source=\"schedule\""}},
        ActionRow{"pickingTheShownSourceChangesNothing", {{"dayNightSource", "moon"}},
                  [](GeneralTabModel& m) { m.setDayNightSource(DayNightSource::system); }, {{"dayNightSource", "moon"}}, {}},
        ActionRow{"dayFloorCommit", {}, [](GeneralTabModel& m) { m.commitDayFloor(20); }, {{"dayDimFloor", 20}},
                  {"floors use=absent day=20 night=absent"}},
        ActionRow{"nightFloorCommitTruncates", {}, [](GeneralTabModel& m) { m.commitNightFloor(12.7); },
                  {{"nightDimFloor", 12}}, {"floors use=absent day=absent night=12"}},
        ActionRow{"floorZeroStoresZero", {}, [](GeneralTabModel& m) { m.commitDayFloor(0); }, {{"dayDimFloor", 0}},
                  {"floors use=absent day=0 night=absent"}},
        ActionRow{"softwareDimmingOffOneCall", {}, [](GeneralTabModel& m) { m.setSoftwareDimming(false); },
                  {{"softwareDimmingEnabled", false}}, {"software enabled=false"}},
        ActionRow{"stepStoredAtOnce", {}, [](GeneralTabModel& m) { m.setBrightnessKeyStep(10); }, {{"brightnessKeysStep", 10}},
                  {}},
        ActionRow{"stepFromAStored40", {{"brightnessKeysStep", 40}}, [](GeneralTabModel& m) { m.setBrightnessKeyStep(24); },
                  {{"brightnessKeysStep", 24}}, {}},
        ActionRow{"keysSwitch", {}, [](GeneralTabModel& m) { m.setBrightnessKeysEnabled(true); },
                  {{"brightnessKeysControlExternals", true}, {"brightnessKeysStep", std::string()}}, {}},
        ActionRow{"sourceWindow", {}, [](GeneralTabModel& m) { m.setActiveDisplaySource(ActiveDisplaySource::window); },
                  {{"activeDisplaySource", "window"}}, {}},
        ActionRow{"poolingLaterLeavesTheWindow", {},
                  [](GeneralTabModel& m) { m.setPoolingMode(DimPoolingMode::later); },
                  {{"dimPoolingMode", "later"}, {"dimPoolingWindow", std::string()}}, {}},
        ActionRow{"poolingWindowOnCommit", {}, [](GeneralTabModel& m) {
                      // Dragging only moves the copy; the commit stores 4.5 and no service is
                      // told.
                      m.dragPoolingWindow(4.0);
                      m.commitPoolingWindow(4.5);
                  },
                  {{"dimPoolingWindow", 4.5}}, {}},
        ActionRow{"fadeOutOnCommitOnly", {},
                  [](GeneralTabModel& m) {
                      // Neither drag stores; the commit writes only the fade-out duration and
                      // leaves the fade-in key absent.
                      m.dragDimDuration(1.7);
                      m.dragDimDuration(1.9);
                      m.commitDimDuration(2.0);
                  },
                  {{"transitionDimDuration", 2.0}, {"transitionRestoreDuration", std::string()}}, {}},
        ActionRow{"fadeInZero", {}, [](GeneralTabModel& m) { m.commitRestoreDuration(0); },
                  {{"transitionRestoreDuration", 0.0}}, {}},
        ActionRow{"resetStoresBothAndTellsNoOne", {{"transitionDimDuration", 2.4}, {"transitionRestoreDuration", 0.0}},
                  [](GeneralTabModel& m) {
                      // Reset writes both defaults, 1.5 out and 0.35 in, over the stored values
                      // and updates the copies without telling any service.
                      m.resetTransitions();
                      EXPECT_EQ(m.state().dimDuration, 1.5);
                      EXPECT_EQ(m.state().restoreDuration, 0.35);
                  },
                  {{"transitionDimDuration", 1.5}, {"transitionRestoreDuration", 0.35}}, {}},
        ActionRow{"recordShortcutStoresThenBinds", {}, [](GeneralTabModel& m) { m.setToggleHotkey(kCtrlAltM); },
                  {},  // the stored form: GeneralUserChangeExtras below
                  {"bind " + kCtrlAltM.toJson() + " stored=yes"}},
        ActionRow{"clearShortcutRemovesThenUnbinds", {}, [](GeneralTabModel& m) {
                      // Clearing removes the key before unbinding, so the second bind call sees
                      // stored=no and is given none.
                      m.setToggleHotkey(kCtrlAltM);
                      m.setToggleHotkey(std::nullopt);
                  },
                  {{"hotkey_togglePresetManual", std::string()}},
                  {"bind " + kCtrlAltM.toJson() + " stored=yes", "bind none stored=no"}},
        ActionRow{"smartDimSwitches", {},
                  [](GeneralTabModel& m) {
                      // These three switches only store their keys, and no service is told.
                      m.setDimOthersDuringFullscreen(true);
                      m.setDimWhenAway(false);
                      m.setFollowNativeBrightness(false);
                  },
                  {{"dimOthersDuringFullscreen", true}, {"dimWhenAway", false}, {"followNativeBrightness", false}}, {}}),
    testing::rowName);

// Reading back through the store yields the same combination, so setToggleHotkey stored it in the
// form the store parses.
TEST(GeneralUserChangeExtras, TheRecordedShortcutIsStoredAsItsJson) {
    Fixture f;
    GeneralTabModel model(f.services());
    model.setToggleHotkey(kCtrlAltM);
    EXPECT_EQ(f.store.hotkey(settings::HotkeyAction::togglePresetManual), kCtrlAltM);
}

// A floor drag moves the copy (the value text and the state line follow) and stores once, at its end.
TEST(GeneralFloors, ADragStoresOnceAndTellsTheCoordinatorOnce) {
    // Drags move the copy, so the state line already reads 20%. The store and the services stay
    // untouched until the commit, which writes once and notifies once with the switch seen as on.
    Fixture f;
    f.defaults->set("useDayNightFloor", true);
    GeneralTabModel model(f.services());
    for (double v : {29.0, 26.0, 23.0, 20.0}) model.dragDayFloor(v);
    EXPECT_EQ(dayNightStateLine(false, model.state().dayFloor, model.state().nightFloor),
              "Currently day \u2014 inactive displays fade to 20%.");
    EXPECT_FALSE(f.defaults->contains("dayDimFloor"));
    EXPECT_TRUE(f.calls.empty());
    model.commitDayFloor(20);
    EXPECT_EQ(f.defaults->object("dayDimFloor"), rt::Value(20));
    EXPECT_EQ(f.calls, std::vector<std::string>{"floors use=true day=20 night=absent"});
}

// Switching the floors off and on again leaves the stored source and day floor, and the floor
// copy, as they were.
TEST(GeneralFloors, TurningTheSwitchOffAndOnKeepsSourceAndFloors) {
    Fixture f;
    f.defaults->set("dayNightSource", "schedule");
    f.defaults->set("dayDimFloor", 44);
    GeneralTabModel model(f.services());
    model.setUseDayNightFloor(true);
    model.setUseDayNightFloor(false);
    model.setUseDayNightFloor(true);
    EXPECT_EQ(f.defaults->object("dayNightSource"), rt::Value("schedule"));
    EXPECT_EQ(f.defaults->object("dayDimFloor"), rt::Value(44));
    EXPECT_EQ(model.state().dayFloor, 44);
}

// ---- Launch at login -----------------------------------------------------------------------------------------

TEST(GeneralLaunchAtLogin, TurningOnRegisters) {
    // From notRegistered, registration succeeds with one service call: the switch turns on and no
    // approval is needed.
    Fixture f;
    GeneralTabModel model(f.services());
    model.setLaunchAtLogin(true);
    EXPECT_EQ(f.status, LoginItemStatus::enabled);
    EXPECT_TRUE(model.state().launchAtLoginEnabled);
    EXPECT_FALSE(model.state().launchNeedsApproval);
    EXPECT_EQ(f.calls, std::vector<std::string>{"setLaunchAtLogin on"});
}

// The failed call returns false, so the switch goes back to off and no approval note appears.
TEST(GeneralLaunchAtLogin, AFailedRegistrationPutsTheSwitchBackWithoutANote) {
    Fixture f;
    f.registerFails = true;
    GeneralTabModel model(f.services());
    model.setLaunchAtLogin(true);
    EXPECT_FALSE(model.state().launchAtLoginEnabled);
    EXPECT_FALSE(model.state().launchNeedsApproval);
    EXPECT_EQ(startupNote(model.state()), std::nullopt);
    // The switch going back runs the steps once more, which find nothing to do.
    EXPECT_EQ(f.calls, (std::vector<std::string>{"setLaunchAtLogin on", "setLaunchAtLogin off"}));
}

// A registered item is unregistered and the switch shows off.
TEST(GeneralLaunchAtLogin, TurningOffUnregisters) {
    Fixture f;
    f.status = LoginItemStatus::enabled;
    GeneralTabModel model(f.services());
    model.setLaunchAtLogin(false);
    EXPECT_EQ(f.status, LoginItemStatus::notRegistered);
    EXPECT_FALSE(model.state().launchAtLoginEnabled);
}

// When launch is unsupported, the service is never asked and the status stays notRegistered.
// startupNote explains the build-folder case.
TEST(GeneralLaunchAtLogin, ABuildFolderCannotRegisterAndSaysWhy) {
    Fixture f;
    f.supported = false;
    GeneralTabModel model(f.services());
    model.setLaunchAtLogin(true);
    EXPECT_TRUE(f.calls.empty());
    EXPECT_EQ(f.status, LoginItemStatus::notRegistered);
    EXPECT_EQ(startupNote(model.state()),
              "Launch at login needs the installed program (the package or `cmake --install`), not a build folder.");
}

// ---- Texts -----------------------------------------------------------------------------------------------------

TEST(GeneralTexts, HelpLinesAndLabels) {
    // Each source and pooling mode has its own help line and label; the footer is only checked for
    // one phrase.
    EXPECT_EQ(activeDisplayHelp(ActiveDisplaySource::cursor), "Follow the mouse.");
    EXPECT_EQ(activeDisplayHelp(ActiveDisplaySource::window),
              "Follow whichever display has the focused window. Needs a desktop that lets Halvane read it.");
    EXPECT_EQ(activeDisplayHelp(ActiveDisplaySource::either),
              "Follow whichever moved last \u2014 typing in a window or moving the cursor both count.");
    EXPECT_EQ(activeDisplaySourceLabel(ActiveDisplaySource::window), "Focused window");
    EXPECT_EQ(poolingHelp(DimPoolingMode::off), "Each display dims independently when its idle timer expires.");
    EXPECT_EQ(poolingHelp(DimPoolingMode::sooner), "Nearby displays dim together at the earliest deadline.");
    EXPECT_EQ(poolingHelp(DimPoolingMode::later), "Nearby displays wait so they dim together at the latest deadline.");
    EXPECT_EQ(poolingModeLabel(DimPoolingMode::later), "Sync to latest");
    EXPECT_EQ(dayNightHelp(DayNightSource::schedule), "Use the circadian day/night anchors below.");
    EXPECT_EQ(dayNightSourceLabel(DayNightSource::system), "System appearance");
    EXPECT_NE(compatibilityFooter().find("never dim below 15%, so a setup"), std::string::npos);
}

// The accessibility note shows only for the window or either source while access is not trusted.
// The pooling window control is hidden for off and shown for sooner.
TEST(GeneralTexts, TheAccessibilityNoteOnlyForAWindowSourceWithoutTrust) {
    EXPECT_FALSE(showsAccessibilityNote(ActiveDisplaySource::cursor, false));
    EXPECT_TRUE(showsAccessibilityNote(ActiveDisplaySource::window, false));
    EXPECT_TRUE(showsAccessibilityNote(ActiveDisplaySource::either, false));
    EXPECT_FALSE(showsAccessibilityNote(ActiveDisplaySource::window, true));
    EXPECT_FALSE(showsPoolingWindow(DimPoolingMode::off));
    EXPECT_TRUE(showsPoolingWindow(DimPoolingMode::sooner));
}

struct TextRow {
    const char* name;
    std::function<std::string()> text;
    std::string expected;
};
void PrintTo(const TextRow& row, std::ostream* os) { *os << row.name; }
class GeneralValueTexts : public ::testing::TestWithParam<TextRow> {};
// Per the rows, wholePercentText truncates toward zero (29.7 to 29, -3.5 to -3), does not clamp
// (140 stays), and shows the dash for NaN or values past 64-bit range. poolingWindowText keeps one
// decimal (3 gives "3.0s") without clamping (0.1 stays) and shows the dash for huge, NaN or
// infinite values. dayNightStateLine uses the night floor when its flag is true and the day floor
// otherwise.
TEST_P(GeneralValueTexts, Read) { EXPECT_EQ(GetParam().text(), GetParam().expected); }
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
INSTANTIATE_TEST_SUITE_P(
    Rows, GeneralValueTexts,
    ::testing::Values(TextRow{"step6", [] { return wholePercentText(6); }, "6%"},
                      TextRow{"step25", [] { return wholePercentText(25); }, "25%"},
                      TextRow{"floor0NotInstant", [] { return wholePercentText(0); }, "0%"},
                      TextRow{"floor140", [] { return wholePercentText(140); }, "140%"},
                      TextRow{"fractionTruncated", [] { return wholePercentText(29.7); }, "29%"},
                      TextRow{"negativeTowardZero", [] { return wholePercentText(-3.5); }, "-3%"},
                      TextRow{"nan", [] { return wholePercentText(kNaN); }, "\u2014"},
                      TextRow{"beyond64Bits", [] { return wholePercentText(1e300); }, "\u2014"},
                      TextRow{"poolingLow", [] { return poolingWindowText(0.5); }, "0.5s"},
                      TextRow{"poolingHigh", [] { return poolingWindowText(10); }, "10.0s"},
                      TextRow{"poolingDefault", [] { return poolingWindowText(3); }, "3.0s"},
                      TextRow{"poolingBelowRange", [] { return poolingWindowText(0.1); }, "0.1s"},
                      TextRow{"poolingHugeIsNoNumber", [] { return poolingWindowText(1e61); }, "\u2014"},
                      TextRow{"poolingNaN", [] { return poolingWindowText(kNaN); }, "\u2014"},
                      TextRow{"poolingMinusInfinity", [] { return poolingWindowText(-kInf); }, "\u2014"},
                      TextRow{"stateDay", [] { return dayNightStateLine(false, 30, 5); },
                              "Currently day \u2014 inactive displays fade to 30%."},
                      TextRow{"stateNight", [] { return dayNightStateLine(true, 30, 5); },
                              "Currently night \u2014 inactive displays fade to 5%."},
                      TextRow{"stateNightStoredAbove", [] { return dayNightStateLine(true, 30, 140); },
                              "Currently night \u2014 inactive displays fade to 140%."}),
    testing::rowName);

// Sorting is by code point, so uppercase comes before lowercase ("Z" before "a"). The stored list,
// by contrast, keeps the order in which apps were added.
TEST(GeneralMediaList, IsShownInCodePointOrder) {
    EXPECT_EQ(mediaAppsInDisplayOrder({"b", "Z", "a"}), (std::vector<std::string>{"Z", "a", "b"}));
    EXPECT_EQ(mediaAppsInDisplayOrder({"org.zeta.player", "org.alpha.tv"}),
              (std::vector<std::string>{"org.alpha.tv", "org.zeta.player"}));
}

TEST(GeneralSliders, AStoredValueOutsideTheRangeStandsAtItsEnd) {
    EXPECT_EQ(sliderPosition(9.0, kFadeRange), 3.0);
    EXPECT_EQ(sliderPosition(0.1, kPoolingWindowRange), 0.5);
    EXPECT_EQ(sliderPosition(140, kFloorRange), 100);
    EXPECT_EQ(sliderPosition(kNaN, kFloorRange), 0);
    EXPECT_EQ(sliderPosition(1.25, kFadeRange), 1.25);
}

}  // namespace
}  // namespace halvane::ui
