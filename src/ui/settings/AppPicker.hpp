#pragma once
// The application picker: the settings tabs' AppChooser over this desktop. It lists the applications
// running now (the window list, each named by the window server's identity rule) and the installed ones
// (the desktop entries of the XDG data folders), in a modal dialog whose confirm button reads "Add"
// (ui/models/AppPickerModel gives the list's rules). An application without a usable identity is shown
// but cannot be chosen.
//
// label() names a stored identity for its row (ui/settings/AppRows): the installed application's name and
// icon, else the identity and no icon (the row draws the placeholder symbol). Icons come from the icon
// theme, or from an absolute image path only when it is a regular image file under
// DesktopEntries::kMaxIconFileBytes.
// The desktop entries are read again when the picker opens and at most every few seconds for labels.
//
// chooseApplication() runs the dialog in a nested event loop; its caller checks that it still exists
// afterwards (see AppChooser). Threads: the Qt main thread.

#include <QAbstractButton>
#include <QDialog>
#include <QPixmap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/DesktopEntries.hpp"
#include "ui/models/AppPickerModel.hpp"
#include "ui/settings/AppChooser.hpp"

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace halvane::platform {
class WindowServer;
}

namespace halvane::ui {

// A borderless button of text in the accent colour, with an optional symbol before it: the "plus" of an
// add line ("Add app", 11.5 medium) or a plain one ("Reset to defaults", 11). Its text is its accessible
// name; a focus ring shows while it has keyboard focus.
class LinkButton : public QAbstractButton {
public:
    // `size`: the text's size in device-independent pixels (the symbol's too).
    LinkButton(const QString& text, const QString& symbol, double size, QFont::Weight weight, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    double size_;
};

// A symbol in a fixed square, in a colour of the appearance at each paint.
class SymbolBox : public QWidget {
public:
    SymbolBox(QString name, double pointSize, std::function<QColor()> color, int side, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    double size_;
    std::function<QColor()> color_;
};

// The dialog itself, over a list the picker made.
class AppPickerDialog : public QDialog {
public:
    static constexpr const char* kTitle = "Choose an Application";
    static constexpr const char* kAdd = "Add";
    static constexpr const char* kCancel = "Cancel";
    static constexpr const char* kRunningHeader = "Running now";
    static constexpr const char* kInstalledHeader = "Installed";
    static constexpr const char* kNoIdentity =
        "This application gives its windows no name Halvane can match, so it cannot be added.";

    using IconFor = std::function<QPixmap(const std::optional<std::string>& icon)>;
    AppPickerDialog(std::vector<PickerEntry> entries, IconFor iconFor, QWidget* parent = nullptr);

    // The identity of the chosen application once the dialog was accepted.
    std::optional<std::string> chosenIdentity() const { return chosen_; }

    QLineEdit* searchField() const { return search_; }
    QListWidget* list() const { return list_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* cancelButton() const { return cancel_; }
    // Selects the first addable entry whose identity is `identity`; false when none is listed.
    bool select(const std::string& identity);

    void accept() override;

private:
    void fill();
    void currentChanged();
    const PickerEntry* entryOf(const QListWidgetItem* item) const;

    std::vector<PickerEntry> entries_;
    std::vector<PickerEntry> shown_;
    IconFor iconFor_;
    QLineEdit* search_;
    QListWidget* list_;
    QPushButton* add_;
    QPushButton* cancel_;
    std::optional<std::string> chosen_;
};

class AppPicker final : public AppChooser {
public:
    // `windows` may be null (no window list: only installed applications are offered).
    AppPicker(platform::WindowServer* windows, platform::DesktopEntries entries);

    std::optional<std::string> chooseApplication(QWidget* parent) override;
    AppLabel label(const std::string& identity) const override;

    // The picker's list as it would open now.
    std::vector<PickerEntry> entries() const;
    // An icon at `size` pixels: a theme icon, or an absolute image path within the rules above.
    static QPixmap iconPixmap(const std::optional<std::string>& icon, int size);

private:
    const std::vector<platform::DesktopApplication>& installed(bool fresh) const;

    platform::WindowServer* windows_;
    platform::DesktopEntries entries_;
    mutable std::vector<platform::DesktopApplication> installed_;
    mutable std::optional<std::chrono::steady_clock::time_point> readAt_;
};

}  // namespace halvane::ui
