/*
 * Checks the build's addresses and turns them into the About rows, reads version and build through
 * an optional property lookup, and wraps the settings store and callbacks in AboutModel.
 * aboutLinks decides per row whether it gets a URL, using httpsHost and isPlainEmailAddress;
 * AboutModel caches the telemetry switch at construction and writes through only on a change.
 */
#include "ui/models/AboutModel.hpp"

#include <cctype>

#include "settings/SettingsKeys.hpp"

namespace halvane::ui {

namespace {

bool hostChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'; }

// A dotted host name: labels of letters, digits and hyphens, none empty.
bool isHostName(const std::string& host) {
    // A leading or trailing dot would leave an empty label; the loop below catches an empty label
    // inside, such as "a..b".
    if (host.empty() || host.front() == '.' || host.back() == '.') return false;
    for (std::size_t i = 0; i < host.size(); ++i) {
        if (!hostChar(host[i])) return false;
        if (host[i] == '.' && i + 1 < host.size() && host[i + 1] == '.') return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> httpsHost(const std::string& url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size() || url.compare(0, scheme.size(), scheme) != 0) return std::nullopt;
    for (unsigned char c : url) {
        // A blank, control or non-ASCII byte anywhere refuses the whole address, not only the
        // host.
        if (c <= 0x20 || c >= 0x7F) return std::nullopt;
    }
    const std::size_t end = url.find_first_of("/?#", scheme.size());
    std::string authority = url.substr(scheme.size(), end == std::string::npos ? std::string::npos : end - scheme.size());
    // Any user part, as in "user@host", refuses the address.
    if (authority.find('@') != std::string::npos) return std::nullopt;
    if (const std::size_t colon = authority.find(':'); colon != std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        // One to five digits are accepted and then cut off, so the returned host never carries a
        // port.
        if (port.empty() || port.size() > 5) return std::nullopt;
        for (char c : port) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        }
        authority.resize(colon);
    }
    if (!isHostName(authority)) return std::nullopt;
    return authority;
}

bool isPlainEmailAddress(const std::string& address) {
    const std::size_t at = address.find('@');
    if (at == std::string::npos || at == 0 || address.find('@', at + 1) != std::string::npos) return false;
    for (std::size_t i = 0; i < at; ++i) {
        const char c = address[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '%' && c != '+' && c != '-') {
            return false;
        }
    }
    const std::string host = address.substr(at + 1);
    // The host must also hold a dot, so "me@localhost" is refused.
    return isHostName(host) && host.find('.') != std::string::npos;
}

std::vector<AboutLink> aboutLinks(const AboutAddresses& a) {
    std::vector<AboutLink> links;
    const auto websiteHost = httpsHost(a.website);
    // The Website row shows the bare host when the address is sound, otherwise the address as
    // written, with no URL.
    links.push_back({"Website", websiteHost.value_or(a.website), "globe",
                     websiteHost ? std::optional<std::string>(a.website) : std::nullopt});
    links.push_back({"Report an issue", "GitHub Issues", "ladybug",
                     httpsHost(a.issueTracker) ? std::optional<std::string>(a.issueTracker) : std::nullopt});
    links.push_back({"Support", a.supportEmail, "envelope",
                     isPlainEmailAddress(a.supportEmail) ? std::optional<std::string>("mailto:" + a.supportEmail)
                                                         : std::nullopt});
    links.push_back({"Terms of Use", "Licensing, OS support & lifecycle", "doc.text",
                     httpsHost(a.terms) ? std::optional<std::string>(a.terms) : std::nullopt});
    return links;
}

std::string aboutVersion(const InfoLookup& lookup) {
    // A missing lookup counts as an absent key, so the fallback is returned.
    const auto v = lookup ? lookup("CFBundleShortVersionString") : std::nullopt;
    return v.value_or(about::kVersionFallback);
}

std::string aboutBuild(const InfoLookup& lookup) {
    const auto v = lookup ? lookup("CFBundleVersion") : std::nullopt;
    return v.value_or(about::kBuildFallback);
}

std::string versionCapsuleText(const std::string& version) { return "v" + version; }
std::string buildCapsuleText(const std::string& build) { return "build " + build; }

// The store must not be null: it is read here, in reload and in setTelemetryEnabled.
AboutModel::AboutModel(Services services)
    : services_(std::move(services)), telemetryEnabled_(services_.store->telemetryEnabled()) {}

void AboutModel::setTelemetryEnabled(bool on) {
    // An unchanged value writes nothing to the defaults.
    if (telemetryEnabled_ == on) return;
    telemetryEnabled_ = on;
    services_.store->defaults().set(settings::keys::telemetryEnabled, on);
}

void AboutModel::open(const AboutLink& link) const {
    // A link the desktop cannot open is let go without a message.
    if (link.url && services_.openUrl) services_.openUrl(*link.url);
}

void AboutModel::rerunSetup() const {
    // Without a callback the click does nothing.
    if (services_.postRunOnboarding) services_.postRunOnboarding();
}

}  // namespace halvane::ui
