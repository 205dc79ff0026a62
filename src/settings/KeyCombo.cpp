#include "settings/KeyCombo.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "settings/JsonCoding.hpp"

namespace halvane::settings {

std::string KeyCombo::toJson() const {
    nlohmann::json object = nlohmann::json::object();
    object["keyCode"] = keyCode;
    object["modifiers"] = modifiers;
    return object.dump();
}

std::optional<KeyCombo> KeyCombo::fromJson(std::string_view text) {
    const auto json = json::parseStrict(text);
    if (!json || !json->is_object()) return std::nullopt;
    const auto keyCode = json::uint32Member(*json, "keyCode");
    const auto modifiers = json::uint32Member(*json, "modifiers");
    if (!keyCode || !modifiers) return std::nullopt;
    return KeyCombo{*keyCode, *modifiers};
}

}  // namespace halvane::settings
