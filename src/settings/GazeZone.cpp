/*
 * Converts a map of display IDs to gaze-zone lists into stored JSON text and back. Encoding writes
 * each zone's eight fields as an object in an array under the display's decimal ID, and
 * json::dumpStrict refuses non-finite numbers and names that are not UTF-8. Decoding is all or
 * nothing: a value that is not an array, or any element that fails decodeZone, empties the whole
 * result. Only after every zone has decoded are member names turned into display IDs, and a name
 * that fails is dropped alone.
 */
#include "settings/GazeZone.hpp"

#include "settings/JsonCoding.hpp"

namespace halvane::settings {

namespace {

// These keys must match the ones decodeZone reads, or stored zones stop decoding.
nlohmann::json encodeZone(const GazeZone& zone) {
    nlohmann::json value = nlohmann::json::object();
    value["id"] = zone.id.toString();
    value["name"] = zone.name;
    value["yawDelta"] = zone.yawDelta;
    value["pitchDelta"] = zone.pitchDelta;
    value["fx"] = zone.fx;
    value["fy"] = zone.fy;
    value["fw"] = zone.fw;
    value["fh"] = zone.fh;
    return value;
}

std::optional<GazeZone> decodeZone(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto idText = json::stringMember(value, "id");
    // An id string that is not a UUID gives nullopt, and the zone then fails below just as a
    // missing field would.
    const auto id = idText ? platform::Uuid::parse(*idText) : std::nullopt;
    const auto name = json::stringMember(value, "name");
    const auto yawDelta = json::numberMember(value, "yawDelta");
    const auto pitchDelta = json::numberMember(value, "pitchDelta");
    const auto fx = json::numberMember(value, "fx");
    const auto fy = json::numberMember(value, "fy");
    const auto fw = json::numberMember(value, "fw");
    const auto fh = json::numberMember(value, "fh");
    // All eight fields are required; extra members are ignored.
    if (!id || !name || !yawDelta || !pitchDelta || !fx || !fy || !fw || !fh) return std::nullopt;
    return GazeZone{*id, *name, *yawDelta, *pitchDelta, *fx, *fy, *fw, *fh};
}

}  // namespace

std::optional<std::string> encodeGazeZones(const GazeZoneMap& map) {
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [id, zones] : map) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& zone : zones) array.push_back(encodeZone(zone));
        document[std::to_string(id)] = std::move(array);
    }
    return json::dumpStrict(document);
}

GazeZoneMap decodeGazeZones(std::string_view text) {
    const auto document = json::parseStrict(text);
    if (!document || !document->is_object()) return {};
    // Keyed by the raw member name, so that a later bad value can still discard everything before
    // any ID is filtered.
    std::map<std::string, std::vector<GazeZone>> decoded;
    for (const auto& [name, value] : document->items()) {
        if (!value.is_array()) return {};
        std::vector<GazeZone> zones;
        for (const auto& element : value) {
            auto zone = decodeZone(element);
            if (!zone) return {};
            zones.push_back(std::move(*zone));
        }
        decoded[name] = std::move(zones);
    }
    GazeZoneMap result;
    for (auto& [name, zones] : decoded) {
        // Names such as "+7", "007" and "7" all give display 7. Because this map iterates in
        // string order ("+7" < "007" < "7"), the value under "7" is assigned last and wins.
        if (const auto id = json::displayIdFromName(name)) result[*id] = std::move(zones);
    }
    return result;
}

}  // namespace halvane::settings
