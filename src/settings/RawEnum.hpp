#pragma once
// String raw values of the closed sets that are persisted (presets, enumerated settings, section layouts
// and drivers). Each such enum specialises RawValues with its raw strings in case order; the raw value of
// a case is the string at its index. Parsing compares exactly (case-sensitive) and gives nullopt for any
// other text, so a reader can fall back to its documented default.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace halvane::settings {

template <class E>
struct RawValues;  // specialise: static constexpr std::array<std::string_view, N> names{...};

template <class E>
concept RawEnum = std::is_enum_v<E> && requires {
    RawValues<E>::names;
};

template <RawEnum E>
constexpr std::string_view toString(E value) {
    const auto index = static_cast<std::size_t>(value);
    return index < RawValues<E>::names.size() ? RawValues<E>::names[index] : std::string_view{};
}

template <RawEnum E>
constexpr std::optional<E> fromString(std::string_view text) {
    for (std::size_t i = 0; i < RawValues<E>::names.size(); ++i) {
        if (RawValues<E>::names[i] == text) return static_cast<E>(i);
    }
    return std::nullopt;
}

// Every case, in declaration order.
template <RawEnum E>
constexpr auto allCases() {
    std::array<E, RawValues<E>::names.size()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i) cases[i] = static_cast<E>(i);
    return cases;
}

}  // namespace halvane::settings
