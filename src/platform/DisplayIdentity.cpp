#include "platform/DisplayIdentity.hpp"

#include <vector>

#include "platform/Edid.hpp"

namespace halvane::platform {

std::string DisplayIdentity::stableKey(const std::optional<DisplayInfo>& info) {
    if (info && info->uuid && !info->uuid->empty()) return *info->uuid;
    if (info && info->isBuiltin) return "builtin";
    const std::uint32_t vendor = info ? info->vendorNumber : 0;
    const std::uint32_t model = info ? info->modelNumber : 0;
    const std::uint32_t serial = info ? info->serialNumber : 0;
    return "vms-" + std::to_string(vendor) + "-" + std::to_string(model) + "-" + std::to_string(serial);
}

std::string DisplayIdentity::stableKey(const DisplayServer& server, DisplayID id) {
    return stableKey(server.display(id));
}

std::optional<std::string> DisplayIdentity::uuidFromEdid(std::span<const std::uint8_t> edid,
                                                         std::string_view connector) {
    const std::optional<Edid> parsed = Edid::parse(edid);
    if (!parsed) return std::nullopt;
    std::vector<std::uint8_t> name(edid.begin(), edid.begin() + Edid::kBlockSize);
    if (!parsed->hasSerial()) {
        name.push_back(0x00);
        name.insert(name.end(), connector.begin(), connector.end());
    }
    return Uuid::nameBased(kDisplayNamespace, name).toString();
}

}  // namespace halvane::platform
