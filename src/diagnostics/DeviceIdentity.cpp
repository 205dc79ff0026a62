/*
 * Derives a stable device UUID from the first system machine-id file that holds 32 hex digits,
 * else from a random UUID kept in the preferences, and hashes it with a salt for an anonymous
 * identifier. deviceUUID() caches the result in the object, so the files and the preferences are
 * read at most once per instance.
 */
#include "diagnostics/DeviceIdentity.hpp"

#include <cctype>

#include "platform/Sha256.hpp"
#include "platform/Uuid.hpp"
#include "runtime/AtomicFile.hpp"
#include "settings/SettingsKeys.hpp"

namespace halvane::diagnostics {

namespace {

constexpr const char* kFallbackKey = settings::keys::fallbackDeviceUUID;

std::optional<std::string> machineIdAsUuid(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (text.size() != 32) return std::nullopt;
    bool allZero = true;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        allZero = allZero && c == '0';
    }
    if (allZero) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < 32; ++i) {
        // Dashes before digits 8, 12, 16 and 20 give the 8-4-4-4-12 form; for example
        // "0123456789abcdef0123456789abcdef" becomes "01234567-89AB-CDEF-0123-456789ABCDEF".
        if (i == 8 || i == 12 || i == 16 || i == 20) out.push_back('-');
        out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(text[i]))));
    }
    return out;
}

}  // namespace

std::vector<std::filesystem::path> DeviceIdentity::systemMachineIdFiles() {
    return {"/etc/machine-id", "/var/lib/dbus/machine-id"};
}

DeviceIdentity::DeviceIdentity(rt::DefaultsStore& defaults, std::vector<std::filesystem::path> machineIdFiles)
    : defaults_(defaults), machineIdFiles_(std::move(machineIdFiles)) {}

DeviceIdentity& DeviceIdentity::shared() {
    // The instance is never deleted, so it is not destroyed at exit.
    static DeviceIdentity* identity = new DeviceIdentity(rt::DefaultsStore::standard());
    return *identity;
}

std::optional<std::string> DeviceIdentity::readPlatformUUID() const {
    for (const auto& file : machineIdFiles_) {
        std::string text, error;
        // An unreadable file, or one whose contents are not a valid ID, moves on to the next path.
        if (rt::readFileContents(file, text, error) != rt::FileRead::ok) continue;
        if (auto uuid = machineIdAsUuid(text)) return uuid;
    }
    return std::nullopt;
}

std::string DeviceIdentity::fallbackUUID() {
    std::string result;
    defaults_.update(kFallbackKey, [&](std::optional<rt::Value> stored) -> std::optional<rt::Value> {
        if (stored) {
            // Only a non-empty string is kept; a missing entry, an empty string or a value of
            // another type is replaced by a new random UUID, which is stored.
            if (const auto* text = stored->getIf<std::string>(); text && !text->empty()) {
                result = *text;
                return stored;
            }
        }
        result = platform::Uuid::random().toString();
        return rt::Value(result);
    });
    return result;
}

std::string DeviceIdentity::deviceUUID() {
    if (!cachedUUID_) {
        auto platformUUID = readPlatformUUID();
        // The fallback is consulted, and so created, only when no machine ID could be read.
        cachedUUID_ = platformUUID ? *platformUUID : fallbackUUID();
    }
    return *cachedUUID_;
}

std::string DeviceIdentity::anonymousId(const std::string& salt) {
    return platform::Sha256::hex(deviceUUID() + ":" + salt);
}

}  // namespace halvane::diagnostics
