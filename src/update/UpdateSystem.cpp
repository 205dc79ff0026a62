#include "update/UpdateSystem.hpp"

#include "bundle/PrivateTemp.hpp"

namespace halvane::update {

namespace fs = std::filesystem;

std::optional<fs::path> UpdateSystem::privateFolder(std::string& error) { return bundle::privateTempFolder(error); }

UpdateSystem::UpdateSystem(Options& o)
    : tools_(BundleImageTools::Options{o.bundlePath}),
      downloader_({o.http, tools_, &UpdateSystem::privateFolder}),
      installer_({o.bundlePath, &UpdateSystem::privateFolder}) {
    const fs::path bundle = o.bundlePath;
    checker_ = UpdateChecker::make({o.runtime, o.http, o.settings, [bundle] { return InstallationKinds::of(bundle); },
                                    o.installedVersion, o.manifestURL});
    UpdateCoordinator::Dependencies deps{o.runtime, o.settings, checker_, downloader_, installer_,
                                         InstallationKinds::of(bundle)};
    deps.closeVisibleWindows = o.closeVisibleWindows;
    deps.exitProcess = o.exitProcess;
    coordinator_ = UpdateCoordinator::make(std::move(deps));
}

std::unique_ptr<UpdateSystem> UpdateSystem::make(Options options) {
    std::string ignored;
    if (auto folder = privateFolder(ignored)) UpdateDownloader::sweepLeftovers(*folder, fs::file_time_type::clock::now());
    return std::unique_ptr<UpdateSystem>(new UpdateSystem(options));
}

}  // namespace halvane::update
