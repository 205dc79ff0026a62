#pragma once
// GammaBaselineStore: the original gamma tables of the displays we dim on the software path, kept in a
// small state file so that they outlive the process. Why: a dimmed table stays on the display when the
// program crashes or is killed while dimmed. Without a record, the next run would read that dimmed table
// and take it for the original, and the display could never be brought back to its real colours. With
// the record, the next run writes the saved originals back at start and uses a saved original instead of
// reading the display whenever it has one.
//
// Entries are keyed by a display's stable key (the string DisplayKey gives: it survives reconnection and
// restarts, unlike a display ID). An entry is saved when a baseline is first captured from the display and
// removed when the display's tables have been written back. Entries of displays that went away stay
// until the display is seen again.
//
// File: $XDG_STATE_HOME/halvane/gamma-baselines.json (XDG_STATE_HOME when set and absolute, else
// ~/.local/state), or the path given. Format (version 1):
//   {"version": 1, "baselines": {"<key>": {"red": [..], "green": [..], "blue": [..]}, ...}}
// with entries 0.0...1.0, three channels of equal length (2...256). Every change rewrites the file
// atomically (rt::writeFileAtomically), mode 0600; missing folders are made 0700. A file that does not
// parse is moved aside to "<file>.corrupt-<unix seconds>" and reported; an entry that is not a usable
// original (GammaTable::isUsableOriginal: all zeros, flat or falling tables are not) is reported, never
// used, and kept in the file as it was. A file that exists but cannot be read,
// or a damaged one that cannot be moved aside, is reported and left alone: the store then keeps its
// entries in memory only for this run rather than overwrite originals it could not read.
//
// Thread-safe: every method may be called from any thread (the brightness controller's strand in practice).

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/GammaTables.hpp"

namespace halvane::display {

class GammaBaselineStore {
public:
    // A store that keeps its entries in memory only (tests; no state folder).
    GammaBaselineStore();
    // A store backed by `file`, loaded at once.
    explicit GammaBaselineStore(std::filesystem::path file);
    GammaBaselineStore(const GammaBaselineStore&) = delete;
    GammaBaselineStore& operator=(const GammaBaselineStore&) = delete;

    // $XDG_STATE_HOME/halvane/gamma-baselines.json, else ~/.local/state/halvane/gamma-baselines.json;
    // nullopt when neither variable gives an absolute folder.
    static std::optional<std::filesystem::path> standardPath();

    std::optional<platform::GammaTable> find(const std::string& key) const;
    // Stores the entry (a table that is no usable original is refused). Returns false when it could not be
    // written to the file; it is then still kept in memory for this run.
    bool save(const std::string& key, const platform::GammaTable& table);
    // Removes the entry; returns false when the file could not be rewritten.
    bool remove(const std::string& key);
    // Keys of the usable entries, in key order.
    std::vector<std::string> keys() const;

    std::optional<std::filesystem::path> path() const { return file_; }

private:
    void load();
    bool persistLocked();

    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> file_;
    std::map<std::string, platform::GammaTable> entries_;
    std::map<std::string, nlohmann::json> unusable_;  // kept verbatim, never used
};

}  // namespace halvane::display
