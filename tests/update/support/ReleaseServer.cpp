/*
 * Builds the JSON manifest for a release and registers it, the image and the optional notes as
 * routes on the loopback HTTPS server. The manifest's image and notes URLs come from imagePath()
 * and notesPath(), the same paths publish() serves, so a fetched manifest names routes that exist.
 */
#include "update/support/ReleaseServer.hpp"

#include <nlohmann/json.hpp>

#include "platform/Sha256.hpp"

namespace halvane::testing {

std::string ReleaseServer::manifestJson(const Release& release) const {
    nlohmann::ordered_json doc;
    doc["version"] = release.version;
    doc["updatedAt"] = "2026-12-01T10:00:00Z";
    // Unless the release overrides them, the digest and size are computed from the image bytes, so
    // a test can set either one to a wrong value to make the served image disagree with its
    // manifest.
    doc["dmg"] = {{"url", server_.url("/orlin/latest/Halvane.dmg")},
                  {"versionedUrl", imageUrl(release.version)},
                  {"sha256", release.sha256.value_or(platform::Sha256::hex(release.image))},
                  {"sizeBytes", release.sizeBytes.value_or(static_cast<std::int64_t>(release.image.size()))}};
    doc["cask"] = {{"url", "https://casks.test/halvane.rb"}, {"versionedUrl", "https://casks.test/halvane-1.rb"}};
    if (release.notes) doc["releaseNotes"] = {{"url", server_.url(notesPath(release.version))}, {"format", "markdown"}};
    return doc.dump();
}

void ReleaseServer::publish(const Release& release) {
    server_.setRoute(kManifestPath, {200, {{"Content-Type", "application/json"}}, manifestJson(release)});
    server_.setRoute(imagePath(release.version), {200, {}, release.image});
    if (release.notes) server_.setRoute(notesPath(release.version), {200, {}, *release.notes});
}

}  // namespace halvane::testing
