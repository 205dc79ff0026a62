#pragma once
// UpdateSystem: the program's in-app updates, assembled from the real parts. The application makes one
// at start-up, on its main strand, and keeps it for the life of the process:
//
//   platform::CurlHttp http;                                   // or any platform::Http
//   auto updates = update::UpdateSystem::make({runtime, http, settings::SettingsStore::shared()});
//   updates->checker().start();                                // automatic checks, when they apply
//   ... the update sheet observes updates->coordinator(), updates->downloader() ...
//   on quit: updates->coordinator().handleWillTerminate();
//
// It makes, for the running bundle (by default the bundle the executable runs from):
// - BundleImageTools over the bundle's own image tool, with the seal check anchored in the bundle's seal;
// - UpdateDownloader, downloading into the private temporary folder (bundle::privateTempFolder);
// - UpdateInstaller, starting the bundle's update helper with its log in the same folder;
// - UpdateChecker and UpdateCoordinator, the installation kind read once from the bundle path.
// At construction it sweeps the leftovers of earlier updates (images and helper logs older than an hour)
// from the private temporary folder.
//
// The coordinator and its clean-up tasks use the downloader and the installer: keep the UpdateSystem
// alive as long as the coordinator (the program keeps both to the end).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Http.hpp"
#include "runtime/Runtime.hpp"
#include "settings/SettingsStore.hpp"
#include "update/BundleImageTools.hpp"
#include "update/UpdateChecker.hpp"
#include "update/UpdateCoordinator.hpp"
#include "update/UpdateDownloader.hpp"
#include "update/UpdateInstaller.hpp"
#include "update/UpdaterConfig.hpp"

namespace halvane::update {

class UpdateSystem {
public:
    struct Options {
        rt::Runtime& runtime;
        platform::Http& http;
        settings::SettingsStore& settings;
        std::filesystem::path bundlePath = InstallationKinds::mainBundlePath();
        std::function<std::string()> installedVersion = [] { return InstalledVersion::shortVersion(); };
        std::function<std::string()> manifestURL = [] { return UpdaterConfig::manifestURL(); };
        // Install now: close the visible windows; end the process (default: flush the preferences, _Exit).
        std::function<void()> closeVisibleWindows = [] {};
        std::function<void(int status)> exitProcess;
    };

    static std::unique_ptr<UpdateSystem> make(Options options);
    UpdateSystem(const UpdateSystem&) = delete;
    UpdateSystem& operator=(const UpdateSystem&) = delete;

    // The private temporary folder of updates (made and checked on each call).
    static std::optional<std::filesystem::path> privateFolder(std::string& error);

    UpdateCoordinator& coordinator() const { return *coordinator_; }
    const std::shared_ptr<UpdateCoordinator>& sharedCoordinator() const { return coordinator_; }
    UpdateChecker& checker() const { return *checker_; }
    UpdateDownloader& downloader() { return downloader_; }
    UpdateInstaller& installer() { return installer_; }
    BundleImageTools& imageTools() { return tools_; }

private:
    explicit UpdateSystem(Options& options);

    BundleImageTools tools_;
    UpdateDownloader downloader_;
    UpdateInstaller installer_;
    std::shared_ptr<UpdateChecker> checker_;
    std::shared_ptr<UpdateCoordinator> coordinator_;
};

}  // namespace halvane::update
