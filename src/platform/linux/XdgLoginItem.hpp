#pragma once
// XdgLoginItem: launch at login through an XDG autostart entry, "<autostart folder>/halvane.desktop"
// (the folder is $XDG_CONFIG_HOME/autostart by default). Every session manager that follows the XDG
// autostart rules starts the program from it.
//
// Status, read from the file each time:
// - no entry, or an entry with "Hidden=true" or "X-GNOME-Autostart-enabled=false": notRegistered;
// - an entry whose program (the first word of Exec) is an absolute path that does not exist: notFound;
// - any other entry: enabled.
// requiresApproval never occurs on Linux.
//
// registerItem() writes the entry atomically (mode 0644) with the program's own path, quoted as the
// desktop-entry rules ask (so a path with spaces, quotes or "$" stays one literal argument);
// unregisterItem() removes it (a missing entry is no error). Entries of other programs, and
// system-wide entries, are never touched.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/LoginItem.hpp"

namespace halvane::platform {

class XdgLoginItem final : public LoginItem {
public:
    static constexpr const char* kEntryName = "halvane.desktop";

    // `autostartFolder` defaults to $XDG_CONFIG_HOME/autostart; `program` to this process's executable.
    explicit XdgLoginItem(std::optional<std::filesystem::path> autostartFolder = std::nullopt,
                          std::optional<std::filesystem::path> program = std::nullopt);

    LoginItemStatus status() const override;
    std::optional<std::string> registerItem() override;
    std::optional<std::string> unregisterItem() override;

    std::optional<std::filesystem::path> entryPath() const;
    // The Exec value for a program path (quoted and escaped for a desktop entry).
    static std::string execValue(const std::filesystem::path& program);
    // The program of an Exec value (the first argument, unquoted); nothing when it cannot be read.
    static std::optional<std::string> programOfExec(const std::string& exec);

private:
    std::optional<std::filesystem::path> folder_;
    std::optional<std::filesystem::path> program_;
};

}  // namespace halvane::platform
