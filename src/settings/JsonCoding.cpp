/*
 * Wraps nlohmann::json so that every failure becomes nullopt instead of an exception or a
 * substituted value. It covers parsing, dumping, typed member lookup and reading a display ID from
 * a member name. Member getters accept only the exact JSON type, and the ID reader accepts only
 * decimal digits within DisplayID's range. Callers can therefore treat any nullopt as "does not
 * decode".
 */
#include "settings/JsonCoding.hpp"

#include <cmath>
#include <limits>

namespace halvane::settings::json {

std::optional<nlohmann::json> parseStrict(std::string_view text) {
    try {
        nlohmann::json document =
            nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
        if (document.is_discarded()) return std::nullopt;
        return document;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

namespace {
bool allFinite(const nlohmann::json& value) {
    // Only floating-point values are tested, since integers are always finite.
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    // Covers both arrays and objects; iterating an object visits its values, so nested members are
    // checked too.
    if (value.is_structured()) {
        for (const auto& element : value) {
            if (!allFinite(element)) return false;
        }
    }
    return true;
}
}  // namespace

std::optional<std::string> dumpStrict(const nlohmann::json& document) {
    // The library would write a non-finite number as null, which would not decode again.
    if (!allFinite(document)) return std::nullopt;
    try {
        return document.dump();  // strict error handler: throws on invalid UTF-8
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<double> numberMember(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    // Integer and unsigned values convert to double, e.g. 3 becomes 3.0.
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::optional<std::string> stringMember(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::uint32_t> uint32Member(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end()) return std::nullopt;
    // The unsigned branch is checked first. A float such as 1.0 fails both branches. 4294967296
    // and -1 are both rejected by the range checks.
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        return static_cast<std::uint32_t>(v);
    }
    if (it->is_number_integer()) {
        const auto v = it->get<std::int64_t>();
        if (v < 0 || v > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
            return std::nullopt;
        return static_cast<std::uint32_t>(v);
    }
    return std::nullopt;
}

std::optional<platform::DisplayID> displayIdFromName(std::string_view name) {
    // A lone "+" becomes empty and is rejected on the next line.
    if (!name.empty() && name.front() == '+') name.remove_prefix(1);
    if (name.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit keeps the value far below 64-bit overflow. For example,
        // "4294967296" is rejected at its last digit. Leading zeros pass: "007" gives 7.
        if (value > std::numeric_limits<platform::DisplayID>::max()) return std::nullopt;
    }
    return static_cast<platform::DisplayID>(value);
}

}  // namespace halvane::settings::json
