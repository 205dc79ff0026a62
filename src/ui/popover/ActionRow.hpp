#pragma once
// The popover's last line: Settings and Rescan at the leading end, Quit at the trailing end. Settings takes
// Ctrl+, and Quit Ctrl+Q while the popover has the keyboard; Rescan's help text is "Re-detect connected
// displays".

#include <QWidget>

#include <functional>

namespace halvane::ui {

class CapsuleButton;

class ActionRow : public QWidget {
public:
    struct Actions {
        std::function<void()> openSettings;
        std::function<void()> rescan;
        std::function<void()> quit;
    };
    explicit ActionRow(Actions actions, QWidget* parent = nullptr);

    CapsuleButton* settingsButton() const { return settings_; }
    CapsuleButton* rescanButton() const { return rescan_; }
    CapsuleButton* quitButton() const { return quit_; }

private:
    Actions actions_;
    CapsuleButton* settings_ = nullptr;
    CapsuleButton* rescan_ = nullptr;
    CapsuleButton* quit_ = nullptr;
};

}  // namespace halvane::ui
