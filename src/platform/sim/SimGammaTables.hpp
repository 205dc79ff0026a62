#pragma once
// SimGammaTables: the simulated desk's gamma tables. Each display a test adds has a current table (the
// identity ramp of 256 entries unless another is given); reads return it, truncated to the caller's
// capacity, and writes replace it. Displays the test never added answer GammaError::unknownDisplay.
//
// Failure injection, per display, until cleared:
//   failReads(id, error)   reads answer `error` (GammaError::none clears it)
//   emptyReads(id, on)     reads succeed with no entries
//   failWrites(id, error)  writes answer `error` and change nothing (GammaError::none clears it)
// A write of a table that is not well formed is refused with illegalArgument, as the port says.
//
// Every successful write is also recorded (writes(id)), so tests can see what was written and how often.
//
// Thread-safe: every method may be called from any thread.

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/GammaTables.hpp"

namespace halvane::platform::sim {

class SimGammaTables final : public GammaTables {
public:
    static constexpr std::size_t kDefaultEntries = 256;

    // --- GammaTables ---
    ReadResult read(DisplayID display, std::size_t capacity) override;
    GammaError write(DisplayID display, const GammaTable& table) override;

    // --- scripting from tests ---
    // Adds a display (or resets one) whose current table is `table`, the identity ramp when absent.
    void addDisplay(DisplayID display, std::optional<GammaTable> table = std::nullopt);
    void removeDisplay(DisplayID display);
    // Replaces a display's current table without counting it as a write (what another program, or a run
    // that crashed, left behind). The display is added when unknown.
    void setTable(DisplayID display, GammaTable table);
    // The current table, or none for an unknown display.
    std::optional<GammaTable> table(DisplayID display) const;

    void failReads(DisplayID display, GammaError error);
    void emptyReads(DisplayID display, bool on);
    void failWrites(DisplayID display, GammaError error);

    std::vector<GammaTable> writes(DisplayID display) const;
    std::size_t writeCount(DisplayID display) const;
    std::size_t readCount(DisplayID display) const;
    // Forgets the recorded writes and read counts (tables and failure modes stay).
    void clearHistory();

private:
    struct Entry {
        GammaTable table;
        GammaError readError = GammaError::none;
        bool emptyReads = false;
        GammaError writeError = GammaError::none;
        std::vector<GammaTable> writes;
        std::size_t reads = 0;
    };

    mutable std::mutex mutex_;
    std::map<DisplayID, Entry> displays_;
};

}  // namespace halvane::platform::sim
