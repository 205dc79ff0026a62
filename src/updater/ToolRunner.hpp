#pragma once
// Every outside program the helper starts goes through here: by absolute path, with an argument list,
// never through a shell, its output logged. The steps that name system tools elsewhere have these Linux
// stand-ins:
//
//   copy the bundle        /usr/bin/cp -R -P --preserve=mode,timestamps -T <source> <target>
//   detach the image       Contents/Helpers/halvane-image detach <mount point>   (bounded: 30 s)
//   remove the quarantine  nothing to do on Linux (a logged no-op)
//   relaunch               the bundle's own executable (Info.plist CFBundleExecutable, else "Halvane"),
//                          started detached, skipped while another instance holds the single-instance lock

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace halvane::updater {

class Logger;

inline constexpr std::chrono::seconds kDetachTimeout{30};

struct UpdaterTools {
    std::string copier = "/usr/bin/cp";
    std::vector<std::string> copierOptions = {"-R", "-P", "--preserve=mode,timestamps", "-T"};
    // Absolute path of the image tool (normally beside the helper).
    std::string imageTool;
    std::chrono::milliseconds detachTimeout = kDetachTimeout;
    // The single-instance lock file; empty: ask the bundle library where it is.
    std::string instanceLock;
};

// The image tool beside the running helper executable.
std::string imageToolBesideSelf();

// A copy of the image tool in a fresh folder of the private temporary folder, made at the start: the tool
// beside the helper belongs to the bundle being replaced, and after the swap that path holds the new
// release's tool, so the detach would otherwise run whatever the new release ships. When the copy cannot
// be made, a warning is logged and `tool` itself is returned.
std::string stageImageTool(const std::string& tool, Logger& logger);
// Removes what stageImageTool made (nothing when it returned the original).
void discardStagedImageTool(const std::string& staged, const std::string& original);

// CFBundleExecutable of the bundle's Info.plist when it is a plain file name, else "Halvane".
std::string executableName(const std::string& bundle);

// Runs a tool and logs its output: "<path> <args> →\n<trimmed output>" when there is any; "FAILED to
// launch <path>: <reason>" and -1 when it cannot start; -1 and a line when it outlives `timeout`.
int run(const std::string& path, const std::vector<std::string>& args, Logger& logger,
        std::optional<std::chrono::milliseconds> timeout = std::nullopt);

int copyBundle(const UpdaterTools& tools, const std::string& source, const std::string& target, Logger& logger);
void removeQuarantine(const std::string& bundle, Logger& logger);
void detachDMG(const UpdaterTools& tools, const std::string& mountPoint, Logger& logger);
// Starts the bundle's executable detached; 0 when started or skipped because an instance runs, else -1.
int relaunch(const UpdaterTools& tools, const std::string& bundle, Logger& logger);

}  // namespace halvane::updater
