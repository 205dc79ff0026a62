#pragma once
// Strict JSON helpers for the values the settings store keeps as JSON data (calibrations, zones, hot
// keys). Decoding fails on anything unexpected (a missing member, a member of another type) instead of
// guessing; encoding fails, rather than writing something else, for what JSON cannot hold (a NaN or an
// infinity, text that is not UTF-8). Internal to the settings layer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/DisplayServer.hpp"

namespace halvane::settings::json {

// The parsed document, or nullopt for text that is not one complete JSON value.
std::optional<nlohmann::json> parseStrict(std::string_view text);
// The compact text of a document, or nullopt when it holds a non-finite number or text that is not
// valid UTF-8.
std::optional<std::string> dumpStrict(const nlohmann::json& document);

// A required member of an object: present and of the type, else nullopt.
std::optional<double> numberMember(const nlohmann::json& object, const char* name);  // any JSON number
std::optional<std::string> stringMember(const nlohmann::json& object, const char* name);
std::optional<std::uint32_t> uint32Member(const nlohmann::json& object,
                                          const char* name);  // integer 0...2^32-1

// A member name that is a display ID in decimal: digits only, an optional leading "+", within 32 bits.
std::optional<platform::DisplayID> displayIdFromName(std::string_view name);

}  // namespace halvane::settings::json
