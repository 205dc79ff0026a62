#pragma once
// The About tab (rules: ui/models/AboutModel): a hero card with the sun emblem, the name, the tagline and
// a capsule with version and build; the four resource links; "Re-run setup"; and the diagnostics switch.
//
// - Links open through a UrlOpener: the desktop's default handler (browser, mail program) in the program,
//   a fake in tests. The addresses are build values (CMake cache variables HALVANE_WEBSITE_URL,
//   HALVANE_ISSUES_URL, HALVANE_SUPPORT_EMAIL, HALVANE_TERMS_URL).
// - Version and build are the program's own (diagnostics::AppInfo: the build's values, which the bundle's
//   Info.plist is made from, or the HALVANE_APP_INFO file's), read when the tab is built: the same the
//   Updates card and the update checker use.
// - The tab is built afresh each time it is selected; when it appears again (or the preferences file was
//   edited outside the program) it reads the diagnostics switch again.
// - Every row is a button in the Tab chain, with its title as accessible name; Return, Enter and Space
//   press it.
//
// Threads: the Qt main thread.

#include <memory>
#include <optional>
#include <string>

#include "ui/UrlOpener.hpp"
#include "ui/models/AboutModel.hpp"
#include "ui/settings/SettingsServices.hpp"
#include "ui/settings/SettingsTab.hpp"

class QAbstractButton;

namespace halvane::ui {

class PrefSwitch;

// The build's four addresses.
AboutAddresses buildAboutAddresses();
// A key of the program's property list (diagnostics::AppInfo): "CFBundleShortVersionString",
// "CFBundleVersion" or "CFBundleIdentifier"; nothing for another key or a value the program has not.
std::optional<std::string> programInfo(const std::string& key);

class AboutTab final : public SettingsTab {
public:
    struct Sources {
        AboutAddresses addresses = buildAboutAddresses();
        InfoLookup info = programInfo;
        UrlOpener* urls = nullptr;  // null: the desktop's
    };

    AboutTab(const SettingsServices& services, Sources sources);
    ~AboutTab() override;

    // The diagnostics switch reads its stored value again (an edit of the preferences file shows).
    void appearRefresh() override;
    PrefGroup* content() const override { return group_; }

    // The link row titled `title`, the re-run row and the switch (what a user clicks).
    QAbstractButton* linkRow(const QString& title) const;
    QAbstractButton* rerunRow() const { return rerun_; }
    PrefSwitch* diagnosticsSwitch() const { return telemetry_; }
    QString versionText() const;
    QString buildText() const;

private:
    void buildHero();
    void buildResources();
    void buildSetup();
    void buildPrivacy();

    Sources sources_;
    DesktopUrlOpener desktop_;
    AboutModel model_;
    std::string version_;
    std::string build_;
    PrefGroup* group_ = nullptr;
    QAbstractButton* rerun_ = nullptr;
    PrefSwitch* telemetry_ = nullptr;
};

std::unique_ptr<SettingsTab> makeAboutTab(const SettingsServices& services);

}  // namespace halvane::ui
