#pragma once
// XML property lists: the form of a bundle's Contents/Info.plist and of the answer the image tool prints
// when it attaches an image. Reading covers the XML form only (dict, array, key, string, integer, real,
// true, false, date and data, the five XML entities and numeric character references); anything else -
// another form, an unknown element, unbalanced tags, text after the end - is an error, never a guess.
// Writing produces the XML form with every string escaped.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace halvane::bundle {

struct PlistValue;
using PlistArray = std::vector<PlistValue>;
using PlistDict = std::map<std::string, PlistValue>;

// date and data are kept as their text.
struct PlistDate {
    std::string text;
};
struct PlistData {
    std::string base64;
};

struct PlistValue {
    std::variant<std::string, std::int64_t, double, bool, PlistDate, PlistData, std::shared_ptr<PlistArray>,
                 std::shared_ptr<PlistDict>>
        value;

    const std::string* string() const { return std::get_if<std::string>(&value); }
    const PlistArray* array() const;
    const PlistDict* dict() const;
    static PlistValue ofString(std::string s) { return PlistValue{std::move(s)}; }
    static PlistValue ofArray(PlistArray a) { return PlistValue{std::make_shared<PlistArray>(std::move(a))}; }
    static PlistValue ofDict(PlistDict d) { return PlistValue{std::make_shared<PlistDict>(std::move(d))}; }
};

// Parses a whole document; nullopt and a reason in `error` when it is not a well-formed XML property list.
std::optional<PlistValue> parsePropertyList(const std::string& text, std::string& error);

// The XML form of a value, with the standard header.
std::string writePropertyList(const PlistValue& root);

// Escapes &, <, >, " and ' for XML text.
std::string escapeXml(const std::string& text);

}  // namespace halvane::bundle
