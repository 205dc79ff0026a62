#pragma once
// Where the new bundle goes. Normally over the installed one; when the release renamed its bundle, under
// the new name beside it (and the old one is removed after a successful swap) - unless that name is taken
// or the folder cannot be written, then in place under the old name.

#include <optional>
#include <string>

namespace halvane::updater {

class Logger;

struct SwapPlan {
    std::string target;
    std::optional<std::string> previousBundle;
};

SwapPlan resolveSwapPlan(const std::string& mountedApp, const std::string& installPath, Logger& logger);

// The last path component, trailing slashes ignored.
std::string lastComponent(const std::string& path);

}  // namespace halvane::updater
