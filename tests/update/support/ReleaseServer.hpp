#pragma once
// ReleaseServer: a release server for update tests, on the loopback HTTPS server with its throw-away CA.
// publish() serves a manifest at kManifestPath naming the image and the notes it also serves; each route
// can then be given a fault through https().setRoute().

#include <cstdint>
#include <optional>
#include <string>

#include "support/HttpsServer.hpp"

namespace halvane::testing {

class ReleaseServer {
public:
    static constexpr const char* kManifestPath = "/orlin/latest/version.json";

    struct Release {
        std::string version = "1.5.0";
        std::string image = "image bytes";
        std::optional<std::string> notes = std::string("## New\n- faster\n");
        std::optional<std::string> sha256;     // default: the image's digest
        std::optional<std::int64_t> sizeBytes;  // default: the image's size
    };

    HttpsServer& https() { return server_; }
    std::string manifestUrl() const { return server_.url(kManifestPath); }
    static std::string imagePath(const std::string& version) { return "/orlin/" + version + "/Halvane-" + version + ".dmg"; }
    static std::string notesPath(const std::string& version) { return "/orlin/" + version + "/notes.md"; }
    std::string imageUrl(const std::string& version) const { return server_.url(imagePath(version)); }

    std::string manifestJson(const Release& release) const;
    void publish(const Release& release);

private:
    HttpsServer server_;
};

}  // namespace halvane::testing
