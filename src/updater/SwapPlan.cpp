/*
 * Decides whether the update goes over the installed bundle or under the new bundle's name in the
 * same folder. It falls back to in place when the names match, either lacks ".app", the new path
 * exists or the folder is not writable.
 */
#include "updater/SwapPlan.hpp"

#include <unistd.h>

#include "bundle/FileTree.hpp"
#include "updater/Logger.hpp"

namespace halvane::updater {

namespace {

std::string trimTrailingSlashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

bool endsWithApp(const std::string& name) { return name.size() >= 4 && name.compare(name.size() - 4, 4, ".app") == 0; }

}  // namespace

std::string lastComponent(const std::string& path) {
    const std::string p = trimTrailingSlashes(path);
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

SwapPlan resolveSwapPlan(const std::string& mountedApp, const std::string& installPath, Logger& logger) {
    const std::string newName = lastComponent(mountedApp);
    const std::string currentName = lastComponent(installPath);
    // For example, "/mnt/v/Halvane Pro.app" over "/Applications/Halvane.app" passes this test and
    // goes on with newName "Halvane Pro.app".
    if (newName == currentName || !endsWithApp(newName) || !endsWithApp(currentName)) return {installPath, std::nullopt};

    const std::string install = trimTrailingSlashes(installPath);
    const auto slash = install.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : install.substr(0, slash));
    // A bundle directly under "/" gives folder "/", and dropping it here avoids a doubled slash:
    // "/Halvane.app" leads to "/Halvane Pro.app".
    const std::string newPath = (folder == "/" ? "" : folder) + "/" + newName;
    const std::string arrow = " \u2192 ";
    if (bundle::pathExists(newPath)) {
        logger.log("Rename " + currentName + arrow + newName + " skipped: " + newPath + " already exists. Updating in place.");
        return {installPath, std::nullopt};
    }
    if (::access(folder.c_str(), W_OK) == 0) {
        logger.log("Bundle renamed upstream: installing as " + newPath + " and removing " + installPath + ".");
        return {newPath, installPath};
    }
    logger.log("Rename " + currentName + arrow + newName + " skipped: " + folder + " is not writable. Updating in place.");
    return {installPath, std::nullopt};
}

}  // namespace halvane::updater
