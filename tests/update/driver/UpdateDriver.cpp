// A small program that stands in for Halvane inside a test bundle: linked to the update library, it checks
// the release server once and installs what it finds, the way the application does. The end-to-end test
// installs it as Contents/MacOS/Halvane of a sealed bundle and runs it; the update helper relaunches the
// new copy, which checks again and finds itself up to date.
//
// Environment:
//   HALVANE_DRIVER_MANIFEST  the manifest address
//   HALVANE_DRIVER_CA        the certificate authority of the test server (PEM)
//   HALVANE_DRIVER_MODE      "now" (install now: the process ends itself) or "quit" (install on quit, then
//                            quit as the application does)
//   HALVANE_DRIVER_REPORT    a file the driver appends its steps to, one line each:
//                            "launched <version> <pid>", "up to date <version>", "offered <version>",
//                            "prepared <image> <mount point>", "helper <pid> <log>", "failed <message>"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "bundle/PropertyList.hpp"
#include "platform/linux/CurlHttp.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/RealRuntime.hpp"
#include "settings/SettingsStore.hpp"
#include "update/UpdateSystem.hpp"

namespace {

namespace fs = std::filesystem;
using namespace halvane;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void report(const std::string& line) {
    const std::string file = env("HALVANE_DRIVER_REPORT");
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = line + "\n";
    [[maybe_unused]] auto n = ::write(fd, text.data(), text.size());
    ::close(fd);
}

// CFBundleShortVersionString of the bundle's Info.plist, else "0.0.0".
std::string bundleVersion(const fs::path& bundle) {
    std::ifstream in(bundle / "Contents/Info.plist");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    const auto plist = bundle::parsePropertyList(text, error);
    if (!plist || !plist->dict()) return "0.0.0";
    const auto it = plist->dict()->find("CFBundleShortVersionString");
    if (it == plist->dict()->end() || !it->second.string()) return "0.0.0";
    return *it->second.string();
}

rt::Task<void> run(rt::RealRuntime& runtime, update::UpdateSystem& updates, std::string version, bool onQuit, int& status) {
    co_await updates.checker().checkNow(true);
    const auto offer = updates.checker().available.get();
    if (!offer) {
        const auto error = updates.checker().lastCheckError.get();
        report(error ? "failed " + *error : "up to date " + version);
        status = error ? 1 : 0;
        runtime.quit();
        co_return;
    }
    report("offered " + offer->manifest.version);
    auto& coordinator = updates.coordinator();
    if (onQuit) {
        co_await coordinator.installOnQuit();
    } else {
        co_await coordinator.installNow();
    }
    const update::UpdatePhase phase = coordinator.phase.get();
    if (phase.kind == update::UpdatePhase::Kind::failed) {
        report("failed " + phase.message);
        status = 1;
        runtime.quit();
        co_return;
    }
    if (onQuit) {
        if (phase.kind != update::UpdatePhase::Kind::ready || !coordinator.hasUpdatePreparedForQuit()) {
            report("failed not prepared for quit");
            status = 1;
            runtime.quit();
            co_return;
        }
        report("prepared " + phase.prepared->dmgPath.string() + " " + phase.prepared->mountPoint.string());
        // The application's termination: the coordinator hands the prepared update over, then the process ends.
        coordinator.handleWillTerminate();
    }
    const auto pid = updates.installer().lastHelperPid();
    const auto log = updates.installer().lastLogPath();
    report("helper " + (pid ? std::to_string(*pid) : std::string("none")) + " " + (log ? log->string() : std::string()));
    if (onQuit) runtime.quit();
    // Install now: the coordinator ends the process 0.3 s after the helper started.
}

}  // namespace

int main() {
    const fs::path bundlePath = update::InstallationKinds::mainBundlePath();
    const std::string version = bundleVersion(bundlePath);
    report("launched " + version + " " + std::to_string(::getpid()));

    rt::RealRuntime runtime;
    platform::CurlHttp http(platform::CurlHttp::Options{fs::path(env("HALVANE_DRIVER_CA")), "Halvane-test-driver"});
    auto defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings(*defaults);
    const std::string manifest = env("HALVANE_DRIVER_MANIFEST");
    update::UpdateSystem::Options options{runtime, http, settings, bundlePath};
    options.installedVersion = [version] { return version; };
    options.manifestURL = [manifest] { return manifest; };
    auto updates = update::UpdateSystem::make(std::move(options));

    int status = 0;
    rt::spawn(runtime.mainStrand(), run(runtime, *updates, version, env("HALVANE_DRIVER_MODE") == "quit", status));
    runtime.run();
    // Tasks still suspended end while the update system they use exists; then it goes.
    runtime.shutdown();
    updates.reset();
    return status;
}
