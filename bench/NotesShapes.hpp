#pragma once
// Release notes of every shape the benchmarks read and lay out, each as large as the update sheet accepts
// them (256 KiB):
//  - ordinary: headings, bullets and paragraphs with strong, emphasis, code and links;
//  - sheetOrdinary: the update sheet's own long notes (short lines, headings, bullets and links);
//  - deepNesting: one line of 12,000 nested brackets and links around one word, then one of marks nested
//    about 28,000 deep;
//  - manyLinks: lines that are each a link with a 200-byte address around styled text;
//  - unclosedMarks: lines full of marks, backticks and brackets that never close;
//  - alternatingStyles: one line that changes style every three bytes ("**a**b": strong and plain letters);
//  - starA: "*a" over and over on one line (every other letter emphasised);
//  - starUnderscore: "*_" over and over on one line (a run of marks at every byte);
//  - brackets: "[" over and over on one line (no break opportunity anywhere);
//  - styledLines: short lines that each change style eight times;
//  - oneCharLines: a letter on every line (the most blocks per byte).

#include <string>
#include <vector>

#include "ui/models/ReleaseNotes.hpp"

namespace halvane::bench::notes {

inline constexpr std::size_t kSize = ui::kMaxNotesBytes;

inline std::string fill(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; out.size() < kSize; ++i) out += lines[i % lines.size()] + "\n";
    out.resize(kSize);
    return out;
}

inline std::string repeated(const std::string& unit) {
    std::string out;
    while (out.size() + unit.size() <= kSize) out += unit;
    return out;
}

inline std::string ordinary() {
    return fill({"# Halvane 2.4", "## What's new", "- **Focus dimming** follows the window you type in, not the pointer.",
                 "- Brightness keys reach `DDC/CI` monitors that answer slowly; see [the notes](https://example.org/notes/2.4).",
                 "A paragraph of plain words about the release, with *emphasis*, __strong__ and a link to "
                 "[the issue tracker](https://example.org/issues?state=closed&milestone=2.4).",
                 "", "* Fixed: the popover kept an *old* preset after a **hot-plug**."});
}

inline std::string sheetOrdinary() {
    std::string notes;
    int i = 0;
    while (notes.size() < kSize) {
        notes += "# Release " + std::to_string(i) + "\n";
        notes += "Halvane keeps the display you look at bright and dims the others, **now faster**.\n";
        notes += "## Fixes\n- A display unplugged while dimming comes back lit\n";
        notes += "- See [the notes](https://example.org/notes/" + std::to_string(i) + ") for `details`\n\n";
        ++i;
    }
    return notes;
}

inline std::string deepNesting() {
    constexpr int kDepth = 12'000;
    std::string out;
    for (int i = 0; i < kDepth; ++i) out += '[';
    out += "word";
    for (int i = 0; i < kDepth; ++i) out += "](https://e.org)";
    out += "\n";
    const std::size_t side = (kSize - out.size() - 1) / 2;
    return out + std::string(side, '*') + "x" + std::string(side, '*');
}

inline std::string manyLinks() {
    const std::string address = "https://example.org/releases/" + std::string(200, 'a');
    return fill({"[*styled* **link** `text` and more words](" + address + ")"});
}

inline std::string unclosedMarks() {
    return fill({"2*3 and a_b ` then **bold [x](y and __under *em `code [link](https://e.org \\"});
}

inline std::string alternatingStyles() { return repeated("**a**b"); }
inline std::string starA() { return repeated("*a"); }
inline std::string starUnderscore() { return repeated("*_"); }
inline std::string brackets() { return std::string(kSize, '['); }
inline std::string styledLines() { return fill({"*a* **b** `c` _d_ *e* **f** `g` _h_"}); }
inline std::string oneCharLines() { return fill({"a"}); }

struct Shape {
    const char* name;
    std::string (*make)();
};

inline const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all{
        {"ordinary", ordinary},
        {"sheetOrdinary", sheetOrdinary},
        {"deepNesting", deepNesting},
        {"manyLinks", manyLinks},
        {"unclosedMarks", unclosedMarks},
        {"alternatingStyles", alternatingStyles},
        {"starA", starA},
        {"starUnderscore", starUnderscore},
        {"brackets", brackets},
        {"styledLines", styledLines},
        {"oneCharLines", oneCharLines},
    };
    return all;
}

}  // namespace halvane::bench::notes
