#pragma once
// The update vocabulary: the manifest a release server publishes (UpdateManifest with DmgInfo, CaskInfo
// and ReleaseNotesInfo), the offer a successful check produces (AvailableUpdate) and the errors of a check.
//
// Decoding is strict: the body must be one JSON object; keys not listed are ignored; an optional field
// that is missing or null is absent; a required field that is missing or null, or any field of another
// JSON type, fails the whole document, also inside the optional objects. "sizeBytes" must be an integer
// token that fits a signed 64-bit integer: 1.0, 1e3, 1.5 and 9223372036854775808 are refused. Strings are
// taken as they stand.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace halvane::update {

struct UpdateManifest {
    struct DmgInfo {
        std::string url;
        std::string versionedUrl;
        std::string sha256;
        std::int64_t sizeBytes = 0;
        bool operator==(const DmgInfo&) const = default;
    };
    struct CaskInfo {
        std::string url;
        std::string versionedUrl;
        bool operator==(const CaskInfo&) const = default;
    };
    struct ReleaseNotesInfo {
        std::string url;
        std::optional<std::string> format;
        bool operator==(const ReleaseNotesInfo&) const = default;
    };

    std::string version;
    std::optional<std::string> updatedAt;
    DmgInfo dmg;
    std::optional<CaskInfo> cask;
    std::optional<ReleaseNotesInfo> releaseNotes;

    bool operator==(const UpdateManifest&) const = default;

    // The manifest, or nothing with the reason in `error`.
    static std::optional<UpdateManifest> decode(std::string_view json, std::string& error);
};

struct AvailableUpdate {
    UpdateManifest manifest;
    std::optional<std::string> releaseNotesMarkdown;
    std::string installedVersion;
    bool operator==(const AvailableUpdate&) const = default;
};

// The errors of a manifest fetch.
struct UpdateCheckError {
    enum class Kind { badStatus, malformedManifest };
    Kind kind;
    int status = 0;       // badStatus
    std::string detail;   // malformedManifest: the decoder's reason
};

}  // namespace halvane::update
