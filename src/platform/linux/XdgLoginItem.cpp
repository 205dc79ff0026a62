/*
 * Writes, reads back and removes this program's autostart entry. The constructor settles two paths
 * once: the autostart folder and the program. Every other call derives the entry file from those
 * paths, so status() rereads the file each time. registerItem() encodes the program with
 * execValue(). status() parses the file with entryValue() and decodes Exec with programOfExec(),
 * which undoes both layers of execValue()'s escaping.
 */
#include "platform/linux/XdgLoginItem.hpp"

#include <strings.h>
#include <unistd.h>

#include <sstream>
#include <system_error>

#include "platform/linux/XdgDirs.hpp"
#include "runtime/AtomicFile.hpp"

namespace halvane::platform {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> ownExecutable() {
    std::error_code ec;
    // The kernel's link to the running binary; when it cannot be read, program_ stays empty and
    // registerItem() refuses to write.
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return p;
}

// "key=value" pairs of the [Desktop Entry] group; later groups are ignored.
std::optional<std::string> entryValue(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(in, line)) {
        // Dropping a trailing CR lets files with CRLF line ends match.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // Any other group header stops matching until [Desktop Entry] reappears; the first
            // matching key wins over later duplicates.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string k = line.substr(0, eq);
        while (!k.empty() && k.back() == ' ') k.pop_back();
        if (k != key) continue;
        std::string v = line.substr(eq + 1);
        // Spaces before '=' and right after it are dropped, so "Exec = x" reads as key Exec with
        // value x; trailing value spaces stay.
        v.erase(0, v.find_first_not_of(' '));
        return v;
    }
    return std::nullopt;
}

// The string-value escapes of the desktop-entry format (\s \n \t \r \\).
std::string unescapeValue(const std::string& v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // A lone final backslash is copied as is, and an unknown escape such as \q yields just q.
        if (v[i] != '\\' || i + 1 == v.size()) {
            out.push_back(v[i]);
            continue;
        }
        char c = v[++i];
        out.push_back(c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c);
    }
    return out;
}

}  // namespace

XdgLoginItem::XdgLoginItem(std::optional<fs::path> autostartFolder, std::optional<fs::path> program)
    : folder_(std::move(autostartFolder)), program_(std::move(program)) {
    // An explicit folder wins; without one and without a usable config home, folder_ stays empty
    // and entryPath() gives nothing.
    if (!folder_) {
        if (auto config = xdg::configHome()) folder_ = *config / "autostart";
    }
    if (!program_) program_ = ownExecutable();
}

std::optional<fs::path> XdgLoginItem::entryPath() const {
    if (!folder_) return std::nullopt;
    return *folder_ / kEntryName;
}

std::string XdgLoginItem::execValue(const fs::path& program) {
    // Quoted argument: ", `, $ and \ get a backslash; then the whole value's backslashes are doubled
    // (the string escape of the file format) and % is doubled (field codes).
    std::string quoted = "\"";
    for (char c : program.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    std::string out;
    // Example: /a$b becomes "/a\$b" in the first pass and "/a\\$b" here, which programOfExec()
    // turns back into /a$b.
    for (char c : quoted) {
        if (c == '\\') out += "\\\\";
        else if (c == '%') out += "%%";
        else if (c == '\n') out += "\\n";
        else out.push_back(c);
    }
    return out;
}

std::optional<std::string> XdgLoginItem::programOfExec(const std::string& exec) {
    std::string v = unescapeValue(exec);
    std::string arg;
    std::size_t i = 0;
    while (i < v.size() && v[i] == ' ') ++i;
    if (i < v.size() && v[i] == '"') {
        for (++i; i < v.size(); ++i) {
            if (v[i] == '\\' && i + 1 < v.size()) {
                arg.push_back(v[++i]);
            } else if (v[i] == '"') {
                break;
            } else {
                arg.push_back(v[i]);
            }
        }
        if (i >= v.size()) return std::nullopt;  // no closing quote
    } else {
        while (i < v.size() && v[i] != ' ') arg.push_back(v[i++]);
    }
    std::string out;  // %% stands for %
    for (std::size_t k = 0; k < arg.size(); ++k) {
        out.push_back(arg[k]);
        // Only %% pairs collapse; a lone field code such as %f stays in the program name.
        if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') ++k;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

LoginItemStatus XdgLoginItem::status() const {
    auto path = entryPath();
    if (!path) return LoginItemStatus::notRegistered;
    std::string text, error;
    if (rt::readFileContents(*path, text, error) != rt::FileRead::ok) return LoginItemStatus::notRegistered;
    // Case is ignored, so Hidden=TRUE also hides the entry.
    auto isTrue = [](const std::optional<std::string>& v) { return v && ::strcasecmp(v->c_str(), "true") == 0; };
    auto isFalse = [](const std::optional<std::string>& v) { return v && ::strcasecmp(v->c_str(), "false") == 0; };
    if (isTrue(entryValue(text, "Hidden")) || isFalse(entryValue(text, "X-GNOME-Autostart-enabled"))) {
        return LoginItemStatus::notRegistered;
    }
    if (auto exec = entryValue(text, "Exec")) {
        auto program = programOfExec(*exec);
        // Only absolute programs are checked: a bare name, an unreadable Exec or no Exec at all
        // counts as enabled. access() also fails for an existing file without execute permission,
        // which reports notFound too.
        if (program && fs::path(*program).is_absolute() && ::access(program->c_str(), X_OK) != 0) {
            return LoginItemStatus::notFound;
        }
    }
    return LoginItemStatus::enabled;
}

std::optional<std::string> XdgLoginItem::registerItem() {
    auto path = entryPath();
    if (!path) return "no autostart folder (neither XDG_CONFIG_HOME nor HOME is set)";
    if (!program_) return "the program's own path is unknown";
    std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Halvane\n"
        "Comment=Keeps the display you look at bright and dims the others\n"
        "Exec=" + execValue(*program_) + "\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    std::string error;
    // The writer's error text is passed back unchanged; no value means success.
    if (!rt::writeFileAtomically(*path, entry, 0644, error)) return error;
    return std::nullopt;
}

std::optional<std::string> XdgLoginItem::unregisterItem() {
    auto path = entryPath();
    if (!path) return std::nullopt;
    std::error_code ec;
    // The error_code form of remove reports no error for a missing file, so unregistering twice
    // succeeds.
    fs::remove(*path, ec);
    if (ec) return path->string() + ": " + ec.message();
    return std::nullopt;
}

}  // namespace halvane::platform
