#pragma once
// UpdateInstaller: hands a prepared update to the update helper. Finds the helper in the running bundle
// ("Contents/Helpers/HalvaneUpdater", else the earlier name "OrlinUpdater"; a file that is not executable
// counts as missing), checks that the folder holding the bundle is writable, chooses a new log file
// "OrlinUpdater-<UUID>.log" in the private temporary folder, and starts the helper detached (its own
// session; standard input, output and error on /dev/null; the environment unchanged) with:
//   --parent-pid <pid> --mounted-app <app> --install-path <bundle> --dmg <image> --mount-point <mount> --log <log>
// It neither waits for the helper nor watches it. Each failure is reported before any later step runs.

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "update/PreparedUpdate.hpp"

namespace halvane::update {

struct InstallError {
    enum class Kind { targetNotWritable, launchFailed, helperMissing };
    Kind kind;
    std::string detail;  // targetNotWritable: the folder; launchFailed: the launch error
    std::string message() const;
};

class HelperLauncher {
public:
    virtual ~HelperLauncher() = default;
    virtual std::optional<InstallError> launchHelper(const PreparedUpdate& prepared) = 0;
};

class UpdateInstaller final : public HelperLauncher {
public:
    static constexpr const char* kHelperNames[] = {"HalvaneUpdater", "OrlinUpdater"};

    struct Environment {
        std::filesystem::path bundlePath;
        std::function<std::optional<std::filesystem::path>(std::string& error)> privateFolder;
        std::function<bool(const std::filesystem::path&)> isWritable = defaultIsWritable;
        pid_t parentPid = ::getpid();
    };

    explicit UpdateInstaller(Environment env) : env_(std::move(env)) {}

    static std::optional<std::filesystem::path> helperBinaryPath(const std::filesystem::path& bundle);
    static bool defaultIsWritable(const std::filesystem::path& folder);
    static std::vector<std::string> helperArguments(pid_t parent, const PreparedUpdate& prepared,
                                                    const std::filesystem::path& bundle,
                                                    const std::filesystem::path& log);

    std::optional<InstallError> launchHelper(const PreparedUpdate& prepared) override;

    std::optional<pid_t> lastHelperPid() const { return lastPid_; }
    std::optional<std::filesystem::path> lastLogPath() const { return lastLog_; }

private:
    Environment env_;
    std::optional<pid_t> lastPid_;
    std::optional<std::filesystem::path> lastLog_;
};

}  // namespace halvane::update
