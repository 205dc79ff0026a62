#include "bundle/PropertyList.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace halvane::bundle {

const PlistArray* PlistValue::array() const {
    const auto* p = std::get_if<std::shared_ptr<PlistArray>>(&value);
    return p ? p->get() : nullptr;
}

const PlistDict* PlistValue::dict() const {
    const auto* p = std::get_if<std::shared_ptr<PlistDict>>(&value);
    return p ? p->get() : nullptr;
}

namespace {

// Nested arrays and dictionaries deeper than this are refused (no unbounded recursion on hostile input).
constexpr int kMaxDepth = 64;

struct Tag {
    std::string name;
    bool closing = false;
    bool selfClosing = false;
};

class Parser {
public:
    explicit Parser(const std::string& text) : s_(text) {}

    std::optional<PlistValue> document(std::string& error) {
        skipMisc();
        auto open = tag();
        if (!open || open->closing || open->name != "plist") return fail(error, "no <plist> element");
        if (open->selfClosing) return fail(error, "empty <plist>");
        auto v = value(0);
        if (!v) return fail(error, error_);
        auto close = tag();
        if (!close || !close->closing || close->name != "plist") return fail(error, "unterminated <plist>");
        skipMisc();
        if (pos_ != s_.size()) return fail(error, "text after </plist>");
        return v;
    }

private:
    std::optional<PlistValue> fail(std::string& error, const std::string& why) {
        error = why.empty() ? "malformed property list" : why;
        return std::nullopt;
    }

    bool bad(const std::string& why) {
        if (error_.empty()) error_ = why;
        return false;
    }

    void skipSpace() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }

    // White space, the XML declaration, processing instructions, a doctype and comments.
    void skipMisc() {
        for (;;) {
            skipSpace();
            if (s_.compare(pos_, 2, "<?") == 0) {
                const auto end = s_.find("?>", pos_);
                pos_ = end == std::string::npos ? s_.size() : end + 2;
            } else if (s_.compare(pos_, 4, "<!--") == 0) {
                const auto end = s_.find("-->", pos_);
                pos_ = end == std::string::npos ? s_.size() : end + 3;
            } else if (s_.compare(pos_, 9, "<!DOCTYPE") == 0) {
                const auto end = s_.find('>', pos_);
                pos_ = end == std::string::npos ? s_.size() : end + 1;
            } else {
                return;
            }
        }
    }

    std::optional<Tag> tag() {
        skipMisc();
        if (pos_ >= s_.size() || s_[pos_] != '<') return std::nullopt;
        const auto end = s_.find('>', pos_);
        if (end == std::string::npos) return std::nullopt;
        std::string inner = s_.substr(pos_ + 1, end - pos_ - 1);
        pos_ = end + 1;
        Tag t;
        if (!inner.empty() && inner.front() == '/') {
            t.closing = true;
            inner.erase(0, 1);
        }
        if (!inner.empty() && inner.back() == '/') {
            t.selfClosing = true;
            inner.pop_back();
        }
        const auto sp = inner.find_first_of(" \t\r\n");
        t.name = inner.substr(0, sp);  // attributes (plist version="1.0") are ignored
        return t;
    }

    // Text up to the next '<', entities decoded.
    std::optional<std::string> text() {
        const auto end = s_.find('<', pos_);
        if (end == std::string::npos) return std::nullopt;
        std::string raw = s_.substr(pos_, end - pos_);
        pos_ = end;
        std::string out;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '&') {
                out += raw[i];
                continue;
            }
            const auto semi = raw.find(';', i);
            if (semi == std::string::npos) return std::nullopt;
            const std::string ent = raw.substr(i + 1, semi - i - 1);
            if (ent == "lt") out += '<';
            else if (ent == "gt") out += '>';
            else if (ent == "amp") out += '&';
            else if (ent == "quot") out += '"';
            else if (ent == "apos") out += '\'';
            else if (ent.size() > 1 && ent[0] == '#') {
                char* endp = nullptr;
                const bool hex = ent[1] == 'x';
                const char* digits = ent.c_str() + (hex ? 2 : 1);
                const unsigned long cp = std::strtoul(digits, &endp, hex ? 16 : 10);
                if (*digits == '\0' || *endp != '\0' || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                    return std::nullopt;
                appendUtf8(out, static_cast<std::uint32_t>(cp));
            } else {
                return std::nullopt;
            }
            i = semi;
        }
        return out;
    }

    static void appendUtf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // The text of a simple element whose opening tag has been read, and its closing tag.
    std::optional<std::string> simpleBody(const Tag& open) {
        if (open.selfClosing) return std::string();
        auto body = text();
        if (!body) return std::nullopt;
        auto close = tag();
        if (!close || !close->closing || close->name != open.name) return std::nullopt;
        return body;
    }

    std::optional<PlistValue> value(int depth) {
        if (depth > kMaxDepth) {
            bad("property list nested too deeply");
            return std::nullopt;
        }
        auto open = tag();
        if (!open || open->closing) {
            bad("a value was expected");
            return std::nullopt;
        }
        const std::string& n = open->name;
        if (n == "true" || n == "false") {
            if (!open->selfClosing) {
                auto close = tag();
                if (!close || !close->closing || close->name != n) return badValue(n);
            }
            return PlistValue{n == "true"};
        }
        if (n == "string" || n == "date" || n == "data" || n == "integer" || n == "real") {
            auto body = simpleBody(*open);
            if (!body) return badValue(n);
            if (n == "string") return PlistValue{std::move(*body)};
            if (n == "date") return PlistValue{PlistDate{*body}};
            if (n == "data") return PlistValue{PlistData{*body}};
            return number(n, *body);
        }
        if (n == "array") {
            PlistArray items;
            if (!open->selfClosing) {
                for (;;) {
                    const auto save = pos_;
                    auto t = tag();
                    if (t && t->closing && t->name == "array") break;
                    pos_ = save;
                    auto item = value(depth + 1);
                    if (!item) return std::nullopt;
                    items.push_back(std::move(*item));
                }
            }
            return PlistValue::ofArray(std::move(items));
        }
        if (n == "dict") {
            PlistDict dict;
            if (!open->selfClosing) {
                for (;;) {
                    auto t = tag();
                    if (t && t->closing && t->name == "dict") break;
                    if (!t || t->closing || t->name != "key") {
                        bad("a <key> was expected in <dict>");
                        return std::nullopt;
                    }
                    auto key = simpleBody(*t);
                    if (!key) return badValue("key");
                    auto item = value(depth + 1);
                    if (!item) return std::nullopt;
                    dict[*key] = std::move(*item);
                }
            }
            return PlistValue::ofDict(std::move(dict));
        }
        bad("unknown element <" + n + ">");
        return std::nullopt;
    }

    std::optional<PlistValue> badValue(const std::string& n) {
        bad("malformed <" + n + ">");
        return std::nullopt;
    }

    std::optional<PlistValue> number(const std::string& n, const std::string& body) {
        std::string t = body;
        while (!t.empty() && std::strchr(" \t\r\n", t.back())) t.pop_back();
        std::size_t b = 0;
        while (b < t.size() && std::strchr(" \t\r\n", t[b])) ++b;
        t.erase(0, b);
        if (t.empty()) return badValue(n);
        char* end = nullptr;
        errno = 0;
        if (n == "integer") {
            const long long v = std::strtoll(t.c_str(), &end, 10);
            if (*end != '\0' || errno == ERANGE) return badValue(n);
            return PlistValue{static_cast<std::int64_t>(v)};
        }
        const double v = std::strtod(t.c_str(), &end);
        if (*end != '\0') return badValue(n);
        return PlistValue{v};
    }

    const std::string& s_;
    std::size_t pos_ = 0;
    std::string error_;
};

void write(const PlistValue& v, std::string& out, int indent) {
    const std::string pad(static_cast<std::size_t>(indent), '\t');
    if (const auto* s = v.string()) {
        out += pad + "<string>" + escapeXml(*s) + "</string>\n";
    } else if (const auto* i = std::get_if<std::int64_t>(&v.value)) {
        out += pad + "<integer>" + std::to_string(*i) + "</integer>\n";
    } else if (const auto* d = std::get_if<double>(&v.value)) {
        out += pad + "<real>" + std::to_string(*d) + "</real>\n";
    } else if (const auto* b = std::get_if<bool>(&v.value)) {
        out += pad + (*b ? "<true/>\n" : "<false/>\n");
    } else if (const auto* dt = std::get_if<PlistDate>(&v.value)) {
        out += pad + "<date>" + escapeXml(dt->text) + "</date>\n";
    } else if (const auto* da = std::get_if<PlistData>(&v.value)) {
        out += pad + "<data>" + escapeXml(da->base64) + "</data>\n";
    } else if (const auto* a = v.array()) {
        out += pad + "<array>\n";
        for (const auto& item : *a) write(item, out, indent + 1);
        out += pad + "</array>\n";
    } else if (const auto* m = v.dict()) {
        out += pad + "<dict>\n";
        for (const auto& [k, item] : *m) {
            out += pad + "\t<key>" + escapeXml(k) + "</key>\n";
            write(item, out, indent + 1);
        }
        out += pad + "</dict>\n";
    }
}

}  // namespace

std::optional<PlistValue> parsePropertyList(const std::string& text, std::string& error) {
    Parser p(text);
    return p.document(error);
}

std::string writePropertyList(const PlistValue& root) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\">\n";
    write(root, out, 0);
    out += "</plist>\n";
    return out;
}

std::string escapeXml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace halvane::bundle
