/*
 * Decodes an update manifest from JSON text into UpdateManifest. A Reader wraps one JSON object
 * together with a key-path prefix and a shared error string. decode reads the top-level fields,
 * then the required dmg object and the optional cask and releaseNotes objects, each through its
 * own Reader. It stops at the first field that fails.
 */
#include "update/UpdateManifest.hpp"

#include <nlohmann/json.hpp>

namespace halvane::update {

namespace {

using Json = nlohmann::json;

struct Reader {
    const Json& object;
    std::string path;
    std::string& error;

    const Json* find(const char* key) const {
        auto it = object.find(key);
        // A key holding JSON null is treated exactly like a missing key.
        if (it == object.end() || it->is_null()) return nullptr;
        return &*it;
    }
    bool fail(const char* key, const char* what) {
        // Only the first failure is kept, for example "dmg.sizeBytes" is missing. Later calls
        // leave the message alone.
        if (error.empty()) error = "\"" + path + key + "\" " + what;
        return false;
    }
    bool string(const char* key, std::string& out) {
        const Json* v = find(key);
        if (!v) return fail(key, "is missing");
        if (!v->is_string()) return fail(key, "is not a string");
        out = v->get<std::string>();
        return true;
    }
    bool optionalString(const char* key, std::optional<std::string>& out) {
        const Json* v = find(key);
        if (!v) return true;
        if (!v->is_string()) return fail(key, "is not a string");
        out = v->get<std::string>();
        return true;
    }
    bool integer(const char* key, std::int64_t& out) {
        const Json* v = find(key);
        if (!v) return fail(key, "is missing");
        if (v->is_number_unsigned()) {
            // Unsigned tokens above INT64_MAX, such as 9223372036854775808, are refused rather
            // than wrapped to a negative value.
            if (v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return fail(key, "is out of range");
            out = static_cast<std::int64_t>(v->get<std::uint64_t>());
            return true;
        }
        if (v->is_number_integer()) {
            out = v->get<std::int64_t>();
            return true;
        }
        // Any floating-point token gets "is not an integer in range". This includes integers the
        // parser kept as floating point because they exceed 64 bits. Strings, booleans, arrays and
        // objects get "is not a number".
        return fail(key, v->is_number() ? "is not an integer in range" : "is not a number");
    }
    const Json* object_(const char* key, bool required) {
        const Json* v = find(key);
        if (!v) {
            // An absent optional object returns null with no error, while a present non-object
            // sets one. Callers tell the two apart only through the error string.
            if (required) fail(key, "is missing");
            return nullptr;
        }
        if (!v->is_object()) {
            fail(key, "is not an object");
            return nullptr;
        }
        return v;
    }
};

}  // namespace

std::optional<UpdateManifest> UpdateManifest::decode(std::string_view json, std::string& error) {
    // Cleared first because fail writes only into an empty string, and the optional-object checks
    // below read an empty error as absence.
    error.clear();
    // The parser keeps integer tokens as integers (and numbers beyond 64 bits as floating point), so a
    // fraction or an out-of-range size is seen for what it is.
    Json doc = Json::parse(json, nullptr, false);
    // parse was called with exceptions off, so malformed input comes back as a discarded value
    // rather than a throw.
    if (doc.is_discarded()) {
        error = "not valid JSON";
        return std::nullopt;
    }
    if (!doc.is_object()) {
        error = "not a JSON object";
        return std::nullopt;
    }
    UpdateManifest m;
    Reader top{doc, "", error};
    if (!top.string("version", m.version) || !top.optionalString("updatedAt", m.updatedAt)) return std::nullopt;

    const Json* dmg = top.object_("dmg", true);
    if (!dmg) return std::nullopt;
    Reader d{*dmg, "dmg.", error};
    // The && chain short-circuits: fields are read in this order, and the first failure ends
    // decoding with its message.
    if (!d.string("url", m.dmg.url) || !d.string("versionedUrl", m.dmg.versionedUrl) ||
        !d.string("sha256", m.dmg.sha256) || !d.integer("sizeBytes", m.dmg.sizeBytes)) {
        return std::nullopt;
    }
    if (const Json* cask = top.object_("cask", false)) {
        Reader c{*cask, "cask.", error};
        CaskInfo info;
        if (!c.string("url", info.url) || !c.string("versionedUrl", info.versionedUrl)) return std::nullopt;
        m.cask = info;
    } else if (!error.empty()) {
        return std::nullopt;
    }
    if (const Json* notes = top.object_("releaseNotes", false)) {
        Reader r{*notes, "releaseNotes.", error};
        ReleaseNotesInfo info;
        if (!r.string("url", info.url) || !r.optionalString("format", info.format)) return std::nullopt;
        m.releaseNotes = info;
    } else if (!error.empty()) {
        return std::nullopt;
    }
    return m;
}

}  // namespace halvane::update
