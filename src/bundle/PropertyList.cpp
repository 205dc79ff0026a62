/*
 * Converts XML property lists to and from PlistValue trees through libplist. parsePropertyList
 * refuses text that does not start with '<', exceeds 1 MiB or nests deeper than kMaxDepth, all
 * before the library parses it. fromNode then copies the library's nodes into PlistValue
 * recursively, freeing what the library allocated, and writePropertyList goes the other way
 * through toNode. Data is kept as base64 text and dates as "YYYY-MM-DDTHH:MM:SSZ" text, converted
 * at both ends. readPropertyListFile and bundleInfoString add bounded file reading that refuses
 * links.
 */
#include "bundle/PropertyList.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <plist/plist.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace halvane::bundle {

namespace fs = std::filesystem;

// Returns null when the value holds no array; the pointer stays valid while this value keeps its
// array.
const PlistArray* PlistValue::array() const {
    const auto* p = std::get_if<std::shared_ptr<PlistArray>>(&value);
    return p ? p->get() : nullptr;
}

const PlistDict* PlistValue::dict() const {
    const auto* p = std::get_if<std::shared_ptr<PlistDict>>(&value);
    return p ? p->get() : nullptr;
}

namespace {

// Nested arrays and dictionaries deeper than this are refused before the library sees them: its reader
// recurses once per level, so hostile nesting would otherwise exhaust the stack.
constexpr int kMaxDepth = 64;
// Info.plist files and attach answers are small; anything larger is not ours.
constexpr std::size_t kMaxPlistBytes = 1u << 20;
// The property-list epoch (2001-01-01T00:00:00Z) in Unix time.
constexpr std::int64_t kPlistEpoch = 978307200;

// Lets unique_ptr release library nodes with plist_free, so a parsed or built tree is freed on
// every return path.
struct PlistFree {
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using Plist = std::unique_ptr<void, PlistFree>;

bool startsWith(const std::string& s, std::size_t at, const char* prefix) { return s.compare(at, std::strlen(prefix), prefix) == 0; }

// The deepest nesting of <array> and <dict> elements, comments, CDATA sections and processing instructions
// skipped (so that a closing tag hidden in one cannot hide an opening one).
int nestingDepth(const std::string& s) {
    int depth = 0;
    int deepest = 0;
    // Each '<' starts a candidate tag, and `i` jumps to the end of whatever that tag opened, so
    // text inside a tag or a skipped section is never scanned again.
    for (std::size_t i = s.find('<'); i != std::string::npos; i = s.find('<', i + 1)) {
        const char* end = nullptr;
        if (startsWith(s, i, "<!--")) end = "-->";
        else if (startsWith(s, i, "<![CDATA[")) end = "]]>";
        else if (startsWith(s, i, "<?")) end = "?>";
        if (end != nullptr) {
            const auto e = s.find(end, i);
            // An unterminated comment, CDATA section or instruction ends the scan with the depth
            // reached so far.
            if (e == std::string::npos) return deepest;
            i = e;
            continue;
        }
        const auto close = s.find('>', i);
        if (close == std::string::npos) break;
        const std::string tag = s.substr(i + 1, close - i - 1);
        const bool selfClosing = !tag.empty() && tag.back() == '/';
        auto named = [&](const char* name, std::size_t from) {
            const std::size_t n = std::strlen(name);
            // The name must end the tag or be followed by whitespace or '/', so "<dictionary>" and
            // "<arrays>" are not counted.
            return tag.compare(from, n, name) == 0 && (tag.size() == from + n || tag[from + n] == ' ' || tag[from + n] == '/' ||
                                                       tag[from + n] == '\t' || tag[from + n] == '\n' || tag[from + n] == '\r');
        };
        if (named("array", 0) || named("dict", 0)) {
            // A self-closing "<dict/>" opens no level. For example, "<dict><array></array></dict>"
            // reaches depth 2.
            if (!selfClosing) deepest = std::max(deepest, ++depth);
        } else if (!tag.empty() && tag[0] == '/' && (named("array", 1) || named("dict", 1))) {
            --depth;
        }
        i = close;
    }
    return deepest;
}

// Standard base64 with '=' padding turns three bytes into four characters. "Ma" gives 0x4D6100,
// which splits into 19, 22 and 4 and gives "TWE=".
std::string base64(const char* data, std::size_t n) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < n; i += 3) {
        const unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                           (i + 1 < n ? static_cast<unsigned char>(data[i + 1]) << 8 : 0) |
                           (i + 2 < n ? static_cast<unsigned char>(data[i + 2]) : 0);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < n ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < n ? digits[v & 63] : '=';
    }
    return out;
}

std::string unbase64(const std::string& text) {
    std::string out;
    unsigned v = 0;
    int bits = 0;
    // Characters outside the alphabet, '=' and whitespace included, are skipped. Every 8 bits
    // gathered give one byte, and fewer than 8 left at the end are dropped, so "TWE=" yields 18
    // bits and the two bytes "Ma". Only the low bits of `v` are read, so its wrapping on long
    // input does not matter.
    for (char c : text) {
        int d = -1;
        if (c >= 'A' && c <= 'Z') d = c - 'A';
        else if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
        else if (c >= '0' && c <= '9') d = c - '0' + 52;
        else if (c == '+') d = 62;
        else if (c == '/') d = 63;
        if (d < 0) continue;
        v = (v << 6) | static_cast<unsigned>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((v >> bits) & 0xFF);
        }
    }
    return out;
}

// The recursion follows the tree. An unsupported element anywhere in it fails the whole
// conversion, with its text in `error`.
std::optional<PlistValue> fromNode(plist_t node, std::string& error) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return PlistValue{b != 0};
    }
    case PLIST_UINT: {
        // The library keeps integers as 64-bit patterns: negative values come back in two's complement.
        std::uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // Casting back restores the sign: the pattern 0xFFFFFFFFFFFFFFFF becomes -1.
        return PlistValue{static_cast<std::int64_t>(u)};
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return PlistValue{d};
    }
    case PLIST_STRING: {
        char* s = nullptr;
        plist_get_string_val(node, &s);
        std::string text = s ? s : "";
        std::free(s);
        return PlistValue{std::move(text)};
    }
    case PLIST_DATE: {
        std::int32_t sec = 0;
        std::int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Seconds count from the property-list epoch and microseconds are dropped, so sec 0 gives
        // "2001-01-01T00:00:00Z".
        const std::time_t t = static_cast<std::time_t>(kPlistEpoch + sec);
        std::tm tm{};
        ::gmtime_r(&t, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
        return PlistValue{PlistDate{buf}};
    }
    case PLIST_DATA: {
        char* d = nullptr;
        std::uint64_t n = 0;
        plist_get_data_val(node, &d, &n);
        std::string encoded = base64(d, static_cast<std::size_t>(n));
        std::free(d);
        return PlistValue{PlistData{std::move(encoded)}};
    }
    case PLIST_ARRAY: {
        PlistArray items;
        const std::uint32_t n = plist_array_get_size(node);
        for (std::uint32_t i = 0; i < n; ++i) {
            auto item = fromNode(plist_array_get_item(node, i), error);
            if (!item) return std::nullopt;
            items.push_back(std::move(*item));
        }
        return PlistValue::ofArray(std::move(items));
    }
    case PLIST_DICT: {
        PlistDict entries;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        bool ok = true;
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            // A null item ends the iteration, and the key is freed on every path.
            if (item == nullptr) {
                std::free(key);
                break;
            }
            auto v = fromNode(item, error);
            if (!v) {
                std::free(key);
                ok = false;
                break;
            }
            // A null key is stored as the empty string, and a repeated key keeps the last value
            // seen.
            entries[key ? key : ""] = std::move(*v);
            std::free(key);
        }
        std::free(it);
        if (!ok) return std::nullopt;
        return PlistValue::ofDict(std::move(entries));
    }
    default:
        error = "unsupported property-list element";
        return std::nullopt;
    }
}

plist_t toNode(const PlistValue& v) {
    if (const auto* s = std::get_if<std::string>(&v.value)) return plist_new_string(s->c_str());
    // This is the inverse of the read side: -1 is stored as the all-ones 64-bit pattern.
    if (const auto* i = std::get_if<std::int64_t>(&v.value)) return plist_new_uint(static_cast<std::uint64_t>(*i));
    if (const auto* d = std::get_if<double>(&v.value)) return plist_new_real(*d);
    if (const auto* b = std::get_if<bool>(&v.value)) return plist_new_bool(*b ? 1 : 0);
    if (const auto* date = std::get_if<PlistDate>(&v.value)) {
        std::tm tm{};
        const char* end = ::strptime(date->text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
        // Text that does not parse as "YYYY-MM-DDTHH:MM:SSZ" falls back to the epoch, so it is
        // written as 2001-01-01.
        const std::int64_t unix = end != nullptr ? static_cast<std::int64_t>(::timegm(&tm)) : kPlistEpoch;
        return plist_new_date(static_cast<std::int32_t>(unix - kPlistEpoch), 0);
    }
    if (const auto* data = std::get_if<PlistData>(&v.value)) {
        const std::string bytes = unbase64(data->base64);
        return plist_new_data(bytes.data(), bytes.size());
    }
    if (const auto* a = v.array()) {
        plist_t node = plist_new_array();
        for (const auto& item : *a) plist_array_append_item(node, toNode(item));
        return node;
    }
    // Any value not matched above becomes a dictionary, empty unless the value holds one.
    plist_t node = plist_new_dict();
    if (const auto* m = v.dict()) {
        for (const auto& [k, item] : *m) plist_dict_set_item(node, k.c_str(), toNode(item));
    }
    return node;
}

}  // namespace

std::optional<PlistValue> parsePropertyList(const std::string& text, std::string& error) {
    const auto start = text.find_first_not_of(" \t\r\n");
    // Blank or non-XML input, such as a binary property list, is refused before the size and depth
    // checks.
    if (start == std::string::npos || text[start] != '<') {
        error = "not an XML property list";
        return std::nullopt;
    }
    if (text.size() > kMaxPlistBytes) {
        error = "the property list is too large";
        return std::nullopt;
    }
    if (nestingDepth(text) > kMaxDepth) {
        error = "the property list nests too deeply";
        return std::nullopt;
    }
    plist_t raw = nullptr;
    // The 32-bit length cannot truncate because the size was limited to 1 MiB above. `raw` starts
    // null, so a parse that sets nothing is caught below.
    plist_from_xml(text.data(), static_cast<std::uint32_t>(text.size()), &raw);
    Plist root(raw);
    if (!root) {
        error = "malformed property list";
        return std::nullopt;
    }
    return fromNode(root.get(), error);
}

std::string writePropertyList(const PlistValue& root) {
    Plist node(toNode(root));
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node.get(), &xml, &length);
    // A null result from the library gives an empty string, not an error.
    std::string out = xml != nullptr ? std::string(xml, length) : std::string();
    plist_to_xml_free(xml);
    return out;
}

std::optional<PlistValue> readPropertyListFile(const fs::path& file, std::string& error) {
    // O_NONBLOCK keeps a FIFO at the name from blocking the open, and O_NOFOLLOW refuses a link.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = file.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    // Checking the size before reading refuses an oversized file without reading any of it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxPlistBytes) {
        ::close(fd);
        error = file.string() + " is not a plain file of a property list's size";
        return std::nullopt;
    }
    std::string text;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        // The cap holds even if the file grows while it is read, and text past the limit is then
        // refused by parsePropertyList. A read error stops the loop with whatever was read so far.
        if (text.size() > kMaxPlistBytes) break;
    }
    ::close(fd);
    auto value = parsePropertyList(text, error);
    // The message is prefixed with the file, as in "<bundle>/Contents/Info.plist: malformed
    // property list".
    if (!value) error = file.string() + ": " + error;
    return value;
}

std::optional<std::string> bundleInfoString(const fs::path& bundle, const std::string& key) {
    std::string error;
    const auto root = readPropertyListFile(bundle / "Contents/Info.plist", error);
    // Every failure gives nullopt and drops the error text: a missing or malformed file, a root
    // that is not a dictionary, a missing key, or a value whose string() is null.
    if (!root || root->dict() == nullptr) return std::nullopt;
    const auto it = root->dict()->find(key);
    if (it == root->dict()->end() || it->second.string() == nullptr) return std::nullopt;
    return *it->second.string();
}

}  // namespace halvane::bundle
