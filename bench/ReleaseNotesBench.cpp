// Reading release notes as large as the update sheet accepts them (256 KiB), from the bytes off the
// network to every line's runs, all kept at once as the sheet keeps them: the text made safe and cut,
// the blocks, and each block's inline markup. One benchmark per shape of notes (NotesShapes.hpp).
// Counters: "peak_heap_mb", the most heap in use above the start while the notes are read and held
// (counted by this program's operator new), and "notes_kb", the size of the input.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "NotesShapes.hpp"
#include "ui/models/ReleaseNotes.hpp"

namespace {

std::atomic<long long> gInUse{0};
std::atomic<long long> gPeak{0};

void counted(void* p) {
    const long long now = gInUse.fetch_add(static_cast<long long>(malloc_usable_size(p))) + static_cast<long long>(malloc_usable_size(p));
    long long peak = gPeak.load();
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

// The replaced operators pair malloc with free themselves; GCC's check of inlined new/delete pairs cannot
// see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    counted(p);
    return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    gInUse.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

using namespace halvane::ui;

// Everything the sheet holds for the notes: the blocks and every line's runs.
struct Read {
    std::vector<NotesBlock> blocks;
    std::vector<InlineLine> lines;
};

Read readNotes(const std::string& bytes) {
    Read read;
    const PreparedNotes prepared = preparedNotesText(bytes);
    read.blocks = parseNotes(prepared.text);
    read.lines.reserve(read.blocks.size());
    for (const NotesBlock& block : read.blocks) {
        if (block.kind != NotesBlockKind::blank) read.lines.push_back(parseInline(block.text));
    }
    return read;
}

void run(benchmark::State& state, const std::string& notes) {
    long long peakAbove = 0;
    for (auto _ : state) {
        const long long start = gInUse.load();
        gPeak.store(start);
        {
            Read read = readNotes(notes);
            benchmark::DoNotOptimize(read);
        }
        peakAbove = std::max(peakAbove, gPeak.load() - start);
    }
    state.counters["peak_heap_mb"] = static_cast<double>(peakAbove) / (1024.0 * 1024.0);
    state.counters["notes_kb"] = static_cast<double>(notes.size()) / 1024.0;
}

const bool registered = [] {
    for (const auto& shape : halvane::bench::notes::shapes()) {
        benchmark::RegisterBenchmark((std::string("BM_ReadNotes/") + shape.name).c_str(),
                                     [make = shape.make](benchmark::State& state) { run(state, make()); })
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
