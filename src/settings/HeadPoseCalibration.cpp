/*
 * Encodes and decodes the per-display head-pose map as one JSON object whose members are keyed by
 * display ID and hold yaw, pitch and roll. Encoding returns nullopt through dumpStrict when an
 * angle is not finite. Decoding drops the whole map on any malformed value.
 */
#include "settings/HeadPoseCalibration.hpp"

#include "settings/JsonCoding.hpp"

namespace halvane::settings {

std::optional<std::string> encodeHeadPoseCalibrations(const HeadPoseCalibrationMap& map) {
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [id, calibration] : map) {
        nlohmann::json value = nlohmann::json::object();
        value["yaw"] = calibration.yaw;
        value["pitch"] = calibration.pitch;
        value["roll"] = calibration.roll;
        // std::to_string writes plain decimal, which displayIdFromName reads back.
        document[std::to_string(id)] = std::move(value);
    }
    return json::dumpStrict(document);
}

HeadPoseCalibrationMap decodeHeadPoseCalibrations(std::string_view text) {
    const auto document = json::parseStrict(text);
    if (!document || !document->is_object()) return {};
    // Every value must decode before any entry counts; only then are member names filtered.
    std::map<std::string, HeadPoseCalibration> decoded;
    for (const auto& [name, value] : document->items()) {
        if (!value.is_object()) return {};
        const auto yaw = json::numberMember(value, "yaw");
        const auto pitch = json::numberMember(value, "pitch");
        const auto roll = json::numberMember(value, "roll");
        // numberMember takes any JSON number, so an integer angle such as 0 is accepted as 0.0.
        if (!yaw || !pitch || !roll) return {};
        decoded[name] = HeadPoseCalibration{*yaw, *pitch, *roll};
    }
    HeadPoseCalibrationMap result;
    for (const auto& [name, calibration] : decoded) {
        // Duplicate IDs from names such as "+3" and "3" collapse; the last name in string order
        // wins.
        if (const auto id = json::displayIdFromName(name)) result[*id] = calibration;
    }
    return result;
}

}  // namespace halvane::settings
