#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

#include "ui/models/ReleaseNotes.hpp"
#include "ui/update/UpdateSheetServices.hpp"

namespace halvane::ui {

bool DesktopTerminalLauncher::startTerminal() {
    // By its absolute path, with no argument: no shell reads anything, and no command is passed.
    return QProcess::startDetached(QString::fromUtf8(kProgram), QStringList{});
}

void DesktopUrlOpener::open(const std::string& address) {
    if (!isOpenableLink(address)) return;
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid()) return;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return;
    QDesktopServices::openUrl(url);
}

}  // namespace halvane::ui
