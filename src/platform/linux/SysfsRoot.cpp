/*
 * Gives read and write access to sysfs-style files below a chosen root directory, so the same code
 * works on the real tree or on a test tree. Every public call first maps its absolute system path
 * under the root through path(), then does one small system or std::filesystem operation and turns
 * any failure into nullopt, an empty list or an errno value. readInteger and readNumber build on
 * readText, which does a single bounded read and trims the text. No state is kept besides the
 * root.
 */
#include "platform/linux/SysfsRoot.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <unistd.h>

namespace halvane::platform {

namespace {
constexpr std::size_t kMaxRead = 4096;

// Strips newlines, spaces, tabs, carriage returns and NULs from the end, but only spaces and tabs
// from the start. For example "  12\n\0" becomes "12".
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\t' || s.back() == '\r' ||
                          s.back() == '\0')) {
        s.remove_suffix(1);
    }
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}
}  // namespace

SysfsRoot::SysfsRoot(std::filesystem::path root) : root_(std::move(root)) {}

// The leading slashes must be dropped: appending an absolute path with operator/ would replace
// root_ entirely. With root "/tmp/t", "/sys/class" becomes "/tmp/t/sys/class".
std::filesystem::path SysfsRoot::path(std::string_view absolute) const {
    while (!absolute.empty() && absolute.front() == '/') absolute.remove_prefix(1);
    return root_ / std::filesystem::path(absolute);
}

std::optional<std::string> SysfsRoot::readText(std::string_view absolute) const {
    const auto p = path(absolute);
    // O_NONBLOCK keeps the open from waiting on a file that blocks.
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string text(kMaxRead, '\0');
    ssize_t n;
    do {
        // Only one read() is made, so at most kMaxRead bytes are seen and any longer content is
        // left out.
        n = ::read(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0) return std::nullopt;
    text.resize(static_cast<std::size_t>(n));
    return std::string(trimmed(text));
}

std::optional<std::int64_t> SysfsRoot::readInteger(std::string_view absolute) const {
    auto text = readText(absolute);
    if (!text || text->empty()) return std::nullopt;
    std::int64_t value = 0;
    const char* end = text->data() + text->size();
    // The whole trimmed text must parse. "42\n" gives 42, but "42 kHz" or "+42" give nullopt,
    // because from_chars accepts no '+' and no trailing characters.
    auto [ptr, ec] = std::from_chars(text->data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::optional<double> SysfsRoot::readNumber(std::string_view absolute) const {
    auto text = readText(absolute);
    if (!text || text->empty()) return std::nullopt;
    double value = 0;
    const char* end = text->data() + text->size();
    auto [ptr, ec] = std::from_chars(text->data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::optional<std::string> SysfsRoot::linkTargetName(std::string_view absolute) const {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(path(absolute), ec);
    if (ec) return std::nullopt;
    // Only the raw target's last component counts. A target that ends in a slash, ".", or ".." has
    // no usable name and gives nullopt.
    auto name = target.filename().string();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

std::optional<std::filesystem::path> SysfsRoot::resolved(std::string_view absolute) const {
    std::error_code ec;
    auto target = std::filesystem::canonical(path(absolute), ec);
    if (ec) return std::nullopt;
    return target;
}

std::vector<std::string> SysfsRoot::list(std::string_view absoluteDirectory) const {
    std::vector<std::string> names;
    std::error_code ec;
    // When the directory cannot be opened, the result is empty. The names are sorted so that
    // callers see the same order on every run.
    std::filesystem::directory_iterator it(path(absoluteDirectory), ec);
    if (ec) return names;
    for (const auto& entry : it) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool SysfsRoot::exists(std::string_view absolute) const {
    std::error_code ec;
    return std::filesystem::exists(path(absolute), ec);
}

bool SysfsRoot::isDirectory(std::string_view absolute) const {
    std::error_code ec;
    return std::filesystem::is_directory(path(absolute), ec);
}

int SysfsRoot::writeText(std::string_view absolute, std::string_view text) const {
    const auto p = path(absolute);
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. O_TRUNC
    // replaces the old content.
    int fd = ::open(p.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return errno;
    ssize_t n;
    do {
        n = ::write(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    // A write that takes fewer bytes than given counts as EIO. The errno is captured before
    // close() can change it.
    const int error = n < 0 ? errno : (static_cast<std::size_t>(n) != text.size() ? EIO : 0);
    ::close(fd);
    return error;
}

}  // namespace halvane::platform
