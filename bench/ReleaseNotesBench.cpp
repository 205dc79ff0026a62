// Reading release notes as large as the update sheet accepts them (256 KiB), from the bytes off the
// network to every line's runs, all kept at once as the sheet keeps them: the text made safe and cut,
// the blocks, and each block's inline markup. One benchmark per kind of notes:
//  - ordinary: headings, bullets and paragraphs with strong, emphasis, code and links;
//  - deepNesting: one line of 12,000 nested brackets and links around one word, then one of marks nested
//    about 28,000 deep;
//  - manyLinks: lines that are each a link with a 200-byte address around styled text;
//  - unclosedMarks: lines full of marks, backticks and brackets that never close;
//  - alternatingStyles: one line that changes style every three bytes (the most runs per byte).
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

constexpr std::size_t kSize = kMaxNotesBytes;

std::string fill(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; out.size() < kSize; ++i) out += lines[i % lines.size()] + "\n";
    out.resize(kSize);
    return out;
}

std::string ordinary() {
    return fill({"# Halvane 2.4", "## What's new", "- **Focus dimming** follows the window you type in, not the pointer.",
                 "- Brightness keys reach `DDC/CI` monitors that answer slowly; see [the notes](https://example.org/notes/2.4).",
                 "A paragraph of plain words about the release, with *emphasis*, __strong__ and a link to "
                 "[the issue tracker](https://example.org/issues?state=closed&milestone=2.4).",
                 "", "* Fixed: the popover kept an *old* preset after a **hot-plug**."});
}

std::string deepNesting() {
    constexpr int kDepth = 12'000;
    std::string out;
    for (int i = 0; i < kDepth; ++i) out += '[';
    out += "word";
    for (int i = 0; i < kDepth; ++i) out += "](https://e.org)";
    out += "\n";
    const std::size_t side = (kSize - out.size() - 1) / 2;
    return out + std::string(side, '*') + "x" + std::string(side, '*');
}

std::string manyLinks() {
    const std::string address = "https://example.org/releases/" + std::string(200, 'a');
    return fill({"[*styled* **link** `text` and more words](" + address + ")"});
}

std::string unclosedMarks() {
    return fill({"2*3 and a_b ` then **bold [x](y and __under *em `code [link](https://e.org \\"});
}

std::string alternatingStyles() {
    std::string out;
    while (out.size() + 3 <= kSize) out += "*a*";
    return out;
}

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

void BM_Ordinary(benchmark::State& state) { run(state, ordinary()); }
void BM_DeepNesting(benchmark::State& state) { run(state, deepNesting()); }
void BM_ManyLinks(benchmark::State& state) { run(state, manyLinks()); }
void BM_UnclosedMarks(benchmark::State& state) { run(state, unclosedMarks()); }
void BM_AlternatingStyles(benchmark::State& state) { run(state, alternatingStyles()); }

BENCHMARK(BM_Ordinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepNesting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyLinks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnclosedMarks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlternatingStyles)->Unit(benchmark::kMillisecond);

}  // namespace
