#pragma once
// The helper's command line: six options, each followed by its value as a separate argument, all required:
// --parent-pid, --mounted-app, --install-path, --dmg, --mount-point, --log. Other options are accepted and
// ignored; a repeated option keeps its last value.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvane::updater {

struct UpdaterArgs {
    std::int32_t parentPid = 0;
    std::string mountedApp;
    std::string installPath;
    std::string dmgPath;
    std::string mountPoint;
    std::string logPath;
};

// `argv` includes the program path first. Nothing when the command line is invalid.
std::optional<UpdaterArgs> parseArgs(const std::vector<std::string>& argv);

// A signed 32-bit decimal: optional '+' or '-', then one or more ASCII digits, nothing else.
std::optional<std::int32_t> parsePid(const std::string& text);

}  // namespace halvane::updater
