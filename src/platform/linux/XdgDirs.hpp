#pragma once
// The user's XDG base folders: $XDG_CONFIG_HOME (else ~/.config) and $XDG_STATE_HOME (else
// ~/.local/state). A variable that is empty or not an absolute path is ignored, as the XDG rules say;
// nothing when neither it nor $HOME gives an absolute path.

#include <filesystem>
#include <optional>

namespace halvane::platform::xdg {

std::optional<std::filesystem::path> configHome();
std::optional<std::filesystem::path> stateHome();

}  // namespace halvane::platform::xdg
