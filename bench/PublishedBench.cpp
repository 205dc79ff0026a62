// Cost of publishing: a Published fanned out to ten subscribers, and a Subject send through the
// removeDuplicates + map chain the coordinator uses.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/NotificationCenter.hpp"
#include "runtime/Published.hpp"
#include "runtime/Subject.hpp"
#include "runtime/VirtualRuntime.hpp"

using namespace halvane::rt;

// One set() of a changed value reaching ten subscribers.
static void BM_PublishedFanOutTo10(benchmark::State& state) {
    Published<int> value{0};
    long long sum = 0;
    std::vector<Subscription> subs;
    for (int i = 0; i < 10; ++i) subs.push_back(value.sink([&sum](const int& v) { sum += v; }));
    int next = 0;
    for (auto _ : state) value.set(++next);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PublishedFanOutTo10);

// One set() of an unchanged value (onChange): the comparison only.
static void BM_PublishedUnchangedSet(benchmark::State& state) {
    Published<int> value{7};
    std::vector<Subscription> subs;
    for (int i = 0; i < 10; ++i)
        subs.push_back(value.sink([](const int& v) { benchmark::DoNotOptimize(v); }));
    for (auto _ : state) benchmark::DoNotOptimize(value.set(7));
}
BENCHMARK(BM_PublishedUnchangedSet);

// One send through removeDuplicates + map to one subscriber; every value differs from the previous one.
static void BM_SubjectRemoveDuplicatesMap(benchmark::State& state) {
    Subject<int> subject;
    long long sum = 0;
    Subscription sub = subject.stream()
                           .removeDuplicates()
                           .map([](int v) { return static_cast<long long>(v) * 2; })
                           .sink([&sum](const long long& v) { sum += v; });
    int next = 0;
    for (auto _ : state) subject.send(++next);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SubjectRemoveDuplicatesMap);

// A notification with one user-info entry to one synchronous observer.
static void BM_NotificationPostSync(benchmark::State& state) {
    NotificationCenter center;
    long long sum = 0;
    Subscription sub = center.observe(
        "n", nullptr, [&sum](const Notification& n) { sum += n.intValue("displayID").value_or(0); });
    for (auto _ : state) center.post("n", {{"displayID", std::int64_t{1}}});
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_NotificationPostSync);
