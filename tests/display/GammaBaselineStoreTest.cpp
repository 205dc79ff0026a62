// The state file of original gamma tables: round trip, damaged files and entries, permissions, location.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "display/GammaBaselineStore.hpp"
#include "runtime/Log.hpp"
#include "support/TempFolder.hpp"

namespace halvane::display {
namespace {

namespace fs = std::filesystem;
using platform::GammaTable;


// Streams the whole file through its buffer into a string, so a file that cannot be opened gives
// an empty string rather than an error.
std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the parent folders first, so a test can plant a file before the store has made its own
// folder; the temporary stream flushes and closes at the end of the statement.
void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A table whose entries do not survive a careless float/decimal round trip.
GammaTable oddTable() {
    GammaTable table;
    // Each channel gets 256 entries computed in float, and the round-trip test compares tables
    // with ==, so any rounding in the stored decimals would fail it.
    for (int i = 0; i < 256; ++i) {
        table.red.push_back(static_cast<float>(i) / 255.0f);
        table.green.push_back(static_cast<float>(i) / 257.0f + 1e-7f);
        table.blue.push_back(1.0f / 3.0f * static_cast<float>(i) / 255.0f);
    }
    return table;
}

// Each test gets its own temporary folder; the state file sits in a "halvane" subfolder that does
// not exist yet, so the store has to create it.
class GammaBaselineStoreTest : public ::testing::Test {
protected:
    halvane::testing::TempFolder folder{"halvane-gamma"};
    fs::path file = folder.path() / "halvane" / "gamma-baselines.json";
    // Records the log entries written during the test, so tests can check that each failure is
    // reported exactly once and at error level.
    rt::LogCapture logs;
};

// Two stores on the same path stand for two runs; the inner block ends the first store before the
// second one reads the file.
TEST_F(GammaBaselineStoreTest, SavedTablesComeBackExactlyInTheNextRun) {
    {
        GammaBaselineStore store(file);
        EXPECT_TRUE(store.keys().empty());
        EXPECT_TRUE(store.save("vms-4268-41120-7", oddTable()));
        EXPECT_TRUE(store.save("builtin", GammaTable::identity(4)));
        EXPECT_TRUE(store.remove("builtin"));
        // Removing a key that was never saved still reports success.
        EXPECT_TRUE(store.remove("never-saved"));
    }
    GammaBaselineStore next(file);
    EXPECT_EQ(next.keys(), std::vector<std::string>{"vms-4268-41120-7"});
    // The comparison is exact, so every float must come back with the same value it was saved
    // with.
    EXPECT_EQ(next.find("vms-4268-41120-7"), oddTable());
    EXPECT_FALSE(next.find("builtin"));

    // Checks the on-disk layout: a top-level version of 1 and a "baselines" object keyed by the
    // save key.
    const auto json = nlohmann::json::parse(readText(file));
    EXPECT_EQ(json["version"], 1);
    EXPECT_TRUE(json["baselines"].contains("vms-4268-41120-7"));
}

TEST_F(GammaBaselineStoreTest, FileIsPrivateAndNoTemporaryFileStays) {
    GammaBaselineStore store(file);
    ASSERT_TRUE(store.save("k", GammaTable::identity(8)));
    struct stat info{};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Masking with 0777 keeps only the permission bits, dropping the file-type bits of st_mode.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Counting the folder's entries shows that only the state file remains after a save, with
    // nothing left beside it.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

TEST_F(GammaBaselineStoreTest, DamagedFileIsMovedAsideAndReported) {
    // The text stops inside an array, so parsing it must fail.
    const std::string damaged = "{\"version\": 1, \"baselines\": {\"k\": [0.1,";
    writeText(file, damaged);
    GammaBaselineStore store(file);
    EXPECT_TRUE(store.keys().empty());
    EXPECT_FALSE(fs::exists(file));
    bool found = false;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().starts_with("gamma-baselines.json.corrupt-")) {
            found = true;
            EXPECT_EQ(readText(entry.path()), damaged);  // nothing of it is lost
        }
    }
    EXPECT_TRUE(found);
    // Exactly one error is logged for the damaged file, even though it is both unparsable and
    // moved aside.
    ASSERT_EQ(logs.records().size(), 1u);
    EXPECT_EQ(logs.records()[0].level, rt::LogLevel::error);

    // Once the damaged file is moved aside, a save writes a new file at the original path, and a
    // new store reads it back.
    EXPECT_TRUE(store.save("k", GammaTable::identity(2)));  // a fresh file replaces it
    EXPECT_TRUE(GammaBaselineStore(file).find("k"));
}

// Regression: a state file that existed but could not be read was taken for an empty one, moved aside as
// damaged, and replaced by the next save, losing the originals it held.
TEST_F(GammaBaselineStoreTest, UnreadableFileIsLeftAloneAndNeverOverwritten) {
    fs::create_directories(file / "unreadable");  // exists, but reading it fails
    GammaBaselineStore store(file);
    // An unreadable file gives an empty store, as a missing one does, but it also logs an error.
    EXPECT_TRUE(store.keys().empty());
    ASSERT_EQ(logs.records().size(), 1u);
    EXPECT_EQ(logs.records()[0].level, rt::LogLevel::error);

    EXPECT_TRUE(store.save("k", GammaTable::identity(2)));  // kept for this run
    EXPECT_EQ(store.find("k"), GammaTable::identity(2));
    // path() is empty once the read has failed, and the loop below shows that saves after that
    // point stay in memory only.
    EXPECT_EQ(store.path(), std::nullopt);
    EXPECT_TRUE(fs::exists(file / "unreadable"));
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        EXPECT_EQ(entry.path().filename(), file.filename()) << "nothing moved aside or written next to it";
    }
}

// A file that cannot be opened for another reason than its absence (a link loop, which root meets too) is
// not "nothing saved": its originals may be the only ones left.
TEST_F(GammaBaselineStoreTest, FileThatCannotBeOpenedIsNeverReplaced) {
    fs::create_directories(file.parent_path());
    // The two relative links point at each other inside the same folder, so opening the file fails
    // with a link loop rather than "not found".
    fs::create_symlink("loop", file);
    fs::create_symlink(file.filename(), file.parent_path() / "loop");
    GammaBaselineStore store(file);
    EXPECT_EQ(store.path(), std::nullopt);
    EXPECT_TRUE(store.save("k", GammaTable::identity(2)));
    // Both links still exist as links, so the save neither replaced nor removed them.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file.parent_path() / "loop")));
}

// Copying and writing back an unusable entry recursed once per level: a deeply nested file is damaged.
TEST_F(GammaBaselineStoreTest, DeeplyNestedFileIsMovedAside) {
    constexpr int kLevels = 100000;
    // The text is well-formed JSON; only its depth of 100000 nested arrays makes the store treat
    // it as damaged.
    const std::string text =
        R"({"version": 1, "baselines": {"k": )" + std::string(kLevels, '[') + std::string(kLevels, ']') + "}}";
    writeText(file, text);
    GammaBaselineStore store(file);
    EXPECT_TRUE(store.keys().empty());
    EXPECT_FALSE(fs::exists(file));
    // The save after the move-aside writes a fresh file; the count below then shows exactly one
    // aside copy, so the save did not move anything aside again.
    EXPECT_TRUE(store.save("k", GammaTable::identity(2)));
    std::size_t asideCount = 0;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().starts_with("gamma-baselines.json.corrupt-")) {
            ++asideCount;
            EXPECT_EQ(readText(entry.path()), text);
        }
    }
    EXPECT_EQ(asideCount, 1u);
}

TEST_F(GammaBaselineStoreTest, InvalidEntriesAreNeverUsedButKeptAsTheyWere) {
    struct Row {
        const char* key;
        const char* json;
    };
    // Each row breaks one rule: a value of 2, channels of unequal length, one entry per channel, a
    // missing channel, strings instead of numbers, and an array instead of an object.
    const Row rows[] = {
        {"outOfRange", R"({"red":[0,2],"green":[0,1],"blue":[0,1]})"},
        {"unequal", R"({"red":[0,0.5,1],"green":[0,1],"blue":[0,1]})"},
        {"tooShort", R"({"red":[0],"green":[0],"blue":[0]})"},
        {"missingChannel", R"({"red":[0,1],"green":[0,1]})"},
        {"notNumbers", R"({"red":["a","b"],"green":[0,1],"blue":[0,1]})"},
        {"notAnObject", R"([1,2,3])"},
    };
    nlohmann::json baselines = nlohmann::json::object();
    for (const Row& row : rows) baselines[row.key] = nlohmann::json::parse(row.json);
    baselines["good"] = {{"red", {0.0, 1.0}}, {"green", {0.0, 1.0}}, {"blue", {0.0, 1.0}}};
    writeText(file, nlohmann::json{{"version", 1}, {"baselines", baselines}}.dump());

    GammaBaselineStore store(file);
    EXPECT_EQ(store.keys(), std::vector<std::string>{"good"});
    for (const Row& row : rows) EXPECT_FALSE(store.find(row.key)) << row.key;
    // One log record per invalid entry, and none for "good".
    EXPECT_EQ(logs.records().size(), std::size(rows));

    ASSERT_TRUE(store.save("other", GammaTable::identity(3)));
    const auto json = nlohmann::json::parse(readText(file));
    // Rewriting the file for an unrelated key writes each invalid entry back exactly as it was
    // read, compared as parsed JSON.
    for (const Row& row : rows) EXPECT_EQ(json["baselines"][row.key], nlohmann::json::parse(row.json)) << row.key;
}

TEST_F(GammaBaselineStoreTest, MalformedTablesAreRefused) {
    GammaBaselineStore store(file);
    // Channels of lengths 2, 1 and 2 are refused; the refusal neither keeps the table in memory
    // nor creates the file.
    EXPECT_FALSE(store.save("k", GammaTable{{0.0f, 1.0f}, {0.0f}, {0.0f, 1.0f}}));
    EXPECT_FALSE(store.find("k"));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(GammaBaselineStoreTest, UnwritableFileKeepsTheTableForThisRun) {
    // A plain file stands where the store's folder would have to be created, so writing the state
    // file fails.
    const fs::path blocker = folder.path() / "not-a-folder";
    writeText(blocker, "x");
    GammaBaselineStore store(blocker / "gamma-baselines.json");
    EXPECT_FALSE(store.save("k", GammaTable::identity(2)));
    EXPECT_EQ(store.find("k"), GammaTable::identity(2));
    // The failed write is reported once, yet find still returns the table saved in this run.
    EXPECT_EQ(logs.records().size(), 1u);
}

TEST(GammaBaselineStoreLocation, FollowsTheStateHomeThenHome) {
    // Restores each variable on scope exit, or unsets it if it was unset before, so other tests
    // see the original environment even when an expectation fails.
    struct SavedEnv {
        const char* name;
        std::optional<std::string> value;
        explicit SavedEnv(const char* n) : name(n) {
            if (const char* v = std::getenv(n)) value = v;
        }
        ~SavedEnv() {
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    } state("XDG_STATE_HOME"), home("HOME");

    ::setenv("XDG_STATE_HOME", "/var/state-home", 1);
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(GammaBaselineStore::standardPath(), fs::path("/var/state-home/halvane/gamma-baselines.json"));
    ::setenv("XDG_STATE_HOME", "relative/path", 1);  // not absolute: ignored, as XDG asks
    EXPECT_EQ(GammaBaselineStore::standardPath(), fs::path("/home/someone/.local/state/halvane/gamma-baselines.json"));
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("HOME");
    // With neither variable set there is no standard path, and standardPath returns nullopt rather
    // than a relative path.
    EXPECT_EQ(GammaBaselineStore::standardPath(), std::nullopt);
}

TEST(GammaBaselineStoreMemory, WorksWithoutAFile) {
    // A store built without a path keeps everything in memory, and save and remove succeed there.
    GammaBaselineStore store;
    EXPECT_TRUE(store.save("k", GammaTable::identity(2)));
    EXPECT_EQ(store.find("k"), GammaTable::identity(2));
    EXPECT_TRUE(store.remove("k"));
    EXPECT_TRUE(store.keys().empty());
}

}  // namespace
}  // namespace halvane::display
