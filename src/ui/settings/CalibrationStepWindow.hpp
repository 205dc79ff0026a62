#pragma once
// The head-pose calibration's step window and its screen lookup (the Qt side of ui/models/CalibrationFlow).
//
// CalibrationStepWidget: a tool window that stays on top, 480 × 340, titled "Calibrate " + the display's
// name, centred on the available geometry of its screen, raised and activated when shown. It shows the
// step ("Step 2 of 3" and a dot per step), "Look at this screen", the display's name and a status line
// (no head tracker port, waiting for the head tracker, ready). Capture (Ctrl+Return as well) is enabled
// while the tracker holds an attitude and captures it; Return presses the focused button; Cancel, Escape,
// the close button and the window manager's close cancel the flow. The status line and every control carry accessible names.
//
// QtCalibrationStepWindows opens those windows over the head tracker; QtCalibrationScreens finds the
// QScreen that shows a display: the screen whose name is the display's connector (on X11 the output's
// name, through the DisplayServer port).
//
// Threads: the Qt main thread.

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "runtime/Subscription.hpp"
#include "ui/models/CalibrationFlow.hpp"

class QPushButton;
class QScreen;

namespace halvane::attention {
class HeadMotionTracker;
}
namespace halvane::platform {
class DisplayServer;
}

namespace halvane::ui {

class KitText;
class StepDots;
class StatusLine;

class CalibrationStepWidget : public QWidget {
public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 340;

    // `tracker` may be null (no head tracker: the status says the port is not open).
    CalibrationStepWidget(const CalibrationStep& step, attention::HeadMotionTracker* tracker,
                          std::uint16_t port, CalibrationStepWindows::Actions actions);
    ~CalibrationStepWidget() override;

    // Centres the window on `screen`'s available geometry, shows, raises and activates it.
    void present(QScreen* screen);
    // Closes the window without calling the flow (the flow closed it).
    void closeQuietly();

    CalibrationStatus status() const { return status_; }
    QPushButton* captureButton() const { return capture_; }
    QPushButton* cancelButton() const { return cancel_; }
    QString statusText() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void capture();

    CalibrationStep step_;
    attention::HeadMotionTracker* tracker_;
    std::uint16_t port_;
    CalibrationStepWindows::Actions actions_;
    std::optional<platform::HeadMotionAttitude> liveAttitude_;
    CalibrationStatus status_ = CalibrationStatus::waiting;
    StatusLine* statusLine_ = nullptr;
    QPushButton* capture_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool quiet_ = false;
    rt::SubscriptionBag subscriptions_;
};

class QtCalibrationStepWindows final : public CalibrationStepWindows {
public:
    // `port`: the head tracker's UDP port, for the status line.
    QtCalibrationStepWindows(attention::HeadMotionTracker* tracker, std::function<std::uint16_t()> port);
    std::unique_ptr<CalibrationStepWindow> open(const CalibrationStep& step, const std::string& screen,
                                                Actions actions) override;
    // The window on screen now (tests, the bench).
    CalibrationStepWidget* current() const { return current_; }

private:
    attention::HeadMotionTracker* tracker_;
    std::function<std::uint16_t()> port_;
    QPointer<CalibrationStepWidget> current_;
};

class QtCalibrationScreens final : public CalibrationScreens {
public:
    explicit QtCalibrationScreens(const platform::DisplayServer& displays) : displays_(displays) {}
    std::optional<std::string> screenOf(platform::DisplayID display) const override;

private:
    const platform::DisplayServer& displays_;
};

// The QScreen named `name`; null when none is.
QScreen* screenNamed(const std::string& name);

}  // namespace halvane::ui
