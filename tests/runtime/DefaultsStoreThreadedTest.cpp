/*
 * Stress-tests DefaultsStore with real threads. In the first test, two threads run
 * read-modify-write updates on a counter and a dictionary. In the second, three writers set arrays
 * and flush now and then while a reader checks every array it sees for torn values. The third test
 * calls an in-memory reset while a writer is still running. Each test works in a fresh temporary
 * folder, and the tests that persist reopen the file with atPath to check that the final values
 * reached disk.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "runtime/DefaultsStore.hpp"
#include "support/TempFolder.hpp"

using namespace halvane::rt;
namespace fs = std::filesystem;

namespace {


// Each thread runs this many update pairs, so a single lost increment shows up as a counter below
// 20000.
constexpr int kIncrements = 10000;

TEST(DefaultsStoreThreaded, ConcurrentUpdatesLoseNothing) {
    halvane::testing::TempFolder dir{"halvane-defaults"};
    const fs::path file = dir.path() / "preferences.json";
    {
        auto store = DefaultsStore::atPath(file);
        auto increment = [&] {
            for (int i = 0; i < kIncrements; ++i) {
                // update passes the closure the current value, empty when the key is absent, and
                // stores what it returns. The test expects the whole read-modify-write to be
                // atomic against other update calls; otherwise both threads could read the same
                // count and one increment would vanish.
                store->update("counter", [](std::optional<Value> current) -> std::optional<Value> {
                    return DefaultsStore::toInteger(current.value_or(Value(0))) + 1;
                });
                // Read-modify-write of a collection, as the settings layer does with its dictionaries.
                store->update("perThread", [i](std::optional<Value> current) -> std::optional<Value> {
                    // The update starts from an empty dictionary when the key is absent or holds a
                    // value of another type.
                    Dictionary d = current && current->is<Dictionary>() ? *current->getIf<Dictionary>() : Dictionary{};
                    // i % 16 limits the keys to "0" through "15", so both threads together leave
                    // exactly 16 entries, which is the size checked after the joins.
                    d[std::to_string(i % 16)] = i;
                    return d;
                });
            }
        };
        std::thread a(increment), b(increment);
        a.join();
        b.join();
        EXPECT_EQ(store->integerValue("counter"), 2 * kIncrements);
        EXPECT_EQ(store->dictionaryValue("perThread")->size(), 16u);
        store->flush();
    }
    // The inner scope flushed and then destroyed the first store, so reopening the same path shows
    // whether the counter reached the file.
    EXPECT_EQ(DefaultsStore::atPath(file)->integerValue("counter"), 2 * kIncrements);
}

TEST(DefaultsStoreThreaded, ReadersWritersAndFlushFromManyThreads) {
    halvane::testing::TempFolder dir{"halvane-defaults"};
    const fs::path file = dir.path() / "preferences.json";
    auto store = DefaultsStore::atPath(file);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};

    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        writers.emplace_back([&, t] {
            const std::string key = "writer" + std::to_string(t);
            for (int i = 1; i <= 2000; ++i) {
                // Each value pairs a number with its own text, for example {1500, "1500"}, so a
                // reader seeing mismatched elements has observed a half-written value.
                store->set(key, Array{i, std::to_string(i)});  // both elements always agree
                // Each writer flushes at i = 500, 1000, 1500 and 2000, so flushes race with the
                // other writers' sets and with the reader.
                if (i % 500 == 0) store->flush();
            }
        });
    }
    std::thread reader([&] {
        while (!stop.load()) {
            for (int t = 0; t < 3; ++t) {
                auto a = store->arrayValue("writer" + std::to_string(t));
                if (!a) continue;
                // The reader counts a read as torn when the integer in element 0, turned back into
                // text, differs from the string in element 1.
                if (std::to_string(DefaultsStore::toInteger((*a)[0])) != *(*a)[1].getIf<std::string>()) ++torn;
            }
            (void)store->snapshot();
            (void)store->boolValue("writer0");
        }
    });
    for (auto& w : writers) w.join();
    stop = true;
    reader.join();
    store->flush();
    EXPECT_EQ(torn.load(), 0);

    // A write made on one thread is seen at once by a read on another.
    std::thread([&] { store->set("handoff", 7); }).join();
    std::thread([&] { EXPECT_EQ(store->integerValue("handoff"), 7); }).join();

    // The store is destroyed before reopening. The expectations then require each writer's last
    // array {2000, "2000"} on disk, and also handoff, which was set after the last explicit flush.
    store.reset();
    auto reloaded = DefaultsStore::atPath(file);
    for (int t = 0; t < 3; ++t) EXPECT_EQ(reloaded->arrayValue("writer" + std::to_string(t)), (Array{2000, "2000"}));
    EXPECT_EQ(reloaded->integerValue("handoff"), 7);
}

TEST(DefaultsStoreThreaded, ResetWhileOthersWrite) {
    halvane::testing::TempFolder dir{"halvane-defaults"};
    auto store = DefaultsStore::atPath(dir.path() / "preferences.json");
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) store->set("k", i);
    });
    // The reset can run while the writer is still setting k. Afterwards path() must be empty, so
    // later sets and the flush no longer point the store at a file.
    store->resetToMemoryForTesting();
    writer.join();
    store->flush();
    EXPECT_EQ(store->path(), std::nullopt);
}

}  // namespace
