#pragma once
// OnboardingWindowController: the first-run window on the Qt desktop, following OnboardingWindowModel's
// rules (ui/models/OnboardingWindowModel.hpp): one window at a time, titled "Welcome to Halvane", content
// 540 x 560 that cannot be resized, centred on the primary screen's available area, with the window
// manager's own decoration (so it moves and closes as every window does) and the walkthrough's backdrop
// drawn under the content. present() makes it or brings it forward.
//
// Who closed the window decides whether setup counts as done: a close the window system delivers (the
// close button, the window manager's close, Alt+F4) is the user's; a close the program makes on its way
// out (Qt's quit() closing every window first, the session manager's) is not, and neither is any close
// after applicationWillTerminate() (the controller also watches for Qt's quit event). "Skip setup" and
// "Done" record completion and close the window. A window destroyed with the program records nothing.
//
// The activation policy is the program's one state (the settings window's activation shares it), read and
// written through the functions given.
//
// Threads: the Qt main thread, which carries the runtime's main strand.

#include <QPointer>

#include <functional>
#include <memory>

#include "ui/models/OnboardingWindowModel.hpp"
#include "ui/onboarding/OnboardingServices.hpp"

class QWidget;

namespace halvane::ui {

class OnboardingView;

class OnboardingWindowController {
public:
    struct Activation {
        std::function<ActivationPolicy()> policy;
        std::function<void(ActivationPolicy)> setPolicy;
    };

    OnboardingWindowController(OnboardingServices services, Activation activation);
    ~OnboardingWindowController();
    OnboardingWindowController(const OnboardingWindowController&) = delete;
    OnboardingWindowController& operator=(const OnboardingWindowController&) = delete;

    void present();
    void applicationWillTerminate();

    // Null while no setup window is open.
    QWidget* window() const;
    OnboardingView* view() const;
    const OnboardingWindowModel& model() const { return *model_; }

private:
    class Window;
    class QuitWatch;
    void makeWindow();
    void bringForward();
    void closeWindow();
    void windowClosing(bool byWindowSystem);
    void dispose();

    OnboardingServices services_;
    Activation activation_;
    std::unique_ptr<OnboardingWindowModel> model_;
    std::unique_ptr<Window> window_;
    std::unique_ptr<QuitWatch> quitWatch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvane::ui
