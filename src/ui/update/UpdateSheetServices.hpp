#pragma once
// What the update sheet is built over: the program's one update coordinator and its downloader, the
// installation kind, and the two things it may ask of the desktop (a terminal window, a web address
// opened on a click). The sheet owns none of them; they outlive it.

#include <functional>
#include <memory>
#include <string>

#include "runtime/Runtime.hpp"
#include "ui/UrlOpener.hpp"
#include "update/UpdateCoordinator.hpp"
#include "update/UpdateDownloader.hpp"
#include "update/UpdaterConfig.hpp"

namespace halvane::ui {

// Starts the desktop's terminal emulator, with no command and no shell. Returns whether one started.
class TerminalLauncher {
public:
    virtual ~TerminalLauncher() = default;
    virtual bool startTerminal() = 0;
};

// The desktop's terminal: /usr/bin/x-terminal-emulator, started detached by its absolute path.
class DesktopTerminalLauncher final : public TerminalLauncher {
public:
    static constexpr const char* kProgram = "/usr/bin/x-terminal-emulator";
    bool startTerminal() override;
};

struct UpdateSheetServices {
    rt::Runtime& runtime;  // its main strand runs the install tasks
    std::shared_ptr<update::UpdateCoordinator> coordinator;
    update::UpdateDownloader& downloader;
    update::InstallationKind installationKind = update::InstallationKind::appBundle;
    // The running program's short version (the "Up to date" line).
    std::function<std::string()> installedVersion;
    TerminalLauncher* terminal = nullptr;  // null: none is started
    UrlOpener* urls = nullptr;             // null: links do not open (only http and https links are offered)
};

}  // namespace halvane::ui
