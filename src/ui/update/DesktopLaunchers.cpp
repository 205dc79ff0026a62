#include <QProcess>

#include "ui/update/UpdateSheetServices.hpp"

namespace halvane::ui {

bool DesktopTerminalLauncher::startTerminal() {
    // By its absolute path, with no argument: no shell reads anything, and no command is passed.
    return QProcess::startDetached(QString::fromUtf8(kProgram), QStringList{});
}

}  // namespace halvane::ui
