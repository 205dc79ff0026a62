/*
 * Finds installed applications from desktop entry files. The data folders come from XDG_DATA_HOME
 * (or HOME/.local/share) and then XDG_DATA_DIRS, and the locale comes from LC_ALL, LC_MESSAGES or
 * LANG. applications() walks each folder's applications directory and maps each .desktop path to a
 * desktop file ID; the first folder that holds an ID wins. Each file is read with a size bound and
 * handed to parse(), which reads only the [Desktop Entry] group, picks a localized or plain name,
 * derives the identity from StartupWMClass or the file ID, and keeps the icon only when it is a
 * theme name or an absolute path.
 */
#include "platform/linux/DesktopEntries.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <system_error>

#include "platform/WindowServer.hpp"
#include "platform/linux/X11WindowServer.hpp"

namespace halvane::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kGroup = "[Desktop Entry]";
constexpr std::string_view kSuffix = ".desktop";

// Carriage returns are stripped only at the end, so CRLF lines parse like LF lines.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Only the exact lowercase "true" counts; "True" or "1" is false.
bool isTrue(std::string_view value) { return value == "true"; }

// At most `cap` bytes of a regular file (a link to one is followed); nothing for anything else. Opened
// without blocking, so a FIFO or a device put in place of the file cannot stall the reader.
std::optional<std::string> readRegularFile(const fs::path& path, std::size_t cap, bool wholeOrNothing) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // With wholeOrNothing a file larger than cap is refused outright; otherwise only its first cap
    // bytes are read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (wholeOrNothing && static_cast<std::uintmax_t>(st.st_size) > cap)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out;
    // One spare byte lets the read notice a file that grew past cap after fstat: used then reaches
    // cap + 1.
    out.resize(cap + (wholeOrNothing ? 1 : 0));
    std::size_t used = 0;
    while (used < out.size()) {
        const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the file; other errors also stop the read, keeping what arrived.
        if (n <= 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (wholeOrNothing && used > cap) return std::nullopt;  // grew since fstat
    out.resize(used);
    return out;
}

std::string lowerAscii(std::string s) {
    for (char& c : s) {
        // Only ASCII letters change; other bytes, including UTF-8 sequences, stay as they are.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Text from a file made safe to keep and show.
std::string showable(std::string_view bytes) {
    return x11::sanitizeText(bytes, X11WindowProperties::TextType::utf8, DesktopEntries::kMaxNameBytes);
}

}  // namespace

DesktopEntries::DesktopEntries(std::vector<fs::path> dataFolders, std::string locale)
    : folders_(std::move(dataFolders)), locale_(std::move(locale)) {}

DesktopEntries DesktopEntries::fromEnvironment() {
    return DesktopEntries(dataFoldersFromEnvironment(), messagesLocaleFromEnvironment());
}

std::vector<fs::path> DesktopEntries::dataFoldersFromEnvironment() {
    std::vector<fs::path> out;
    auto add = [&](const fs::path& p) {
        // Relative paths and repeats are dropped; the order kept is the search order, in which
        // earlier folders win.
        if (p.is_absolute() && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    };
    // XDG_DATA_HOME counts only when set, non-empty and absolute; otherwise HOME/.local/share is
    // used.
    if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home && fs::path(home).is_absolute()) {
        add(home);
    } else if (const char* h = std::getenv("HOME"); h && *h) {
        add(fs::path(h) / ".local/share");
    }
    // The default applies when XDG_DATA_DIRS is unset or empty.
    std::string_view dirs = "/usr/local/share/:/usr/share/";
    if (const char* d = std::getenv("XDG_DATA_DIRS"); d && *d) dirs = d;
    while (!dirs.empty()) {
        const std::size_t colon = dirs.find(':');
        const std::string_view one = dirs.substr(0, colon);
        // Empty pieces, as in "a::b" or after a trailing colon, are skipped.
        if (!one.empty()) add(fs::path(std::string(one)));
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return out;
}

std::string DesktopEntries::messagesLocaleFromEnvironment() {
    // The first variable that is set and non-empty wins, in this order.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* v = std::getenv(name); v && *v) return v;
    }
    return {};
}

// Example: "sr_RS.UTF-8@latin" loses ".UTF-8" and splits into language sr, country RS and modifier
// latin, giving sr_RS@latin, sr_RS, sr@latin and sr, most specific first.
std::vector<std::string> DesktopEntries::localeKeys(std::string_view locale) {
    // C and POSIX give no keys, so only the plain Name is used.
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};
    std::string_view modifier;
    if (const std::size_t at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at + 1);
        locale = locale.substr(0, at);
    }
    if (const std::size_t dot = locale.find('.'); dot != std::string_view::npos) locale = locale.substr(0, dot);
    std::string_view lang = locale, country;
    if (const std::size_t u = locale.find('_'); u != std::string_view::npos) {
        lang = locale.substr(0, u);
        country = locale.substr(u + 1);
    }
    // A locale with no language part, such as "_US", gives no keys.
    if (lang.empty()) return {};
    const std::string l(lang), c(country), m(modifier);
    std::vector<std::string> keys;
    if (!c.empty() && !m.empty()) keys.push_back(l + "_" + c + "@" + m);
    if (!c.empty()) keys.push_back(l + "_" + c);
    if (!m.empty()) keys.push_back(l + "@" + m);
    keys.push_back(l);
    return keys;
}

std::string DesktopEntries::unescape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A lone backslash at the very end is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            // Unknown escapes, such as "\;", keep both characters.
            default:
                out += '\\';
                out += value[i];
        }
    }
    return out;
}

bool DesktopEntries::isThemeIconName(std::string_view icon) {
    // The limit is 255 bytes; a slash makes it a path and control characters are refused, so only
    // a bare name passes.
    if (icon.empty() || icon.size() > 255) return false;
    return std::none_of(icon.begin(), icon.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == '/' || u < 0x20 || u == 0x7F;
    });
}

std::optional<DesktopApplication> DesktopEntries::parse(std::string_view text, const std::string& desktopFileID,
                                                        const std::string& locale) {
    const std::vector<std::string> wanted = localeKeys(locale);
    bool inGroup = false;
    bool seenGroup = false;
    std::optional<std::string> type, name, icon, wmClass;
    std::map<std::string, std::string, std::less<>> localizedNames;
    bool hidden = false, noDisplay = false;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, nl));
        // A last line without a newline is still read.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Only the first group is the entry; later groups (actions) are not read.
            if (seenGroup) break;
            seenGroup = true;
            inGroup = line == kGroup;
            // A first group other than [Desktop Entry] ends the parse, and the file is rejected
            // below.
            if (!inGroup) break;
            continue;
        }
        // Key lines before the first group header are ignored.
        if (!inGroup) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trimmed(line.substr(0, eq));
        const std::string_view value = trimmed(line.substr(eq + 1));
        // The first occurrence of a key counts.
        auto once = [&](std::optional<std::string>& slot) {
            if (!slot) slot = unescape(value);
        };
        if (key == "Type") {
            once(type);
        } else if (key == "Name") {
            once(name);
        } else if (key == "Icon") {
            once(icon);
        } else if (key == "StartupWMClass") {
            once(wmClass);
        } else if (key == "Hidden") {
            // Hidden and NoDisplay take their last occurrence, unlike the keys read once.
            hidden = isTrue(value);
        } else if (key == "NoDisplay") {
            noDisplay = isTrue(value);
        } else if (key.size() > 6 && key.substr(0, 5) == "Name[" && key.back() == ']') {
            const std::string lang(key.substr(5, key.size() - 6));
            if (std::find(wanted.begin(), wanted.end(), lang) != wanted.end()) {
                localizedNames.try_emplace(lang, unescape(value));
            }
        }
    }
    // An entry counts only when its first group was [Desktop Entry], it is not Hidden and Type is
    // exactly Application (a missing Type fails too).
    if (!seenGroup || !inGroup || hidden || type != std::string("Application")) return std::nullopt;

    std::optional<std::string> identity;
    // StartupWMClass is tried first; when applicationIdentity refuses it, the file ID without
    // ".desktop" is tried, so "org.example.Editor.desktop" gives "org.example.Editor".
    if (wmClass) identity = applicationIdentity(*wmClass, {}, {});
    if (!identity) {
        std::string_view id = desktopFileID;
        // An ID that is nothing but ".desktop" keeps its suffix.
        if (id.size() > kSuffix.size() && id.substr(id.size() - kSuffix.size()) == kSuffix) {
            id.remove_suffix(kSuffix.size());
        }
        identity = applicationIdentity(id, {}, {});
    }
    // An entry with no usable identity is rejected.
    if (!identity) return std::nullopt;

    DesktopApplication app;
    app.identity = *identity;
    app.desktopFileID = desktopFileID;
    app.noDisplay = noDisplay;
    // Localized names go most specific first; one that is empty after sanitizing and trimming
    // falls through to the next, then to the plain Name, then to the identity.
    for (const std::string& k : wanted) {
        if (auto it = localizedNames.find(k); it != localizedNames.end()) {
            app.name = std::string(trimmed(showable(it->second)));
            if (!app.name.empty()) break;
        }
    }
    if (app.name.empty() && name) app.name = std::string(trimmed(showable(*name)));
    if (app.name.empty()) app.name = app.identity;
    // The icon is kept only as a theme name or as an absolute path of at most 4096 bytes without a
    // NUL byte; anything else leaves it unset.
    if (icon && (isThemeIconName(*icon) || (fs::path(*icon).is_absolute() && icon->size() <= 4096 &&
                                            icon->find('\0') == std::string::npos))) {
        app.icon = *icon;
    }
    return app;
}

std::vector<DesktopApplication> DesktopEntries::applications() const {
    std::vector<DesktopApplication> out;
    std::set<std::string> seenIDs;
    std::set<std::string> seenIdentities;
    std::size_t files = 0;
    for (const fs::path& folder : folders_) {
        const fs::path root = folder / "applications";
        std::error_code ec;
        if (!fs::is_directory(root, ec)) continue;
        // This folder's entries by ID, so that one folder's order does not depend on the file system's.
        std::map<std::string, fs::path> entries;
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // Directories at kMaxDepth are still listed but not descended into.
            if (it.depth() >= kMaxDepth) it.disable_recursion_pending();
            const fs::path& p = it->path();
            const std::string file = p.filename().string();
            if (file.size() <= kSuffix.size() || file.substr(file.size() - kSuffix.size()) != kSuffix) continue;
            // kMaxFiles counts .desktop files across all folders, whether read or not; once it is
            // passed, this walk and every later folder are skipped.
            if (++files > kMaxFiles) break;
            std::string id = p.lexically_relative(root).string();
            // The ID is the path under applications with slashes turned into dashes:
            // "sub/app.desktop" becomes "sub-app.desktop"; try_emplace keeps the first path found
            // for an ID.
            std::replace(id.begin(), id.end(), '/', '-');
            entries.try_emplace(id, p);
        }
        for (const auto& [id, path] : entries) {
            // The ID is claimed before the file is read, so an unreadable or rejected entry still
            // hides the same ID in later folders.
            if (!seenIDs.insert(id).second) continue;  // an earlier folder has this ID
            // With wholeOrNothing false, a file longer than kMaxEntryBytes is cut, not refused.
            const auto text = readRegularFile(path, kMaxEntryBytes, false);
            if (!text) continue;
            // A cut file is read up to its last whole line.
            std::string_view body = *text;
            // A result of exactly kMaxEntryBytes may have been cut, so body ends after the last
            // newline; with no newline at all rfind gives npos, npos + 1 wraps to 0, and body is
            // empty.
            if (text->size() == kMaxEntryBytes) body = body.substr(0, body.rfind('\n') + 1);
            auto app = parse(body, id, locale_);
            // The first application with a given identity wins; later ones are dropped even with a
            // different ID.
            if (!app || !seenIdentities.insert(app->identity).second) continue;
            out.push_back(std::move(*app));
        }
        if (files > kMaxFiles) break;
    }
    return out;
}

std::optional<DesktopApplication> DesktopEntries::find(std::string_view identity) const {
    // Every call scans all folders and parses every entry again; nothing is cached.
    for (auto& app : applications()) {
        if (app.identity == identity) return app;
    }
    return std::nullopt;
}

std::optional<std::string> DesktopEntries::readIconFile(const fs::path& path) {
    // Relative paths are refused before any file is opened.
    if (!path.is_absolute()) return std::nullopt;
    const std::string ext = lowerAscii(path.extension().string());
    // The extension is compared lowercased, so "ICON.PNG" passes.
    static const std::set<std::string> kImages{".png", ".svg", ".svgz", ".xpm", ".jpg", ".jpeg"};
    if (!kImages.count(ext)) return std::nullopt;
    // With wholeOrNothing true, an icon larger than kMaxIconFileBytes, or one that grows past it
    // during the read, gives nothing rather than a cut image.
    return readRegularFile(path, static_cast<std::size_t>(kMaxIconFileBytes), true);
}

}  // namespace halvane::platform
