#pragma once
// Property lists: the form of a bundle's Contents/Info.plist and of the answer the image tool prints when it
// attaches an image. Read and written with libplist; this library keeps its own value types over it.
// Reading takes the XML form only, after refusing input that is too large (1 MiB) or nests arrays and
// dictionaries deeper than 64 levels (the library's reader recurses per level); what the library cannot
// read - unbalanced tags, an unknown element, an unknown entity - is an error, never a guess. The library is
// lenient where nothing is at stake: a key without a value is dropped, an integer is read up to its first
// non-digit, text after the end is ignored. Writing produces the XML form with every string escaped.

#include <cstdint>
#include <filesystem>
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

// Reads a whole file (a plain file, never through a link) as a property list.
std::optional<PlistValue> readPropertyListFile(const std::filesystem::path& file, std::string& error);

// The string value of `key` in the bundle's Contents/Info.plist; nothing when the file cannot be read or the
// value is missing or not a string.
std::optional<std::string> bundleInfoString(const std::filesystem::path& bundle, const std::string& key);

}  // namespace halvane::bundle
