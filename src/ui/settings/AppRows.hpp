#pragma once
// The application rows of the settings window: AppRuleRow (a per-application rule: icon, name, identity,
// a preset menu and a remove button) and MediaAppRow (the same without the menu). The name and icon come
// from the AppChooser's label of the identity; without one (or an unknown application) the identity is the
// name and the placeholder symbol stands for the icon. Every control's accessible name says which
// application it belongs to.

#include <QPixmap>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "settings/DimmingPreset.hpp"

class QPushButton;

namespace halvane::ui {

class AppChooser;
class PrefMenuButton;

class AppRowBase : public QWidget {
public:
    const std::string& identity() const { return identity_; }
    QString name() const { return name_; }
    QPushButton* removeButton() const { return remove_; }

protected:
    AppRowBase(const std::string& identity, const AppChooser* apps, std::function<void()> onRemove, QWidget* parent);
    // Adds a control before the remove button.
    void addTrailing(QWidget* widget);

private:
    std::string identity_;
    QString name_;
    QPushButton* remove_ = nullptr;
};

class AppRuleRow final : public AppRowBase {
public:
    AppRuleRow(const std::string& identity, settings::DimmingPreset preset, const AppChooser* apps,
               std::function<void(settings::DimmingPreset)> onChange, std::function<void()> onRemove,
               QWidget* parent = nullptr);
    void setPreset(settings::DimmingPreset preset);
    PrefMenuButton* menu() const { return menu_; }

private:
    PrefMenuButton* menu_ = nullptr;
};

class MediaAppRow final : public AppRowBase {
public:
    MediaAppRow(const std::string& identity, const AppChooser* apps, std::function<void()> onRemove,
                QWidget* parent = nullptr);
};

}  // namespace halvane::ui
