#include "display/GammaBaselineStore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "runtime/Log.hpp"

namespace halvane::display {

namespace fs = std::filesystem;

namespace {

const rt::Log& log() {
    static const rt::Log instance("brightness");
    return instance;
}

constexpr int kFormatVersion = 1;
constexpr mode_t kFileMode = 0600;

std::string errnoText(int error) { return std::strerror(error); }

bool writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Temporary file in the same folder, fsync, rename over the file, fsync of the folder: after a crash the
// file is either the old one or the new one, never a part of one.
bool writeAtomically(const fs::path& file, const std::string& text, std::string& error) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        // A folder we make is private; an existing one is left as its owner set it.
        fs::create_directories(folder, ec);
        if (ec) {
            error = "create folder " + folder.string() + ": " + ec.message();
            return false;
        }
        ::chmod(folder.c_str(), 0700);
    }
    std::string temp = (folder / (file.filename().string() + ".tmp-XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "create temporary file in " + folder.string() + ": " + errnoText(errno);
        return false;
    }
    if (::fchmod(fd, kFileMode) != 0 || !writeAll(fd, text) || ::fsync(fd) != 0) {
        error = "write " + temp + ": " + errnoText(errno);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    if (::close(fd) != 0 || ::rename(temp.c_str(), file.c_str()) != 0) {
        error = "replace " + file.string() + ": " + errnoText(errno);
        ::unlink(temp.c_str());
        return false;
    }
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);  // best effort: some file systems refuse fsync on folders
        ::close(dirFd);
    }
    return true;
}

std::optional<std::vector<float>> decodeChannel(const nlohmann::json& json) {
    if (!json.is_array()) return std::nullopt;
    std::vector<float> out;
    out.reserve(json.size());
    for (const auto& entry : json) {
        if (!entry.is_number()) return std::nullopt;
        out.push_back(static_cast<float>(entry.get<double>()));
    }
    return out;
}

std::optional<platform::GammaTable> decodeTable(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    platform::GammaTable table;
    for (auto [name, channel] : {std::pair{"red", &table.red}, {"green", &table.green}, {"blue", &table.blue}}) {
        auto it = json.find(name);
        if (it == json.end()) return std::nullopt;
        auto decoded = decodeChannel(*it);
        if (!decoded) return std::nullopt;
        *channel = std::move(*decoded);
    }
    if (!table.isWellFormed()) return std::nullopt;
    return table;
}

nlohmann::json encodeTable(const platform::GammaTable& table) {
    auto channel = [](const std::vector<float>& values) {
        nlohmann::json out = nlohmann::json::array();
        for (float v : values) out.push_back(static_cast<double>(v));
        return out;
    };
    return {{"red", channel(table.red)}, {"green", channel(table.green)}, {"blue", channel(table.blue)}};
}

// Renames a damaged file to "<file>.corrupt-<unix seconds>[-n]" without replacing an existing file.
std::optional<fs::path> moveAside(const fs::path& file) {
    const std::string base = file.string() + ".corrupt-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    for (int n = 0; n < 1000; ++n) {
        const fs::path candidate = n == 0 ? base : base + "-" + std::to_string(n);
        std::error_code ec;
        if (fs::exists(candidate, ec)) continue;
        if (::rename(file.c_str(), candidate.c_str()) == 0) return candidate;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

GammaBaselineStore::GammaBaselineStore() = default;

GammaBaselineStore::GammaBaselineStore(fs::path file) : file_(std::move(file)) { load(); }

std::optional<fs::path> GammaBaselineStore::standardPath() {
    const fs::path name = fs::path("halvane") / "gamma-baselines.json";
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state && fs::path(state).is_absolute()) {
        return fs::path(state) / name;
    }
    if (const char* home = std::getenv("HOME"); home && *home && fs::path(home).is_absolute()) {
        return fs::path(home) / ".local" / "state" / name;
    }
    return std::nullopt;
}

void GammaBaselineStore::load() {
    std::ifstream in(*file_, std::ios::binary);
    if (!in) return;  // no file yet: nothing saved
    std::stringstream text;
    text << in.rdbuf();
    in.close();

    nlohmann::json root = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    const bool usable = root.is_object() && (!root.contains("baselines") || root["baselines"].is_object());
    if (!usable) {
        const auto aside = moveAside(*file_);
        log().error("gamma baselines file %{public}s is damaged; moved aside to %{public}s", file_->c_str(),
                    aside ? aside->c_str() : "(could not move it)");
        return;
    }
    if (!root.contains("baselines")) return;
    for (const auto& [key, value] : root["baselines"].items()) {
        if (auto table = decodeTable(value)) {
            entries_[key] = std::move(*table);
        } else {
            log().error("gamma baseline for %{public}s in %{public}s is not a valid table; ignored", key.c_str(),
                        file_->c_str());
            unusable_[key] = value;
        }
    }
}

bool GammaBaselineStore::persistLocked() {
    if (!file_) return true;
    nlohmann::json baselines = nlohmann::json::object();
    for (const auto& [key, value] : unusable_) baselines[key] = value;
    for (const auto& [key, table] : entries_) baselines[key] = encodeTable(table);
    const nlohmann::json root = {{"version", kFormatVersion}, {"baselines", baselines}};
    std::string error;
    if (!writeAtomically(*file_, root.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", error)) {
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
    if (!table.isWellFormed()) return false;
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end() && it->second == table && !unusable_.contains(key)) return true;
    entries_[key] = table;
    unusable_.erase(key);
    return persistLocked();
}

bool GammaBaselineStore::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    const bool had = entries_.erase(key) > 0;
    if (!had) return true;
    return persistLocked();
}

std::vector<std::string> GammaBaselineStore::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& [key, table] : entries_) out.push_back(key);
    return out;
}

}  // namespace halvane::display
