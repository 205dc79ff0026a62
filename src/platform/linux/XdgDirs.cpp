/*
 * Resolves a per-user base folder for the XDG getters: the variable's value if it is a non-empty
 * absolute path, else a fixed subfolder of an absolute $HOME, else nothing.
 */
#include "platform/linux/XdgDirs.hpp"

#include <cstdlib>

namespace halvane::platform::xdg {

namespace {

std::optional<std::filesystem::path> base(const char* variable, const char* underHome) {
    if (const char* value = std::getenv(variable); value && *value && std::filesystem::path(value).is_absolute()) {
        return std::filesystem::path(value);
    }
    // A relative value falls through, so XDG_STATE_HOME=state with HOME=/home/u gives
    // /home/u/.local/state.
    if (const char* home = std::getenv("HOME"); home && *home && std::filesystem::path(home).is_absolute()) {
        return std::filesystem::path(home) / underHome;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> configHome() { return base("XDG_CONFIG_HOME", ".config"); }
std::optional<std::filesystem::path> stateHome() { return base("XDG_STATE_HOME", ".local/state"); }

}  // namespace halvane::platform::xdg
