#pragma once
// A folder with an installed, sealed bundle and a new sealed bundle to install, and a quiet logger whose
// lines the test can read back.

#include <fcntl.h>
#include <unistd.h>

#include "bundle/support/StubBundle.hpp"
#include "support/TempFolder.hpp"
#include "updater/Logger.hpp"

namespace halvane::testing {

struct UpdaterFixture {
    UpdaterFixture() {
        std::filesystem::create_directories(apps);
        makeStubBundle(installed, "1.0");
        seal(installed, key);
        makeStubBundle(incoming, "2.0");
        seal(incoming, key);
    }
    ~UpdaterFixture() { ::close(quiet); }
    std::string log() const { return readText(logPath); }

    TempFolder tmp;
    std::filesystem::path key = makeKey(tmp.path());
    std::filesystem::path apps = tmp.path() / "Applications";
    std::filesystem::path installed = apps / "Halvane.app";
    std::filesystem::path incoming = tmp.path() / "volume/Halvane.app";
    std::filesystem::path logPath = tmp.path() / "updater.log";
    int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    updater::Logger logger{logPath.string(), quiet};
};

}  // namespace halvane::testing
