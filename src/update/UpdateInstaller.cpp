/*
 * Starts the bundle's update helper as a detached process for a prepared update. launchHelper runs
 * its checks in order (helper present, bundle's parent folder writable, private folder available)
 * and returns at the first failure, so nothing is spawned unless every check passes. Only a
 * successful spawn records the child's pid and log path.
 */
#include "update/UpdateInstaller.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/Uuid.hpp"
#include "update/UpdateDownloader.hpp"

extern char** environ;

namespace halvane::update {

namespace fs = std::filesystem;

std::string InstallError::message() const {
    switch (kind) {
        case Kind::targetNotWritable:
            return "Cannot write to " + detail + ". The update needs permission to replace the app.";
        case Kind::launchFailed: return "Couldn't launch the update helper: " + detail;
        case Kind::helperMissing: return "Update helper is missing from the app bundle. Reinstall Halvane to recover.";
    }
    // Reached only for a kind value outside the three enumerators; the detail text is then the
    // whole message.
    return detail;
}

std::optional<fs::path> UpdateInstaller::helperBinaryPath(const fs::path& bundle) {
    const fs::path helpers = bundle / "Contents" / "Helpers";
    // Names are tried in kHelperNames order and the first that passes wins, so the later name is
    // used only when the earlier one is absent or not executable.
    for (const char* name : kHelperNames) {
        const fs::path candidate = helpers / name;
        struct stat st {};
        // stat follows links, so a link to an executable regular file counts. The mode-bit test
        // also refuses a file with no execute bit at all, whatever access() reports for the
        // caller.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0 &&
            (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

bool UpdateInstaller::defaultIsWritable(const fs::path& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(folder.c_str(), W_OK) == 0;
}

std::vector<std::string> UpdateInstaller::helperArguments(pid_t parent, const PreparedUpdate& prepared,
                                                          const fs::path& bundle, const fs::path& log) {
    return {"--parent-pid", std::to_string(parent),       "--mounted-app", prepared.mountedAppPath.string(),
            "--install-path", bundle.string(),             "--dmg",         prepared.dmgPath.string(),
            "--mount-point",  prepared.mountPoint.string(), "--log",         log.string()};
}

std::optional<InstallError> UpdateInstaller::launchHelper(const PreparedUpdate& prepared) {
    const auto helper = helperBinaryPath(env_.bundlePath);
    if (!helper) return InstallError{InstallError::Kind::helperMissing, {}};
    fs::path bundle = env_.bundlePath;
    // A path like "/x/Halvane.app/" has an empty filename. Dropping the trailing separator makes
    // parent_path below give "/x" rather than the bundle itself.
    if (!bundle.has_filename()) bundle = bundle.parent_path();  // no trailing slash
    const fs::path holder = bundle.parent_path();
    if (!env_.isWritable(holder)) return InstallError{InstallError::Kind::targetNotWritable, holder.string()};
    std::string folderError;
    // An unset privateFolder function counts as a failure, and folderError then stays empty.
    const auto folder = env_.privateFolder ? env_.privateFolder(folderError) : std::nullopt;
    if (!folder) return InstallError{InstallError::Kind::launchFailed, "no private temporary folder: " + folderError};
    const fs::path log = *folder / (std::string(UpdateDownloader::kLogPrefix) + platform::Uuid::random().toString() + ".log");

    std::vector<std::string> args = helperArguments(env_.parentPid, prepared, bundle, log);
    args.insert(args.begin(), helper->string());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay alive and unchanged until
    // posix_spawn returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The child's descriptors 0, 1 and 2 are reopened on /dev/null: input read-only, output and
    // error write-only.
    for (int fd = 0; fd <= 2; ++fd) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    // POSIX_SPAWN_SETSID starts the helper in a new session, apart from this process's session and
    // controlling terminal.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, helper->c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number instead of setting errno, hence strerror(rc). On
    // failure the previous pid and log path are kept.
    if (rc != 0) return InstallError{InstallError::Kind::launchFailed, std::strerror(rc)};
    lastPid_ = pid;
    lastLog_ = log;
    return std::nullopt;
}

}  // namespace halvane::update
