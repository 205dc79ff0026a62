#pragma once
// The About tab, without a toolkit: the hero's texts (version and build from the program's property list,
// with their fallbacks), the four resource links, the re-run setup row and the diagnostics switch.
//
// - version: "CFBundleShortVersionString" when it is a string, else "dev"; build: "CFBundleVersion", else
//   "0". The lookup answers nothing for a key that is absent or not a string.
// - The link addresses are build values. A link opens only when its address is sound: the website, the
//   terms page and the issue tracker over https with a host and no blank or control character; the
//   support address a plain e-mail address (letters, digits and ._%+- before one "@", a dotted host
//   after it), opened as "mailto:" + the address, so no header or body can ride along. A row whose
//   address is not sound shows its texts and opens nothing.
// - "Share anonymous diagnostics" writes "telemetryEnabled" on every change and does nothing else: the
//   snapshot and crash reporting read it at the next launch.
// - "Re-run setup" posts "OrlinRunOnboarding" (no user info) once per click.
//
// Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/SettingsStore.hpp"

namespace halvane::ui {

// Asks the application to open the first-run walkthrough again.
inline constexpr const char* kRunOnboardingNotification = "OrlinRunOnboarding";

namespace about {
inline constexpr const char* kName = "Halvane";
inline constexpr const char* kTagline = "Attention-driven brightness for Linux desktops.";
inline constexpr const char* kResources = "Resources";
inline constexpr const char* kSetup = "Setup";
inline constexpr const char* kPrivacy = "Privacy";
inline constexpr const char* kPrivacyFooter =
    "Sends an anonymous once-a-day snapshot \u2014 which mode is active, the rough shape of your settings, and a "
    "couple of error counts \u2014 so we can ship better defaults and spot bugs. No personal data, no browsing or "
    "app activity, nothing that identifies you or your computer. Off-by-default would mean we mostly hear from no "
    "one; you can opt out any time.";
inline constexpr const char* kShareDiagnostics = "Share anonymous diagnostics";
inline constexpr const char* kRerunSetup = "Re-run setup";
inline constexpr const char* kRerunSetupSubtitle = "Open the first-run walkthrough";
inline constexpr const char* kVersionFallback = "dev";
inline constexpr const char* kBuildFallback = "0";
}  // namespace about

// The four addresses of the build.
struct AboutAddresses {
    std::string website;       // the product website's home page, https
    std::string issueTracker;  // the project's issue list on GitHub, https
    std::string supportEmail;  // a plain address
    std::string terms;         // the website's "/terms.html", https
};

struct AboutLink {
    std::string title;
    std::string subtitle;
    std::string symbol;
    std::optional<std::string> url;  // nothing when the build's address is not sound
};

// "Website", "Report an issue", "Support", "Terms of Use", in screen order.
std::vector<AboutLink> aboutLinks(const AboutAddresses& addresses);

// An https address with a host, no user part, no blank or control character; its host, or nothing.
std::optional<std::string> httpsHost(const std::string& url);
bool isPlainEmailAddress(const std::string& address);

// Reads one key of the program's property list: nothing when absent or not a string.
using InfoLookup = std::function<std::optional<std::string>(const std::string& key)>;
std::string aboutVersion(const InfoLookup& lookup);
std::string aboutBuild(const InfoLookup& lookup);
// "v1.4.2" and "build 57", as the capsule shows them.
std::string versionCapsuleText(const std::string& version);
std::string buildCapsuleText(const std::string& build);

class AboutModel {
public:
    struct Services {
        settings::SettingsStore* store = nullptr;
        std::function<void()> postRunOnboarding;
        // Opens an address with the desktop's handler; false when it could not.
        std::function<bool(const std::string& url)> openUrl;
    };

    explicit AboutModel(Services services);

    bool telemetryEnabled() const { return telemetryEnabled_; }
    // Reads the stored switch again (the tab shown again, or the preferences file edited outside).
    void reload() { telemetryEnabled_ = services_.store->telemetryEnabled(); }
    void setTelemetryEnabled(bool on);
    // Opens the link's address; nothing for a link without a sound address or a failed open.
    void open(const AboutLink& link) const;
    void rerunSetup() const;

private:
    Services services_;
    bool telemetryEnabled_;
};

}  // namespace halvane::ui
