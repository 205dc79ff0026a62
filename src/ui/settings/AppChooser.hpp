#pragma once
// AppChooser: how the settings tabs choose an application and name one they stored. Applications are known
// by the identity the window-server port gives them (the class part of WM_CLASS, lower-cased), the name
// the preset engine and the media monitor compare.
//
// chooseApplication(parent) runs a modal picker (a nested event loop) and answers the chosen identity, or
// nothing when the user cancelled or chose nothing usable. Anything may happen during the nested loop: the
// caller holds itself weakly and checks before touching its state afterwards.
//
// label(identity) names a stored identity for its row: the installed application's name and icon, else the
// identity itself and no icon (the row then shows the placeholder symbol).

#include <QPixmap>
#include <QString>

#include <optional>
#include <string>

class QWidget;

namespace halvane::ui {

struct AppLabel {
    QString name;
    QPixmap icon;  // null: the placeholder symbol
};

class AppChooser {
public:
    virtual ~AppChooser() = default;
    virtual std::optional<std::string> chooseApplication(QWidget* parent) = 0;
    virtual AppLabel label(const std::string& identity) const = 0;
};

}  // namespace halvane::ui
