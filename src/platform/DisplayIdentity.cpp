/*
 * Computes the persistent identity of displays: the settings key from a DisplayInfo, and version-5
 * UUIDs from the unit-naming fields of an EDID. unitName builds the byte string that is hashed for
 * a UUID. uuidFromEdid hashes that string alone or followed by a connector. assignUuids chooses
 * between the two for each display by checking whether another display in the set yields the same
 * unit name.
 */
#include "platform/DisplayIdentity.hpp"

#include <vector>

#include "platform/Edid.hpp"

namespace halvane::platform {

std::string DisplayIdentity::stableKey(const std::optional<DisplayInfo>& info) {
    // An engaged but empty UUID falls through to the later rules. Example: an external display
    // without UUID, with vendor 4268, model 41120 and serial 0, gives "vms-4268-41120-0"; a null
    // info gives "vms-0-0-0".
    if (info && info->uuid && !info->uuid->empty()) return *info->uuid;
    if (info && info->isBuiltin) return "builtin";
    const std::uint32_t vendor = info ? info->vendorNumber : 0;
    const std::uint32_t model = info ? info->modelNumber : 0;
    const std::uint32_t serial = info ? info->serialNumber : 0;
    return "vms-" + std::to_string(vendor) + "-" + std::to_string(model) + "-" + std::to_string(serial);
}

std::string DisplayIdentity::stableKey(const DisplayServer& server, DisplayID id) {
    // An ID the server no longer knows yields nullopt and so the key "vms-0-0-0".
    return stableKey(server.display(id));
}

namespace {

// The unit name of an EDID (see DisplayIdentity.hpp), or nullopt when it does not parse.
std::optional<std::vector<std::uint8_t>> unitName(std::span<const std::uint8_t> edid) {
    const std::optional<Edid> parsed = Edid::parse(edid);
    if (!parsed) return std::nullopt;
    const std::uint32_t serial = parsed->unitSerialNumber();
    const std::string text = parsed->unitSerialText();
    // Ten fixed bytes, then a 0x00 separator. The vendor number goes high byte first; the product
    // code and serial go low byte first; week and year are cut to one byte each. The separator
    // keeps the fixed part from running into the serial text appended next.
    std::vector<std::uint8_t> name{
        static_cast<std::uint8_t>(parsed->vendorNumber >> 8), static_cast<std::uint8_t>(parsed->vendorNumber),
        static_cast<std::uint8_t>(parsed->productCode), static_cast<std::uint8_t>(parsed->productCode >> 8),
        static_cast<std::uint8_t>(serial), static_cast<std::uint8_t>(serial >> 8),
        static_cast<std::uint8_t>(serial >> 16), static_cast<std::uint8_t>(serial >> 24),
        static_cast<std::uint8_t>(parsed->manufactureWeek), static_cast<std::uint8_t>(parsed->manufactureYear),
        0x00};
    name.insert(name.end(), text.begin(), text.end());
    return name;
}

}  // namespace

std::optional<std::string> DisplayIdentity::uuidFromEdid(std::span<const std::uint8_t> edid) {
    const auto name = unitName(edid);
    if (!name) return std::nullopt;
    return Uuid::nameBased(kDisplayNamespace, *name).toString();
}

std::optional<std::string> DisplayIdentity::uuidFromEdid(std::span<const std::uint8_t> edid,
                                                         std::string_view connector) {
    auto name = unitName(edid);
    if (!name) return std::nullopt;
    // The extra 0x00 keeps the connector apart from the serial text, so the same EDID on DP-1 and
    // on DP-2 hashes two different names.
    name->push_back(0x00);
    name->insert(name->end(), connector.begin(), connector.end());
    return Uuid::nameBased(kDisplayNamespace, *name).toString();
}

void DisplayIdentity::assignUuids(std::span<DisplayInfo* const> displays) {
    std::vector<std::optional<std::vector<std::uint8_t>>> names;
    names.reserve(displays.size());
    // Names are built once up front, so the pairwise comparison below does not parse any EDID
    // twice; each pointer must be non-null, as it is dereferenced here.
    for (const DisplayInfo* info : displays) names.push_back(unitName(info->edid));
    for (std::size_t i = 0; i < displays.size(); ++i) {
        // An EDID that does not parse leaves the display's existing uuid untouched.
        if (!names[i]) continue;
        bool shared = false;
        // An unparsable EDID gives nullopt, which never equals an engaged name, so it cannot make
        // another display count as shared. Example: twins A and B with equal names both get
        // connector-qualified UUIDs, while a third display C with a unique name is named by its
        // EDID alone.
        for (std::size_t j = 0; j < displays.size() && !shared; ++j) shared = j != i && names[j] == names[i];
        displays[i]->uuid = shared ? uuidFromEdid(displays[i]->edid, displays[i]->connector)
                                   : uuidFromEdid(displays[i]->edid);
    }
}

}  // namespace halvane::platform
