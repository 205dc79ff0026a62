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
// At construction it sweeps the leftovers of earlier updates (images, helper logs and attach folders older
// than an hour; see UpdateDownloader::sweepLeftovers) from the private temporary folder. A leftover attach
// folder that is still mounted (the program was killed with an update prepared) is detached with the image
// tool on a thread of its own: the main strand does not wait for tools.
//
// The coordinator and its clean-up tasks use the downloader and the installer: keep the UpdateSystem
// alive as long as the coordinator (the program keeps both to the end). Destroy it after the runtime's
// shutdown(), which ends every task of the update path (a preparation under way releases what it made
// then). Its destructor ends those start-up detaches (between two; the one under way is waited for) and
// releases the prepared updates nobody handed over (UpdateCoordinator::unreleasedUpdates: detached,
// blocking at most the image tool's time-out each, and their files deleted), so the program leaves no
// mount behind.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
        // The digest and the seal check, for tests that hold a step of the preparation open (each as the
        // downloader and the image tools take it).
        std::function<rt::Task<ImageDigest>(std::filesystem::path)> digest = &digestOffStrand;
        BundleImageTools::SealCheck sealCheck = &BundleImageTools::checkSealBlocking;
    };

    static std::unique_ptr<UpdateSystem> make(Options options);
    ~UpdateSystem();
    UpdateSystem(const UpdateSystem&) = delete;
    UpdateSystem& operator=(const UpdateSystem&) = delete;

    // The private temporary folder of updates (made and checked on each call).
    static std::optional<std::filesystem::path> privateFolder(std::string& error);

    // Waits until the leftover mounts found at start are detached (for tests).
    void awaitSweep();

    UpdateCoordinator& coordinator() const { return *coordinator_; }
    const std::shared_ptr<UpdateCoordinator>& sharedCoordinator() const { return coordinator_; }
    UpdateChecker& checker() const { return *checker_; }
    UpdateDownloader& downloader() { return downloader_; }
    UpdateInstaller& installer() { return installer_; }
    BundleImageTools& imageTools() { return tools_; }

private:
    explicit UpdateSystem(Options& options);
    void detachLeftovers(std::vector<std::filesystem::path> mounted);

    BundleImageTools tools_;
    UpdateDownloader downloader_;
    UpdateInstaller installer_;
    std::shared_ptr<UpdateChecker> checker_;
    std::shared_ptr<UpdateCoordinator> coordinator_;
    std::atomic<bool> stopSweep_{false};
    std::thread sweeper_;  // detaches the leftover mounts found at start
};

}  // namespace halvane::update
