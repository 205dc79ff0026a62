#pragma once
// GammaTables: the port to each display's gamma transfer tables (the colour lookup the display's output
// applies to every pixel). The brightness controller dims displays that cannot be dimmed in hardware by
// writing scaled-down tables here, and writes the saved original tables back when it stops.
//
// Tables
// ------
// - A GammaTable has three channels, red, green and blue, each a list of transfer-table entries: entry i
//   of n is the output level for the input level i / (n - 1). Entries are 32-bit floats from 0.0 (black)
//   to 1.0 (full intensity).
// - The three channels of a table always have the same length, from kMinEntries to kMaxEntries entries
//   (isWellFormed()). Backends whose hardware tables have another size (XRandR CRTCs commonly have 256,
//   some drivers 1024 or 4096) resample linearly on read and on write, so the callers only ever see
//   tables of at most kMaxEntries entries.
//
// Operations
// ----------
// - read(display, capacity): the display's current tables, at most `capacity` entries per channel. An
//   error other than GammaError::none comes with an empty table; success may also come with an empty
//   table when the backend has no entries to give (callers treat that as a failure of its own).
// - write(display, table): replaces the display's tables. A table that is not well formed is refused with
//   GammaError::illegalArgument and nothing is written.
// - Display IDs are those of the DisplayServer port. An ID the backend does not know (a display that went
//   away) gives GammaError::unknownDisplay.
//
// Nothing is persisted by a backend: tables written here stay until the next write, a mode change or the
// display server restarting, and a backend never remembers the tables it found. Remembering the original
// tables (so that a crash while dimmed cannot make a dimmed table look like the original) is the
// brightness controller's job (GammaBaselineStore).
//
// Threads: called from the brightness controller's strand, which has a thread of its own; a backend must
// be safe to call from that one thread while other threads use the display server. Calls are
// synchronous and short (no waiting on the display).
//
// Unsupported backends (no gamma control, e.g. a compositor that offers none): read and write return
// GammaError::unsupported.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace halvane::platform {

using DisplayID = std::uint32_t;

// Result codes of the gamma calls; 0 is success. The numeric values appear in log lines.
enum class GammaError : int {
    none = 0,
    failure = 1,          // the backend failed for a reason of its own
    illegalArgument = 2,  // a table that is not well formed, or a capacity below kMinEntries
    unknownDisplay = 3,   // no such display (any more)
    unsupported = 4,      // the backend cannot read or set gamma tables at all
};
const char* toString(GammaError error);

struct GammaTable {
    static constexpr std::size_t kMinEntries = 2;
    static constexpr std::size_t kMaxEntries = 256;

    std::vector<float> red;
    std::vector<float> green;
    std::vector<float> blue;

    bool operator==(const GammaTable&) const = default;

    // Number of entries per channel (the red channel's length).
    std::size_t size() const { return red.size(); }
    // Three channels of one length from kMinEntries to kMaxEntries, every entry finite and in 0.0...1.0.
    bool isWellFormed() const;
    // Well formed, and every channel rises from its first entry to its last without falling on the way
    // (a drop of less than one 8-bit step, kOriginalTolerance, is rounding and allowed). Only such a table
    // may be kept as a display's original: some servers read ramps back as zeros, and restoring an
    // all-zero, flat or falling "original" would leave the display black or inverted.
    bool isUsableOriginal() const;
    static constexpr float kOriginalTolerance = 1.0f / 255.0f;

    // The identity ramp of n entries (entry i = i / (n - 1)) on all three channels.
    static GammaTable identity(std::size_t n);
};

class GammaTables {
public:
    struct ReadResult {
        GammaError error = GammaError::none;
        GammaTable table;  // empty unless error is none
    };

    virtual ~GammaTables() = default;

    virtual ReadResult read(DisplayID display, std::size_t capacity) = 0;
    virtual GammaError write(DisplayID display, const GammaTable& table) = 0;
};

}  // namespace halvane::platform
