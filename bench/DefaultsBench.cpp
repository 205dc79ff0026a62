// Cost of the preferences store on the paths every component takes on each access: a typed read, and a
// set (memory update plus hand-off to the background writer; the disk write itself is off the caller).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/DefaultsStore.hpp"

using namespace halvane::rt;
namespace fs = std::filesystem;

namespace {

struct TempStore {
    TempStore() {
        std::string pattern = (fs::temp_directory_path() / "halvane-defaults-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        folder = pattern;
        store = DefaultsStore::atPath(folder / "preferences.json");
        // A realistic domain: a few dozen scalars and some per-display dictionaries.
        for (int i = 0; i < 40; ++i) store->set("key" + std::to_string(i), i * 0.5);
        for (int i = 0; i < 4; ++i) {
            Dictionary perDisplay;
            for (int d = 0; d < 6; ++d) perDisplay["display-" + std::to_string(d)] = d * 10;
            store->set("byDisplay" + std::to_string(i), perDisplay);
        }
        store->flush();
    }
    ~TempStore() {
        store.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    fs::path folder;
    std::unique_ptr<DefaultsStore> store;
};

void BM_DoubleRead(benchmark::State& state) {
    TempStore t;
    const std::string key = "key7";
    for (auto _ : state) benchmark::DoNotOptimize(t.store->doubleValue(key));
}
BENCHMARK(BM_DoubleRead);

void BM_BoolReadAbsent(benchmark::State& state) {
    TempStore t;
    const std::string key = "neverStored";
    for (auto _ : state) benchmark::DoNotOptimize(t.store->boolValue(key));
}
BENCHMARK(BM_BoolReadAbsent);

void BM_DictionaryRead(benchmark::State& state) {
    TempStore t;
    const std::string key = "byDisplay2";
    for (auto _ : state) benchmark::DoNotOptimize(t.store->dictionaryValue(key));
}
BENCHMARK(BM_DictionaryRead);

void BM_SetScalar(benchmark::State& state) {
    TempStore t;
    const std::string key = "key3";
    std::int64_t i = 0;
    for (auto _ : state) t.store->set(key, ++i);
    t.store->flush();  // after the timed loop: the disk write is not part of the caller's cost
}
BENCHMARK(BM_SetScalar);

void BM_UpdateDictionaryEntry(benchmark::State& state) {
    TempStore t;
    const std::string key = "byDisplay1";
    std::int64_t i = 0;
    for (auto _ : state) {
        t.store->update(key, [&](std::optional<Value> current) -> std::optional<Value> {
            Dictionary d = current && current->is<Dictionary>() ? *current->getIf<Dictionary>() : Dictionary{};
            d["display-3"] = ++i % 100;
            return d;
        });
    }
    t.store->flush();  // after the timed loop: the disk write is not part of the caller's cost
}
BENCHMARK(BM_UpdateDictionaryEntry);

}  // namespace
