/*
 * Parses the address strictly and hands it to the desktop handler; an invalid URL never reaches
 * the handler.
 */
#include "ui/UrlOpener.hpp"

#include <QDesktopServices>
#include <QUrl>

namespace halvane::ui {

bool DesktopUrlOpener::open(const std::string& address) {
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    return url.isValid() && QDesktopServices::openUrl(url);
}

}  // namespace halvane::ui
