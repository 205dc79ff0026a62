#pragma once
// Bringing the settings window forward when the popover asks for it, and going back to the background
// once it closes, without a toolkit.
//
// The program runs in the background: no task-bar entry, no window of its own until asked. Before the
// settings window shows, prepareSettingsOpen() makes the program a regular, active application, installs
// one close observer and asks for two raise steps, 80 ms and 250 ms later. Each raise step looks for the
// settings window anew in the toolkit's window list (so a window created after the call is found by a
// later step) and raises and activates the first one whose title is exactly "Settings" or ends with
// " Settings" (case-sensitive). The observer sees every top-level window that is about to close; when one
// is the settings window, the return to the background policy is scheduled for the next turn of the loop
// and the observer goes at once. Other windows leave it in place.
//
// The activation policy has no effect on the Linux desktops; it is kept as state so these rules hold and
// can be checked.
//
// Threads: the main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::ui {

enum class ActivationPolicy { accessory, regular };

class SettingsActivation {
public:
    static constexpr std::chrono::milliseconds kFirstRaise{80};
    static constexpr std::chrono::milliseconds kSecondRaise{250};

    struct Window {
        std::uintptr_t id = 0;  // the toolkit's handle of the window
        std::string title;
    };

    // What the rules need of the toolkit.
    struct Port {
        // The application's top-level windows, in the toolkit's order.
        std::function<std::vector<Window>()> windows;
        // Raises the window and activates it (with the last user input time).
        std::function<void(std::uintptr_t id)> raise;
        // Runs `job` on the main loop `delay` from now (0: on its next turn).
        std::function<void(std::chrono::milliseconds delay, std::function<void()> job)> schedule;
        // Starts and stops delivering windowWillClose() for every top-level window about to close.
        std::function<void()> addCloseObserver;
        std::function<void()> removeCloseObserver;
    };

    explicit SettingsActivation(Port port);
    SettingsActivation(const SettingsActivation&) = delete;
    SettingsActivation& operator=(const SettingsActivation&) = delete;

    // True for the settings window's title: exactly "Settings", or ending with " Settings".
    static bool isSettingsTitle(std::string_view title);

    void prepareSettingsOpen();
    // The close observer's entry: a top-level window titled `title` is about to close.
    void windowWillClose(std::string_view title);

    ActivationPolicy policy() const { return policy_; }
    // The program's other windows (the first-run window) promote and demote the same policy.
    void setPolicy(ActivationPolicy policy) { policy_ = policy; }
    bool hasCloseObserver() const { return observing_; }
    // How often the program was activated (an activation has no further effect here).
    int activations() const { return activations_; }

private:
    void raiseStep();

    Port port_;
    ActivationPolicy policy_ = ActivationPolicy::accessory;
    bool observing_ = false;
    int activations_ = 0;
    // Scheduled jobs check this, so none runs after the model is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvane::ui
