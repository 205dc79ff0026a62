#pragma once
// The first-run window's controller, without a toolkit: one setup window at a time, made on demand and
// brought forward while it exists, completion recorded when the user is done with it, and the program made
// a regular application while the window is open.
//
// present(): an existing window is brought forward and nothing else happens (its step stays). Otherwise a
// new window is made (the walk starts at the welcome step); when the activation policy is not regular it
// becomes regular and the model remembers that it promoted it; the window is brought forward.
//
// The window goes away in one of three ways:
//   - finish() ("Skip setup", "Done"): "hasCompletedOnboarding" is recorded, then the window is closed;
//   - a close by the user (the window's close button, the window manager's close): recorded the same way;
//   - a close that the program's end brings (the toolkit's quit closing every window, the session
//     ending, a termination signal, an update installed at once) or any close after
//     applicationWillTerminate(): nothing is recorded, so the walkthrough comes back at the next start.
// In each case the window is forgotten and, when this model promoted the policy, the demotion check runs on
// the next turn of the loop: the policy stays regular while a visible window is titled "Settings" exactly
// or ends with " Settings" (case-sensitive, SettingsActivation::isSettingsTitle), else it goes back to
// accessory. A policy that was regular already when the window opened is never demoted here. A window made
// again before a queued check has run keeps the promotion (the check is dropped), so the policy goes back
// when that window closes instead of while it is open.
//
// The activation policy is the program's one state, shared with the settings window's activation; it has
// no visible effect on the Linux desktops.
//
// Threads: the main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/models/SettingsActivation.hpp"

namespace halvane::ui {

class OnboardingWindowModel {
public:
    static constexpr const char* kTitle = "Welcome to Halvane";

    struct Window {
        std::string title;
        bool visible = false;
    };

    // What the rules need of the toolkit and the program.
    struct Port {
        // Makes a new setup window at the welcome step (not shown yet).
        std::function<void()> makeWindow;
        // Activates the program and raises, activates and shows the setup window.
        std::function<void()> bringForward;
        // Closes the setup window (finish()); the model has forgotten it already and expects no report.
        std::function<void()> closeWindow;
        // The program's top-level windows, in the toolkit's order.
        std::function<std::vector<Window>()> windows;
        std::function<ActivationPolicy()> policy;
        std::function<void(ActivationPolicy)> setPolicy;
        // Runs `job` on the next turn of the main loop.
        std::function<void(std::function<void()> job)> post;
        // Writes true under "hasCompletedOnboarding".
        std::function<void()> recordCompleted;
    };

    // Who closes the window.
    enum class Closer { user, program };

    explicit OnboardingWindowModel(Port port);
    OnboardingWindowModel(const OnboardingWindowModel&) = delete;
    OnboardingWindowModel& operator=(const OnboardingWindowModel&) = delete;

    void present();
    // The walk's finish action ("Skip setup", "Done").
    void finish();
    // The setup window is about to close.
    void windowWillClose(Closer closer);
    // The program is ending: no later close records completion.
    void applicationWillTerminate();

    bool isOpen() const { return open_; }
    bool didPromoteActivationPolicy() const { return promoted_; }
    // How many setup windows were made (each starts at the welcome step).
    int windowsMade() const { return made_; }

private:
    void forget();

    Port port_;
    bool open_ = false;
    bool promoted_ = false;
    bool terminating_ = false;
    // A demotion check is queued (a window opened before it runs takes the promotion over).
    bool demotionPending_ = false;
    int made_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvane::ui
