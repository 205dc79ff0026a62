#pragma once
// The on-disk JSON form of DefaultsStore values (the format is described in DefaultsStore.hpp): tagged
// objects for bytes, non-finite doubles and strings that are no UTF-8, and '$'-escaped dictionary keys.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/DefaultsStore.hpp"

namespace halvane::rt::defaultsjson {

inline constexpr const char* kDataTag = "$data";
inline constexpr const char* kDoubleTag = "$double";
inline constexpr const char* kStringTag = "$string";

nlohmann::json encode(const Value& value);
// nullopt when the JSON holds something no Value can come from; `error` then says what and where.
std::optional<Value> decode(const nlohmann::json& json, std::string& error);

// The whole file: one member per key (top-level keys are not escaped), plus members kept verbatim.
nlohmann::json encodeFile(const std::map<std::string, Value>& values,
                          const std::map<std::string, nlohmann::json>& verbatim);
// Text of the file (indented, never throws: bytes that are no UTF-8 in keys become U+FFFD).
std::string dumpFile(const nlohmann::json& file);

// Deepest nesting of arrays and objects in a JSON text (0 for a scalar), counted without parsing it and
// without recursion: the stores refuse a file nested deeper than they ever write before decoding it,
// since decoding, copying and writing a value recurse once per level.
std::size_t nestingDepth(std::string_view text);
// The deepest nesting a stored file may have: far above anything the program writes.
inline constexpr std::size_t kMaxFileNesting = 128;

// What an edit of the file made outside the program changes in the program's values. Every map holds the
// file form of each key (encodeFile's members): `before` the file as the program last wrote or read it,
// `disk` the file now, `current` the program's values. A key edited on disk (added, changed or removed
// there) takes the disk's value, unless the program changed it since its last write
// (`changedByProgram`): the program's newer value then stays and goes to disk with its next write. Keys
// whose value would not change are left out.
struct OutsideMerge {
    std::map<std::string, nlohmann::json> set;
    std::vector<std::string> removed;
};
OutsideMerge mergeOutsideEdit(const std::map<std::string, nlohmann::json>& before,
                              const std::map<std::string, nlohmann::json>& disk,
                              const std::map<std::string, nlohmann::json>& current,
                              const std::set<std::string>& changedByProgram);

std::string encodeBase64(const std::vector<std::uint8_t>& bytes);
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);
bool isValidUtf8(std::string_view text);

}  // namespace halvane::rt::defaultsjson
