#pragma once
// DeviceIdentity: the device identifier the anonymous installation identifier rests on, and that
// identifier itself. Never sent or logged raw: only its salted SHA-256 leaves the process.
//
// readPlatformUUID(): the machine ID of the system (/etc/machine-id, else /var/lib/dbus/machine-id), as a
// UUID in the standard upper-case form. A file that does not hold exactly 32 hexadecimal digits (an empty
// or "uninitialized" ID, all zeros, anything else) gives nothing.
// fallbackUUID(): the UUID stored under "fallbackDeviceUUID" in the preferences; created (a random UUID,
// standard upper-case form) and stored when there is none, so the identifier stays stable.
// deviceUUID(): the first of the two, computed once and then kept for the life of the object.
// anonymousId(salt): SHA-256 of the UTF-8 text "<device UUID>:<salt>" as 64 lower-case hex digits.
//
// Thread: the main strand.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime/DefaultsStore.hpp"

namespace halvane::diagnostics {

class DeviceIdentity {
public:
    static std::vector<std::filesystem::path> systemMachineIdFiles();

    explicit DeviceIdentity(rt::DefaultsStore& defaults,
                            std::vector<std::filesystem::path> machineIdFiles = systemMachineIdFiles());
    // The process's one identity, on the standard preferences and the system's machine ID.
    static DeviceIdentity& shared();

    std::optional<std::string> readPlatformUUID() const;
    std::string fallbackUUID();
    std::string deviceUUID();
    std::string anonymousId(const std::string& salt);

private:
    rt::DefaultsStore& defaults_;
    std::vector<std::filesystem::path> machineIdFiles_;
    std::optional<std::string> cachedUUID_;
};

}  // namespace halvane::diagnostics
