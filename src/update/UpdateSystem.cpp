/*
 * Assembles the update parts for one bundle and owns a thread that detaches mounts left by earlier
 * runs. make sweeps the private folder before construction. The destructor stops that thread,
 * releases unreleased updates and joins it.
 */
#include "update/UpdateSystem.hpp"

#include "bundle/PrivateTemp.hpp"

namespace halvane::update {

namespace fs = std::filesystem;

std::optional<fs::path> UpdateSystem::privateFolder(std::string& error) { return bundle::privateTempFolder(error); }

namespace {

BundleImageTools::Options toolOptions(const UpdateSystem::Options& o) {
    BundleImageTools::Options options{o.bundlePath};
    // An empty seal check in the options leaves whatever BundleImageTools::Options already holds,
    // instead of storing an empty function.
    if (o.sealCheck) options.sealCheck = o.sealCheck;
    return options;
}

UpdateDownloader::Dependencies downloaderDependencies(const UpdateSystem::Options& o, UpdateImageTools& tools) {
    UpdateDownloader::Dependencies deps{o.http, tools, &UpdateSystem::privateFolder};
    if (o.digest) deps.digest = o.digest;
    return deps;
}

}  // namespace

// downloaderDependencies receives tools_, so tools_ must already be built. Its declaration comes
// before downloader_, which ensures that.
UpdateSystem::UpdateSystem(Options& o)
    : tools_(toolOptions(o)),
      downloader_(downloaderDependencies(o, tools_)),
      installer_({o.bundlePath, &UpdateSystem::privateFolder}) {
    const fs::path bundle = o.bundlePath;
    // The checker gets a function that reads the installation kind again on each call. The
    // coordinator gets the kind computed once here.
    checker_ = UpdateChecker::make({o.runtime, o.http, o.settings, [bundle] { return InstallationKinds::of(bundle); },
                                    o.installedVersion, o.manifestURL});
    UpdateCoordinator::Dependencies deps{o.runtime, o.settings, checker_, downloader_, installer_,
                                         InstallationKinds::of(bundle)};
    deps.closeVisibleWindows = o.closeVisibleWindows;
    deps.exitProcess = o.exitProcess;
    coordinator_ = UpdateCoordinator::make(std::move(deps));
}

std::unique_ptr<UpdateSystem> UpdateSystem::make(Options options) {
    std::vector<fs::path> mounted;
    std::string ignored;
    // If the private folder cannot be made, its error is dropped and nothing is swept.
    if (auto folder = privateFolder(ignored)) mounted = UpdateDownloader::sweepLeftovers(*folder, fs::file_time_type::clock::now());
    auto system = std::unique_ptr<UpdateSystem>(new UpdateSystem(options));
    system->detachLeftovers(std::move(mounted));
    return system;
}

void UpdateSystem::detachLeftovers(std::vector<fs::path> mounted) {
    if (mounted.empty()) return;
    sweeper_ = std::thread([this, mounted = std::move(mounted), options = tools_.options()] {
        for (const fs::path& folder : mounted) {
            // The flag is checked only between detaches; a detach already running is waited out.
            if (stopSweep_.load(std::memory_order_acquire)) return;
            BundleImageTools::detachBlocking(options, folder);
        }
    });
}

void UpdateSystem::awaitSweep() {
    if (sweeper_.joinable()) sweeper_.join();
}

UpdateSystem::~UpdateSystem() {
    // Raising the flag first lets the sweeper stop after its current detach while the releases
    // run. Joining last is required because destroying a joinable std::thread terminates the
    // program.
    stopSweep_.store(true, std::memory_order_release);
    for (const PreparedUpdate& prepared : coordinator_->unreleasedUpdates()) downloader_.releaseNow(prepared);
    if (sweeper_.joinable()) sweeper_.join();
}

}  // namespace halvane::update
