/*
 * Runs the helper's outside programs by path with argument lists and logs their output.
 * stageImageTool copies the image tool into a fresh private folder, and discardStagedImageTool
 * removes that folder again. copyBundle, detachDMG and relaunch build their commands from
 * UpdaterTools and pass them to run or the detached launcher.
 */
#include "updater/ToolRunner.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "bundle/DiskImage.hpp"
#include "bundle/FileTree.hpp"
#include "bundle/InstanceLock.hpp"
#include "bundle/PrivateTemp.hpp"
#include "bundle/ProcessRunner.hpp"
#include "bundle/PropertyList.hpp"
#include "updater/Logger.hpp"

namespace halvane::updater {

namespace fs = std::filesystem;

namespace {

std::string trimmed(const std::string& s) {
    const char* ws = " \t\r\n\v\f";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

}  // namespace

std::string executableName(const std::string& bundle) {
    const auto name = bundle::bundleInfoString(bundle, "CFBundleExecutable");
    // Rejects an empty name, ".", ".." and any name with a slash, so the executable path stays a
    // file inside Contents/MacOS.
    if (name && !name->empty() && *name != "." && *name != ".." && name->find('/') == std::string::npos) return *name;
    return "Halvane";
}

std::string stageImageTool(const std::string& tool, Logger& logger) {
    std::string error;
    const auto folder = bundle::privateTempFolder(error);
    std::optional<fs::path> own;
    if (folder) own = bundle::makeFreshFolder(*folder, bundle::kHelperToolFolderPrefix, error);
    if (own) {
        const fs::path copy = *own / bundle::kImageToolName;
        const int in = ::open(tool.c_str(), O_RDONLY | O_CLOEXEC);
        // The copy is created exclusively with mode 0700, and only when the source opened; a
        // failed open leaves ok false, so the loop never runs.
        const int out = in < 0 ? -1 : bundle::createExclusive(copy, 0700, error);
        bool ok = in >= 0 && out >= 0;
        char buf[65536];
        while (ok) {
            const ssize_t n = ::read(in, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            // Writes the chunk until all n bytes are out, retrying after EINTR; a zero-byte write
            // or any other error ends the copy as failed.
            for (ssize_t done = 0; ok && done < n;) {
                const ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
                if (w < 0 && errno == EINTR) continue;
                ok = w > 0;
                if (ok) done += w;
            }
        }
        if (in < 0 && error.empty()) error = tool + ": " + std::strerror(errno);
        if (in >= 0) ::close(in);
        // A failed close also fails the copy. On any failure the fresh folder is removed, and the
        // warning below returns the original path.
        if (out >= 0 && ::close(out) != 0) ok = false;
        if (ok) return copy.string();
        std::string ignored;
        bundle::removeTree(*own, ignored);
    }
    logger.log("WARNING: could not copy the image tool " + tool + " aside (" + error + "); detaching with it in place.");
    return tool;
}

void discardStagedImageTool(const std::string& staged, const std::string& original) {
    if (staged == original) return;
    std::string ignored;
    // The staged copy sits alone in its fresh folder, so removing its parent removes both.
    bundle::removeTree(fs::path(staged).parent_path(), ignored);
}

std::string imageToolBesideSelf() {
    std::error_code ec;
    // /proc/self/exe links to the running helper binary; when it cannot be read, an empty string
    // is returned.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return (self.parent_path() / bundle::kImageToolName).string();
}

int run(const std::string& path, const std::vector<std::string>& args, Logger& logger,
        std::optional<std::chrono::milliseconds> timeout) {
    const auto r = bundle::runProcess(path, args, timeout);
    if (!r.startError.empty()) {
        logger.log("FAILED to launch " + path + ": " + r.startError);
        return -1;
    }
    std::string command = path;
    // The command line is built only for the log; the arguments reach runProcess as a list and are
    // not quoted here.
    for (const auto& a : args) command += " " + a;
    if (!r.output.empty()) logger.log(command + " \u2192\n" + trimmed(r.output));
    if (r.timedOut) {
        char seconds[32];
        // %g prints the timeout in seconds without trailing zeros, so 30000 ms gives "30".
        std::snprintf(seconds, sizeof seconds, "%g", std::chrono::duration<double>(*timeout).count());
        logger.log("ERROR: " + command + " did not finish within " + seconds + " s; stopped it.");
    }
    return r.status;
}

int copyBundle(const UpdaterTools& tools, const std::string& source, const std::string& target, Logger& logger) {
    std::vector<std::string> args = tools.copierOptions;
    args.push_back(source);
    args.push_back(target);
    return run(tools.copier, args, logger);
}

void removeQuarantine(const std::string& bundle, Logger& logger) {
    logger.log("No quarantine attribute to remove on Linux: " + bundle);
}

void detachDMG(const UpdaterTools& tools, const std::string& mountPoint, Logger& logger) {
    logger.log("Detaching DMG mount: " + mountPoint);
    run(tools.imageTool, {"detach", mountPoint}, logger, tools.detachTimeout);
}

int relaunch(const UpdaterTools& tools, const std::string& bundle, Logger& logger) {
    std::string lock = tools.instanceLock;
    if (lock.empty()) {
        std::string ignored;
        if (auto p = bundle::instanceLockPath(ignored)) lock = p->string();
    }
    // While another instance holds the single-instance lock, nothing is launched and 0 is returned
    // as success.
    if (!lock.empty() && bundle::isInstanceLockHeld(lock)) {
        logger.log("Halvane is already running; not starting " + bundle + " again.");
        return 0;
    }
    const std::string executable = (fs::path(bundle) / "Contents/MacOS" / executableName(bundle)).string();
    struct stat st {};
    // stat follows links; the file must be regular and executable for the caller before it is
    // launched.
    if (::stat(executable.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(executable.c_str(), X_OK) != 0) {
        logger.log("ERROR: cannot relaunch " + bundle + ": no executable at " + executable);
        return -1;
    }
    const std::string error = bundle::launchDetached(executable, {});
    if (!error.empty()) {
        logger.log("FAILED to launch " + executable + ": " + error);
        return -1;
    }
    return 0;
}

}  // namespace halvane::updater
