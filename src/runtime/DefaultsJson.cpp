/*
 * Maps the stores' Value tree to JSON and back, so the values survive a round trip. Bools, 64-bit
 * integers, finite doubles, valid UTF-8 strings, arrays and dictionaries map directly. Non-finite
 * doubles, non-UTF-8 strings and byte blobs become one-key objects whose key starts with '$'. User
 * keys beginning with '$' are doubled on disk, and decode strips one. Base64 and UTF-8 checks are
 * written out here, along with a bracket-depth scan of raw text and a three-way merge of keys
 * edited on disk.
 */
#include "runtime/DefaultsJson.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace halvane::rt::defaultsjson {

namespace {

using json = nlohmann::json;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool startsWithDollar(const std::string& key) { return !key.empty() && key.front() == '$'; }

// A user key starting with '$' gets one more '$' on disk, so that it never reads as a tag.
std::string escapeKey(const std::string& key) { return startsWithDollar(key) ? "$" + key : key; }

// Data and string tags both hold base64. They differ only in whether the bytes come back as Bytes
// or as a std::string.
std::optional<Value> decodeTagged(const std::string& tag, const json& body, std::string& error) {
    if (!body.is_string()) {
        error = "tag " + tag + " holds no string";
        return std::nullopt;
    }
    const auto& text = body.get_ref<const std::string&>();
    if (tag == kDataTag || tag == kStringTag) {
        auto bytes = decodeBase64(text);
        if (!bytes) {
            error = "tag " + tag + " holds no valid base64";
            return std::nullopt;
        }
        if (tag == kDataTag) return Value(Bytes{std::move(*bytes)});
        return Value(std::string(bytes->begin(), bytes->end()));
    }
    if (tag == kDoubleTag) {
        // Only these three spellings are accepted. Any other text is an error naming the text.
        if (text == "nan") return Value(std::numeric_limits<double>::quiet_NaN());
        if (text == "inf") return Value(std::numeric_limits<double>::infinity());
        if (text == "-inf") return Value(-std::numeric_limits<double>::infinity());
        error = "tag " + tag + " holds \"" + text + "\"";
        return std::nullopt;
    }
    error = "unknown tag " + tag;
    return std::nullopt;
}

}  // namespace

json encode(const Value& value) {
    return std::visit(
        [](const auto& x) -> json {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t>) {
                return x;
            } else if constexpr (std::is_same_v<T, double>) {
                if (std::isfinite(x)) return x;  // written with a fraction or exponent: reads back as a double
                // Non-finite values have no JSON number form, so they become the double tag with
                // "nan", "inf" or "-inf".
                return json::object({{kDoubleTag, std::isnan(x) ? "nan" : (x > 0 ? "inf" : "-inf")}});
            } else if constexpr (std::is_same_v<T, std::string>) {
                // Strings that are not valid UTF-8 keep their raw bytes through base64 under the
                // string tag.
                if (isValidUtf8(x)) return x;
                return json::object({{kStringTag, encodeBase64(std::vector<std::uint8_t>(x.begin(), x.end()))}});
            } else if constexpr (std::is_same_v<T, Bytes>) {
                return json::object({{kDataTag, encodeBase64(x.bytes)}});
            } else if constexpr (std::is_same_v<T, Array>) {
                json out = json::array();
                for (const auto& element : x) out.push_back(encode(element));
                return out;
            } else {
                json out = json::object();
                // escapeKey is applied to every dictionary key, so "$x" is written as "$$x".
                for (const auto& [key, element] : x) out[escapeKey(key)] = encode(element);
                return out;
            }
        },
        value.v);
}

std::optional<Value> decode(const json& in, std::string& error) {
    switch (in.type()) {
    case json::value_t::boolean:
        return Value(in.get<bool>());
    case json::value_t::number_integer:
        return Value(in.get<std::int64_t>());
    // Non-negative JSON integers arrive as unsigned. Those above INT64_MAX, such as
    // 9223372036854775808, are rejected rather than wrapped.
    case json::value_t::number_unsigned: {
        const auto u = in.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            error = "integer " + std::to_string(u) + " is out of range";
            return std::nullopt;
        }
        return Value(static_cast<std::int64_t>(u));
    }
    case json::value_t::number_float:
        return Value(in.get<double>());
    case json::value_t::string:
        return Value(in.get<std::string>());
    case json::value_t::array: {
        Array out;
        out.reserve(in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            auto element = decode(in[i], error);
            if (!element) {
                // Errors gain a path as they unwind. For {"colors":[1,2,null]} the text becomes
                // ".colors: [2]: null is no value".
                error = "[" + std::to_string(i) + "]: " + error;
                return std::nullopt;
            }
            out.push_back(std::move(*element));
        }
        return Value(std::move(out));
    }
    case json::value_t::object: {
        // A tag is recognised only as the object's single key, and only with one leading '$'.
        if (in.size() == 1) {
            const auto& key = in.begin().key();
            if (startsWithDollar(key) && key.compare(0, 2, "$$") != 0) return decodeTagged(key, in.begin().value(), error);
        }
        Dictionary out;
        for (auto it = in.begin(); it != in.end(); ++it) {
            const auto& key = it.key();
            // A single-'$' key beside other keys is an error, not a tag.
            if (startsWithDollar(key) && key.compare(0, 2, "$$") != 0) {
                error = "unexpected key " + key + " among other keys";
                return std::nullopt;
            }
            auto element = decode(it.value(), error);
            if (!element) {
                error = "." + key + ": " + error;
                return std::nullopt;
            }
            // One '$' is removed, so "$$x" reads back as the user key "$x".
            out.emplace(startsWithDollar(key) ? key.substr(1) : key, std::move(*element));
        }
        return Value(std::move(out));
    }
    case json::value_t::null:
        error = "null is no value";
        return std::nullopt;
    default:
        error = "unsupported JSON type";
        return std::nullopt;
    }
}

json encodeFile(const std::map<std::string, Value>& values, const std::map<std::string, json>& verbatim) {
    json out = json::object();
    // Verbatim entries go in first, so a value with the same key overwrites its raw JSON.
    for (const auto& [key, raw] : verbatim) out[key] = raw;
    for (const auto& [key, value] : values) out[key] = encode(value);
    return out;
}

std::string dumpFile(const json& file) {
    // Indented by two spaces without ASCII escaping. Invalid UTF-8 is replaced instead of making
    // dump throw.
    std::string text = file.dump(2, ' ', false, json::error_handler_t::replace);
    text.push_back('\n');
    return text;
}

// Counts the deepest bracket nesting outside strings. For {"a":[1,"]"]} it answers 2, because the
// bracket inside the quoted string is skipped.
std::size_t nestingDepth(std::string_view text) {
    std::size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

std::string encodeBase64(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // Three bytes become four 6-bit digits.
        const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // A tail of one or two bytes is padded with '='. For "Ma", n is 0x4D6100, giving digits 19, 22
    // and 4, so the output is "TWE=".
    if (rest > 0) {
        std::uint32_t n = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
    // Only padded input whose length is a multiple of four is accepted.
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int d[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + static_cast<std::size_t>(k)];
            // '=' is allowed only in the last two places of the final group.
            if (c == '=' && last && k >= 2) {
                d[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0) return std::nullopt;  // data after padding
            d[k] = base64Digit(c);
            if (d[k] < 0) return std::nullopt;
        }
        const std::uint32_t n = (static_cast<std::uint32_t>(d[0]) << 18) | (static_cast<std::uint32_t>(d[1]) << 12) |
                                (static_cast<std::uint32_t>(d[2]) << 6) | static_cast<std::uint32_t>(d[3]);
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        // Each '=' drops one output byte, so "TWE=" gives back the two bytes of "Ma".
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t codePoint;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            codePoint = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            codePoint = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            codePoint = c & 0x07;
        } else {
            return false;  // continuation byte, overlong lead (C0, C1) or beyond U+10FFFF
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (cc & 0x3F);
        }
        // Rejects overlong forms and surrogates. E0 80 80 decodes to 0, below 0x800, and ED A0 80
        // decodes to 0xD800, so both fail, while E2 82 AC decodes to 0x20AC and passes.
        if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000) || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

OutsideMerge mergeOutsideEdit(const std::map<std::string, nlohmann::json>& before,
                              const std::map<std::string, nlohmann::json>& disk,
                              const std::map<std::string, nlohmann::json>& current,
                              const std::set<std::string>& changedByProgram) {
    OutsideMerge merge;
    std::set<std::string> keys;
    for (const auto& [key, value] : before) keys.insert(key);
    for (const auto& [key, value] : disk) keys.insert(key);
    // Only keys seen before or on disk are examined. A key present only in current was never
    // edited outside.
    for (const auto& key : keys) {
        const auto was = before.find(key);
        const auto now = disk.find(key);
        const bool wasThere = was != before.end(), isThere = now != disk.end();
        // A key counts as edited outside when it appeared, disappeared, or its value differs
        // between before and disk.
        if (wasThere == isThere && (!isThere || was->second == now->second)) continue;  // not edited
        if (changedByProgram.contains(key)) continue;  // the program's newer value wins
        const auto mine = current.find(key);
        if (isThere) {
            // If the program already holds the disk value, nothing needs setting.
            if (mine != current.end() && mine->second == now->second) continue;
            // For example, before {a:1}, disk {a:2} and current {a:1}, with a not changed by the
            // program, yields set a=2.
            merge.set.emplace(key, now->second);
        } else if (mine != current.end()) {
            // A key deleted on disk is reported only if the program still holds it.
            merge.removed.push_back(key);
        }
    }
    return merge;
}

}  // namespace halvane::rt::defaultsjson
