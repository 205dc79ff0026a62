/*
 * Keeps one entry per display in a mutex-guarded map: the current gamma table, injected read and
 * write failures, a read counter and a log of successful writes. read and write serve the
 * GammaTables port from that map, and the test methods edit it or inspect it. Every method takes
 * the same lock, so tests may script and inspect from any thread.
 */
#include "platform/sim/SimGammaTables.hpp"

#include <algorithm>

namespace halvane::platform::sim {

GammaTables::ReadResult SimGammaTables::read(DisplayID display, std::size_t capacity) {
    std::lock_guard lock(mutex_);
    auto it = displays_.find(display);
    // An unknown display is answered without counting a read.
    if (it == displays_.end()) return {GammaError::unknownDisplay, {}};
    Entry& entry = it->second;
    // Counted before the checks, so failed, refused and empty reads all count.
    ++entry.reads;
    // An injected error takes precedence over a bad capacity.
    if (entry.readError != GammaError::none) return {entry.readError, {}};
    if (capacity < GammaTable::kMinEntries) return {GammaError::illegalArgument, {}};
    if (entry.emptyReads) return {GammaError::none, {}};
    // The answer is truncated to the caller's capacity and never padded: a 256-entry table read
    // with capacity 1024 yields 256 entries, and with capacity 64 (if that is allowed) the first
    // 64.
    const std::size_t n = std::min(capacity, entry.table.size());
    ReadResult result;
    result.table.red.assign(entry.table.red.begin(), entry.table.red.begin() + static_cast<std::ptrdiff_t>(n));
    result.table.green.assign(entry.table.green.begin(), entry.table.green.begin() + static_cast<std::ptrdiff_t>(n));
    result.table.blue.assign(entry.table.blue.begin(), entry.table.blue.begin() + static_cast<std::ptrdiff_t>(n));
    return result;
}

GammaError SimGammaTables::write(DisplayID display, const GammaTable& table) {
    std::lock_guard lock(mutex_);
    auto it = displays_.find(display);
    if (it == displays_.end()) return GammaError::unknownDisplay;
    Entry& entry = it->second;
    // An injected failure comes before the well-formedness check, and any refused write leaves
    // both the table and the log untouched.
    if (entry.writeError != GammaError::none) return entry.writeError;
    if (!table.isWellFormed()) return GammaError::illegalArgument;
    entry.table = table;
    entry.writes.push_back(table);
    return GammaError::none;
}

void SimGammaTables::addDisplay(DisplayID display, std::optional<GammaTable> table) {
    std::lock_guard lock(mutex_);
    Entry entry;
    entry.table = table ? std::move(*table) : GammaTable::identity(kDefaultEntries);
    // Assigning a fresh Entry also resets an existing display's failure modes, read count and
    // write log.
    displays_[display] = std::move(entry);
}

void SimGammaTables::removeDisplay(DisplayID display) {
    std::lock_guard lock(mutex_);
    displays_.erase(display);
}

void SimGammaTables::setTable(DisplayID display, GammaTable table) {
    std::lock_guard lock(mutex_);
    // operator[] creates an entry for an unknown display; the write log and read count stay as
    // they were.
    displays_[display].table = std::move(table);
}

std::optional<GammaTable> SimGammaTables::table(DisplayID display) const {
    std::lock_guard lock(mutex_);
    auto it = displays_.find(display);
    if (it == displays_.end()) return std::nullopt;
    return it->second.table;
}

void SimGammaTables::failReads(DisplayID display, GammaError error) {
    std::lock_guard lock(mutex_);
    // Only known displays are affected; for an unknown ID the call does nothing rather than adding
    // it, and the same goes for emptyReads and failWrites.
    if (auto it = displays_.find(display); it != displays_.end()) it->second.readError = error;
}

void SimGammaTables::emptyReads(DisplayID display, bool on) {
    std::lock_guard lock(mutex_);
    if (auto it = displays_.find(display); it != displays_.end()) it->second.emptyReads = on;
}

void SimGammaTables::failWrites(DisplayID display, GammaError error) {
    std::lock_guard lock(mutex_);
    if (auto it = displays_.find(display); it != displays_.end()) it->second.writeError = error;
}

std::vector<GammaTable> SimGammaTables::writes(DisplayID display) const {
    std::lock_guard lock(mutex_);
    auto it = displays_.find(display);
    // An unknown display has an empty log, as it has no entry to hold one.
    return it == displays_.end() ? std::vector<GammaTable>{} : it->second.writes;
}

std::size_t SimGammaTables::writeCount(DisplayID display) const {
    std::lock_guard lock(mutex_);
    auto it = displays_.find(display);
    return it == displays_.end() ? 0 : it->second.writes.size();
}

std::size_t SimGammaTables::readCount(DisplayID display) const {
    std::lock_guard lock(mutex_);
    auto it = displays_.find(display);
    return it == displays_.end() ? 0 : it->second.reads;
}

void SimGammaTables::clearHistory() {
    std::lock_guard lock(mutex_);
    for (auto& [id, entry] : displays_) {
        entry.writes.clear();
        entry.reads = 0;
    }
}

}  // namespace halvane::platform::sim
