#pragma once
// The accessibility banner: window-follow is chosen but the program may not read the focused window, so
// it falls back to the cursor. "Accessibility access needed", the explanation (wrapping, never cut), and
// the ways out: "Grant access" (only where the desktop can prompt for the permission; a button that can do
// nothing would look like it worked) and "Open Settings".
//
// The banner keeps no state; each button calls its action at once. The popover decides when it shows.
//
// Main thread only.

#include <QAbstractButton>
#include <QWidget>

#include <functional>

namespace halvane::ui {

class AccessibilityBanner : public QWidget {
public:
    struct Actions {
        std::function<void()> grant;
        std::function<void()> openSettings;
    };
    explicit AccessibilityBanner(Actions actions, QWidget* parent = nullptr);

    // Whether "Grant access" is offered.
    void setGrantShown(bool shown);

    QAbstractButton* grantButton() const { return grant_; }
    QAbstractButton* openSettingsButton() const { return openSettings_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Actions actions_;
    QAbstractButton* grant_ = nullptr;
    QAbstractButton* openSettings_ = nullptr;
};

}  // namespace halvane::ui
