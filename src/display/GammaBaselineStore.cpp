/*
 * Loads the baseline file once, in the constructor, into two maps: decodable tables go to
 * entries_, undecodable entries stay as raw JSON in unusable_ so that rewriting the file keeps
 * them. save and remove change the maps under mutex_ and rewrite the whole file through
 * persistLocked, which merges both maps. An empty file_ makes the store memory-only: after the
 * default constructor, or after load found the file unreadable, or damaged and impossible to move
 * aside. find and keys read entries_ only.
 */
#include "display/GammaBaselineStore.hpp"

#include <cstdlib>

#include "runtime/AtomicFile.hpp"
#include "runtime/DefaultsJson.hpp"
#include "runtime/Log.hpp"

namespace halvane::display {

namespace fs = std::filesystem;

namespace {

// Created on first use and shared by every call.
const rt::Log& log() {
    static const rt::Log instance("brightness");
    return instance;
}

constexpr int kFormatVersion = 1;
constexpr mode_t kFileMode = 0600;
// The file is nested three levels deep ({"baselines": {"<key>": {"red": [...]}}}).
constexpr std::size_t kMaxNesting = 32;

// Any non-number entry rejects the whole channel; an empty array decodes to an empty channel and
// is left to isUsableOriginal.
std::optional<std::vector<float>> decodeChannel(const nlohmann::json& json) {
    if (!json.is_array()) return std::nullopt;
    std::vector<float> out;
    out.reserve(json.size());
    for (const auto& entry : json) {
        if (!entry.is_number()) return std::nullopt;
        // Read as double and narrowed to float, so an integer entry such as 1 becomes 1.0f.
        out.push_back(static_cast<float>(entry.get<double>()));
    }
    return out;
}

std::optional<platform::GammaTable> decodeTable(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    platform::GammaTable table;
    // Each name is bound to its table member; a missing key or a bad channel rejects the whole
    // table.
    for (auto [name, channel] : {std::pair{"red", &table.red}, {"green", &table.green}, {"blue", &table.blue}}) {
        auto it = json.find(name);
        if (it == json.end()) return std::nullopt;
        auto decoded = decodeChannel(*it);
        if (!decoded) return std::nullopt;
        *channel = std::move(*decoded);
    }
    if (!table.isUsableOriginal()) return std::nullopt;
    return table;
}

nlohmann::json encodeTable(const platform::GammaTable& table) {
    auto channel = [](const std::vector<float>& values) {
        nlohmann::json out = nlohmann::json::array();
        // Widening float to double is exact, so decoding the file gives back the same floats and
        // save's equality check still matches after a reload.
        for (float v : values) out.push_back(static_cast<double>(v));
        return out;
    };
    return {{"red", channel(table.red)}, {"green", channel(table.green)}, {"blue", channel(table.blue)}};
}

}  // namespace

GammaBaselineStore::GammaBaselineStore() = default;

GammaBaselineStore::GammaBaselineStore(fs::path file) : file_(std::move(file)) { load(); }

std::optional<fs::path> GammaBaselineStore::standardPath() {
    const fs::path name = fs::path("halvane") / "gamma-baselines.json";
    // Both variables must be non-empty and absolute; a relative XDG_STATE_HOME is skipped in
    // favour of HOME.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state && fs::path(state).is_absolute()) {
        return fs::path(state) / name;
    }
    if (const char* home = std::getenv("HOME"); home && *home && fs::path(home).is_absolute()) {
        return fs::path(home) / ".local" / "state" / name;
    }
    return std::nullopt;
}

void GammaBaselineStore::load() {
    // Copied because file_ may be reset below while the path is still needed for the log messages.
    const fs::path file = *file_;
    (void)rt::removeStaleTemporaryFiles(file);  // left by a run killed while writing
    std::string text, error;
    // missing, failed and ok are the three outcomes handled; only ok goes on to parsing.
    switch (rt::readFileContents(file, text, error)) {
        case rt::FileRead::missing:
            return;  // nothing saved yet
        case rt::FileRead::failed:
            // Neither trusted nor overwritten: the originals in it may be the only ones left.
            log().error("gamma baselines file %{public}s cannot be read (%{public}s); not saving to it in this run",
                        file.c_str(), error.c_str());
            // From here on persistLocked writes nothing, so saves in this run live only in memory.
            file_.reset();
            return;
        case rt::FileRead::ok:
            break;
    }

    // A file nested deeper than any table is damaged (and copying or writing such an entry back would
    // recurse once per level).
    const bool tooDeep = rt::defaultsjson::nestingDepth(text) > kMaxNesting;
    // A discarded value is not an object, so too deep text and text that fails to parse both take
    // the damaged path below.
    nlohmann::json root = tooDeep ? nlohmann::json(nlohmann::json::value_t::discarded)
                                  : nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    // A file without "baselines" is accepted as empty; "version" is not checked.
    const bool usable = root.is_object() && (!root.contains("baselines") || root["baselines"].is_object());
    if (!usable) {
        std::string moveError;
        // Once the file is moved aside, file_ is kept, so the next save writes a fresh file at the
        // same path.
        if (const auto aside = rt::moveFileAside(file, moveError)) {
            log().error("gamma baselines file %{public}s is damaged; moved aside to %{public}s", file.c_str(),
                        aside->c_str());
        } else {
            log().error("gamma baselines file %{public}s is damaged and could not be moved aside (%{public}s); not "
                        "saving to it in this run",
                        file.c_str(), moveError.c_str());
            file_.reset();
        }
        return;
    }
    if (!root.contains("baselines")) return;
    for (const auto& [key, value] : root["baselines"].items()) {
        if (auto table = decodeTable(value)) {
            entries_[key] = std::move(*table);
        } else {
            log().error("gamma baseline for %{public}s in %{public}s is not a valid table; ignored", key.c_str(),
                        file.c_str());
            unusable_[key] = value;
        }
    }
}

// Callers must hold mutex_; save and remove do.
bool GammaBaselineStore::persistLocked() {
    if (!file_) return true;
    nlohmann::json baselines = nlohmann::json::object();
    // Written before entries_, so a usable table overwrites a raw entry under the same key.
    for (const auto& [key, value] : unusable_) baselines[key] = value;
    for (const auto& [key, table] : entries_) baselines[key] = encodeTable(table);
    // Rebuilt from the maps alone: any other top-level field of the loaded file is dropped on the
    // first rewrite.
    const nlohmann::json root = {{"version", kFormatVersion}, {"baselines", baselines}};
    std::string error;
    // The replace handler turns invalid UTF-8 in keys or strings into replacement characters
    // instead of throwing.
    const std::string text = root.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // On failure the maps keep the change; only the file lags behind.
    if (!rt::writeFileAtomically(*file_, text, kFileMode, error)) {
        log().error("gamma baselines not saved: %{public}s", error.c_str());
        return false;
    }
    return true;
}

std::optional<platform::GammaTable> GammaBaselineStore::find(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

bool GammaBaselineStore::save(const std::string& key, const platform::GammaTable& table) {
    // Checked before taking the lock; a refused table returns false, the same as a failed write.
    if (!table.isUsableOriginal()) return false;
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    // An identical table needs no rewrite.
    if (it != entries_.end() && it->second == table && !unusable_.contains(key)) return true;
    entries_[key] = table;
    // A valid save supersedes any raw, unusable entry stored under the key.
    unusable_.erase(key);
    return persistLocked();
}

bool GammaBaselineStore::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    // Only usable entries are removed; a raw unusable entry with this key stays in the file, and
    // no rewrite happens.
    const bool had = entries_.erase(key) > 0;
    if (!had) return true;
    return persistLocked();
}

std::vector<std::string> GammaBaselineStore::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(entries_.size());
    // std::map iteration yields the keys sorted.
    for (const auto& [key, table] : entries_) out.push_back(key);
    return out;
}

}  // namespace halvane::display
